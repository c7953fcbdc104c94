#pragma once

#include <functional>

#include "platform/input/InputCapture.h"

// Input of the program's own windows, the capture that needs no privileges and works on every
// desktop: while it runs, the host hands every key and mouse button event of the program's
// windows to it (and to nothing else), with the kernel key code the window system reports. Keys
// pressed while another program has the focus are not seen.
namespace korvalis::input {

// One event as the host delivers it, on the UI thread.
struct WindowInput {
    InputKind kind = InputKind::kKeyDown;
    uint32_t evdevCode = 0; // keys: the kernel's key code (the window system's minus 8)
    bool autoRepeat = false;
    MouseButton button = MouseButton::kNone;
    int x = 0, y = 0; // screen pixels
    uint64_t timeMs = 0;
};

class WindowInputCapture : public InputCapture {
public:
    using Tap = std::function<void(const WindowInput&)>;
    // attach gives the host the tap to call (false: the host cannot deliver raw input); detach
    // takes it back.
    WindowInputCapture(std::function<bool(Tap)> attach, std::function<void()> detach);
    ~WindowInputCapture() override;

    bool Start(Sink sink) override;
    void Stop() override;
    bool IsRunning() const override { return m_running; }
    std::string Name() const override { return "window"; }
    std::string LastError() const override { return m_error; }

    // The capture's event for a host event (keys get their set-1 code).
    static InputEvent Convert(const WindowInput& in);

private:
    std::function<bool(Tap)> m_attach;
    std::function<void()> m_detach;
    Sink m_sink;
    bool m_running = false;
    std::string m_error;
};

} // namespace korvalis::input
