#pragma once

#include "ui/qt/QtWarnings.h"

#include "ui/Host.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <thread>
#include <memory>
#include <vector>

class QLineEdit;
class QTimer;

namespace korvalis {

class QtHost;
class QtAccessibleBridge;

// The native window behind one framework window: frameless, painted entirely by the framework.
class QtWindowWidget : public QWidget {
    Q_OBJECT
public:
    QtWindowWidget(const HostWindowParams& params, IHostWindowEvents* events);
    ~QtWindowWidget() override;

    // The framework window is going away: no more calls into it.
    void Detach();
    IHostWindowEvents* Events() const { return m_events; }
    // What screen readers see of the window's controls.
    QtAccessibleBridge* Accessible() const { return m_accessible.get(); }

    void BeginNativeEdit(const NativeEditRequest& request, INativeEditSink* sink);
    void EndNativeEdit();
    bool IsNativeEditing() const;
    QLineEdit* NativeEdit() const { return m_edit; }

    // Paints the framework's picture of the window into an image (snapshots, first-frame checks).
    QImage Render();

    // A window whose modal child runs takes no input. (QWidget::setEnabled would disable the
    // child windows too, the modal one included.)
    void SetInputEnabled(bool enabled) { m_inputEnabled = enabled; }
    bool IsInputEnabled() const { return m_inputEnabled; }

    // True when a press at p lies on the skin's caption and not on a control that takes clicks:
    // the window manager then moves the window.
    bool IsCaptionPoint(QPoint p) const;
    uint64_t PaintCount() const { return m_paints; }
    // Queues task behind the first paint (see HostWindow::AfterFirstPaint).
    void AfterFirstPaint(std::function<void()> task);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab belongs to the framework's focus order, not to Qt's.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void Pointer(HostPointerEvent::Kind kind, QMouseEvent* event);

    void ScreenChanged();

    IHostWindowEvents* m_events;
    HostWindowKind m_kind;
    QLineEdit* m_edit = nullptr;
    INativeEditSink* m_editSink = nullptr;
    int m_lastDpi = 0;
    uint64_t m_paints = 0;
    std::vector<std::function<void()>> m_afterFirstPaint;
    bool m_inResize = false;
    bool m_inputEnabled = true;
    std::unique_ptr<QtAccessibleBridge> m_accessible;
};

class QtHostWindow : public HostWindow {
public:
    QtHostWindow(const HostWindowParams& params, IHostWindowEvents* events);
    ~QtHostWindow() override;

    void SetTitle(std::string_view title) override;
    void Show(bool activate) override;
    void Hide() override;
    bool IsVisible() const override;
    void SetGeometry(const UIRect& screenRect) override;
    UIRect Geometry() const override;
    void SetState(HostWindowState state) override;
    HostWindowState State() const override;
    void SetTopMost(bool topMost) override;
    void BringToFront() override;
    void SetEnabled(bool enabled) override;
    void Invalidate(const UIRect& clientRect) override;
    void SetCapture(bool capture) override;
    int Dpi() const override;
    UIRect ScreenWorkArea() const override;
    void SetToolTip(std::string_view text, const UIRect& area) override;
    void BeginNativeEdit(const NativeEditRequest& request, INativeEditSink* sink) override;
    void EndNativeEdit() override;
    void AfterFirstPaint(std::function<void()> task) override;
    void OnAccessibleEvent(CControlUI* control, UIAccessibleEvent event) override;

    QtWindowWidget* Widget() const { return m_widget; }

private:
    QPointer<QtWindowWidget> m_widget;
};

// The host of the desktop program. Needs a QApplication; runs on its thread.
class QtHost : public QObject, public Host {
    Q_OBJECT
public:
    QtHost();
    ~QtHost() override;

    std::unique_ptr<HostWindow> CreateHostWindow(const HostWindowParams& params,
                                                 IHostWindowEvents* events) override;
    void PostToUiThread(std::function<void()> task) override;
    bool IsUiThread() const override;
    TimerId StartTimer(uint32_t intervalMs, std::function<void()> tick) override;
    void StopTimer(TimerId id) override;
    uint64_t NowMs() const override;
    int RunMessageLoop() override;
    bool RunModalLoop(const std::function<bool()>& done) override;
    void Quit(int code) override;
    UISize MeasureText(const UIFont& font, std::string_view text) const override;
    std::shared_ptr<UIImage> LoadImage(const std::string& path, UISize sizeHint) override;
    UIRect PrimaryScreenRect() const override;
    int PrimaryScreenDpi() const override;
    std::string ClipboardText() const override;
    void SetClipboardText(std::string_view text) override;
    bool SetRawInputTap(HostRawInputTap tap) override;
    bool InjectRawKey(uint32_t evdevCode, bool down) override;

    size_t ActiveTimers() const { return m_timers.size(); }
    bool QuitRequested() const { return m_quit; }

    // Decodes an image file (raster, or .svg rendered at size) into a framework image that
    // carries its QtNativeImage for painting. An .svg of at least kVectorKeptAsDrawingPixels
    // pixels at that size (48 KB as pixels) is kept as its drawing: the pictures of a page, of
    // the page without devices and of the device strip, which are drawn rarely and whole. (A
    // drawing drawn in part, tinted or stretched by its corners still gets its pixels at its
    // first such draw.)
    static std::shared_ptr<UIImage> DecodeImage(const std::string& path, UISize size);
    static constexpr int64_t kVectorKeptAsDrawingPixels = 12 * 1024;

protected:
    // While a raw input tap is set: the application's key and button events go to it first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HostRawInputTap m_rawTap;
    bool m_filtering = false;
    std::map<TimerId, QTimer*> m_timers;
    TimerId m_nextTimer = 1;
    bool m_quit = false;
    int m_quitCode = 0;
    // Builds Qt's font database (every installed face, through fontconfig) on the second core
    // while this thread builds the first window; joined before the application goes.
    std::thread m_fontDatabase;
};

} // namespace korvalis
