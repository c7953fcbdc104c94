#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Keyboard and mouse input taken while the key assignment editor captures a key or a macro is
// recorded: one interface, two real sources (the program's own windows, and the kernel's event
// devices for the whole desktop), the same events from both. Keys carry the set-1 make code and
// its extended flag that the key tables are written in; mouse buttons carry the button's
// identity as the recorder names it.
namespace korvalis::input {

enum class InputKind { kKeyDown, kKeyUp, kButtonDown, kButtonUp, kPointerMove };

enum class MouseButton { kNone, kLeft, kRight, kMiddle, kBack, kForward };

struct InputEvent {
    InputKind kind = InputKind::kKeyDown;
    uint8_t scanCode = 0;    // set-1 make code (keys); 0 for a key set 1 has no code for
    bool extended = false;   // the E0-prefixed half of set 1
    bool repeat = false;     // a key held down, repeated by the source
    uint16_t evdevCode = 0;  // the kernel's key code the event came as
    MouseButton button = MouseButton::kNone;
    int x = 0, y = 0;        // pointer position, screen pixels, where the source knows it
    uint64_t timeMs = 0;     // monotonic milliseconds
};

// The recorder's identities of a mouse event: the window message of a button going down or up
// (0x201/0x202 left, 0x204/0x205 right, 0x207/0x208 middle, 0x20B/0x20C extra) and the extra
// button's number (1 back, 2 forward; 0 for the others). 0x200 for a pointer move, 0 for keys.
uint32_t MouseMessageOf(const InputEvent& event);
int ExtraButtonNumber(MouseButton button);

// A source of input events. Events reach the sink on the thread that runs the program's UI,
// one by one in the order they happened.
class InputCapture {
public:
    using Sink = std::function<void(const InputEvent&)>;

    virtual ~InputCapture() = default;
    // Starts delivering; a running capture is restarted with the new sink. False when the
    // source cannot deliver anything (no device could be opened); the reason is in LastError.
    virtual bool Start(Sink sink) = 0;
    // Stops delivering; events still queued are dropped. Safe to call when not running.
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual std::string Name() const = 0;
    virtual std::string LastError() const { return {}; }
};

} // namespace korvalis::input
