/*
 * Turns input events into hook messages for a window. CDeviceHook creates its capture lazily,
 * using either evdev or the host's raw-input tap, chosen by environment variables and
 * availability, and keeps that capture across installations. InstallHooks first removes any
 * running installation and then starts the capture with Deliver as its callback. Deliver packs
 * each event into a HookKeyRecord or HookMouseRecord. It sends that record synchronously to the
 * window, under the hook message number that kKindMessages gives for the current kind.
 */
#include "app/DeviceHook.h"

#include <cstdlib>
#include <string_view>

#include "app/ShellMessages.h"
#include "platform/DebugLog.h"
#include "platform/input/EvdevInputCapture.h"
#include "platform/input/WindowInputCapture.h"
#include "profiles/KeyAssignmentTables.h"
#include "ui/CPaintManagerUI.h"
#include "ui/Host.h"
#include "ui/WindowImplBase.h"

namespace korvalis {

namespace {

using input::InputEvent;
using input::InputKind;

// Indexes into kHookMessageNames of a kind's keyboard and mouse messages; -1 for none.
struct KindMessages {
    // The installation kind: 1, 4, 8, 16 or 32.
    int kind;
    int keyboard;
    int mouse;
};
constexpr KindMessages kKindMessages[] = {
    {1, 0, -1}, // "WM_HOOK_KEY_SINGLEKEY_MSG"
    {4, 2, 6},  // "WM_HOOK_KEY_KBMACRO_MSG", "WM_HOOK_KEY_MSMACRO_MSG"
    {8, 4, 8},  // "…KBMACROPREVIOUS_MSG", "…MSMACROPREVIOUS_MSG"
    {16, 3, 7}, // "…KBMACROLATER_MSG", "…MSMACROLATER_MSG"
    {32, 5, 9}, // "…KBMACROSINGLE_MSG", "…MSMACROSINGLE_MSG"
};

// A linear lookup. A kind missing from the table makes InstallHooks refuse and Deliver drop every
// event.
const KindMessages* MessagesOf(int kind)
{
    for (const KindMessages& k : kKindMessages) {
        if (k.kind == kind) {
            return &k;
        }
    }
    return nullptr;
}

// Host button indexes 0 to 4 map to left, right, middle, back and forward, and any other index
// maps to kNone. Key events keep the default button. timeMs stays at its default when there is no
// host.
input::WindowInput FromHost(const HostRawInput& in)
{
    input::WindowInput out;
    switch (in.kind) {
    case HostRawInput::kKeyDown:
        out.kind = InputKind::kKeyDown;
        break;
    case HostRawInput::kKeyUp:
        out.kind = InputKind::kKeyUp;
        break;
    case HostRawInput::kButtonDown:
        out.kind = InputKind::kButtonDown;
        break;
    case HostRawInput::kButtonUp:
        out.kind = InputKind::kButtonUp;
        break;
    }
    out.evdevCode = in.evdevCode;
    out.autoRepeat = in.autoRepeat;
    static constexpr input::MouseButton kButtons[] = {input::MouseButton::kLeft, input::MouseButton::kRight,
                                                      input::MouseButton::kMiddle, input::MouseButton::kBack,
                                                      input::MouseButton::kForward};
    if (in.kind == HostRawInput::kButtonDown || in.kind == HostRawInput::kButtonUp) {
        out.button = in.button >= 0 && in.button < 5 ? kButtons[in.button] : input::MouseButton::kNone;
    }
    out.x = in.screenPt.x;
    out.y = in.screenPt.y;
    if (Host* host = CPaintManagerUI::GetHost()) {
        out.timeMs = host->NowMs();
    }
    return out;
}

// Returns 0 when the key table has no row for the scan code.
uint32_t VirtualKeyOf(uint8_t scanCode, bool extended)
{
    const int row = KeyRowOfScanCode(scanCode, extended);
    return row >= 0 ? kKeyNameTable[static_cast<size_t>(row)].virtualKey : 0;
}

} // namespace

CDeviceHook::CDeviceHook() = default;

// Stops a running capture, whose callback holds this object, before the object goes away.
CDeviceHook::~CDeviceHook()
{
    RemoveHooks();
}

namespace {
// KORVALIS_INPUT_CAPTURE=evdev forces evdev even when KORVALIS_FORBID_REAL_HID is set, and =window
// forces window capture. Otherwise evdev is used only when real devices are not forbidden and
// evdev reports itself available.
bool UseEvdev()
{
    const char* choice = std::getenv("KORVALIS_INPUT_CAPTURE");
    const std::string_view chosen = choice != nullptr ? choice : "";
    const bool forbidden = std::getenv("KORVALIS_FORBID_REAL_HID") != nullptr;
    return chosen == "evdev" || (chosen != "window" && !forbidden && input::EvdevInputCapture::Available());
}
} // namespace

const char* CDeviceHook::CaptureSourceTextId()
{
    if (!UseEvdev()) {
        return "key_capture_window_text";
    }
    // With evdev but no uinput lock keys, the text about lock keys is shown.
    return input::UinputLockKeys::Available() ? "key_capture_desktop_text" : "key_capture_desktop_locks_text";
}

// The evdev capture's tasks are posted to the UI thread through the host, and they are dropped
// when there is no host. The window capture receives functions that set and clear the host's
// raw-input tap. Setting the tap fails when there is no host.
std::unique_ptr<input::InputCapture> CDeviceHook::MakeCapture()
{
    if (UseEvdev()) {
        input::EvdevInputCapture::Options options;
        return std::make_unique<input::EvdevInputCapture>(
            [](std::function<void()> task) {
                if (Host* host = CPaintManagerUI::GetHost()) {
                    host->PostToUiThread(std::move(task));
                }
            },
            options);
    }
    return std::make_unique<input::WindowInputCapture>(
        [](input::WindowInputCapture::Tap tap) {
            Host* host = CPaintManagerUI::GetHost();
            return host != nullptr &&
                   host->SetRawInputTap([tap = std::move(tap)](const HostRawInput& in) { tap(FromHost(in)); });
        },
        [] {
            if (Host* host = CPaintManagerUI::GetHost()) {
                host->SetRawInputTap({});
            }
        });
}

std::string CDeviceHook::SourceName() const
{
    // Without a capture, a throwaway one is built only to read its name, so the answer follows the
    // choice MakeCapture would make now.
    return m_capture ? m_capture->Name() : MakeCapture()->Name();
}

int CDeviceHook::InstallHooks(int kind, WindowImplBase* window, bool own, bool library)
{
    RemoveHooks();
    // Returns 0 for a null window, an unknown kind, or neither part requested. Any previous
    // installation has already been removed by this point.
    if (window == nullptr || MessagesOf(kind) == nullptr || (!own && !library)) {
        return 0;
    }
    if (!m_capture) {
        m_capture = MakeCapture();
    }
    m_window = window;
    m_kind = kind;
    m_keys = own;
    m_mouse = library;
    if (!m_capture->Start([this](const InputEvent& e) { Deliver(e); })) {
        DebugLine("input hook: " + m_capture->LastError());
        // On a failed start, m_window is cleared so that Deliver drops any event. m_capture is
        // kept for the next attempt.
        m_window = nullptr;
        return 0;
    }
    DebugPrintf("input hook %d set (%s)", kind, m_capture->Name().c_str());
    return 1;
}

void CDeviceHook::RemoveHooks()
{
    // Only a running capture is stopped and logged. m_window is cleared in every case, so late
    // events are dropped.
    if (m_capture && m_capture->IsRunning()) {
        m_capture->Stop();
        DebugPrintf("input hook %d removed", m_kind);
    }
    m_window = nullptr;
}

void CDeviceHook::Deliver(const InputEvent& e)
{
    const KindMessages* messages = MessagesOf(m_kind);
    if (m_window == nullptr || messages == nullptr) {
        return;
    }
    const bool key = e.kind == InputKind::kKeyDown || e.kind == InputKind::kKeyUp;
    // Key events pass only with the keyboard part. Mouse events pass only with the mouse part and
    // when the kind has a mouse message; kind 1 has none, so its mouse events are dropped.
    if (key && m_keys) {
        HookKeyRecord record;
        record.scanCode = e.scanCode;
        record.flags = e.extended ? 1 : 0;
        record.vkCode = VirtualKeyOf(e.scanCode, e.extended);
        // The millisecond time is cut to 32 bits and wraps.
        record.time = static_cast<uint32_t>(e.timeMs);
        // The two virtual keys treated as Alt are sent with the "sys" key-down and key-up numbers.
        const bool alt = record.vkCode == 0xA4 || record.vkCode == 0xA5;
        const WPARAM message = e.kind == InputKind::kKeyDown ? (alt ? kHookSysKeyDown : kHookKeyDown)
                                                              : (alt ? kHookSysKeyUp : kHookKeyUp);
        const uint32_t number = Messages().hook[messages->keyboard];
        // A message number of 0 is not sent.
        if (number != 0) {
            // The record lives on the stack, so its pointer is valid only during this synchronous
            // send.
            m_window->SendMessage(number, message, reinterpret_cast<LPARAM>(&record));
        }
    } else if (!key && m_mouse && messages->mouse >= 0) {
        HookMouseRecord record;
        record.x = e.x;
        record.y = e.y;
        // The extra button's number goes into the high 16 bits.
        record.mouseData = static_cast<uint32_t>(input::ExtraButtonNumber(e.button)) << 16;
        const uint32_t number = Messages().hook[messages->mouse];
        if (number != 0) {
            m_window->SendMessage(number, input::MouseMessageOf(e), reinterpret_cast<LPARAM>(&record));
        }
    }
}

} // namespace korvalis
