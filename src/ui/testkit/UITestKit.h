#pragma once

#include "ui/CPaintManagerUI.h"
#include "ui/HeadlessHost.h"
#include "ui/WindowImplBase.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Driving framework windows the way a user does, under the headless host: build a window from
// layout text, click, select, type into and leave controls by name, drag sliders, advance the
// clock, and record the notifications and messages that result.
namespace korvalis::testkit {

// Installs a HeadlessHost as the process's host for the lifetime of the object.
class HeadlessHostScope {
public:
    HeadlessHostScope();
    ~HeadlessHostScope();
    HeadlessHostScope(const HeadlessHostScope&) = delete;
    HeadlessHostScope& operator=(const HeadlessHostScope&) = delete;
    HeadlessHost& Host() { return *m_host; }

private:
    std::unique_ptr<HeadlessHost> m_host;
    korvalis::Host* m_previous;
};

// A window whose layout is text in memory. Hooks let a test take the place of a window class.
class XmlWindow : public WindowImplBase {
public:
    explicit XmlWindow(std::string xml, std::string className = "TestWnd", std::string fileName = "test.xml");

    std::string GetWindowClassName() const override { return m_className; }
    std::string GetSkinFile() override { return m_fileName; }
    std::string GetSkinXml() override { return m_xml; }
    void InitWindow() override;
    CControlUI* CreateControl(std::string_view className) override;
    LRESULT HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    void Notify(TNotifyUI& msg) override;

    std::function<void()> onInit;
    std::function<CControlUI*(std::string_view)> onCreateControl;
    // Return true when handled.
    std::function<bool(uint32_t, WPARAM, LPARAM, LRESULT&)> onMessage;
    std::function<void(TNotifyUI&)> onNotify;

private:
    std::string m_xml;
    std::string m_className;
    std::string m_fileName;
};

// One notification as it was seen.
struct RecordedNotify {
    std::string type;
    std::string sender;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Listens to a window's notifications (after the listeners already there).
class NotificationRecorder : public INotifyUI {
public:
    explicit NotificationRecorder(CPaintManagerUI& manager);
    ~NotificationRecorder() override;
    void Notify(TNotifyUI& msg) override;

    const std::vector<RecordedNotify>& All() const { return m_seen; }
    // Only those of one type, or of a type from one control.
    std::vector<RecordedNotify> OfType(std::string_view type) const;
    int Count(std::string_view type, std::string_view sender = {}) const;
    // "type:sender" of each, in order; "timer" left out unless asked for.
    std::vector<std::string> Sequence(bool withTimers = false) const;
    void Clear() { m_seen.clear(); }

private:
    CPaintManagerUI& m_manager;
    std::vector<RecordedNotify> m_seen;
};

// One window message as it was handled, with the thread it was handled on.
struct RecordedMessage {
    uint32_t id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool onUiThread = false;
};

// Records the messages reaching an XmlWindow's custom handler (chaining a hook already set).
class MessageRecorder {
public:
    explicit MessageRecorder(XmlWindow& window);
    std::vector<RecordedMessage> All() const;
    int Count(uint32_t id) const;

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedMessage> m_seen;
};

// Acts on windows through their host windows, as pointer and key input.
class UIDriver {
public:
    explicit UIDriver(HeadlessHost& host) : m_host(host) {}

    // The control of that name; null when the window has none.
    static CControlUI* Find(WindowImplBase& window, std::string_view name);
    template <class T> static T* FindAs(WindowImplBase& window, std::string_view name)
    {
        return dynamic_cast<T*>(Find(window, name));
    }

    // Each returns false when a user could not do it (no such control, hidden, disabled,
    // outside the window, the window takes no input); posted work is run afterwards.
    bool Click(WindowImplBase& window, std::string_view name);
    bool DoubleClick(WindowImplBase& window, std::string_view name);
    bool ClickAt(WindowImplBase& window, UIPoint pt);
    // Combo: opens the drop-down and clicks row index. List: clicks row index. Option: clicks it.
    bool Select(WindowImplBase& window, std::string_view name, int index);
    // Clicks into an edit (taking the focus) and types text at the end.
    bool TypeInto(WindowImplBase& window, std::string_view name, std::string_view text);
    bool PressKey(WindowImplBase& window, uint32_t key, uint16_t modifiers = 0);
    // Takes the focus away from a control, as a click on empty space does.
    bool Leave(WindowImplBase& window, std::string_view name);
    // Drags a slider's thumb to the place of value, with moves in between.
    bool DragSlider(WindowImplBase& window, std::string_view name, int value, int steps = 4);
    bool Wheel(WindowImplBase& window, std::string_view name, int delta);

    // The newest pop-up window (a combo's drop-down, a menu), or null.
    HeadlessWindow* NewestPopup() const;

    void Pump() { m_host.ProcessPosted(); }
    void Advance(uint64_t ms) { m_host.AdvanceClock(ms); }
    // Runs a modal window; whileOpen runs once inside the modal loop (click its buttons there).
    int RunModal(WindowImplBase& window, std::function<void()> whileOpen);

    static HeadlessWindow* HostWindowOf(WindowImplBase& window);
    // Paints what is pending and writes the window's frame as a binary PPM (transparent pixels
    // over white), for a person to look at; false when the file cannot be written.
    static bool SaveFrame(WindowImplBase& window, const std::string& path);

private:
    bool Press(HeadlessWindow* window, UIPoint pt, bool doubleClick);

    HeadlessHost& m_host;
};

} // namespace korvalis::testkit
