/*
 * Drives framework windows under the headless host as a user would, and records what comes out.
 * UIDriver finds a control by name, uses Reachable to confirm after a layout pass that a pointer
 * could land on it, turns the action into the host window's pointer or key events, then runs
 * posted work with ProcessPosted so its effects are visible when the call returns.
 * NotificationRecorder registers with a paint manager for exactly its own lifetime.
 * MessageRecorder wraps an XmlWindow's onMessage hook, notes whether each message arrived on the
 * UI thread, and guards its list with a mutex. HeadlessHostScope swaps the process host in and
 * puts the earlier one back.
 */
#include "ui/testkit/UITestKit.h"

#include "ui/CComboUI.h"
#include "ui/CEditUI.h"
#include "ui/CListUI.h"
#include "ui/COptionUI.h"
#include "ui/CSliderUI.h"
#include "ui/SimpleTextMetrics.h"

#include <algorithm>
#include <fstream>

namespace korvalis::testkit {

// The host installed before is saved here so the destructor can restore it; scopes therefore nest
// correctly when destroyed in reverse order.
HeadlessHostScope::HeadlessHostScope()
    : m_host(std::make_unique<HeadlessHost>()), m_previous(CPaintManagerUI::GetHost())
{
    CPaintManagerUI::SetHost(m_host.get());
}

HeadlessHostScope::~HeadlessHostScope()
{
    // Restores whatever host was current at construction, even if another scope installed a
    // different host in between.
    CPaintManagerUI::SetHost(m_previous);
}

XmlWindow::XmlWindow(std::string xml, std::string className, std::string fileName)
    : m_xml(std::move(xml)), m_className(std::move(className)), m_fileName(std::move(fileName))
{
}

void XmlWindow::InitWindow()
{
    // Every hook is optional; an unset hook means nothing extra happens.
    if (onInit) {
        onInit();
    }
}

CControlUI* XmlWindow::CreateControl(std::string_view className)
{
    return onCreateControl ? onCreateControl(className) : nullptr;
}

LRESULT XmlWindow::HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled)
{
    // bHandled is true only when a hook is set and reports handling; result keeps whatever the
    // hook wrote, otherwise 0.
    LRESULT result = 0;
    bHandled = onMessage && onMessage(uMsg, wParam, lParam, result);
    return result;
}

void XmlWindow::Notify(TNotifyUI& msg)
{
    // The test hook sees the notification first; the base class handling runs after it in every
    // case.
    if (onNotify) {
        onNotify(msg);
    }
    WindowImplBase::Notify(msg);
}

NotificationRecorder::NotificationRecorder(CPaintManagerUI& manager) : m_manager(manager)
{
    // Registered here and removed in the destructor, so the manager must outlive the recorder.
    m_manager.AddNotifier(this);
}

NotificationRecorder::~NotificationRecorder()
{
    m_manager.RemoveNotifier(this);
}

void NotificationRecorder::Notify(TNotifyUI& msg)
{
    // A notification without a sender is kept with an empty sender name, so Count and Sequence
    // still see it.
    m_seen.push_back(
        {msg.sType, msg.pSender != nullptr ? msg.pSender->GetName() : std::string(), msg.wParam, msg.lParam});
}

std::vector<RecordedNotify> NotificationRecorder::OfType(std::string_view type) const
{
    // Copies are returned, so the result stays valid after Clear or later notifications.
    std::vector<RecordedNotify> result;
    for (const RecordedNotify& n : m_seen) {
        if (n.type == type) {
            result.push_back(n);
        }
    }
    return result;
}

int NotificationRecorder::Count(std::string_view type, std::string_view sender) const
{
    return static_cast<int>(std::count_if(m_seen.begin(), m_seen.end(), [&](const RecordedNotify& n) {
        // An empty sender matches any sender: Count("click") counts every click, while
        // Count("click", "ok") counts only clicks from the control named ok.
        return n.type == type && (sender.empty() || n.sender == sender);
    }));
}

std::vector<std::string> NotificationRecorder::Sequence(bool withTimers) const
{
    std::vector<std::string> result;
    for (const RecordedNotify& n : m_seen) {
        // Entries read as type:sender, such as click:ok; timer entries are dropped unless
        // withTimers is set.
        if (withTimers || n.type != "timer") {
            result.push_back(n.type + ":" + n.sender);
        }
    }
    return result;
}

MessageRecorder::MessageRecorder(XmlWindow& window)
{
    // The hook already set is captured by value and called after recording, so it keeps working
    // and decides the return value; the new hook captures this, so the recorder must outlive the
    // hook's use.
    auto previous = window.onMessage;
    window.onMessage = [this, previous](uint32_t id, WPARAM w, LPARAM l, LRESULT& result) {
        // The thread check runs once per message; with no host installed, the message is recorded
        // as off the UI thread.
        Host* host = CPaintManagerUI::GetHost();
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({id, w, l, host != nullptr && host->IsUiThread()});
        }
        return previous ? previous(id, w, l, result) : false;
    };
}

std::vector<RecordedMessage> MessageRecorder::All() const
{
    std::lock_guard lock(m_mutex);
    // The copy is taken under the lock, so the caller gets a consistent snapshot.
    return m_seen;
}

int MessageRecorder::Count(uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_seen.begin(), m_seen.end(), [id](const RecordedMessage& m) { return m.id == id; }));
}

CControlUI* UIDriver::Find(WindowImplBase& window, std::string_view name)
{
    return window.m_PaintManager.FindControl(name);
}

HeadlessWindow* UIDriver::HostWindowOf(WindowImplBase& window)
{
    // Null when the window's host window is not a HeadlessWindow; Press and the other callers test
    // for that.
    return dynamic_cast<HeadlessWindow*>(window.GetHostWindow());
}

bool UIDriver::Press(HeadlessWindow* window, UIPoint pt, bool doubleClick)
{
    if (window == nullptr || !window->IsEnabled()) {
        return false;
    }
    // Points are in client coordinates, from the origin to the window's width and height.
    UIRect client{0, 0, window->Geometry().Width(), window->Geometry().Height()};
    if (!client.Contains(pt)) {
        return false;
    }
    // The window may go away on any of these (a pop-up closes when its row is pressed).
    auto exists = [&] {
        // The window is looked up by pointer in the host's list before each event, so no event
        // reaches a window that has closed.
        const auto& windows = m_host.Windows();
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    };
    // A click is move, down, up; a double click appends the double-click event and a second up,
    // five events in all.
    std::vector<HostPointerEvent> events = {{HostPointerEvent::kMove, 0, pt, 0, 0},
                                            {HostPointerEvent::kDown, 0, pt, 0, 0},
                                            {HostPointerEvent::kUp, 0, pt, 0, 0}};
    if (doubleClick) {
        events.push_back({HostPointerEvent::kDoubleClick, 0, pt, 0, 0});
        events.push_back({HostPointerEvent::kUp, 0, pt, 0, 0});
    }
    for (const HostPointerEvent& event : events) {
        if (!exists()) {
            break;
        }
        window->Pointer(event);
    }
    // Posted work runs even if the window closed partway; true means the press was attempted.
    m_host.ProcessPosted();
    return true;
}

namespace {

// A control a user can reach with the pointer, laid out; its centre.
bool Reachable(WindowImplBase& window, CControlUI* control, UIPoint& centre)
{
    // Layout runs first so positions are current; a control whose rectangle is still empty was
    // never placed.
    window.m_PaintManager.UpdateLayout();
    if (control == nullptr || !control->IsVisible() || !control->IsEnabled() || control->GetPos().IsEmpty()) {
        return false;
    }
    const UIRect& rc = control->GetPos();
    // Centre of the rectangle: left 10, right 30, top 0, bottom 20 gives (20, 10).
    centre = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    // What is under the centre must be the control itself or inside it.
    for (CControlUI* hit = window.m_PaintManager.FindControl(centre); hit != nullptr;
         hit = hit->GetParent()) {
        // The walk goes up from the control under the centre through its parents; if another
        // control that is not inside this one covers the centre, the control counts as
        // unreachable.
        if (hit == control) {
            return true;
        }
    }
    return false;
}

} // namespace

bool UIDriver::Click(WindowImplBase& window, std::string_view name)
{
    UIPoint centre;
    if (!Reachable(window, Find(window, name), centre)) {
        return false;
    }
    // HostWindowOf may give null; Press then returns false.
    return Press(HostWindowOf(window), centre, false);
}

bool UIDriver::DoubleClick(WindowImplBase& window, std::string_view name)
{
    UIPoint centre;
    if (!Reachable(window, Find(window, name), centre)) {
        return false;
    }
    return Press(HostWindowOf(window), centre, true);
}

bool UIDriver::ClickAt(WindowImplBase& window, UIPoint pt)
{
    // There is no reachability check here: the point is pressed as given, checked only against the
    // client area.
    window.m_PaintManager.UpdateLayout();
    return Press(HostWindowOf(window), pt, false);
}

HeadlessWindow* UIDriver::NewestPopup() const
{
    const auto& windows = m_host.Windows();
    // The search runs from the newest window backwards, so the pop-up opened last is returned.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->Params().kind == HostWindowKind::kPopup) {
            return *it;
        }
    }
    return nullptr;
}

bool UIDriver::Select(WindowImplBase& window, std::string_view name, int index)
{
    CControlUI* control = Find(window, name);
    if (auto* combo = dynamic_cast<CComboUI*>(control)) {
        // The combo must actually be dropped down after the click; its drop-down is then taken to
        // be the newest pop-up.
        if (!Click(window, name) || !combo->IsDroppedDown()) {
            return false;
        }
        HeadlessWindow* popup = NewestPopup();
        // The pop-up's event target must be a framework window whose root container holds the
        // rows.
        auto* drop = popup != nullptr ? dynamic_cast<WindowImplBase*>(popup->Events()) : nullptr;
        if (drop == nullptr) {
            return false;
        }
        // The drop-down is laid out so its rows have positions before one is read.
        drop->m_PaintManager.UpdateLayout();
        auto* body = dynamic_cast<CContainerUI*>(drop->m_PaintManager.GetRoot());
        CControlUI* row = body != nullptr ? body->GetItemAt(index) : nullptr;
        // An index out of range closes the drop-down again, so no pop-up is left open.
        if (row == nullptr) {
            combo->CloseDropDown();
            return false;
        }
        // The row is scrolled into view before its position is read; otherwise Press would reject
        // a row lying outside the pop-up.
        body->EnsureVisible(row);
        UIRect rc = row->GetPos();
        return Press(popup, {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}, false);
    }
    if (auto* list = dynamic_cast<CListUI*>(control)) {
        CControlUI* row = list->GetItemAt(index);
        // Hidden rows are refused; after layout, EnsureVisible brings the chosen row into view.
        if (row == nullptr || !row->IsVisible()) {
            return false;
        }
        window.m_PaintManager.UpdateLayout();
        list->EnsureVisible(index);
        UIRect rc = row->GetPos();
        UIPoint centre{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        return Press(HostWindowOf(window), centre, false);
    }
    // An option is simply clicked, and index is ignored.
    if (dynamic_cast<COptionUI*>(control) != nullptr) {
        return Click(window, name);
    }
    return false;
}

bool UIDriver::TypeInto(WindowImplBase& window, std::string_view name, std::string_view text)
{
    auto* edit = dynamic_cast<CEditUI*>(Find(window, name));
    // The click must leave the focus on the edit, or the typed keys would go elsewhere.
    if (edit == nullptr || !Click(window, name) || !edit->IsFocused()) {
        return false;
    }
    HeadlessWindow* host = HostWindowOf(window);
    // End moves the caret past the existing text, so the typed text is appended.
    host->Key({HostKeyEvent::kDown, UIKEY_END, 0});
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The UTF-8 lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // otherwise four. For é (C3 A9), C3>>5 is 6, so len is 2 and cp is 0x03<<6 | 0x29 = 0xE9.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        // A sequence cut short by the end of the text is decoded from the bytes that are there.
        for (size_t k = 1; k < len && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // A newline is sent as the Return key rather than as a character event.
        if (cp == '\n') {
            host->Key({HostKeyEvent::kDown, UIKEY_RETURN, 0});
        } else {
            host->Key({HostKeyEvent::kChar, cp, 0});
        }
        i += len;
    }
    m_host.ProcessPosted();
    return true;
}

bool UIDriver::PressKey(WindowImplBase& window, uint32_t key, uint16_t modifiers)
{
    HeadlessWindow* host = HostWindowOf(window);
    if (host == nullptr || !host->IsEnabled()) {
        return false;
    }
    // Down then up with the same modifiers; no kChar event is sent.
    host->Key({HostKeyEvent::kDown, key, modifiers});
    host->Key({HostKeyEvent::kUp, key, modifiers});
    m_host.ProcessPosted();
    return true;
}

bool UIDriver::Leave(WindowImplBase& window, std::string_view name)
{
    CControlUI* control = Find(window, name);
    if (control == nullptr || !control->IsFocused()) {
        return false;
    }
    // The focus is cleared through the paint manager rather than through pointer input.
    window.m_PaintManager.SetFocus(nullptr);
    m_host.ProcessPosted();
    return true;
}

bool UIDriver::DragSlider(WindowImplBase& window, std::string_view name, int value, int steps)
{
    auto* slider = dynamic_cast<CSliderUI*>(Find(window, name));
    UIPoint centre;
    if (slider == nullptr || !Reachable(window, slider, centre)) {
        return false;
    }
    HeadlessWindow* host = HostWindowOf(window);
    if (host == nullptr || !host->IsEnabled()) {
        return false;
    }
    UIRect thumb = slider->GetThumbRect();
    // The drag starts from the thumb's current centre.
    UIPoint from{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    // Where the thumb's centre lies at value.
    const UIRect& rc = slider->GetPos();
    UISize ts = slider->GetThumbSize();
    // span is at least 1, so min equal to max does not divide by zero; done is clamped, so a value
    // outside the range lands at one end. 64-bit values keep extreme int ranges from overflowing.
    int64_t span = std::max<int64_t>(1, int64_t(slider->GetMaxValue()) - slider->GetMinValue());
    int64_t done = std::clamp<int64_t>(int64_t(value) - slider->GetMinValue(), 0, span);
    UIPoint to = from;
    if (slider->IsHorizontal()) {
        // Example: left 0, width 200, thumb 20 wide, range 0..100, value 25 gives 0 + 10 +
        // 180*25/100 = 55.
        to.x = rc.left + ts.cx / 2 + static_cast<int>((rc.Width() - ts.cx) * done / span);
    } else {
        // Vertical sliders grow upwards: the minimum value puts the thumb centre at the bottom.
        to.y = rc.bottom - ts.cy / 2 - static_cast<int>((rc.Height() - ts.cy) * done / span);
    }
    host->Pointer({HostPointerEvent::kMove, 0, from, 0, 0});
    host->Pointer({HostPointerEvent::kDown, 0, from, 0, 0});
    // steps below 1 become 1. The in-between points use integer division and the last one lands
    // exactly on to: from.x 10 to 55 in 4 steps moves through 21, 32, 43, 55.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        UIPoint p{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        host->Pointer({HostPointerEvent::kMove, 0, p, 0, 0});
    }
    host->Pointer({HostPointerEvent::kUp, 0, to, 0, 0});
    m_host.ProcessPosted();
    return true;
}

bool UIDriver::Wheel(WindowImplBase& window, std::string_view name, int delta)
{
    UIPoint centre;
    if (!Reachable(window, Find(window, name), centre)) {
        return false;
    }
    HeadlessWindow* host = HostWindowOf(window);
    if (host == nullptr || !host->IsEnabled()) {
        return false;
    }
    // The wheel delta travels in the event's fourth field, aimed at the control's centre.
    host->Pointer({HostPointerEvent::kWheel, 0, centre, delta, 0});
    m_host.ProcessPosted();
    return true;
}

bool UIDriver::SaveFrame(WindowImplBase& window, const std::string& path)
{
    HeadlessWindow* host = HostWindowOf(window);
    if (host == nullptr) {
        return false;
    }
    // Layout and paint run first so the frame shows the current state, not the last one painted.
    window.m_PaintManager.UpdateLayout();
    host->Paint();
    const UIImage& frame = host->Frame();
    std::ofstream out(path, std::ios::binary);
    // PPM header: magic, width and height, maximum sample 255; then three bytes per pixel, row by
    // row.
    out << "P6\n" << frame.Width() << " " << frame.Height() << "\n255\n";
    for (int y = 0; y < frame.Height(); ++y) {
        for (int x = 0; x < frame.Width(); ++x) {
            UIColor c = frame.Pixel(x, y);
            uint32_t a = ColorA(c);
            // The pixel is composited over white as (v*a + 255*(255-a))/255: a=0 gives 255
            // whatever v is, a=255 gives v, and a=128 with v=0 gives 127.
            auto over = [a](uint8_t v) { return static_cast<char>((v * a + 255 * (255 - a)) / 255); };
            out << over(ColorR(c)) << over(ColorG(c)) << over(ColorB(c));
        }
    }
    // A failure to open the file or to write any byte makes the result false.
    return static_cast<bool>(out);
}

int UIDriver::RunModal(WindowImplBase& window, std::function<void()> whileOpen)
{
    bool ran = false;
    // whileOpen runs on the handler's first call only; every later call returns false.
    m_host.SetIdleHandler([&] {
        if (ran) {
            return false;
        }
        ran = true;
        whileOpen();
        return true;
    });
    int code = window.ShowModal();
    // The handler captures locals by reference, so it is cleared before they go out of scope.
    m_host.SetIdleHandler({});
    return code;
}

} // namespace korvalis::testkit
