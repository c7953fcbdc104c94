#pragma once

#include <json/value.h>

#include <string>
#include <string_view>

namespace korvalis {

class CControlUI;
class Host;
class IShellPlatform;
class WindowImplBase;

// The automation protocol: one JSON object per line in, one JSON object per line out. Commands
// ("cmd"):
//   windows                                  → the open windows
//   tree      window                         → the control tree (class, name, text, visible,
//                                              enabled, selected, value, rect, children)
//   notify    window control type [wparam lparam] → a notification from the control
//   click     window control [button]        → pointer down and up at the control's centre,
//                                              through the window's input path
//   type      window control text            → a click on the control, then the characters
//   hover     window control                 → the pointer moves over the control's centre
//   key       window key                      → one key ("return", "escape", "tab", or a code)
//   post      window msg [wparam lparam]     → msg is a number or a registered name; messages
//                                              whose parameters are pointers are refused
//   menu      window item                    → the menu item click the window would receive
//   copydata  window kind values             → a copy-data block of kind with the 32-bit values
//                                              (what the audio companion sends: kind 1 a level
//                                              frame of 500 values, kind 2 a colour block)
//   message   text [title buttons key]       → opens the message window over the main window
//   snapshot  window path                    → writes the window as PNG
//   state     window                         → visible, minimized, rect, dpi
//   audio     property [device value2]       → "text": the headset audio library's value of the
//                                              property now (device "output", else the input)
// "window" is a window class ("MainWnd", "MsgWnd", "AboutWnd"); the main window when absent.
// Every answer has "ok"; a failure has "error" too. Input, clicks and windows that may run a
// modal loop are queued for the UI thread, so the answer never waits for a dialog to close.
class Automation {
public:
    Automation(Host& host, IShellPlatform* platform) : m_host(host), m_platform(platform) {}

    // Handles one line; the answer without its line end.
    std::string HandleLine(std::string_view line);
    Json::Value Handle(const Json::Value& command);

    static Json::Value DumpControl(CControlUI* control);

private:
    WindowImplBase* FindWindow(const Json::Value& command, Json::Value& error) const;

    Host& m_host;
    IShellPlatform* m_platform;
};

// Writes a JSON value as one line (UTF-8 kept).
std::string ToJsonLine(const Json::Value& value);

} // namespace korvalis
