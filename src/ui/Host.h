#pragma once

#include "ui/UIFont.h"
#include "ui/UIAccessible.h"
#include "ui/UIGeometry.h"
#include "ui/UIImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// What the framework needs from the machine it runs on. The Qt host implements it with one
// native window per framework window; HeadlessHost implements it without pixels on screen and
// with a manual clock, for tests and tools. The framework core includes no toolkit; everything
// native goes through these three interfaces.
//
// Left to the application layer, not to the host: the tray icon, file dialogs and the single
// instance socket (see src/app).
namespace korvalis {

class UIPainter;

enum class HostWindowKind {
    kTopLevel, // an ordinary frameless application window
    kTool,     // a frameless child window of an owner (message, settings, about windows)
    kPopup,    // a drop-down or a menu: the host reports OnHostActivate(false) when the user clicks
               // outside it, and the framework closes it
};

enum class HostWindowState { kNormal, kMinimized, kMaximized };

// What lies under a point of a frameless window: the skin's caption (the host moves the window
// when it is dragged there) or ordinary client area.
enum class HostHitTest { kClient, kCaption };

struct HostWindowParams {
    std::string title;
    HostWindowKind kind = HostWindowKind::kTopLevel;
    class HostWindow* owner = nullptr;
    UIRect rect; // screen pixels; empty = the host chooses
    bool topMost = false;
};

struct HostPointerEvent {
    enum Kind { kMove, kDown, kUp, kDoubleClick, kWheel, kLeave };
    Kind kind = kMove;
    int button = 0;         // 0 left, 1 right, 2 middle
    UIPoint pt;             // client pixels
    int wheelDelta = 0;     // positive = away from the user, 120 per notch
    uint16_t modifiers = 0; // UIKEYSTATE_ bits
};

struct HostKeyEvent {
    enum Kind { kDown, kUp, kChar };
    Kind kind = kDown;
    uint32_t key = 0; // UIKEY_ code for kDown/kUp, a Unicode code point for kChar
    uint16_t modifiers = 0;
};

// Key and mouse button input of the program's windows as the window system reports it, for a key
// capture: keys by the kernel's key code (X11 and Wayland report it plus 8).
struct HostRawInput {
    enum Kind { kKeyDown, kKeyUp, kButtonDown, kButtonUp };
    Kind kind = kKeyDown;
    uint32_t evdevCode = 0;
    bool autoRepeat = false;
    int button = 0;  // 0 left, 1 right, 2 middle, 3 back, 4 forward
    UIPoint screenPt;
};
using HostRawInputTap = std::function<void(const HostRawInput&)>;

// A native line editor laid over a focused edit control. The host reports edits through the
// sink; the framework owns the text.
struct NativeEditRequest {
    UIRect rect; // client pixels
    std::string text;
    UIFont font; // already scaled to the window's DPI
    UIColor textColor = 0xFF000000;
    int maxChars = 0; // 0 = no limit
    bool digitsOnly = false;
    bool password = false;
    bool multiline = false;
    bool readOnly = false;
};

class INativeEditSink {
public:
    virtual ~INativeEditSink() = default;
    virtual void OnNativeTextChanged(const std::string& text) = 0;
    // Return pressed (commit) or Escape (cancel) in the native editor.
    virtual void OnNativeEditFinished(bool commit) = 0;
};

// Called by the host on the UI thread.
class IHostWindowEvents {
public:
    virtual ~IHostWindowEvents() = default;
    // Paint the part dirty of the client area; the painter is clipped to it.
    virtual void OnHostPaint(UIPainter& painter, const UIRect& dirty) = 0;
    virtual void OnHostResize(UISize clientSize) = 0;
    virtual void OnHostPointer(const HostPointerEvent& event) = 0;
    virtual void OnHostKey(const HostKeyEvent& event) = 0;
    virtual void OnHostActivate(bool active) = 0;
    // The user asked the window manager to close the window.
    virtual void OnHostCloseRequest() = 0;
    virtual void OnHostDpiChanged(int dpi) = 0;
    virtual void OnHostStateChanged(HostWindowState state) = 0;
    virtual HostHitTest OnHostHitTest(UIPoint pt) = 0;
    // The controls of the window, for the host's accessibility bridge; null for none.
    virtual class CPaintManagerUI* OnHostPaintManager() { return nullptr; }
};

// One native window. Destroying the object destroys the native window; that may happen inside
// one of the window's own event callbacks (a pop-up closes when its row is pressed), so the host
// must not touch the window after a callback returns and should defer deleting native objects.
class HostWindow {
public:
    virtual ~HostWindow() = default;

    virtual void SetTitle(std::string_view title) = 0;
    virtual void Show(bool activate) = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // Screen rectangle of the client area (windows are frameless: the skin draws the frame).
    virtual void SetGeometry(const UIRect& screenRect) = 0;
    virtual UIRect Geometry() const = 0;
    virtual void SetState(HostWindowState state) = 0;
    virtual HostWindowState State() const = 0;
    virtual void SetTopMost(bool topMost) = 0;
    virtual void BringToFront() = 0;
    // A disabled window takes no pointer or key input (the owner of a modal window).
    virtual void SetEnabled(bool enabled) = 0;

    // Schedules a repaint of a part of the client area.
    virtual void Invalidate(const UIRect& clientRect) = 0;
    // While captured, pointer events go to this window even outside it.
    virtual void SetCapture(bool capture) = 0;

    // The DPI of the screen that shows the window, and that screen's work area.
    virtual int Dpi() const = 0;
    virtual UIRect ScreenWorkArea() const = 0;

    // The tool tip of the control under the pointer (empty = none) and the area it belongs to.
    virtual void SetToolTip(std::string_view text, const UIRect& area) = 0;

    virtual void BeginNativeEdit(const NativeEditRequest& request, INativeEditSink* sink) = 0;
    virtual void EndNativeEdit() = 0;

    // Runs task on the UI thread once the window's first picture is on screen, so that work a
    // user does not see yet (opening devices) does not hold it up. A window already painted, or
    // a host that paints only when asked, runs it soon after the call, posted either way.
    virtual void AfterFirstPaint(std::function<void()> task) = 0;

    // A control of the window changed in a way assistive technology is told about. Cheap: a
    // host passes it on only while an assistive client listens.
    virtual void OnAccessibleEvent(class CControlUI* /*control*/, UIAccessibleEvent /*event*/) {}
};

class Host {
public:
    using TimerId = uint64_t;

    virtual ~Host() = default;

    virtual std::unique_ptr<HostWindow> CreateHostWindow(const HostWindowParams& params,
                                                         IHostWindowEvents* events) = 0;

    // Threads. PostToUiThread may be called from any thread; the callables run on the UI thread
    // in the order posted.
    virtual void PostToUiThread(std::function<void()> task) = 0;
    virtual bool IsUiThread() const = 0;

    // Periodic timers on the UI thread; only called on the UI thread.
    virtual TimerId StartTimer(uint32_t intervalMs, std::function<void()> tick) = 0;
    virtual void StopTimer(TimerId id) = 0;
    // Monotonic milliseconds.
    virtual uint64_t NowMs() const = 0;

    // Runs the UI loop until Quit; gives Quit's code.
    virtual int RunMessageLoop() = 0;
    // Runs a nested loop until done() is true. False when the loop cannot go on (Quit was called,
    // or nothing could ever make done() true).
    virtual bool RunModalLoop(const std::function<bool()>& done) = 0;
    virtual void Quit(int code) = 0;

    // Single-line extent of text in a font (already DPI-scaled).
    virtual UISize MeasureText(const UIFont& font, std::string_view text) const = 0;
    // Decodes an image file (raster or .svg). sizeHint is the size it will be drawn at when the
    // caller knows it ({0,0} otherwise); vector sources are rendered at that size. Null when the
    // file cannot be read or decoded.
    virtual std::shared_ptr<UIImage> LoadImage(const std::string& path, UISize sizeHint) = 0;

    virtual UIRect PrimaryScreenRect() const = 0;
    virtual int PrimaryScreenDpi() const = 0;

    virtual std::string ClipboardText() const { return {}; }
    virtual void SetClipboardText(std::string_view) {}

    // While a tap is set, every key pressed or released in any of the program's windows goes to
    // the tap and not to the windows (a key capture takes the keys for itself); mouse buttons are
    // reported to the tap and still reach the windows. An empty tap ends it. False when the host
    // cannot report key codes (the tap is then not set).
    virtual bool SetRawInputTap(HostRawInputTap tap)
    {
        (void)tap;
        return false;
    }
    // Delivers a key press or release by its kernel key code to the focused window as the window
    // system would (automation and tests); false when the host cannot.
    virtual bool InjectRawKey(uint32_t evdevCode, bool down)
    {
        (void)evdevCode;
        (void)down;
        return false;
    }
};

} // namespace korvalis
