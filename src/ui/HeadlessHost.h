#pragma once

#include "ui/Host.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvalis {

class HeadlessHost;

// A window of the headless host: it keeps what a native window would (geometry, visibility,
// state, title, capture, tool tip, native editor) and paints into an in-memory frame when asked,
// only where something was invalidated.
class HeadlessWindow : public HostWindow {
public:
    HeadlessWindow(HeadlessHost& host, const HostWindowParams& params, IHostWindowEvents* events);
    ~HeadlessWindow() override;

    void SetTitle(std::string_view title) override { m_title = title; }
    void Show(bool activate) override;
    void Hide() override;
    bool IsVisible() const override { return m_visible; }
    void SetGeometry(const UIRect& screenRect) override;
    UIRect Geometry() const override { return m_geometry; }
    void SetState(HostWindowState state) override;
    HostWindowState State() const override { return m_state; }
    void SetTopMost(bool topMost) override { m_topMost = topMost; }
    void BringToFront() override { ++m_broughtToFront; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    void Invalidate(const UIRect& clientRect) override;
    void SetCapture(bool capture) override { m_captured = capture; }
    int Dpi() const override;
    UIRect ScreenWorkArea() const override;
    void SetToolTip(std::string_view text, const UIRect& area) override;
    void BeginNativeEdit(const NativeEditRequest& request, INativeEditSink* sink) override;
    void EndNativeEdit() override;
    // Paints only when a test asks: the task is posted at once.
    void AfterFirstPaint(std::function<void()> task) override;

    // What tests look at and drive.
    const std::string& Title() const { return m_title; }
    const HostWindowParams& Params() const { return m_params; }
    bool IsEnabled() const { return m_enabled; }
    bool IsTopMost() const { return m_topMost; }
    bool IsCaptured() const { return m_captured; }
    int BroughtToFront() const { return m_broughtToFront; }
    const std::string& ToolTip() const { return m_toolTip; }
    bool IsNativeEditing() const { return m_editSink != nullptr; }
    const NativeEditRequest& NativeEdit() const { return m_editRequest; }
    INativeEditSink* NativeEditSink() const { return m_editSink; }
    IHostWindowEvents* Events() const { return m_events; }

    // Input as a user gives it; ignored while the window is disabled (a modal child runs).
    void Pointer(const HostPointerEvent& event);
    void Key(const HostKeyEvent& event);
    // The window manager's close button.
    void RequestClose();

    // The parts invalidated since the last paint.
    const std::vector<UIRect>& DirtyRects() const { return m_dirty; }
    // Paints the invalidated parts into the frame; gives the area painted.
    UIRect Paint();
    const UIImage& Frame() const { return m_frame; }

    // What the framework reported for assistive clients, kept while recording is on.
    struct AccessibleEventRecord {
        CControlUI* control;
        UIAccessibleEvent event;
    };
    void OnAccessibleEvent(CControlUI* control, UIAccessibleEvent event) override
    {
        if (m_recordAccessible) {
            m_accessibleEvents.push_back({control, event});
        }
    }
    void RecordAccessibleEvents(bool on)
    {
        m_recordAccessible = on;
        m_accessibleEvents.clear();
    }
    const std::vector<AccessibleEventRecord>& AccessibleEvents() const { return m_accessibleEvents; }

private:
    HeadlessHost& m_host;
    HostWindowParams m_params;
    IHostWindowEvents* m_events;
    std::string m_title;
    UIRect m_geometry;
    bool m_visible = false;
    bool m_enabled = true;
    bool m_topMost = false;
    bool m_captured = false;
    int m_broughtToFront = 0;
    HostWindowState m_state = HostWindowState::kNormal;
    std::string m_toolTip;
    NativeEditRequest m_editRequest;
    INativeEditSink* m_editSink = nullptr;
    std::vector<UIRect> m_dirty;
    UIImage m_frame;
    bool m_recordAccessible = false;
    std::vector<AccessibleEventRecord> m_accessibleEvents;
};

// The host of tests and tools: no screen, a manual clock, timers that fire only when the clock
// is advanced, posted work that runs when pumped. Text is measured with SimpleTextMetrics.
// Images: a binary PPM ("P6") file is decoded; any other existing file gives an opaque image of
// the requested size (16 × 16 without one) in a colour derived from its path; a missing file
// gives none.
class HeadlessHost : public Host {
public:
    HeadlessHost();
    ~HeadlessHost() override;

    std::unique_ptr<HostWindow> CreateHostWindow(const HostWindowParams& params,
                                                 IHostWindowEvents* events) override;
    void PostToUiThread(std::function<void()> task) override;
    bool IsUiThread() const override { return std::this_thread::get_id() == m_uiThread; }
    TimerId StartTimer(uint32_t intervalMs, std::function<void()> tick) override;
    void StopTimer(TimerId id) override;
    uint64_t NowMs() const override { return m_now.load(); }
    int RunMessageLoop() override;
    bool RunModalLoop(const std::function<bool()>& done) override;
    void Quit(int code) override;
    UISize MeasureText(const UIFont& font, std::string_view text) const override;
    std::shared_ptr<UIImage> LoadImage(const std::string& path, UISize sizeHint) override;
    UIRect PrimaryScreenRect() const override { return m_screen; }
    int PrimaryScreenDpi() const override { return m_dpi; }
    std::string ClipboardText() const override { return m_clipboard; }
    void SetClipboardText(std::string_view text) override { m_clipboard = text; }
    bool SetRawInputTap(HostRawInputTap tap) override
    {
        m_rawTap = std::move(tap);
        return true;
    }
    // Without a tap the key is lost (no window system here turns it into a framework key).
    bool InjectRawKey(uint32_t evdevCode, bool down) override
    {
        HostRawInput input;
        input.kind = down ? HostRawInput::kKeyDown : HostRawInput::kKeyUp;
        input.evdevCode = evdevCode;
        return InjectRawInput(input);
    }
    bool InjectRawInput(const HostRawInput& input)
    {
        if (!m_rawTap) {
            return false;
        }
        HostRawInputTap tap = m_rawTap; // the tap may end itself
        tap(input);
        return true;
    }
    bool HasRawInputTap() const { return static_cast<bool>(m_rawTap); }

    // Runs posted work until none is left (work posted meanwhile included); gives the count.
    size_t ProcessPosted();
    // Moves the clock forward, firing every timer that falls due on the way, in time order,
    // with posted work run before and after each tick.
    void AdvanceClock(uint64_t ms);
    // Runs in AdvanceClock after each tick, before the posted work: a test whose timers hand
    // work to other threads waits there until that work is done, as the real clock would.
    void SetTickSettler(std::function<void()> settle) { m_settle = std::move(settle); }
    size_t ActiveTimers() const { return m_timers.size(); }
    // The time at which the next timer fires; 0 when none runs.
    uint64_t NextTimerDue() const;

    void SetScreen(const UIRect& screen, int dpi)
    {
        m_screen = screen;
        m_dpi = dpi;
    }
    // Called by nested loops when nothing is queued; returns true when it did something (a test
    // script clicking a button of a modal window).
    void SetIdleHandler(std::function<bool()> handler) { m_idle = std::move(handler); }
    // How long (real time) an idle loop waits for work from other threads before it gives up.
    void SetIdleWaitMs(int ms) { m_idleWaitMs = ms; }
    bool QuitRequested() const { return m_quit; }
    int QuitCode() const { return m_quitCode; }
    void ResetQuit() { m_quit = false; }

    const std::vector<HeadlessWindow*>& Windows() const { return m_windows; }

private:
    HostRawInputTap m_rawTap;
    friend class HeadlessWindow;
    struct Timer {
        uint64_t due;
        uint32_t interval;
        std::function<void()> tick;
    };
    // One step of an idle loop; false when nothing could happen any more.
    bool IdleStep();

    std::thread::id m_uiThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_posted;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextTimer = 1;
    std::atomic<uint64_t> m_now{0}; // read from worker threads too (frame pacing)
    UIRect m_screen{0, 0, 1920, 1080};
    int m_dpi = 96;
    std::function<bool()> m_idle;
    std::function<void()> m_settle;
    int m_idleWaitMs = 2000;
    bool m_quit = false;
    int m_quitCode = 0;
    std::string m_clipboard;
    std::vector<HeadlessWindow*> m_windows;
};

} // namespace korvalis
