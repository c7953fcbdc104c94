#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/input/InputCapture.h"
#include "ui/UIDefines.h"

// The input hooks of the key capture and the macro recorder: while installed, every key (and,
// with the mouse part, every mouse button) reaches the window as the hook message of the
// installation's kind, sent synchronously with the platform's keyboard or mouse message number
// and a pointer to the record below, valid only while the message is handled.
//   kind 1: "WM_HOOK_KEY_SINGLEKEY_MSG" (key capture of the key assignment editor);
//   kind 4, 8, 16, 32: the macro recorder's keyboard and mouse messages (append, insert before,
//   insert after, replace).
// The events come from one input capture: the kernel's event devices where this user can read
// them (whole desktop, keyboards grabbed while installed), otherwise the program's own windows.
namespace korvalis {

class WindowImplBase;

// The keyboard record of a hook message (lParam).
struct HookKeyRecord {
    uint32_t vkCode = 0;   // the key table's virtual key of the key, 0 when it has none
    uint32_t scanCode = 0; // set-1 make code
    uint32_t flags = 0;    // bit 0: extended key
    uint32_t time = 0;     // milliseconds
    uintptr_t extraInfo = 0;
};

// The mouse record of a hook message (lParam).
struct HookMouseRecord {
    int x = 0, y = 0; // screen pixels
    uint32_t hitTest = 0;
    uintptr_t extraInfo = 0;
    uint32_t mouseData = 0; // high 16 bits: the extra button's number (1, 2)
};

// Keyboard message numbers of the hook messages' wParam.
inline constexpr WPARAM kHookKeyDown = 0x100;
inline constexpr WPARAM kHookKeyUp = 0x101;
inline constexpr WPARAM kHookSysKeyDown = 0x104;
inline constexpr WPARAM kHookSysKeyUp = 0x105;

class CDeviceHook {
public:
    CDeviceHook();
    ~CDeviceHook();

    // Installs the hooks of kind for window: own = the keyboard part, library = the mouse part.
    // A previous installation is removed first. 1, or 0 when the keyboard part cannot be set
    // (nothing is installed then).
    int InstallHooks(int kind, WindowImplBase* window, bool own, bool library);
    void RemoveHooks();
    bool IsInstalled() const { return m_capture && m_capture->IsRunning(); }
    int Kind() const { return m_kind; }
    // "evdev" or "window": the source the next installation uses.
    std::string SourceName() const;

    // Which source to use: the kernel's event devices when a keyboard among them can be read
    // (and the tests have not forbidden real devices), else the program's windows.
    // KORVALIS_INPUT_CAPTURE=window or =evdev chooses.
    static std::unique_ptr<input::InputCapture> MakeCapture();
    // The language text id that tells the user where keys are captured from (the settings
    // window shows it): this window only, the whole desktop, or the whole desktop with the lock
    // keys held while a capture runs.
    static const char* CaptureSourceTextId();

private:
    void Deliver(const input::InputEvent& event);

    std::unique_ptr<input::InputCapture> m_capture;
    WindowImplBase* m_window = nullptr;
    int m_kind = 0;
    bool m_keys = false;
    bool m_mouse = false;
};

} // namespace korvalis
