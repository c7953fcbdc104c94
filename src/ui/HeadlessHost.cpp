/*
 * A host with no real windows. HeadlessWindow keeps geometry, visibility and an in-memory frame,
 * collects dirty rectangles, and paints them on demand through its event sink; input reaches the
 * sink only through Pointer, Key and RequestClose. HeadlessHost keeps a virtual millisecond clock
 * whose timers fire only when the clock is advanced, plus a mutex-guarded queue of posted work
 * that other threads may fill. IdleStep drives everything in a fixed order: posted work, the idle
 * callback, the next timer, then a short wait for posts. Each window joins the host's list on
 * construction and leaves it on destruction, so the host must outlive its windows.
 */
#include "ui/HeadlessHost.h"

#include "platform/JsonFile.h"
#include "ui/BitmapPainter.h"
#include "ui/SimpleTextMetrics.h"

#include <algorithm>
#include <filesystem>

namespace korvalis {

HeadlessWindow::HeadlessWindow(HeadlessHost& host, const HostWindowParams& params, IHostWindowEvents* events)
    : m_host(host), m_params(params), m_events(events), m_title(params.title), m_topMost(params.topMost)
{
    m_geometry = params.rect;
    // Negative sizes from the initial rect become an empty frame.
    m_frame = UIImage(std::max(0, m_geometry.Width()), std::max(0, m_geometry.Height()));
    m_host.m_windows.push_back(this);
}

HeadlessWindow::~HeadlessWindow()
{
    auto& windows = m_host.m_windows;
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

// The flag is ignored. A minimized window is restored, and the whole client area is invalidated so
// the next Paint redraws everything.
void HeadlessWindow::Show(bool)
{
    m_visible = true;
    if (m_state == HostWindowState::kMinimized) {
        SetState(HostWindowState::kNormal);
    }
    Invalidate({0, 0, m_geometry.Width(), m_geometry.Height()});
}

void HeadlessWindow::Hide()
{
    m_visible = false;
    m_captured = false;
}

// Inverted rects are collapsed to zero size. Only a size change rebuilds the frame, drops pending
// dirty rects made for the old frame, invalidates everything and tells the sink; a pure move just
// updates m_geometry.
void HeadlessWindow::SetGeometry(const UIRect& screenRect)
{
    UIRect rc = screenRect;
    if (rc.right < rc.left) {
        rc.right = rc.left;
    }
    if (rc.bottom < rc.top) {
        rc.bottom = rc.top;
    }
    bool resized = rc.Width() != m_geometry.Width() || rc.Height() != m_geometry.Height();
    m_geometry = rc;
    if (resized) {
        m_frame = UIImage(rc.Width(), rc.Height());
        m_dirty.clear();
        Invalidate({0, 0, rc.Width(), rc.Height()});
        if (m_events != nullptr) {
            m_events->OnHostResize({rc.Width(), rc.Height()});
        }
    }
}

void HeadlessWindow::SetState(HostWindowState state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    // Any state but minimized makes the window visible; the sink hears only about real changes.
    if (state != HostWindowState::kMinimized) {
        m_visible = true;
    }
    if (m_events != nullptr) {
        m_events->OnHostStateChanged(state);
    }
}

// Clipped to the client area. A rect inside an existing one is dropped, and a rect that covers an
// existing one replaces the first such entry. More than 32 entries collapse into their bounding
// box.
void HeadlessWindow::Invalidate(const UIRect& clientRect)
{
    UIRect rc = clientRect.Intersect({0, 0, m_geometry.Width(), m_geometry.Height()});
    if (rc.IsEmpty()) {
        return;
    }
    for (UIRect& existing : m_dirty) {
        if (existing.Union(rc) == existing) {
            return; // already covered
        }
        if (rc.Union(existing) == rc) {
            existing = rc;
            return;
        }
    }
    m_dirty.push_back(rc);
    if (m_dirty.size() > 32) {
        // Too many pieces: one rectangle around them all.
        UIRect all;
        for (const UIRect& r : m_dirty) {
            all = all.Union(r);
        }
        m_dirty.assign(1, all);
    }
}

int HeadlessWindow::Dpi() const
{
    return m_host.m_dpi;
}

UIRect HeadlessWindow::ScreenWorkArea() const
{
    return m_host.m_screen;
}

void HeadlessWindow::AfterFirstPaint(std::function<void()> task)
{
    // Only queues the task on the host; it runs at the next ProcessPosted, whether or not a paint
    // happened.
    m_host.PostToUiThread(std::move(task));
}

void HeadlessWindow::SetToolTip(std::string_view text, const UIRect&)
{
    // The rectangle is ignored; only the text is kept, for inspection.
    m_toolTip = text;
}

void HeadlessWindow::BeginNativeEdit(const NativeEditRequest& request, INativeEditSink* sink)
{
    m_editRequest = request;
    m_editSink = sink;
}

void HeadlessWindow::EndNativeEdit()
{
    // Only the sink is cleared; the last request stays stored.
    m_editSink = nullptr;
}

void HeadlessWindow::Pointer(const HostPointerEvent& event)
{
    // Events are dropped while the window is disabled or has no sink.
    if (m_enabled && m_events != nullptr) {
        m_events->OnHostPointer(event);
    }
}

void HeadlessWindow::Key(const HostKeyEvent& event)
{
    if (m_enabled && m_events != nullptr) {
        m_events->OnHostKey(event);
    }
}

void HeadlessWindow::RequestClose()
{
    if (m_enabled && m_events != nullptr) {
        m_events->OnHostCloseRequest();
    }
}

UIRect HeadlessWindow::Paint()
{
    std::vector<UIRect> dirty;
    // Taken before the checks, so without a sink or frame the pending areas are discarded, not
    // kept for later.
    dirty.swap(m_dirty);
    UIRect painted;
    if (m_events == nullptr || m_frame.IsNull()) {
        return painted;
    }
    for (const UIRect& rc : dirty) {
        // Each dirty rect gets its own painter clipped to it, is cleared to 0, then drawn. The
        // result is the union of painted rects, or an empty rect when nothing was painted.
        BitmapPainter painter(m_frame);
        painter.PushClip(rc);
        for (int y = rc.top; y < rc.bottom; ++y) {
            for (int x = rc.left; x < rc.right; ++x) {
                m_frame.SetPixel(x, y, 0); // repainted from scratch
            }
        }
        m_events->OnHostPaint(painter, rc);
        painted = painted.Union(rc);
    }
    return painted;
}

// The constructing thread is recorded as the UI thread.
HeadlessHost::HeadlessHost() : m_uiThread(std::this_thread::get_id())
{
}

HeadlessHost::~HeadlessHost()
{
    // Posted work still queued is dropped; its callables' destructors release their waiters.
    std::deque<std::function<void()>> posted;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock and destroyed at scope end, after the lock is released.
        posted.swap(m_posted);
    }
}

std::unique_ptr<HostWindow> HeadlessHost::CreateHostWindow(const HostWindowParams& params,
                                                           IHostWindowEvents* events)
{
    return std::make_unique<HeadlessWindow>(*this, params, events);
}

void HeadlessHost::PostToUiThread(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(task));
    }
    // The notify comes after unlocking, and wakes an IdleStep waiting for posts.
    m_cv.notify_all();
}

Host::TimerId HeadlessHost::StartTimer(uint32_t intervalMs, std::function<void()> tick)
{
    TimerId id = m_nextTimer++;
    // A zero interval would fire forever within one instant; the smallest step is 1 ms.
    uint32_t interval = std::max<uint32_t>(1, intervalMs);
    // The due time is counted on the virtual m_now, never the wall clock.
    m_timers.emplace(id, Timer{m_now + interval, interval, std::move(tick)});
    return id;
}

void HeadlessHost::StopTimer(TimerId id)
{
    m_timers.erase(id);
}

// Returns 0 when no timers exist. That is unambiguous, since each due time is at least m_now + 1
// and only grows.
uint64_t HeadlessHost::NextTimerDue() const
{
    uint64_t next = 0;
    for (const auto& [id, timer] : m_timers) {
        if (next == 0 || timer.due < next) {
            next = timer.due;
        }
    }
    return next;
}

// Each task runs outside the lock so it may post more. Work posted during the run is handled in
// the same call, up to the cap.
size_t HeadlessHost::ProcessPosted()
{
    size_t ran = 0;
    // Bounded, so that work that keeps posting itself cannot hang a test.
    while (ran < 1000000) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty()) {
                break;
            }
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
        task();
        ++ran;
    }
    return ran;
}

// Fires due timers in order of due time up to the target, setting m_now to each due time before
// its tick. For example, an interval-10 timer started at 0 and advanced 35 fires at 10, 20 and 30,
// and the clock ends at 35.
void HeadlessHost::AdvanceClock(uint64_t ms)
{
    uint64_t target = m_now + ms;
    ProcessPosted();
    while (true) {
        TimerId nextId = 0;
        uint64_t nextDue = 0;
        for (const auto& [id, timer] : m_timers) {
            if (timer.due <= target && (nextId == 0 || timer.due < nextDue)) {
                nextId = id;
                nextDue = timer.due;
            }
        }
        if (nextId == 0) {
            break;
        }
        m_now = nextDue;
        Timer& timer = m_timers.at(nextId);
        // Rescheduled before the tick, so a tick that stops its own timer removes the new entry.
        // The copy keeps the callable alive while that erase destroys the stored one.
        timer.due += timer.interval;
        std::function<void()> tick = timer.tick; // the callback may stop its own timer
        tick();
        // After each tick come the settle hook, then posted work, so the next timer sees their
        // effects.
        if (m_settle) {
            m_settle();
        }
        ProcessPosted();
    }
    m_now = target;
    ProcessPosted();
}

// Returns true when something ran or may have changed. The timer branch jumps the clock exactly to
// the earliest due time, so pending timers never stall a loop. Only the final wait can return
// false, when no post arrives within m_idleWaitMs.
bool HeadlessHost::IdleStep()
{
    if (ProcessPosted() > 0) {
        return true;
    }
    if (m_idle && m_idle()) {
        ProcessPosted();
        return true;
    }
    uint64_t due = NextTimerDue();
    if (due != 0) {
        AdvanceClock(due > m_now ? due - m_now : 0);
        return true;
    }
    // Nothing here can change anything; only another thread might.
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(m_idleWaitMs), [this] { return !m_posted.empty(); });
}

int HeadlessHost::RunMessageLoop()
{
    // Ends with m_quitCode after Quit, or -1 once IdleStep finds nothing to do.
    while (!m_quit) {
        if (!IdleStep()) {
            return -1;
        }
    }
    return m_quitCode;
}

bool HeadlessHost::RunModalLoop(const std::function<bool()>& done)
{
    ProcessPosted();
    // done is checked before each step; Quit or an idle host makes the call return false.
    while (!done()) {
        if (m_quit || !IdleStep()) {
            return false;
        }
    }
    return true;
}

void HeadlessHost::Quit(int code)
{
    // Only sets flags; each loop sees them at its next check.
    m_quit = true;
    m_quitCode = code;
}

UISize HeadlessHost::MeasureText(const UIFont& font, std::string_view text) const
{
    return SimpleMeasureText(font, text);
}

std::shared_ptr<UIImage> HeadlessHost::LoadImage(const std::string& path, UISize sizeHint)
{
    std::error_code ec;
    // Anything that is not a regular file gives null.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return nullptr;
    }
    std::string bytes = ReadTextFile(path, 64 * 1024 * 1024);
    if (bytes.size() > 2 && bytes[0] == 'P' && bytes[1] == '6') {
        // Binary PPM: "P6 <width> <height> <max>" then RGB bytes.
        size_t pos = 2;
        int fields[3] = {0, 0, 0};
        // Reads up to three decimal fields, each capped at six digits and preceded by optional
        // white space.
        for (int& field : fields) {
            while (pos < bytes.size() &&
                   (bytes[pos] == ' ' || bytes[pos] == '\n' || bytes[pos] == '\r' || bytes[pos] == '\t')) {
                ++pos;
            }
            size_t start = pos;
            while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && pos - start < 6) {
                field = field * 10 + (bytes[pos] - '0');
                ++pos;
            }
        }
        ++pos; // the single white-space byte before the pixels
        int w = fields[0];
        int h = fields[1];
        // Accepted only with a maximum of 255, both sizes from 1 to 8192, and enough bytes for
        // every pixel; all pixels get full alpha.
        if (w > 0 && h > 0 && w <= 8192 && h <= 8192 && fields[2] == 255 &&
            bytes.size() >= pos + static_cast<size_t>(w) * h * 3) {
            auto image = std::make_shared<UIImage>(w, h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    size_t p = pos + (static_cast<size_t>(y) * w + x) * 3;
                    image->SetPixel(x, y,
                                    MakeColor(255, static_cast<uint8_t>(bytes[p]),
                                              static_cast<uint8_t>(bytes[p + 1]),
                                              static_cast<uint8_t>(bytes[p + 2])));
                }
            }
            return image;
        }
        return nullptr; // a broken PPM is not an image
    }
    // Any other file becomes a solid placeholder coloured by an FNV-1a hash of its file name, so
    // the same name gives the same colour in any folder. The size follows the hint, capped at
    // 4096, and defaults to 16.
    uint32_t hash = 2166136261u;
    for (unsigned char c : std::filesystem::path(path).filename().string()) {
        hash = (hash ^ c) * 16777619u;
    }
    int w = sizeHint.cx > 0 ? std::min(sizeHint.cx, 4096) : 16;
    int h = sizeHint.cy > 0 ? std::min(sizeHint.cy, 4096) : 16;
    return std::make_shared<UIImage>(w, h, 0xFF000000u | (hash & 0x00FFFFFFu));
}

} // namespace korvalis
