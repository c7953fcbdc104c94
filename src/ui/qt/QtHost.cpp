/*
 * Carries the framework onto Qt Widgets. QtWindowWidget is the QWidget of one framework window: it
 * turns Qt's paint, resize, pointer, key, close, activation and screen events into calls on its
 * IHostWindowEvents, lets the window manager move the window from caption presses, and lays a
 * QLineEdit over the window for native text editing. QtHostWindow owns that widget and forwards
 * the HostWindow operations to it, each checking first that the widget still exists. QtHost is the
 * application-wide side: window creation, posting to the UI thread, timers by id, the main and
 * modal loops sharing one quit flag, text measurement, image decoding, the clipboard and an
 * application event filter feeding a raw input tap. Detach clears the event sink, after which
 * every widget handler returns early.
 */
#include "ui/qt/QtHost.h"

#include "ui/CContainerUI.h"
#include "ui/CLabelUI.h"
#include "ui/UIDefines.h"
#include "ui/WindowImplBase.h"
#include "ui/qt/QtAccessible.h"
#include "ui/qt/QtPainter.h"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSvgRenderer>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvalis {

namespace {

QString ToQString(std::string_view text)
{
    // The explicit length lets the view be any slice; it need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const UIRect& r)
{
    // UIRect holds edges while QRect wants an origin and a size.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

UIRect FromQRect(const QRect& r)
{
    // Right and bottom come out exclusive: QRect(10, 20, 100, 50) gives {10, 20, 110, 70}.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

uint16_t Modifiers(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton)
{
    // Only Shift, Control, Alt and a held left button are carried; every other modifier and button
    // is dropped.
    uint16_t out = 0;
    if (mods & Qt::ShiftModifier) {
        out |= UIKEYSTATE_SHIFT;
    }
    if (mods & Qt::ControlModifier) {
        out |= UIKEYSTATE_CONTROL;
    }
    if (mods & Qt::AltModifier) {
        out |= UIKEYSTATE_ALT;
    }
    if (buttons & Qt::LeftButton) {
        out |= UIKEYSTATE_LBUTTON;
    }
    return out;
}

int ButtonIndex(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    default:
        // The left button, and any button without a case, reports as 0.
        return 0;
    }
}

// Qt key → the virtual-key number the framework's key events carry; 0 for keys it has no use for.
uint32_t VirtualKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        // Qt numbers letters by their uppercase ASCII code and digits by theirs, so Key_A passes
        // through as 0x41.
        return static_cast<uint32_t>(key); // same numbers
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        // Qt's function keys are consecutive, so F1 gives 0x70 and F3 gives 0x72, up to F24.
        return 0x70 + static_cast<uint32_t>(key - Qt::Key_F1);
    }
    switch (key) {
    case Qt::Key_Backspace:
        return UIKEY_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return UIKEY_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return UIKEY_RETURN;
    case Qt::Key_Escape:
        return UIKEY_ESCAPE;
    case Qt::Key_Space:
        return UIKEY_SPACE;
    case Qt::Key_PageUp:
        return UIKEY_PRIOR;
    case Qt::Key_PageDown:
        return UIKEY_NEXT;
    case Qt::Key_End:
        return UIKEY_END;
    case Qt::Key_Home:
        return UIKEY_HOME;
    case Qt::Key_Left:
        return UIKEY_LEFT;
    case Qt::Key_Up:
        return UIKEY_UP;
    case Qt::Key_Right:
        return UIKEY_RIGHT;
    case Qt::Key_Down:
        return UIKEY_DOWN;
    case Qt::Key_Delete:
        return UIKEY_DELETE;
    case Qt::Key_Shift:
        return 0x10;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
        return 0x12;
    default:
        return 0;
    }
}

// The offscreen platform (tests, snapshots) has no window stacking and no pointer grabs; asking
// for them only fills the log with warnings.
bool HasWindowManager()
{
    // Computed once, on the first call, and kept for the life of the process.
    static const bool has = QGuiApplication::platformName() != QLatin1String("offscreen");
    return has;
}

int ScreenDpi(const QScreen* screen)
{
    if (screen == nullptr) {
        // Without a screen the DPI is taken as 96, the 100% value the tooltip scaling below also
        // assumes.
        return 96;
    }
    // The logical DPI is rounded to the nearest whole number before it reaches the framework.
    return static_cast<int>(std::lround(screen->logicalDotsPerInch()));
}

} // namespace

// ---- QtWindowWidget ----------------------------------------------------------------------------

QtWindowWidget::QtWindowWidget(const HostWindowParams& params, IHostWindowEvents* events)
    : QWidget(params.owner != nullptr ? static_cast<QtHostWindow*>(params.owner)->Widget() : nullptr),
      m_events(events), m_kind(params.kind)
{
    // Every kind is frameless: the framework paints its own frame and caption, and caption presses
    // are turned into system moves below.
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    switch (params.kind) {
    case HostWindowKind::kTopLevel:
        flags |= Qt::Window;
        break;
    case HostWindowKind::kTool:
        flags |= Qt::Dialog;
        break;
    case HostWindowKind::kPopup:
        // As a Qt::Popup the window is closed by Qt on a click outside it, which mousePressEvent
        // and closeEvent rely on.
        flags |= Qt::Popup | Qt::NoDropShadowWindowHint;
        break;
    }
    if (params.topMost) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    setWindowFlags(flags);
    // The framework covers every dirty rect itself, so Qt is told not to clear the background
    // before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // The window itself takes raw keys; the input method is switched on only for the overlaid line
    // editor.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(ToQString(params.title));
    if (!params.rect.IsEmpty()) {
        setGeometry(ToQRect(params.rect));
    }
    // The starting DPI is kept so ScreenChanged reports only real changes.
    m_lastDpi = ScreenDpi(screen());
    // Called for every window; the factory is installed by Install itself only once.
    QtAccessibleBridge::Install();
    m_accessible = std::make_unique<QtAccessibleBridge>(this);
}

QtWindowWidget::~QtWindowWidget()
{
    // The interfaces are dropped before the controls they point to can go away with the window.
    m_accessible->Clear();
}

void QtWindowWidget::Detach()
{
    EndNativeEdit();
    m_accessible->Clear();
    // From here on every event handler returns early, so nothing reaches the departing framework
    // window.
    m_events = nullptr;
}

QImage QtWindowWidget::Render()
{
    // Premultiplied ARGB filled with transparent, so areas the framework leaves unpainted stay
    // transparent; a zero-sized widget gives a null image and nothing is painted.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (m_events != nullptr && !image.isNull()) {
        QPainter painter(&image);
        UIRect all{0, 0, width(), height()};
        QtPainter uiPainter(painter, all);
        m_events->OnHostPaint(uiPainter, all);
    }
    return image;
}

void QtWindowWidget::paintEvent(QPaintEvent* event)
{
    if (m_events == nullptr) {
        return;
    }
    // The paint count lets AfterFirstPaint tell whether the window has been shown once.
    ++m_paints;
    {
        QPainter painter(this);
        UIRect dirty = FromQRect(event->rect());
        QtPainter uiPainter(painter, dirty);
        m_events->OnHostPaint(uiPainter, dirty);
    }
    if (!m_afterFirstPaint.empty()) {
        // Queued: the picture reaches the screen when this paint returns, before they run.
        for (std::function<void()>& task : std::exchange(m_afterFirstPaint, {})) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        }
    }
}

void QtWindowWidget::AfterFirstPaint(std::function<void()> task)
{
    // Once any paint has happened, tasks are only queued.
    if (m_paints > 0) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        return;
    }
    // Only the first task of a batch starts the one-second fallback; if a paint flushes the list
    // first, the timer finds it empty and runs nothing.
    if (m_afterFirstPaint.empty()) {
        // A window the window manager never exposes (started on another desktop, minimised at
        // once) is never painted: its tasks do not wait for ever.
        QTimer::singleShot(1000, this, [this] {
            // The fallback runs the tasks directly rather than queued; it is already running from
            // the event loop.
            for (std::function<void()>& pending : std::exchange(m_afterFirstPaint, {})) {
                pending();
            }
        });
    }
    m_afterFirstPaint.push_back(std::move(task));
}

void QtWindowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The flag stops a nested resize, caused when the framework resizes the window from inside
    // OnHostResize, from calling back into it.
    if (m_events != nullptr && !m_inResize) {
        m_inResize = true;
        m_events->OnHostResize({width(), height()});
        m_inResize = false;
    }
}

void QtWindowWidget::Pointer(HostPointerEvent::Kind kind, QMouseEvent* event)
{
    // Pointer events are dropped while SetEnabled has turned input off; leave events still go
    // through.
    if (m_events == nullptr || !m_inputEnabled) {
        return;
    }
    HostPointerEvent e;
    e.kind = kind;
    e.button = ButtonIndex(event->button());
    // The position is relative to the widget and truncated to whole pixels.
    QPoint p = event->position().toPoint();
    e.pt = {p.x(), p.y()};
    e.modifiers = Modifiers(event->modifiers(), event->buttons());
    m_events->OnHostPointer(e);
}

void QtWindowWidget::mouseMoveEvent(QMouseEvent* event)
{
    Pointer(HostPointerEvent::kMove, event);
}

bool QtWindowWidget::IsCaptionPoint(QPoint p) const
{
    auto* window = dynamic_cast<WindowImplBase*>(m_events);
    // Only WindowImplBase windows have a caption rect, and pop-ups are never dragged.
    if (window == nullptr || m_kind == HostWindowKind::kPopup) {
        return false;
    }
    UIRect caption = window->m_PaintManager.GetCaptionRect();
    // "caption" gives the band's height from the top (and its margins on the sides).
    UIRect band{caption.left, caption.top, width() - caption.right, caption.bottom};
    if (!band.Contains({p.x(), p.y()})) {
        return false;
    }
    CControlUI* under = window->m_PaintManager.FindControl(UIPoint{p.x(), p.y()});
    // Empty spots and containers inside the band count as caption, so a press there drags the
    // window.
    if (under == nullptr || dynamic_cast<CContainerUI*>(under) != nullptr) {
        return true;
    }
    // Labels and plain controls are part of the caption; buttons and the like are not.
    std::string_view cls = under->GetClass();
    return cls == "Label" || cls == "Text" || cls == "Control";
}

void QtWindowWidget::mousePressEvent(QMouseEvent* event)
{
    if (m_kind == HostWindowKind::kPopup && !rect().contains(event->position().toPoint())) {
        // A press outside the pop-up's own rect is left to Qt, which closes it; the framework sees
        // it as a loss of activation in closeEvent.
        QWidget::mousePressEvent(event); // Qt closes the pop-up
        return;
    }
    if (!m_inputEnabled) {
        return;
    }
    // Only a left press on the caption of a window that is neither maximised, minimised nor full
    // screen starts a system move; if the platform refuses it, the press reaches the framework as
    // an ordinary down.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr &&
        windowState() == Qt::WindowNoState && IsCaptionPoint(event->position().toPoint()) &&
        windowHandle()->startSystemMove()) {
        return;
    }
    Pointer(HostPointerEvent::kDown, event);
}

void QtWindowWidget::mouseReleaseEvent(QMouseEvent* event)
{
    Pointer(HostPointerEvent::kUp, event);
}

void QtWindowWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    Pointer(HostPointerEvent::kDoubleClick, event);
}

void QtWindowWidget::wheelEvent(QWheelEvent* event)
{
    if (m_events == nullptr || !m_inputEnabled) {
        return;
    }
    HostPointerEvent e;
    e.kind = HostPointerEvent::kWheel;
    QPoint p = event->position().toPoint();
    e.pt = {p.x(), p.y()};
    // Only the vertical angle delta is used; most mice report 120 per notch, and a purely
    // horizontal scroll gives 0 and is dropped.
    e.wheelDelta = event->angleDelta().y();
    e.modifiers = Modifiers(event->modifiers(), event->buttons());
    if (e.wheelDelta != 0) {
        m_events->OnHostPointer(e);
    }
}

void QtWindowWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Leave is reported even while input is disabled, so hover state can still be cleared.
    if (m_events != nullptr) {
        HostPointerEvent e;
        e.kind = HostPointerEvent::kLeave;
        m_events->OnHostPointer(e);
    }
}

void QtWindowWidget::keyPressEvent(QKeyEvent* event)
{
    if (m_events == nullptr || !m_inputEnabled) {
        return;
    }
    uint16_t mods = Modifiers(event->modifiers());
    if (event->key() == Qt::Key_Backtab) {
        mods |= UIKEYSTATE_SHIFT; // Shift+Tab, whether or not the platform reports the Shift
    }
    // Keys with no framework number send no down event, but their text may still arrive as
    // characters below.
    if (uint32_t vk = VirtualKey(event->key()); vk != 0) {
        m_events->OnHostKey({HostKeyEvent::kDown, vk, mods});
    }
    const QString text = event->text();
    // Each printable character goes out after the key down; codes below 0x20 and DEL are skipped.
    // The sink is checked again because a handler may detach the window in the middle of the loop.
    for (char32_t c : text.toUcs4()) {
        if (c >= 0x20 && c != 0x7F && m_events != nullptr) {
            m_events->OnHostKey({HostKeyEvent::kChar, static_cast<uint32_t>(c), mods});
        }
    }
}

void QtWindowWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (m_events == nullptr || !m_inputEnabled) {
        return;
    }
    if (uint32_t vk = VirtualKey(event->key()); vk != 0) {
        m_events->OnHostKey({HostKeyEvent::kUp, vk, Modifiers(event->modifiers())});
    }
}

void QtWindowWidget::closeEvent(QCloseEvent* event)
{
    // The framework decides: it hides, closes or destroys the window itself.
    event->ignore();
    if (m_events == nullptr) {
        return;
    }
    // Every close of a non-pop-up is refused here and handed to the framework as a request.
    if (m_kind == HostWindowKind::kPopup) {
        // A click outside a pop-up: Qt closes it; for the framework it lost activation.
        event->accept();
        // The activation loss is queued, and the QPointer keeps it from touching a widget deleted
        // before it runs.
        QPointer<QtWindowWidget> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_events != nullptr) {
                    self->m_events->OnHostActivate(false);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    m_events->OnHostCloseRequest();
}

void QtWindowWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (m_events == nullptr) {
        return;
    }
    if (event->type() == QEvent::ActivationChange) {
        // isActiveWindow already holds the new value when ActivationChange arrives.
        m_events->OnHostActivate(isActiveWindow());
    } else if (event->type() == QEvent::WindowStateChange) {
        Qt::WindowStates s = windowState();
        // Minimised takes precedence, so a maximised window that is minimised reports kMinimized.
        m_events->OnHostStateChanged(s & Qt::WindowMinimized   ? HostWindowState::kMinimized
                                     : s & Qt::WindowMaximized ? HostWindowState::kMaximized
                                                               : HostWindowState::kNormal);
    }
}

bool QtWindowWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
        ScreenChanged();
        break;
    case QEvent::Show:
        if (windowHandle() != nullptr) {
            // The native window exists only once the widget is shown; UniqueConnection keeps
            // repeated shows from connecting twice. The DPI signal is tied to the screen current
            // at that show.
            connect(windowHandle(), &QWindow::screenChanged, this, &QtWindowWidget::ScreenChanged,
                    Qt::UniqueConnection);
            if (QScreen* s = screen()) {
                connect(s, &QScreen::logicalDotsPerInchChanged, this, &QtWindowWidget::ScreenChanged,
                        Qt::UniqueConnection);
            }
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void QtWindowWidget::ScreenChanged()
{
    int dpi = ScreenDpi(screen());
    // A move to a screen with the same DPI sends nothing.
    if (dpi != m_lastDpi) {
        m_lastDpi = dpi;
        if (m_events != nullptr) {
            m_events->OnHostDpiChanged(dpi);
        }
    }
}

void QtWindowWidget::BeginNativeEdit(const NativeEditRequest& request, INativeEditSink* sink)
{
    // The editor is created once and reused; its signals are connected only at creation.
    if (m_edit == nullptr) {
        m_edit = new QLineEdit(this);
        m_edit->setFrame(false);
        m_edit->installEventFilter(this);
        connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (m_editSink != nullptr) {
                // textEdited fires for user edits only, not for the setText below, so the sink
                // never hears its own starting text.
                m_editSink->OnNativeTextChanged(text.toUtf8().toStdString());
            }
        });
        connect(m_edit, &QLineEdit::returnPressed, this, [this] {
            // The sink is copied first, because finishing may end the edit and clear the member.
            if (INativeEditSink* s = m_editSink) {
                s->OnNativeEditFinished(true);
            }
        });
    }
    m_editSink = sink;
    m_edit->setGeometry(ToQRect(request.rect));
    m_edit->setFont(QtPainter::ToQFont(request.font));
    QPalette pal = m_edit->palette();
    QColor fg = QtPainter::ToQColor(request.textColor);
    pal.setColor(QPalette::Text, fg);
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Highlight, QColor(0xFF, 0x5A, 0x1F));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    m_edit->setPalette(pal);
    m_edit->setAutoFillBackground(false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0px;}"));
    // Zero or a negative limit means no limit of the request's own, which falls back to 32767,
    // QLineEdit's default maximum.
    m_edit->setMaxLength(request.maxChars > 0 ? request.maxChars : 32767);
    m_edit->setEchoMode(request.password ? QLineEdit::Password : QLineEdit::Normal);
    m_edit->setReadOnly(request.readOnly);
    if (request.digitsOnly) {
        // The validator is parented to the editor; when digitsOnly is off the validator is cleared
        // so the previous request's setting does not carry over.
        m_edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    } else {
        m_edit->setValidator(nullptr);
    }
    m_edit->setText(ToQString(request.text));
    // The whole text is selected, so the first key typed replaces it.
    m_edit->selectAll();
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, true);
    m_edit->show();
    m_edit->setFocus(Qt::OtherFocusReason);
}

bool QtWindowWidget::IsNativeEditing() const
{
    return m_edit != nullptr && m_edit->isVisible();
}

void QtWindowWidget::EndNativeEdit()
{
    // The sink is cleared before hiding, so nothing the editor emits while it closes reaches a
    // finished sink.
    m_editSink = nullptr;
    if (m_edit != nullptr) {
        m_edit->hide();
        // Focus goes back to the window so later keys reach the framework again.
        setFocus(Qt::OtherFocusReason);
    }
}

bool QtWindowWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape ends the edit without confirming; Enter confirms through returnPressed.
        if (key->key() == Qt::Key_Escape && m_editSink != nullptr) {
            m_editSink->OnNativeEditFinished(false);
            return true;
        }
        // Tab is consumed here so Qt's focus chain does not move focus among Qt widgets; the
        // framework moves it between its own controls.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_events != nullptr) {
            // Tab and Shift+Tab (Qt's Backtab) leave the editor the way they leave any control.
            uint16_t mods = Modifiers(key->modifiers());
            if (key->key() == Qt::Key_Backtab) {
                mods |= UIKEYSTATE_SHIFT;
            }
            m_events->OnHostKey({HostKeyEvent::kDown, UIKEY_TAB, mods});
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- QtHostWindow ------------------------------------------------------------------------------

QtHostWindow::QtHostWindow(const HostWindowParams& params, IHostWindowEvents* events)
    : m_widget(new QtWindowWidget(params, events))
{
}

void QtHostWindow::OnAccessibleEvent(CControlUI* control, UIAccessibleEvent event)
{
    if (m_widget) {
        // Changes are reported only while the widget exists.
        m_widget->Accessible()->Event(control, event);
    }
}

QtHostWindow::~QtHostWindow()
{
    if (m_widget) {
        // The widget may be inside one of its own event handlers: let Qt delete it afterwards.
        m_widget->Detach();
        m_widget->hide();
        m_widget->deleteLater();
    }
}

void QtHostWindow::SetTitle(std::string_view title)
{
    if (m_widget) {
        m_widget->setWindowTitle(ToQString(title));
    }
}

void QtHostWindow::Show(bool activate)
{
    if (!m_widget) {
        return;
    }
    // Set on every Show, so each call chooses afresh whether the window takes activation.
    m_widget->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    // The minimised flag is cleared, so Show restores a minimised window instead of only mapping
    // it.
    if (m_widget->windowState() & Qt::WindowMinimized) {
        m_widget->setWindowState(m_widget->windowState() & ~Qt::WindowMinimized);
    }
    m_widget->show();
    // On the offscreen platform raising and activating are skipped; they would only log warnings.
    if (activate && HasWindowManager()) {
        m_widget->raise();
        m_widget->activateWindow();
    }
}

void QtHostWindow::Hide()
{
    if (!m_widget) {
        return;
    }
    m_widget->hide();
    // The pixels of a hidden window are never shown: give back its backing store (5.6 MB for
    // the main window at 1.5 x). Qt sees the size differ on the next show and paints it whole.
    // Only a window's own store: a child widget's is its window's, which may still be shown.
    QBackingStore* store = m_widget->isWindow() ? m_widget->backingStore() : nullptr;
    if (store != nullptr && !m_widget->isVisible()) {
        // The store is shrunk only after the hide took effect, so a window still shown keeps its
        // pixels.
        store->resize(QSize(1, 1));
    }
}

bool QtHostWindow::IsVisible() const
{
    return m_widget && m_widget->isVisible();
}

void QtHostWindow::SetGeometry(const UIRect& screenRect)
{
    if (m_widget) {
        m_widget->setGeometry(ToQRect(screenRect));
        // Hidden widgets get their resize event only when shown; the framework needs it now.
        if (!m_widget->isVisible() && m_widget->Events() != nullptr) {
            m_widget->Events()->OnHostResize({screenRect.Width(), screenRect.Height()});
        }
    }
}

UIRect QtHostWindow::Geometry() const
{
    return m_widget ? FromQRect(m_widget->geometry()) : UIRect{};
}

void QtHostWindow::SetState(HostWindowState state)
{
    if (!m_widget) {
        return;
    }
    switch (state) {
    case HostWindowState::kMinimized:
        // The state changes come back to the framework through changeEvent's WindowStateChange.
        m_widget->showMinimized();
        break;
    case HostWindowState::kMaximized:
        m_widget->showMaximized();
        break;
    case HostWindowState::kNormal:
        m_widget->showNormal();
        break;
    }
}

HostWindowState QtHostWindow::State() const
{
    if (!m_widget) {
        return HostWindowState::kNormal;
    }
    Qt::WindowStates s = m_widget->windowState();
    return s & Qt::WindowMinimized   ? HostWindowState::kMinimized
           : s & Qt::WindowMaximized ? HostWindowState::kMaximized
                                     : HostWindowState::kNormal;
}

void QtHostWindow::SetTopMost(bool topMost)
{
    if (!m_widget) {
        return;
    }
    if (QWindow* w = m_widget->windowHandle()) {
        // Changing the flag on the native window keeps it mapped (QWidget::setWindowFlags hides it).
        w->setFlag(Qt::WindowStaysOnTopHint, topMost);
    }
}

void QtHostWindow::BringToFront()
{
    if (m_widget && m_widget->isVisible() && HasWindowManager()) {
        m_widget->raise();
        m_widget->activateWindow();
    }
}

void QtHostWindow::SetEnabled(bool enabled)
{
    if (m_widget) {
        // Disabling the host window drops pointer and key input in the widget; the window stays
        // shown.
        m_widget->SetInputEnabled(enabled);
    }
}

void QtHostWindow::Invalidate(const UIRect& clientRect)
{
    // Nothing is painted while the window is hidden; showing it repaints it whole.
    if (m_widget && m_widget->isVisible() && !clientRect.IsEmpty()) {
        m_widget->update(ToQRect(clientRect));
    }
}

void QtHostWindow::SetCapture(bool capture)
{
    if (!m_widget) {
        return;
    }
    // The offscreen platform has no pointer grabs, so capture does nothing there.
    if (!HasWindowManager()) {
        return;
    }
    if (capture) {
        m_widget->grabMouse();
    } else if (QWidget::mouseGrabber() == m_widget) {
        m_widget->releaseMouse();
    }
}

int QtHostWindow::Dpi() const
{
    return ScreenDpi(m_widget ? m_widget->screen() : QGuiApplication::primaryScreen());
}

UIRect QtHostWindow::ScreenWorkArea() const
{
    QScreen* screen = m_widget ? m_widget->screen() : QGuiApplication::primaryScreen();
    // Without any screen a 1920x1080 work area at 0,0 is assumed.
    return screen != nullptr ? FromQRect(screen->availableGeometry()) : UIRect{0, 0, 1920, 1080};
}

void QtHostWindow::AfterFirstPaint(std::function<void()> task)
{
    if (m_widget) {
        m_widget->AfterFirstPaint(std::move(task));
    } else {
        // Without a widget there is no paint to wait for, so the task is just queued.
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    }
}

void QtHostWindow::SetToolTip(std::string_view text, const UIRect& area)
{
    if (!m_widget) {
        return;
    }
    if (text.empty()) {
        QToolTip::hideText();
        return;
    }
    // Qt does not scale the interface itself here (the framework does), so the tip's font
    // follows the screen's DPI the way the skin's fonts do: 12 px at 96 dpi.
    QFont font = QToolTip::font();
    // Example: at 144 dpi the tip gets 18 px; at 60 dpi 7.5 rounds to 8 and the floor lifts it to
    // 9.
    const int pixels = std::max(9, static_cast<int>(std::lround(12.0 * Dpi() / 96.0)));
    // QToolTip's font is application-wide, so it is set only when the size actually changes.
    if (font.pixelSize() != pixels) {
        font.setPixelSize(pixels);
        QToolTip::setFont(font);
    }
    // The tip appears 4 px below the area's bottom-left corner; passing the area lets Qt hide it
    // when the pointer leaves that rect.
    QPoint at = m_widget->mapToGlobal(QPoint(area.left, area.bottom + 4));
    QToolTip::showText(at, ToQString(text), m_widget, ToQRect(area));
}

void QtHostWindow::BeginNativeEdit(const NativeEditRequest& request, INativeEditSink* sink)
{
    if (m_widget) {
        m_widget->BeginNativeEdit(request, sink);
    }
}

void QtHostWindow::EndNativeEdit()
{
    if (m_widget) {
        m_widget->EndNativeEdit();
    }
}

// ---- QtHost ------------------------------------------------------------------------------------

QtHost::QtHost()
{
    // The first text needs the font database, which takes a few milliseconds of start-up to
    // read (more on a desktop with many fonts). Its functions are thread-safe: a thread of our
    // own fills it while the window is built, and the first text waits only for what is left.
    // (Without a QGuiApplication yet there is no database to fill.)
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        // The thread is only started here; the destructor joins it.
        m_fontDatabase = std::thread([] { QFontDatabase::families(); });
    }
}

QtHost::~QtHost()
{
    if (m_fontDatabase.joinable()) {
        // Joined first, so the thread never outlives the host.
        m_fontDatabase.join();
    }
    // The filter is removed only when one was installed, and only while the application still
    // exists.
    if (m_filtering && qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
    for (auto& [id, timer] : m_timers) {
        timer->stop();
        // The timers have no parent; the host owns them and deletes them here.
        delete timer;
    }
}

std::unique_ptr<HostWindow> QtHost::CreateHostWindow(const HostWindowParams& params,
                                                     IHostWindowEvents* events)
{
    return std::make_unique<QtHostWindow>(params, events);
}

void QtHost::PostToUiThread(std::function<void()> task)
{
    // Queued on the host object, so the task runs on the thread the host lives in, from whichever
    // thread posts it.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool QtHost::IsUiThread() const
{
    return QThread::currentThread() == thread();
}

Host::TimerId QtHost::StartTimer(uint32_t intervalMs, std::function<void()> tick)
{
    // Ids only count up, so a stopped timer's id is never handed out again.
    TimerId id = m_nextTimer++;
    auto* timer = new QTimer();
    timer->setInterval(static_cast<int>(intervalMs));
    // Intervals under 50 ms get a precise timer, so a 16 ms animation keeps its pace, while 100 ms
    // may be coalesced by the platform.
    timer->setTimerType(intervalMs < 50 ? Qt::PreciseTimer : Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, this, [this, id, tick = std::move(tick)] {
        // A tick runs only while its id is still registered, so once StopTimer has erased it
        // nothing more runs.
        if (m_timers.count(id) != 0) {
            tick();
        }
    });
    m_timers[id] = timer;
    timer->start();
    return id;
}

void QtHost::StopTimer(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return;
    }
    QTimer* timer = it->second;
    // Erased first, so a nested StopTimer for the same id returns at once and the tick guard sees
    // the timer gone.
    m_timers.erase(it);
    timer->stop();
    // A tick may be stopping its own timer.
    timer->deleteLater();
}

uint64_t QtHost::NowMs() const
{
    // The clock starts on the first call, so NowMs counts from then, never from process start.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<uint64_t>(clock.elapsed());
}

int QtHost::RunMessageLoop()
{
    if (m_quit) {
        // A Quit before the loop starts returns its code without entering the loop.
        return m_quitCode;
    }
    int code = QApplication::exec();
    // When Quit ran, its code is returned in place of the loop's own.
    return m_quit ? m_quitCode : code;
}

bool QtHost::RunModalLoop(const std::function<bool()>& done)
{
    // Each pass blocks until at least one event arrives, then tests done again; Quit ends the loop
    // with false.
    while (!done()) {
        if (m_quit) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void QtHost::Quit(int code)
{
    m_quit = true;
    m_quitCode = code;
    // exit ends the running event loop; the flag also ends any RunModalLoop and a later
    // RunMessageLoop.
    QCoreApplication::exit(code);
}

UISize QtHost::MeasureText(const UIFont& font, std::string_view text) const
{
    const QString s = ToQString(text);
    QFontMetrics metrics(QtPainter::ToQFont(font, s));
    // Width is the advance of the whole string, height the font's line height, not the ink of
    // these glyphs.
    return {metrics.horizontalAdvance(s), metrics.height()};
}

std::shared_ptr<UIImage> QtHost::DecodeImage(const std::string& path, UISize size)
{
    QString file = QString::fromStdString(path);
    auto native = std::make_shared<QtNativeImage>();
    if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        auto svg = std::make_shared<QSvgRenderer>(file);
        if (!svg->isValid()) {
            return nullptr;
        }
        QSize natural = svg->defaultSize();
        // The requested size is used only when both sides are positive; otherwise the SVG's own
        // size is used. Either way, an empty size or a side over 8192 fails.
        QSize target = size.cx > 0 && size.cy > 0 ? QSize(size.cx, size.cy) : natural;
        if (target.isEmpty() || target.width() > 8192 || target.height() > 8192) {
            return nullptr;
        }
        native->vector = std::move(svg);
        native->size = target;
        // Icons become pixels at once; a picture the size of a page stays a drawing (a keyboard
        // at 1.5 x would take 2 MB as pixels), drawn from its few shapes when painted.
        if (static_cast<int64_t>(target.width()) * target.height() < kVectorKeptAsDrawingPixels) {
            native->Raster();
            native->vector.reset();
        }
    } else {
        QImageReader reader(file);
        // Qt's allocation limit is in megabytes; an image whose decoding would need more makes
        // read() return a null image.
        reader.setAllocationLimit(256); // MB: a hostile file must not exhaust memory
        QImage decoded = reader.read();
        if (decoded.isNull()) {
            return nullptr;
        }
        // Converted to premultiplied ARGB once here, at load, rather than on each paint.
        native->raster = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        native->size = native->raster.size();
    }
    // QtPainter draws the native image only, so that is the one copy kept.
    auto image = std::make_shared<UIImage>(native->size.width(), native->size.height(), UIImage::NativeOnly{});
    image->hostData = std::move(native);
    return image;
}

std::shared_ptr<UIImage> QtHost::LoadImage(const std::string& path, UISize sizeHint)
{
    return DecodeImage(path, sizeHint);
}

UIRect QtHost::PrimaryScreenRect() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? FromQRect(screen->geometry()) : UIRect{0, 0, 1920, 1080};
}

int QtHost::PrimaryScreenDpi() const
{
    return ScreenDpi(QGuiApplication::primaryScreen());
}

std::string QtHost::ClipboardText() const
{
    return QGuiApplication::clipboard()->text().toUtf8().toStdString();
}

void QtHost::SetClipboardText(std::string_view text)
{
    QGuiApplication::clipboard()->setText(ToQString(text));
}

bool QtHost::SetRawInputTap(HostRawInputTap tap)
{
    // The filter is installed only when a tap is set and removed when it is cleared, so keys pass
    // untouched with no tap.
    m_rawTap = std::move(tap);
    if (m_rawTap && !m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    } else if (!m_rawTap && m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    // Always true: any tap can be set on every Qt platform.
    return true;
}

bool QtHost::InjectRawKey(uint32_t evdevCode, bool down)
{
    // As X11 and Wayland deliver it: the key code is the kernel's plus 8, the key itself unknown.
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier,
                    evdevCode + 8, 0, 0);
    // The event goes to the focus widget, else the active window, else the application object.
    QObject* target = QApplication::focusWidget();
    if (target == nullptr) {
        target = QApplication::activeWindow();
    }
    if (target == nullptr) {
        target = qApp;
    }
    QCoreApplication::sendEvent(target, &event);
    return true;
}

bool QtHost::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_rawTap) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        HostRawInput in;
        in.kind = event->type() == QEvent::KeyPress ? HostRawInput::kKeyDown : HostRawInput::kKeyUp;
        const quint32 native = key->nativeScanCode();
        // Native codes below 8 cannot come from the kernel offset and report as 0.
        in.evdevCode = native >= 8 ? native - 8 : 0;
        in.autoRepeat = key->isAutoRepeat();
        // Called through a copy, because the tap may clear the member while it runs.
        HostRawInputTap tap = m_rawTap; // the tap may end the capture
        tap(in);
        // While a tap is set, every key is swallowed; no widget sees it.
        return true; // the keys of a capture are the capture's alone
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || !widget->isWindow()) {
            break; // each press once, at its window
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        HostRawInput in;
        in.kind = event->type() == QEvent::MouseButtonPress ? HostRawInput::kButtonDown : HostRawInput::kButtonUp;
        switch (mouse->button()) {
        case Qt::LeftButton:
            in.button = 0;
            break;
        case Qt::RightButton:
            in.button = 1;
            break;
        case Qt::MiddleButton:
            in.button = 2;
            break;
        case Qt::BackButton:
            in.button = 3;
            break;
        case Qt::ForwardButton:
            in.button = 4;
            break;
        default:
            // Buttons beyond these five are not reported and go on as usual.
            return QObject::eventFilter(watched, event);
        }
        const QPoint at = mouse->globalPosition().toPoint();
        in.screenPt = {at.x(), at.y()};
        HostRawInputTap tap = m_rawTap;
        tap(in);
        // Unlike keys, mouse presses still reach the widgets after the tap has seen them.
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvalis
