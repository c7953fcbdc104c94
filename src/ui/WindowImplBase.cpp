/*
 * Joins a host window to a paint manager and a skin, and routes window messages through fixed
 * stages. Create builds the host window, loads the skin and sends windowinit. HandleMessage passes
 * each message to the paint manager's filters, then to OnClose, OnDestroy or OnSysCommand, then to
 * HandleCustomMessage, and finally to a default action. Calls from other threads are posted to the
 * UI thread, and the shared m_alive pointer lets posted calls, timers and each stage notice that
 * the window was deleted.
 */
#include "ui/WindowImplBase.h"

#include "platform/DebugLog.h"
#include "platform/Event.h"
#include "ui/CButtonUI.h"
#include "ui/CColorPaletteUI.h"
#include "ui/CComboUI.h"
#include "ui/CEditUI.h"
#include "ui/CListUI.h"
#include "ui/CSliderUI.h"

#include <algorithm>
#include <chrono>

namespace korvalis {

struct WindowImplBase::PendingSend {
    Event done;
    LRESULT result = 0;
};

namespace {

// Sets the waiter free when the posted call has run or was dropped unrun.
struct SendCompleter {
    SendCompleter(std::shared_ptr<void> p, Event* e) : pending(std::move(p)), done(e) {}
    SendCompleter(const SendCompleter&) = delete;
    SendCompleter& operator=(const SendCompleter&) = delete;
    // Setting done here wakes the waiter when the last copy of the posted call is destroyed,
    // whether it ran or was dropped. pending keeps alive the PendingSend that done points into.
    ~SendCompleter() { done->Set(); }
    std::shared_ptr<void> pending;
    Event* done;
};

std::mutex g_registeredMutex;
std::map<std::string, uint32_t, std::less<>> g_registered;

} // namespace

// Hands out numbers from WM_FIRST_REGISTERED upward in order of first request, and the same number
// again for a repeated name: the first name gets 0xC000, the second 0xC001. An empty name gives 0.
// So does a new name once 16384 are registered, because the next id would pass 0xFFFF.
uint32_t WindowImplBase::RegisterWindowMessage(std::string_view name)
{
    if (name.empty()) {
        return 0;
    }
    std::lock_guard lock(g_registeredMutex);
    auto it = g_registered.find(name);
    if (it != g_registered.end()) {
        return it->second;
    }
    uint32_t id = WM_FIRST_REGISTERED + static_cast<uint32_t>(g_registered.size());
    if (id > WM_LAST_REGISTERED) {
        return 0;
    }
    g_registered.emplace(std::string(name), id);
    return id;
}

// m_alive is owned only by this object. Callbacks keep weak copies and treat an expired one as
// this window having been deleted.
WindowImplBase::WindowImplBase() : m_alive(std::make_shared<int>(0))
{
}

WindowImplBase::~WindowImplBase()
{
    m_destroying = true;
    {
        std::lock_guard lock(m_pendingMutex);
        for (auto& pending : m_pending) {
            pending->done.Set();
        }
        m_pending.clear();
    }
    // Dropping m_alive makes every posted call and timer callback still holding a weak copy do
    // nothing.
    m_alive.reset();
    if (Host* host = CPaintManagerUI::GetHost()) {
        for (auto& [id, hostId] : m_timers) {
            host->StopTimer(hostId);
        }
    }
    m_timers.clear();
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.RemoveAllTimers();
    m_PaintManager.Init(nullptr);
    // Marks a running modal loop as finished so RunModalLoop's predicate returns true. The state
    // is shared and outlives this object.
    if (m_modal) {
        m_modal->done = true;
    }
    m_created = false;
    m_window.reset();
}

CControlUI* WindowImplBase::CreateControl(std::string_view)
{
    return nullptr;
}

void WindowImplBase::Notify(TNotifyUI& msg)
{
    NotifyPump(msg);
}

// HandleMessage sets handled before calling these defaults. Clearing it passes the message on to
// the next stage.
LRESULT WindowImplBase::HandleCustomMessage(uint32_t, WPARAM, LPARAM, bool& bHandled)
{
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnClose(WPARAM, LPARAM, bool& bHandled)
{
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(WPARAM, LPARAM, bool& bHandled)
{
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(WPARAM, LPARAM, bool& bHandled)
{
    bHandled = false;
    return 0;
}

// Each stage runs only if the stage before left handled false. After each stage the weak copy of
// m_alive is checked, because a handler may have deleted this window. An unhandled WM_CLOSE ends
// in DestroyWindow, and an unhandled WM_SYSCOMMAND goes to DefaultSysCommand.
LRESULT WindowImplBase::HandleMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam)
{
    std::weak_ptr<int> alive = m_alive;
    bool handled = false;
    LRESULT result = m_PaintManager.FilterMessage(uMsg, wParam, lParam, handled);
    if (handled || alive.expired()) {
        return result;
    }
    switch (uMsg) {
    // handled is preset to true, so an override that returns without touching the flag claims the
    // message.
    case WM_CLOSE:
        handled = true;
        result = OnClose(wParam, lParam, handled);
        break;
    case WM_DESTROY:
        handled = true;
        result = OnDestroy(wParam, lParam, handled);
        break;
    case WM_SYSCOMMAND:
        handled = true;
        result = OnSysCommand(wParam, lParam, handled);
        break;
    default:
        break;
    }
    if (handled || alive.expired()) {
        return result;
    }
    result = HandleCustomMessage(uMsg, wParam, lParam, handled);
    if (handled || alive.expired()) {
        return result;
    }
    switch (uMsg) {
    case WM_CLOSE:
        DestroyWindow();
        break;
    case WM_SYSCOMMAND:
        DefaultSysCommand(wParam);
        break;
    default:
        break;
    }
    return result;
}

void WindowImplBase::DefaultSysCommand(WPARAM command)
{
    if (!m_window) {
        return;
    }
    // The low four bits of a system command are dropped before comparing, so 0xF032 counts as
    // SC_MAXIMIZE (0xF030).
    switch (command & 0xFFF0) {
    case SC_MINIMIZE:
        m_window->SetState(HostWindowState::kMinimized);
        break;
    case SC_MAXIMIZE:
        m_window->SetState(HostWindowState::kMaximized);
        break;
    case SC_RESTORE:
        m_window->SetState(HostWindowState::kNormal);
        break;
    case SC_CLOSE:
        HandleMessage(WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// Fails when there is no host or this object already has a window. A skin that yields no root
// undoes the host-window and paint-manager setup, so Create can be tried again; the skin errors
// stay in m_skinErrors.
bool WindowImplBase::Create(WindowImplBase* owner, std::string_view title, HostWindowKind kind,
                            const UIRect& rect, HostWindow* ownerHost)
{
    Host* host = CPaintManagerUI::GetHost();
    if (host == nullptr || IsWindow()) {
        return false;
    }
    m_pOwner = owner;
    HostWindowParams params;
    params.title = title;
    params.kind = kind;
    m_kind = kind;
    params.owner = owner != nullptr ? owner->GetHostWindow() : ownerHost;
    params.rect = rect;
    m_window = host->CreateHostWindow(params, this);
    if (!m_window) {
        return false;
    }
    m_destroying = false;
    m_PaintManager.Init(m_window.get(), GetWindowClassName());
    int dpi = m_window->Dpi();
    if (CPaintManagerUI::IsSupportedDpi(dpi)) {
        m_PaintManager.SetDPI(dpi);
    }
    m_PaintManager.AddNotifier(this);

    CDialogBuilder builder;
    std::string xml = GetSkinXml();
    // Non-empty text from GetSkinXml is parsed directly, with GetSkinFile still passed to the
    // builder. Otherwise the skin is loaded from GetSkinFile.
    CControlUI* root = xml.empty() ? builder.Create(GetSkinFile(), this, &m_PaintManager)
                                   : builder.CreateFromText(xml, GetSkinFile(), this, &m_PaintManager);
    m_skinErrors = builder.GetErrors();
    if (root == nullptr) {
        DebugLine("window " + GetWindowClassName() + ": " + builder.GetErrorText());
        m_PaintManager.RemoveNotifier(this);
        m_PaintManager.Init(nullptr);
        m_window.reset();
        return false;
    }
    m_PaintManager.AttachDialog(root);
    m_created = true;

    UIRect geometry = rect;
    // An empty rect lets the skin decide the size: its initial size, or 400 by 300 through
    // ScaleValue when it gives none. The window is then centered.
    if (geometry.IsEmpty()) {
        UISize size = m_PaintManager.GetInitSize();
        if (size.cx <= 0 || size.cy <= 0) {
            size = {m_PaintManager.ScaleValue(400), m_PaintManager.ScaleValue(300)};
        }
        geometry = {0, 0, size.cx, size.cy};
        m_window->SetGeometry(geometry);
        CenterWindow();
    } else {
        m_window->SetGeometry(geometry);
    }
    UIRect actual = m_window->Geometry();
    m_PaintManager.SetClientSize({actual.Width(), actual.Height()});

    std::weak_ptr<int> alive = m_alive;
    // InitWindow may destroy or delete the window. Create then reports false and touches nothing
    // more.
    InitWindow();
    if (alive.expired() || !IsWindow()) {
        return false;
    }
    m_PaintManager.UpdateLayout();
    m_PaintManager.SendNotify(m_PaintManager.GetRoot(), DUI_MSGTYPE_WINDOWINIT, 0, 0, true);
    return true;
}

void WindowImplBase::ShowWindow(bool show, bool activate)
{
    if (!m_window) {
        return;
    }
    if (show) {
        m_PaintManager.UpdateLayout();
        m_window->Show(activate);
    } else {
        m_window->Hide();
    }
}

bool WindowImplBase::IsWindowVisible() const
{
    return m_window && m_window->IsVisible();
}

bool WindowImplBase::IsMinimized() const
{
    return m_window && m_window->State() == HostWindowState::kMinimized;
}

// Disables the owner and its input, shows this window and runs the host's modal loop until
// DestroyWindow or the destructor marks the shared state done. If the loop ends any other way, the
// window is destroyed with code -1. After the loop only locals are used, since this object may be
// gone, and the owner is re-enabled only if it still exists.
int WindowImplBase::ShowModal()
{
    Host* host = CPaintManagerUI::GetHost();
    if (!IsWindow() || host == nullptr) {
        return -1;
    }
    auto state = std::make_shared<ModalState>();
    m_modal = state;
    WindowImplBase* owner = m_pOwner;
    std::weak_ptr<int> ownerAlive =
        owner != nullptr ? std::weak_ptr<int>(owner->m_alive) : std::weak_ptr<int>();
    if (owner != nullptr && owner->m_window) {
        owner->m_window->SetEnabled(false);
        owner->m_PaintManager.SetInputEnabled(false);
    }
    std::weak_ptr<int> alive = m_alive;
    ShowWindow(true, true);
    bool ok = host->RunModalLoop([state] { return state->done; });
    if (!ok && !state->done && !alive.expired()) {
        DebugLine("modal window " + GetWindowClassName() + " ended without being closed");
        m_closeCode = -1;
        DestroyWindow(); // may delete this
    }
    if (owner != nullptr && !ownerAlive.expired() && owner->m_window) {
        owner->m_window->SetEnabled(true);
        owner->m_PaintManager.SetInputEnabled(true);
        owner->m_window->BringToFront();
    }
    return state->done ? state->code : -1;
}

void WindowImplBase::Close(int code)
{
    if (!IsWindow()) {
        return;
    }
    m_closeCode = code;
    // The message is posted rather than handled at once, so the caller's stack unwinds before the
    // window can be destroyed. DestroyWindow later hands m_closeCode to ShowModal.
    PostMessage(WM_CLOSE, static_cast<WPARAM>(code), 0);
}

void WindowImplBase::DestroyWindow()
{
    // exchange makes a second or nested call return at once, so WM_DESTROY and OnFinalMessage run
    // once per window.
    if (!IsWindow() || m_destroying.exchange(true)) {
        return;
    }
    {
        // Workers waiting in SendMessage are let go: this window will not answer them.
        std::lock_guard lock(m_pendingMutex);
        for (auto& pending : m_pending) {
            pending->done.Set();
        }
        m_pending.clear();
    }
    std::weak_ptr<int> alive = m_alive;
    HandleMessage(WM_DESTROY, 0, 0);
    if (alive.expired()) {
        return;
    }
    if (Host* host = CPaintManagerUI::GetHost()) {
        for (auto& [id, hostId] : m_timers) {
            host->StopTimer(hostId);
        }
    }
    m_timers.clear();
    m_PaintManager.RemoveAllTimers();
    m_PaintManager.SetFocus(nullptr);
    m_PaintManager.Init(nullptr);
    m_created = false;
    if (m_window) {
        m_window->Hide();
    }
    m_window.reset();
    if (m_modal) {
        m_modal->code = m_closeCode;
        m_modal->done = true;
        m_modal.reset();
    }
    OnFinalMessage(); // may delete this; nothing after it
}

// Centers the window on the owner when the owner is visible and not minimized, else on the work
// area, then clamps it to the work area. A 400-wide window on a 0–1920 area gets left 760. A
// window wider than the area is pinned to the area's left edge, because max is applied last.
void WindowImplBase::CenterWindow()
{
    if (!m_window) {
        return;
    }
    UIRect rc = m_window->Geometry();
    UIRect area = m_pOwner != nullptr && m_pOwner->m_window && m_pOwner->m_window->IsVisible() &&
                          m_pOwner->m_window->State() != HostWindowState::kMinimized
                      ? m_pOwner->m_window->Geometry()
                      : m_window->ScreenWorkArea();
    int left = area.left + (area.Width() - rc.Width()) / 2;
    int top = area.top + (area.Height() - rc.Height()) / 2;
    // Kept on the screen.
    UIRect screen = m_window->ScreenWorkArea();
    left = std::max(screen.left, std::min(left, screen.right - rc.Width()));
    top = std::max(screen.top, std::min(top, screen.bottom - rc.Height()));
    m_window->SetGeometry({left, top, left + rc.Width(), top + rc.Height()});
}

void WindowImplBase::ResizeClient(int cx, int cy)
{
    if (!m_window || cx < 0 || cy < 0) {
        return;
    }
    UIRect rc = m_window->Geometry();
    m_window->SetGeometry({rc.left, rc.top, rc.left + cx, rc.top + cy});
}

void WindowImplBase::MoveWindow(const UIRect& screenRect)
{
    if (m_window) {
        m_window->SetGeometry(screenRect);
    }
}

UIRect WindowImplBase::GetWindowRect() const
{
    return m_window ? m_window->Geometry() : UIRect{};
}

void WindowImplBase::SetWindowTitle(std::string_view title)
{
    if (m_window) {
        m_window->SetTitle(title);
    }
}

// On the UI thread the message is handled directly. From other threads the call is registered in
// m_pending and posted, and the caller blocks. It wakes when the handler has run, when the posted
// call was dropped, or when DestroyWindow or the destructor releases all waiters; in the last two
// cases it returns 0.
LRESULT WindowImplBase::SendMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam)
{
    Host* host = CPaintManagerUI::GetHost();
    if (host == nullptr || !IsWindow() || m_destroying) {
        return 0;
    }
    if (host->IsUiThread()) {
        return HandleMessage(uMsg, wParam, lParam);
    }
    auto pending = std::make_shared<PendingSend>();
    {
        std::lock_guard lock(m_pendingMutex);
        // Rechecked under m_pendingMutex, which DestroyWindow also takes before releasing waiters.
        // A call that gets past this check is in the list that the release walks.
        if (m_destroying) {
            return 0;
        }
        m_pending.push_back(pending);
    }
    std::weak_ptr<int> alive = m_alive;
    auto completer = std::make_shared<SendCompleter>(pending, &pending->done);
    host->PostToUiThread([this, alive, pending, completer, uMsg, wParam, lParam] {
        if (!alive.expired() && !m_destroying) {
            pending->result = HandleMessage(uMsg, wParam, lParam);
        }
        if (!alive.expired()) {
            std::lock_guard lock(m_pendingMutex);
            m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), pending), m_pending.end());
        }
    });
    // From here on, the posted call holds the only SendCompleter. done is therefore set when that
    // call is destroyed, even if the UI thread never runs it.
    completer.reset();
    pending->done.Wait();
    return pending->result;
}

bool WindowImplBase::PostMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam)
{
    Host* host = CPaintManagerUI::GetHost();
    if (host == nullptr || !IsWindow()) {
        return false;
    }
    std::weak_ptr<int> alive = m_alive;
    host->PostToUiThread([this, alive, uMsg, wParam, lParam] {
        if (!alive.expired() && IsWindow()) {
            HandleMessage(uMsg, wParam, lParam);
        }
    });
    return true;
}

bool WindowImplBase::SetTimer(uint32_t timerId, uint32_t elapseMs)
{
    Host* host = CPaintManagerUI::GetHost();
    if (host == nullptr || !IsWindow()) {
        return false;
    }
    if (host->IsUiThread()) {
        SetTimerNow(timerId, elapseMs);
        return true;
    }
    std::weak_ptr<int> alive = m_alive;
    host->PostToUiThread([this, alive, timerId, elapseMs] {
        if (!alive.expired() && IsWindow()) {
            SetTimerNow(timerId, elapseMs);
        }
    });
    return true;
}

void WindowImplBase::SetTimerNow(uint32_t timerId, uint32_t elapseMs)
{
    Host* host = CPaintManagerUI::GetHost();
    // An existing timer with the same id is stopped first, so setting it again restarts it with
    // the new interval.
    KillTimerNow(timerId);
    std::weak_ptr<int> alive = m_alive;
    m_timers[timerId] = host->StartTimer(elapseMs, [this, alive, timerId] {
        // A tick already queued for a killed timer finds its id gone from m_timers and is dropped.
        // WM_TIMER carries the id in wParam.
        if (!alive.expired() && IsWindow() && m_timers.count(timerId) != 0) {
            HandleMessage(WM_TIMER, timerId, 0);
        }
    });
}

bool WindowImplBase::KillTimer(uint32_t timerId)
{
    Host* host = CPaintManagerUI::GetHost();
    if (host == nullptr) {
        return false;
    }
    // From another thread the kill is posted and true is returned without knowing whether the
    // timer existed. On the UI thread, the return value says whether it did.
    if (!host->IsUiThread()) {
        std::weak_ptr<int> alive = m_alive;
        host->PostToUiThread([this, alive, timerId] {
            if (!alive.expired()) {
                KillTimerNow(timerId);
            }
        });
        return true;
    }
    bool had = m_timers.count(timerId) != 0;
    KillTimerNow(timerId);
    return had;
}

void WindowImplBase::KillTimerNow(uint32_t timerId)
{
    auto it = m_timers.find(timerId);
    if (it != m_timers.end()) {
        CPaintManagerUI::GetHost()->StopTimer(it->second);
        m_timers.erase(it);
    }
}

void WindowImplBase::OnHostPaint(UIPainter& painter, const UIRect& dirty)
{
    m_PaintManager.Paint(painter, dirty);
}

void WindowImplBase::OnHostResize(UISize clientSize)
{
    // A repeated size is ignored. Before the first layout only the size is stored, so no
    // windowsize notification is sent during Create.
    if (clientSize == m_PaintManager.GetClientSize()) {
        return;
    }
    m_PaintManager.SetClientSize(clientSize);
    if (m_PaintManager.GetRoot() != nullptr && m_PaintManager.IsFirstLayoutDone()) {
        m_PaintManager.UpdateLayout();
        m_PaintManager.SendNotify(m_PaintManager.GetRoot(), DUI_MSGTYPE_WINDOWSIZE);
    }
}

void WindowImplBase::OnHostPointer(const HostPointerEvent& event)
{
    m_PaintManager.HandlePointer(event);
    // The window learns when the pointer comes over it and goes away: WM_MOUSEHOVER on the first
    // pointer event after it came in, WM_MOUSELEAVE when it left.
    const bool inside = event.kind != HostPointerEvent::kLeave;
    // Any event other than a leave counts as inside. So WM_MOUSEHOVER comes on the first event
    // after the pointer entered, and WM_MOUSELEAVE comes once per leave.
    if (inside != m_pointerInside) {
        m_pointerInside = inside;
        HandleMessage(inside ? WM_MOUSEHOVER : WM_MOUSELEAVE, 0, 0);
    }
}

void WindowImplBase::OnHostKey(const HostKeyEvent& event)
{
    // Escape cancels a dialog (message, settings, about windows): it presses the skin's close
    // button, so that the window's own closing work runs, or closes the window without one.
    if (m_kind == HostWindowKind::kTool && event.kind == HostKeyEvent::kDown && event.key == UIKEY_ESCAPE &&
        (event.modifiers & (UIKEYSTATE_CONTROL | UIKEYSTATE_ALT | UIKEYSTATE_SHIFT)) == 0) {
        CControlUI* close = m_PaintManager.FindControl("closebtn");
        // Without a closebtn, or when Activate returns false, the window closes with code 0.
        // Either way the key never reaches the paint manager.
        if (close == nullptr || !close->Activate()) {
            Close(0);
        }
        return;
    }
    m_PaintManager.HandleKey(event);
}

void WindowImplBase::OnHostActivate(bool active)
{
    m_PaintManager.HandleActivate(active);
    HandleMessage(WM_ACTIVATE, active ? 1 : 0, 0);
}

void WindowImplBase::OnHostCloseRequest()
{
    // A host close request takes the same path as the system close command: OnSysCommand, then
    // HandleCustomMessage, then WM_CLOSE through DefaultSysCommand.
    HandleMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void WindowImplBase::OnHostDpiChanged(int dpi)
{
    // The DPI goes into both the low and the high 16 bits, so 144 gives 0x00900090.
    HandleMessage(WM_DPICHANGED, static_cast<WPARAM>(dpi) | (static_cast<WPARAM>(dpi) << 16), 0);
}

void WindowImplBase::OnHostStateChanged(HostWindowState state)
{
    // wParam is 0 for normal, 1 for minimized and 2 for maximized. lParam holds the height in the
    // high 16 bits and the width in the low, so 800 by 600 gives 0x02580320.
    WPARAM type = state == HostWindowState::kMinimized ? 1 : state == HostWindowState::kMaximized ? 2 : 0;
    UISize size = m_PaintManager.GetClientSize();
    HandleMessage(WM_SIZE, type, static_cast<LPARAM>((size.cy << 16) | (size.cx & 0xFFFF)));
}

} // namespace korvalis

namespace korvalis {

HostHitTest WindowImplBase::OnHostHitTest(UIPoint pt)
{
    UIRect caption = m_PaintManager.GetCaptionRect();
    UISize client = m_PaintManager.GetClientSize();
    // The caption rect's right is a margin from the client's right edge, not a coordinate:
    // {0,0,80,32} in a 1000-wide client covers x 0 to 920. A caption bottom of 0 or less means
    // there is no caption.
    UIRect area{caption.left, caption.top, client.cx - caption.right, caption.bottom};
    if (caption.bottom <= 0 || !area.Contains(pt)) {
        return HostHitTest::kClient;
    }
    m_PaintManager.UpdateLayout();
    // Walks from the control under the point up through its parents. If any of them is a button,
    // edit, combo, slider, list, list item or colour palette, the point stays client so the
    // control gets the click; otherwise the host treats it as caption.
    for (CControlUI* c = m_PaintManager.FindControl(pt); c != nullptr; c = c->GetParent()) {
        if (dynamic_cast<CButtonUI*>(c) != nullptr || dynamic_cast<CEditUI*>(c) != nullptr ||
            dynamic_cast<CComboUI*>(c) != nullptr || dynamic_cast<CSliderUI*>(c) != nullptr ||
            dynamic_cast<CListUI*>(c) != nullptr || dynamic_cast<CColorPaletteUI*>(c) != nullptr ||
            dynamic_cast<IListItemUI*>(c) != nullptr) {
            return HostHitTest::kClient;
        }
    }
    return HostHitTest::kCaption;
}

} // namespace korvalis
