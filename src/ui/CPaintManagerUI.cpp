/*
 * Implements the per-window paint manager. It owns the control tree's root, keeps the set of live
 * controls, and turns host pointer, key and activation input into control events, focus, hover and
 * capture. Control notifications go to the registered notifiers, either directly or through a
 * posted queue, and notifications and timers from other threads are carried over to the UI thread.
 * Layout is lazy: NeedUpdate asks the host for a paint, and Paint runs UpdateLayout before drawing
 * the tree and the focus ring. The host pointer, the list of managers and the shared fonts are
 * common to all managers. A shared_ptr token lets posted callbacks notice that their manager was
 * destroyed.
 */
#include "ui/CPaintManagerUI.h"

#include "platform/DebugLog.h"
#include "ui/CButtonUI.h"
#include "ui/CComboUI.h"
#include "ui/CContainerUI.h"
#include "ui/CEditUI.h"
#include "ui/CListUI.h"
#include "ui/CResourceManager.h"
#include "ui/CSliderUI.h"
#include "ui/UIPainter.h"

#include <algorithm>

namespace korvalis {

namespace {

// The host pointer is set through SetHost. Until then notifications, timers, images and text
// measuring do nothing, fail or return empty values.
Host* g_host = nullptr;
// Each manager adds itself here when constructed and removes itself when destroyed. SetAllDPI and
// RemoveAllSharedFonts walk this list.
std::vector<CPaintManagerUI*> g_managers;
std::map<int, UIFont>& SharedFonts()
{
    // A function-local static, so the table exists on first use whatever the order of static
    // initialisation.
    static std::map<int, UIFont> fonts;
    return fonts;
}
bool g_hasSharedDefault = false;
UIFont g_sharedDefault{"", 12, false, false, false};

// SetDPI accepts only these values and uses 96 for any other.
constexpr int kSupportedDpi[] = {48, 72, 96, 120, 144, 168, 192};

} // namespace

// m_alive is the liveness token. Callbacks hold a weak_ptr to it and return once it has expired.
CPaintManagerUI::CPaintManagerUI() : m_alive(std::make_shared<int>(0))
{
    g_managers.push_back(this);
}

CPaintManagerUI::~CPaintManagerUI()
{
    // Timers are stopped first so that no host tick reaches a manager being torn down. Resetting
    // the token then makes already-posted callbacks return before the tree is deleted.
    RemoveAllTimers();
    m_alive.reset();
    CControlUI* root = m_pRoot;
    // The root pointer is cleared before the delete, so name and point lookups made while the tree
    // is destroyed find no root.
    m_pRoot = nullptr;
    delete root;
    g_managers.erase(std::remove(g_managers.begin(), g_managers.end(), this), g_managers.end());
}

void CPaintManagerUI::SetHost(Host* host)
{
    g_host = host;
}
Host* CPaintManagerUI::GetHost()
{
    return g_host;
}
const std::vector<CPaintManagerUI*>& CPaintManagerUI::GetPaintManagers()
{
    return g_managers;
}

bool CPaintManagerUI::IsSupportedDpi(int dpi)
{
    return std::find(std::begin(kSupportedDpi), std::end(kSupportedDpi), dpi) != std::end(kSupportedDpi);
}

bool CPaintManagerUI::SetAllDPI(int dpi)
{
    bool ok = true;
    for (CPaintManagerUI* manager : g_managers) {
        // SetDPI is on the left of && so it runs for every manager even after one fails. With no
        // managers the result is just IsSupportedDpi.
        ok = manager->SetDPI(dpi) && ok;
    }
    return ok && IsSupportedDpi(dpi);
}

void CPaintManagerUI::Init(HostWindow* window, std::string_view name)
{
    m_window = window;
    m_name = name;
}

bool CPaintManagerUI::AttachDialog(CControlUI* root)
{
    if (root == nullptr) {
        return false;
    }
    // A different root deletes the old tree. Attaching the same root again keeps it and reruns its
    // initialisation.
    if (m_pRoot != nullptr && m_pRoot != root) {
        CControlUI* old = m_pRoot;
        m_pRoot = nullptr;
        delete old;
    }
    // Focus, hover and the pressed control are dropped before the new root is set, so no state
    // points into the previous tree.
    SetFocus(nullptr);
    m_pEventHover = nullptr;
    m_pEventClick = nullptr;
    m_pRoot = root;
    InitControls(root, nullptr);
    NeedUpdate();
    return true;
}

void CPaintManagerUI::RegisterNames(CControlUI* control)
{
    m_liveControls.insert(control);
    if (!control->GetName().empty()) {
        // Names are multimap keys, so controls sharing a name are stored side by side. Unnamed
        // controls are live but not indexed.
        m_names.emplace(control->GetName(), control);
    }
}

void CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent)
{
    if (control == nullptr) {
        return;
    }
    if (control->GetManager() != this || control->GetParent() != parent) {
        // SetManager calls back here with the manager set; containers pass it to children.
        control->SetManager(this, parent, true);
        return;
    }
    // Each control is registered and receives DoInit only once. A control that is already live is
    // skipped.
    if (m_liveControls.count(control) == 0) {
        RegisterNames(control);
        control->DoInit();
        NotifyAccessible(control, UIAccessibleEvent::kCreated);
    }
}

void CPaintManagerUI::ReapObjects(CControlUI* control)
{
    // This removes every reference the manager holds to the control: focus, hover, pressed
    // control, timers, option groups, the name index and queued notifications. A control that is
    // not live returns here, so a second call does nothing.
    if (m_liveControls.count(control) == 0) {
        return;
    }
    // The control may be inside its destructor: the host takes the address as a key only.
    NotifyAccessible(control, UIAccessibleEvent::kDestroyed);
    m_liveControls.erase(control);
    if (control == m_pFocus) {
        m_pFocus = nullptr;
        // The old ring is repainted away, and the stored rect is reset so the next UpdateFocusRing
        // compares against an empty ring.
        Invalidate(m_rcFocusRing);
        m_rcFocusRing = {};
    }
    if (control == m_pEventHover) {
        m_pEventHover = nullptr;
    }
    if (control == m_pEventClick) {
        m_pEventClick = nullptr;
        if (m_window != nullptr) {
            // Capture is released with the pressed control, because no control remains to receive
            // the button-up.
            m_window->SetCapture(false);
        }
    }
    KillTimer(control);
    for (auto& [group, members] : m_optionGroups) {
        members.erase(std::remove(members.begin(), members.end(), control), members.end());
    }
    // A live control is listed under its present name only (NameChanged keeps it so): looking
    // there keeps tearing down a page of a thousand controls linear.
    if (!control->GetName().empty()) {
        auto range = m_names.equal_range(control->GetName());
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == control) {
                m_names.erase(it);
                break;
            }
        }
    }
    // Posted notifications of a control that is gone are dropped.
    for (TNotifyUI& msg : m_asyncNotify) {
        if (msg.pSender == control) {
            msg.pSender = nullptr;
            // Clearing the type marks the entry rather than erasing it, so the queue keeps its
            // order and FlushAsyncNotify skips the entry.
            msg.sType.clear();
        }
    }
}

void CPaintManagerUI::NameChanged(CControlUI* control, const std::string& oldName)
{
    if (m_liveControls.count(control) == 0) {
        return;
    }
    auto range = m_names.equal_range(oldName);
    // The entry is found by pointer, because other controls may share the old name.
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == control) {
            m_names.erase(it);
            break;
        }
    }
    if (!control->GetName().empty()) {
        m_names.emplace(control->GetName(), control);
    }
}

CControlUI* CPaintManagerUI::FindControl(std::string_view name) const
{
    if (m_pRoot == nullptr || name.empty()) {
        return nullptr;
    }
    auto range = m_names.equal_range(std::string(name));
    if (range.first == range.second) {
        return nullptr;
    }
    // A single match is returned at once; only duplicate names cost a walk of the tree.
    if (std::next(range.first) == range.second) {
        return range.first->second;
    }
    // Several controls share the name: the first in tree order, as a search would find it.
    return m_pRoot->FindControl([&](CControlUI* c) { return c->GetName() == name; },
                                UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(UIPoint pt) const
{
    if (m_pRoot == nullptr) {
        return nullptr;
    }
    return m_pRoot->HitTest(pt);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, std::string_view name) const
{
    if (parent == nullptr) {
        parent = m_pRoot;
    }
    if (parent == nullptr) {
        return nullptr;
    }
    return parent->FindControl([&](CControlUI* c) { return c->GetName() == name; },
                               UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* parent, std::string_view className,
                                                   int index) const
{
    if (parent == nullptr) {
        parent = m_pRoot;
    }
    if (parent == nullptr) {
        return nullptr;
    }
    int seen = 0;
    // seen counts matches in tree order and the test holds at the index-th match, with 0 the
    // first. A negative index never matches.
    return parent->FindControl([&](CControlUI* c) { return c->GetClass() == className && seen++ == index; },
                               UIFIND_ALL | UIFIND_ME_FIRST);
}

std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* parent,
                                                                 std::string_view className) const
{
    std::vector<CControlUI*> result;
    if (parent == nullptr) {
        parent = m_pRoot;
    }
    if (parent == nullptr) {
        return result;
    }
    parent->FindControl(
        [&](CControlUI* c) {
            if (c->GetClass() == className) {
                result.push_back(c);
            }
            // Returning false keeps the walk going, so every control under parent is visited and
            // every match collected.
            return false;
        },
        UIFIND_ALL | UIFIND_ME_FIRST);
    return result;
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier)
{
    // Null and duplicate notifiers are ignored, so each notifier is called once per message.
    if (notifier != nullptr &&
        std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) {
        m_notifiers.push_back(notifier);
    }
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier)
{
    m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier), m_notifiers.end());
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter)
{
    if (filter != nullptr && std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end()) {
        m_filters.push_back(filter);
    }
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter)
{
    m_filters.erase(std::remove(m_filters.begin(), m_filters.end(), filter), m_filters.end());
}

LRESULT CPaintManagerUI::FilterMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // The filters are walked on a copy, so a filter may add or remove filters. handled is reset
    // before each filter, and the first one that sets it ends the walk with its result.
    std::vector<IMessageFilterUI*> filters = m_filters;
    for (IMessageFilterUI* filter : filters) {
        handled = false;
        LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            return result;
        }
    }
    handled = false;
    return 0;
}

void CPaintManagerUI::SendNotify(CControlUI* control, std::string_view type, WPARAM wParam, LPARAM lParam,
                                 bool async)
{
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async)
{
    if (g_host == nullptr) {
        return;
    }
    if (!g_host->IsUiThread()) {
        // From another thread: carried over untouched; the pointer position and the virtual
        // window are read on the UI thread, and the control may be gone by then.
        std::weak_ptr<int> alive = m_alive;
        TNotifyUI copy = msg;
        // The sender's instance id is taken now, so the posted call can tell the original control
        // from another one later built at the same address.
        const uint64_t sender = copy.pSender != nullptr ? copy.pSender->InstanceId() : 0;
        g_host->PostToUiThread([this, alive, copy, sender]() mutable {
            if (alive.expired() || (copy.pSender != nullptr && !IsLive(copy.pSender, sender))) {
                return;
            }
            SendNotify(copy, false);
        });
        return;
    }
    // These fields are filled in on the UI thread when the message is dispatched, including for
    // messages posted from other threads.
    msg.ptMouse = m_ptLastMouse;
    msg.dwTimestamp = NowMs();
    // A virtual window set by the caller is kept; otherwise the sender's own virtual window is
    // used.
    if (msg.pSender != nullptr && msg.sVirtualWnd.empty()) {
        msg.sVirtualWnd = msg.pSender->GetVirtualWnd();
    }
    if (!async) {
        DispatchNotify(msg);
        return;
    }
    m_asyncNotify.push_back(msg);
    // One flush is posted for a whole batch. m_asyncScheduled stays true until FlushAsyncNotify
    // runs, so messages queued in the meantime share that flush.
    if (!m_asyncScheduled) {
        m_asyncScheduled = true;
        std::weak_ptr<int> alive = m_alive;
        g_host->PostToUiThread([this, alive] {
            if (!alive.expired()) {
                FlushAsyncNotify();
            }
        });
    }
}

int CPaintManagerUI::MessageLoop()
{
    return g_host != nullptr ? g_host->RunMessageLoop() : -1;
}

void CPaintManagerUI::PostQuitMessage(int code)
{
    if (g_host != nullptr) {
        g_host->Quit(code);
    }
}

void CPaintManagerUI::FlushAsyncNotify()
{
    // The flag is cleared first, so a message a notifier sends during this loop posts another
    // flush. That message is still handled here, and the later flush finds the queue empty.
    m_asyncScheduled = false;
    std::weak_ptr<int> alive = m_alive;
    // The token is checked each round because a notifier may destroy the manager.
    while (!m_asyncNotify.empty() && !alive.expired()) {
        TNotifyUI msg = std::move(m_asyncNotify.front());
        m_asyncNotify.pop_front();
        if (msg.sType.empty()) {
            continue; // its sender was destroyed
        }
        DispatchNotify(msg);
    }
}

void CPaintManagerUI::DispatchNotify(TNotifyUI& msg)
{
    // A listener may remove listeners or destroy the window while we walk the list.
    std::weak_ptr<int> alive = m_alive;
    std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* notifier : notifiers) {
        if (alive.expired()) {
            return;
        }
        // A notifier that an earlier one removed is skipped.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) {
            continue;
        }
        if (msg.pSender != nullptr && !IsLive(msg.pSender)) {
            // Once a notifier has destroyed the sender, the remaining notifiers are not called.
            return;
        }
        notifier->Notify(msg);
    }
}

bool CPaintManagerUI::SetTimer(CControlUI* control, uint32_t timerId, uint32_t elapseMs)
{
    if (control == nullptr || g_host == nullptr) {
        return false;
    }
    // On the UI thread the result says whether the timer started. From another thread, true means
    // only that the start was posted.
    if (g_host->IsUiThread()) {
        if (!IsLive(control)) {
            return false;
        }
        SetTimerNow(control, timerId, elapseMs);
        return true;
    }
    // From a worker thread: started on the UI thread, in order with other posted work.
    std::weak_ptr<int> alive = m_alive;
    const uint64_t instance = control->InstanceId();
    g_host->PostToUiThread([this, alive, control, instance, timerId, elapseMs] {
        if (!alive.expired() && IsLive(control, instance)) {
            SetTimerNow(control, timerId, elapseMs);
        }
    });
    return true;
}

void CPaintManagerUI::SetTimerNow(CControlUI* control, uint32_t timerId, uint32_t elapseMs)
{
    // Setting an id that already runs restarts it: the old host timer stops first, which keeps at
    // most one entry per control and id.
    KillTimerNow(control, timerId);
    std::weak_ptr<int> alive = m_alive;
    const uint64_t instance = control->InstanceId();
    Host::TimerId hostId = g_host->StartTimer(elapseMs, [this, alive, control, instance, timerId] {
        // HasTimer drops a tick that arrives after the timer was killed or restarted under the
        // same id.
        if (alive.expired() || !IsLive(control, instance) || !HasTimer(control, timerId)) {
            return;
        }
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.pSender = control;
        event.wParam = timerId;
        event.dwTimestamp = NowMs();
        control->DoEvent(event);
    });
    m_timers.push_back({control, timerId, hostId});
}

bool CPaintManagerUI::KillTimer(CControlUI* control, uint32_t timerId)
{
    if (g_host == nullptr) {
        return false;
    }
    if (!g_host->IsUiThread()) {
        std::weak_ptr<int> alive = m_alive;
        const uint64_t instance = control != nullptr ? control->InstanceId() : 0;
        g_host->PostToUiThread([this, alive, control, instance, timerId] {
            if (!alive.expired() && IsLive(control, instance)) {
                KillTimerNow(control, timerId);
            }
        });
        return true;
    }
    // Only on the UI thread does the result report whether such a timer existed.
    bool had = HasTimer(control, timerId);
    KillTimerNow(control, timerId);
    return had;
}

void CPaintManagerUI::KillTimerNow(CControlUI* control, uint32_t timerId)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->control == control && it->id == timerId) {
            g_host->StopTimer(it->hostId);
            m_timers.erase(it);
            return;
        }
    }
}

void CPaintManagerUI::KillTimer(CControlUI* control)
{
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        // Every timer of the control is stopped, whatever its id. ReapObjects uses this for
        // controls that leave.
        if (it->control == control) {
            if (g_host != nullptr) {
                g_host->StopTimer(it->hostId);
            }
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers()
{
    for (const TimerInfo& timer : m_timers) {
        if (g_host != nullptr) {
            g_host->StopTimer(timer.hostId);
        }
    }
    m_timers.clear();
}

bool CPaintManagerUI::IsLive(const CControlUI* control, uint64_t instanceId) const
{
    // The instance number is read only once the address is known to hold a live control.
    return IsLive(control) && control->InstanceId() == instanceId;
}

bool CPaintManagerUI::HasTimer(const CControlUI* control, uint32_t timerId) const
{
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [&](const TimerInfo& t) { return t.control == control && t.id == timerId; });
}

void CPaintManagerUI::SetFocus(CControlUI* control)
{
    if (control == m_pFocus) {
        return;
    }
    // Focus goes only to a live, visible and enabled control. Other requests are ignored and the
    // current focus stays.
    if (control != nullptr && (!IsLive(control) || !control->IsVisible() || !control->IsEnabled())) {
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    if (CControlUI* old = m_pFocus) {
        // The focus is cleared before the kill-focus handlers run, so a handler may set a new
        // focus, which is detected below.
        m_pFocus = nullptr;
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        event.pSender = old;
        event.dwTimestamp = NowMs();
        old->DoEvent(event);
        if (alive.expired()) {
            return;
        }
        // killfocus is sent only if the old control survived its own event.
        if (IsLive(old)) {
            SendNotify(old, "killfocus");
        }
        if (alive.expired() || m_pFocus != nullptr) {
            return; // a listener moved the focus itself
        }
    }
    // The ring is updated while no control holds the focus, so the old ring is invalidated before
    // the new control is set.
    UpdateFocusRing();
    if (control != nullptr && IsLive(control)) {
        m_pFocus = control;
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = control;
        event.dwTimestamp = NowMs();
        control->DoEvent(event);
        // Nothing more is sent if the set-focus handler destroyed the control or the manager.
        if (alive.expired() || !IsLive(control)) {
            return;
        }
        UpdateFocusRing();
        NotifyAccessible(control, UIAccessibleEvent::kFocus);
        SendNotify(control, "setfocus");
    }
}

void CPaintManagerUI::SetKeyboardCues(bool shown)
{
    if (m_bKeyboardCues == shown) {
        return;
    }
    m_bKeyboardCues = shown;
    UpdateFocusRing();
}

UIRect CPaintManagerUI::GetFocusRingRect() const
{
    // The ring is empty when it is hidden or when the focused control is not visible.
    if (!IsFocusRingShown() || !m_pFocus->IsVisible()) {
        return {};
    }
    // out is the ring width plus the gap, scaled. At 144 DPI a sum of 3 becomes (3*144+48)/96 = 5.
    const int out = ScaleValue(kFocusRingWidth + kFocusRingGap);
    auto inflate = [out](const UIRect& r) { return UIRect{r.left - out, r.top - out, r.right + out, r.bottom + out}; };
    // Only as much as the containers show of the control (a row scrolled half out of its list).
    UIRect shown = m_pFocus->GetPos();
    for (CControlUI* c = m_pFocus->GetParent(); c != nullptr && !shown.IsEmpty(); c = c->GetParent()) {
        shown = shown.Intersect(c->GetPos());
    }
    if (shown.IsEmpty()) {
        return {};
    }
    // The ring around the whole control is cut to the shown part grown by the same margin, then to
    // the client area. A row scrolled half out of its list therefore gets a ring only along its
    // visible part.
    return inflate(m_pFocus->GetPos()).Intersect(inflate(shown)).Intersect({0, 0, m_clientSize.cx, m_clientSize.cy});
}

void CPaintManagerUI::UpdateFocusRing()
{
    UIRect ring = GetFocusRingRect();
    // Only a change repaints. The old and new rects are both invalidated so the old ring is
    // erased.
    if (ring == m_rcFocusRing) {
        return;
    }
    Invalidate(m_rcFocusRing);
    Invalidate(ring);
    m_rcFocusRing = ring;
}

void CPaintManagerUI::PaintFocusRing(UIPainter& painter, const UIRect& dirty)
{
    UIRect ring = GetFocusRingRect();
    if (ring.IsEmpty() || !ring.Intersects(dirty)) {
        return;
    }
    const int out = ScaleValue(kFocusRingWidth + kFocusRingGap);
    const UIRect& pos = m_pFocus->GetPos();
    UIRect around{pos.left - out, pos.top - out, pos.right + out, pos.bottom + out};
    int round = m_pFocus->GetBorderRound();
    // The corner radius follows the control's rounded border, widened by out so the ring stays
    // parallel to it.
    int radius = round > 0 ? ScaleValue(round) + out : 0;
    // The whole rounded rectangle is drawn, but clipped to the visible part of the ring within the
    // dirty area.
    painter.PushClip(ring.Intersect(dirty));
    painter.DrawRoundRect(around, ScaleValue(kFocusRingWidth), radius, m_dwFocusRingColor);
    painter.PopClip();
}

void CPaintManagerUI::NotifyAccessible(CControlUI* control, UIAccessibleEvent event)
{
    if (m_window != nullptr && control != nullptr) {
        m_window->OnAccessibleEvent(control, event);
    }
}

UISize CPaintManagerUI::GetClientSize() const
{
    return m_clientSize;
}

void CPaintManagerUI::SetClientSize(UISize size)
{
    if (size == m_clientSize) {
        return;
    }
    m_clientSize = size;
    NeedUpdate();
}

void CPaintManagerUI::NeedUpdate()
{
    // The layout repaints what moves; the host is asked for a paint so that the layout runs.
    if (!m_bUpdateNeeded) {
        m_bUpdateNeeded = true;
        // While the window has no size, nothing is invalidated. The flag stays set, so the layout
        // still runs at the next paint.
        if (m_window != nullptr && m_clientSize.cx > 0 && m_clientSize.cy > 0) {
            m_window->Invalidate({0, 0, 1, 1});
        }
    }
}

bool CPaintManagerUI::UpdateLayout()
{
    if (!m_bUpdateNeeded || m_pRoot == nullptr) {
        return false;
    }
    m_bUpdateNeeded = false;
    ++m_stats.layouts;
    UIRect client{0, 0, m_clientSize.cx, m_clientSize.cy};
    // first is true only for the first layout that runs, which then invalidates the whole client
    // area.
    bool first = !m_bFirstLayout;
    m_pRoot->SetPos(client, false);
    m_bFirstLayout = true;
    UpdateFocusRing(); // the focused control may have moved
    // A control may have asked for more layout while it was placed; that is done next time.
    m_bUpdateNeeded = false;
    if (first) {
        Invalidate();
    }
    return true;
}

void CPaintManagerUI::Invalidate(const UIRect& rc)
{
    // Rects are clipped to the client area, and an empty result asks the host for nothing.
    UIRect clipped = rc.Intersect({0, 0, m_clientSize.cx, m_clientSize.cy});
    if (m_window != nullptr && !clipped.IsEmpty()) {
        m_window->Invalidate(clipped);
    }
}

void CPaintManagerUI::Invalidate()
{
    Invalidate({0, 0, m_clientSize.cx, m_clientSize.cy});
}

void CPaintManagerUI::Paint(UIPainter& painter, const UIRect& dirty)
{
    // Layout runs before drawing so that positions are current.
    UpdateLayout();
    if (m_pRoot == nullptr) {
        return;
    }
    ++m_stats.paints;
    // The focused control may have moved without a layout (a list scrolled): its old ring is
    // repainted away.
    UpdateFocusRing();
    painter.PushClip(dirty);
    m_pRoot->DoPaint(painter, dirty);
    PaintFocusRing(painter, dirty);
    painter.PopClip();
}

void CPaintManagerUI::SendEvent(CControlUI* control, int type, UIPoint pt, uint16_t keyState, WPARAM wParam,
                                uint32_t key)
{
    if (control == nullptr || !IsLive(control)) {
        return;
    }
    TEventUI event;
    event.Type = type;
    event.pSender = control;
    event.ptMouse = pt;
    event.wKeyState = keyState;
    event.wParam = wParam;
    event.chKey = key;
    event.dwTimestamp = NowMs();
    control->DoEvent(event);
}

void CPaintManagerUI::SetHover(CControlUI* control, UIPoint pt, uint16_t keyState)
{
    if (control == m_pEventHover) {
        return;
    }
    CControlUI* old = m_pEventHover;
    // Hover is updated before the leave event. If a handler changes it, the check below sees that
    // and skips the enter event.
    m_pEventHover = control;
    // A control's handler may close the window; nothing of it is touched afterwards.
    std::weak_ptr<int> alive = m_alive;
    SendEvent(old, UIEVENT_MOUSELEAVE, pt, keyState);
    if (alive.expired()) {
        return;
    }
    if (m_pEventHover == control) {
        SendEvent(control, UIEVENT_MOUSEENTER, pt, keyState);
        if (alive.expired()) {
            return;
        }
    }
    if (m_window != nullptr) {
        // The tooltip is read only from a control that is still live after its events, and is
        // cleared when nothing is hovered.
        std::string tip = control != nullptr && IsLive(control) ? control->GetToolTip() : std::string();
        m_window->SetToolTip(tip, control != nullptr && IsLive(control) ? control->GetPos() : UIRect{});
    }
}

void CPaintManagerUI::HandlePointer(const HostPointerEvent& e)
{
    if (!m_bInputEnabled || m_pRoot == nullptr) {
        return;
    }
    // Layout runs before hit testing so that positions match what was painted.
    UpdateLayout();
    m_ptLastMouse = e.pt;
    std::weak_ptr<int> alive = m_alive;
    uint16_t keys = e.modifiers;
    switch (e.kind) {
    case HostPointerEvent::kMove: {
        CControlUI* under = FindControl(e.pt);
        // While a button is held, hover is frozen and moves go to the pressed control, so it also
        // sees moves outside its bounds.
        if (m_pEventClick == nullptr) {
            SetHover(under, e.pt, keys);
        }
        if (alive.expired()) {
            return;
        }
        SendEvent(m_pEventClick != nullptr ? m_pEventClick : under, UIEVENT_MOUSEMOVE, e.pt, keys);
        return;
    }
    case HostPointerEvent::kLeave:
        if (m_pEventClick == nullptr) {
            SetHover(nullptr, e.pt, keys);
        }
        return;
    case HostPointerEvent::kDown:
    case HostPointerEvent::kDoubleClick: {
        // Pointer presses turn keyboard cues off; HandleKey turns them back on at the next key
        // press.
        SetKeyboardCues(false);
        CControlUI* under = FindControl(e.pt);
        SetHover(under, e.pt, keys);
        if (alive.expired()) {
            return;
        }
        // Button 1 is the right button. It gets only a right-down event, with no focus, capture or
        // pressed-control change; buttons other than 0 and 1 are ignored.
        if (e.button == 1) {
            SendEvent(under, UIEVENT_RBUTTONDOWN, e.pt, keys);
            return;
        }
        if (e.button != 0) {
            return;
        }
        // The pressed control takes the focus when it can; anywhere else the focus is dropped,
        // so that an edit is left (and reports "killfocus") when the user clicks elsewhere.
        if (under != nullptr && under->IsKeyboardEnabled() && under->IsEnabled()) {
            SetFocus(under);
        } else {
            SetFocus(nullptr);
        }
        if (alive.expired() || under == nullptr || !IsLive(under)) {
            return;
        }
        // The pressed control receives the following moves and the button-up, and capture keeps
        // them coming when the pointer leaves the window.
        m_pEventClick = under;
        if (m_window != nullptr) {
            m_window->SetCapture(true);
        }
        SendEvent(under, e.kind == HostPointerEvent::kDown ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, e.pt,
                  keys | UIKEYSTATE_LBUTTON);
        return;
    }
    case HostPointerEvent::kUp: {
        if (e.button == 1) {
            // Right-up goes to the control now under the pointer, followed by a context-menu
            // event.
            CControlUI* under = FindControl(e.pt);
            SendEvent(under, UIEVENT_RBUTTONUP, e.pt, keys);
            SendEvent(under, UIEVENT_CONTEXTMENU, e.pt, keys);
            return;
        }
        if (e.button != 0) {
            return;
        }
        CControlUI* clicked = m_pEventClick;
        // The pressed control is cleared before its button-up, so a handler sees no press in
        // progress.
        m_pEventClick = nullptr;
        if (m_window != nullptr) {
            m_window->SetCapture(false);
        }
        SendEvent(clicked, UIEVENT_BUTTONUP, e.pt, keys);
        if (!alive.expired()) {
            // Hover, frozen during the press, moves to whatever is under the pointer now.
            SetHover(FindControl(e.pt), e.pt, keys);
        }
        return;
    }
    case HostPointerEvent::kWheel: {
        CControlUI* under = FindControl(e.pt);
        if (under != nullptr && e.wheelDelta != 0) {
            // wParam is 0 for a positive delta and 1 otherwise; the size of the delta is not
            // passed on.
            SendEvent(under, UIEVENT_SCROLLWHEEL, e.pt, keys, e.wheelDelta > 0 ? 0 : 1);
        }
        return;
    }
    }
}

namespace {

// Controls the Tab key stops at.
bool TakesTabFocus(CControlUI* c)
{
    return c->IsVisible() && c->IsEnabled() && c->IsFocusable();
}

} // namespace

std::vector<CControlUI*> CPaintManagerUI::GetFocusOrder() const
{
    std::vector<CControlUI*> order;
    if (m_pRoot == nullptr) {
        return order;
    }
    m_pRoot->FindControl(
        [&](CControlUI* c) {
            if (TakesTabFocus(c)) {
                order.push_back(c);
            }
            return false;
        },
        UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
    // Stops with a positive tab index come first, in ascending order, and the rest follow in tree
    // order. Indexes 0, 2, 1, 0 in tree order give 1, 2, 0, 0, and stable_sort keeps tree order
    // among equal indexes.
    std::stable_sort(order.begin(), order.end(), [](CControlUI* a, CControlUI* b) {
        int ia = a->GetTabIndex();
        int ib = b->GetTabIndex();
        if ((ia > 0) != (ib > 0)) {
            return ia > 0;
        }
        return ia > 0 && ia < ib;
    });
    return order;
}

bool CPaintManagerUI::MoveFocus(bool forward)
{
    std::vector<CControlUI*> order = GetFocusOrder();
    if (order.empty()) {
        return false;
    }
    // The focus may sit inside a stop (a list's row): the stop that holds it counts.
    auto current = order.end();
    for (CControlUI* c = m_pFocus; c != nullptr && current == order.end(); c = c->GetParent()) {
        current = std::find(order.begin(), order.end(), c);
    }
    size_t next;
    // With no focused stop, Tab starts at the first stop and Shift+Tab at the last.
    if (current == order.end()) {
        next = forward ? 0 : order.size() - 1;
    } else {
        size_t at = static_cast<size_t>(current - order.begin());
        // The order wraps around. With 4 stops and the focus at index 3, forward gives 0; at index
        // 0, backward gives 3.
        next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    }
    SetFocus(order[next]);
    return true;
}

void CPaintManagerUI::HandleKey(const HostKeyEvent& e)
{
    if (!m_bInputEnabled) {
        return;
    }
    if (e.kind == HostKeyEvent::kDown) {
        SetKeyboardCues(true);
    }
    // Tab with Ctrl or Alt goes to the focused control like any other key.
    if (e.kind == HostKeyEvent::kDown && e.key == UIKEY_TAB &&
        (e.modifiers & (UIKEYSTATE_CONTROL | UIKEYSTATE_ALT)) == 0) {
        MoveFocus((e.modifiers & UIKEYSTATE_SHIFT) == 0);
        return;
    }
    if (m_pFocus == nullptr) {
        return;
    }
    // kDown gives a key-down event, kUp a key-up event, and any other kind a character event.
    int type = e.kind == HostKeyEvent::kDown ? UIEVENT_KEYDOWN
               : e.kind == HostKeyEvent::kUp ? UIEVENT_KEYUP
                                             : UIEVENT_CHAR;
    // Key events carry the last pointer position, and their wParam is 0.
    SendEvent(m_pFocus, type, m_ptLastMouse, e.modifiers, 0, e.key);
}

void CPaintManagerUI::HandleActivate(bool active)
{
    if (!active) {
        std::weak_ptr<int> alive = m_alive;
        // If the window loses activation mid-press, the pressed control gets a button-up at -1,-1
        // so it cannot stay pushed.
        if (m_pEventClick != nullptr) {
            CControlUI* clicked = m_pEventClick;
            m_pEventClick = nullptr;
            if (m_window != nullptr) {
                m_window->SetCapture(false);
            }
            // Pretend the button went up outside, so nothing stays pushed.
            SendEvent(clicked, UIEVENT_BUTTONUP, {-1, -1}, 0);
        }
        if (!alive.expired()) {
            SetHover(nullptr, m_ptLastMouse, 0);
        }
    }
}

bool CPaintManagerUI::SetDPI(int dpi)
{
    // An unsupported value is replaced by 96, but false is still returned so the caller knows the
    // request was not applied as asked.
    bool ok = IsSupportedDpi(dpi);
    if (!ok) {
        dpi = 96;
    }
    if (dpi != m_nDPI) {
        m_nDPI = dpi;
        // Cached images are dropped so that vector images are loaded again at the new scale.
        m_images.clear(); // vector images are rendered at the new size
        NeedUpdate();
        if (m_pRoot != nullptr) {
            m_pRoot->NeedUpdate();
        }
    }
    return ok;
}

int CPaintManagerUI::ScaleValue(int value) const
{
    if (m_nDPI == 96) {
        return value;
    }
    // Rounded half away from zero.
    int64_t scaled = int64_t(value) * m_nDPI;
    // At 120 DPI, 5 gives (600+48)/96 = 6 and -5 gives (-600-48)/96 = -6, since integer division
    // truncates toward zero. The 64-bit product keeps large values from overflowing.
    return static_cast<int>(scaled >= 0 ? (scaled + 48) / 96 : (scaled - 48) / 96);
}

UIRect CPaintManagerUI::ScaleRect(const UIRect& rc) const
{
    return {ScaleValue(rc.left), ScaleValue(rc.top), ScaleValue(rc.right), ScaleValue(rc.bottom)};
}

UISize CPaintManagerUI::ScaleSize(UISize size) const
{
    return {ScaleValue(size.cx), ScaleValue(size.cy)};
}

void CPaintManagerUI::AddFont(int id, std::string_view face, int size, bool bold, bool underline, bool italic,
                              bool shared)
{
    // A size of zero or less falls back to 12.
    UIFont font{std::string(face), size > 0 ? size : 12, bold, underline, italic};
    if (shared) {
        SharedFonts()[id] = font;
    } else {
        m_fonts[id] = font;
    }
    // Fonts change text sizes, so the layout is asked to run again.
    NeedUpdate();
}

void CPaintManagerUI::SetDefaultFont(std::string_view face, int size, bool bold, bool underline, bool italic,
                                     bool shared)
{
    UIFont font{std::string(face), size > 0 ? size : 12, bold, underline, italic};
    if (shared) {
        g_sharedDefault = font;
        g_hasSharedDefault = true;
    } else {
        m_defaultFont = font;
        m_hasDefaultFont = true;
    }
    NeedUpdate();
}

UIFont CPaintManagerUI::GetFont(int id) const
{
    // Lookup order is this manager's font, then the shared font with the id, then this manager's
    // default, then the shared default. A negative id goes straight to the defaults.
    if (id >= 0) {
        auto own = m_fonts.find(id);
        if (own != m_fonts.end()) {
            return own->second;
        }
        auto shared = SharedFonts().find(id);
        if (shared != SharedFonts().end()) {
            return shared->second;
        }
    }
    if (m_hasDefaultFont) {
        return m_defaultFont;
    }
    return g_sharedDefault;
}

bool CPaintManagerUI::HasFont(int id) const
{
    return m_fonts.count(id) != 0 || SharedFonts().count(id) != 0;
}

void CPaintManagerUI::RemoveAllFonts()
{
    m_fonts.clear();
    m_hasDefaultFont = false;
    NeedUpdate();
}

void CPaintManagerUI::RemoveAllSharedFonts()
{
    SharedFonts().clear();
    g_hasSharedDefault = false;
    // The shared default returns to its initial value, and every manager lays out again because
    // text may have changed size.
    g_sharedDefault = UIFont{"", 12, false, false, false};
    for (CPaintManagerUI* manager : g_managers) {
        manager->NeedUpdate();
    }
}

std::shared_ptr<UIImage> CPaintManagerUI::GetImage(std::string_view file, UISize sizeHint)
{
    if (g_host == nullptr || file.empty()) {
        return nullptr;
    }
    std::string path = CResourceManager::Instance().ResolvePath(file);
    if (path.empty()) {
        return nullptr;
    }
    // Vector sources are rendered per size; raster images are cached once.
    bool vector = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".svg") == 0 ||
                                       path.compare(path.size() - 4, 4, ".SVG") == 0);
    // For example, icons/a.svg at 16x16 is cached as icons/a.svg@16x16. A raster image is keyed by
    // its path alone, so its size hint is ignored.
    std::string key =
        vector ? path + "@" + std::to_string(sizeHint.cx) + "x" + std::to_string(sizeHint.cy) : path;
    auto it = m_images.find(key);
    if (it != m_images.end()) {
        return it->second;
    }
    std::shared_ptr<UIImage> image = g_host->LoadImage(path, vector ? sizeHint : UISize{});
    if (!image) {
        DebugPrintf("skin image missing: %s", path.c_str());
    }
    // A missing image is remembered too, so that it is not looked for on every paint.
    m_images.emplace(std::move(key), image);
    return image;
}

void CPaintManagerUI::AddDefaultAttributeList(std::string_view controlClass, std::string_view attributes)
{
    // Adding again for the same class replaces the earlier list.
    m_defaultAttributes[std::string(controlClass)] = attributes;
}

const std::string* CPaintManagerUI::GetDefaultAttributeList(std::string_view controlClass) const
{
    auto it = m_defaultAttributes.find(controlClass);
    return it == m_defaultAttributes.end() ? nullptr : &it->second;
}

void CPaintManagerUI::AddStyle(std::string_view name, std::string_view attributes)
{
    m_styles[std::string(name)] = attributes;
}

const std::string* CPaintManagerUI::GetStyle(std::string_view name) const
{
    auto it = m_styles.find(name);
    return it == m_styles.end() ? nullptr : &it->second;
}

void CPaintManagerUI::AddOptionGroup(std::string_view group, CControlUI* control)
{
    // The group is created on first use, and a control already in it is not added twice.
    auto& members = m_optionGroups[std::string(group)];
    if (std::find(members.begin(), members.end(), control) == members.end()) {
        members.push_back(control);
    }
}

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(std::string_view group) const
{
    auto it = m_optionGroups.find(group);
    // A copy is returned, so callers may select or clear members while looping without changing
    // the stored list.
    return it == m_optionGroups.end() ? std::vector<CControlUI*>{} : it->second;
}

void CPaintManagerUI::RemoveOptionGroup(std::string_view group, CControlUI* control)
{
    auto it = m_optionGroups.find(group);
    if (it != m_optionGroups.end()) {
        auto& members = it->second;
        members.erase(std::remove(members.begin(), members.end(), control), members.end());
    }
}

uint64_t CPaintManagerUI::NowMs() const
{
    return g_host != nullptr ? g_host->NowMs() : 0;
}

UISize CPaintManagerUI::MeasureText(int fontId, std::string_view text) const
{
    if (g_host == nullptr) {
        return {};
    }
    UIFont font = GetFont(fontId);
    // The point size is scaled to the current DPI before the host measures the text.
    font.size = ScaleValue(font.size);
    return g_host->MeasureText(font, text);
}

} // namespace korvalis
