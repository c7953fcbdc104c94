#include "platform/input/WindowInputCapture.h"

#include "platform/input/EvdevScanCodes.h"

namespace korvalis::input {

uint32_t MouseMessageOf(const InputEvent& e)
{
    const bool down = e.kind == InputKind::kButtonDown;
    switch (e.kind) {
    case InputKind::kPointerMove:
        return 0x200;
    case InputKind::kButtonDown:
    case InputKind::kButtonUp:
        switch (e.button) {
        case MouseButton::kLeft:
            return down ? 0x201 : 0x202;
        case MouseButton::kRight:
            return down ? 0x204 : 0x205;
        case MouseButton::kMiddle:
            return down ? 0x207 : 0x208;
        case MouseButton::kBack:
        case MouseButton::kForward:
            return down ? 0x20B : 0x20C;
        case MouseButton::kNone:
            return 0;
        }
        return 0;
    default:
        return 0;
    }
}

int ExtraButtonNumber(MouseButton button)
{
    return button == MouseButton::kBack ? 1 : button == MouseButton::kForward ? 2 : 0;
}

WindowInputCapture::WindowInputCapture(std::function<bool(Tap)> attach, std::function<void()> detach)
    : m_attach(std::move(attach)), m_detach(std::move(detach))
{
}

WindowInputCapture::~WindowInputCapture()
{
    Stop();
}

InputEvent WindowInputCapture::Convert(const WindowInput& in)
{
    InputEvent e;
    e.kind = in.kind;
    e.repeat = in.autoRepeat;
    e.button = in.button;
    e.x = in.x;
    e.y = in.y;
    e.timeMs = in.timeMs;
    if (in.kind == InputKind::kKeyDown || in.kind == InputKind::kKeyUp) {
        e.evdevCode = static_cast<uint16_t>(in.evdevCode);
        if (const std::optional<Set1Code> code = Set1OfEvdev(in.evdevCode)) {
            e.scanCode = code->scanCode;
            e.extended = code->extended;
        }
    }
    return e;
}

bool WindowInputCapture::Start(Sink sink)
{
    Stop();
    m_sink = std::move(sink);
    if (!m_attach || !m_attach([this](const WindowInput& in) {
            if (m_running && m_sink) {
                const Sink deliver = m_sink; // the sink may stop the capture
                deliver(Convert(in));
            }
        })) {
        m_error = "the windows of this desktop do not report raw key codes";
        m_sink = {};
        return false;
    }
    m_running = true;
    m_error.clear();
    return true;
}

void WindowInputCapture::Stop()
{
    if (!m_running) {
        return;
    }
    m_running = false;
    if (m_detach) {
        m_detach();
    }
    m_sink = {};
}

} // namespace korvalis::input
