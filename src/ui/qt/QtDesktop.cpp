/*
 * Provides the Qt host's desktop services: icons loaded from files (SVGs turned into pixmaps at
 * fixed sizes), application fonts, file dialogs whose filter is built from the stored pattern
 * form, cursor and screen geometry, and PNG snapshots of a framework window. QtTrayIcon creates
 * its QSystemTrayIcon on the first Show, connects it once, and passes left and right activations
 * to whichever callback the latest Show stored; Remove destroys the icon, so the next Show builds
 * and connects a new one. QtDisplayWatcher calls one change callback when a screen is added,
 * removed or changes geometry. QtFdWatcher owns one read QSocketNotifier per descriptor and
 * replaces any earlier one for the same descriptor.
 */
#include "ui/qt/QtDesktop.h"

#include "ui/qt/QtHost.h"

#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

namespace korvalis {

namespace qtdesktop {

namespace {
// Only Qt host windows have a widget; any other window, or null, gives no owner, so dialogs open
// unparented and MonitorRect falls back to the primary screen.
QWidget* OwnerWidget(HostWindow* owner)
{
    auto* qt = dynamic_cast<QtHostWindow*>(owner);
    return qt != nullptr ? qt->Widget() : nullptr;
}
} // namespace

QIcon IconFromFile(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    // Files that are not SVG go straight to QIcon; the extension test ignores case, so ".SVG"
    // takes the rendering path.
    if (!file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        return QIcon(file);
    }
    QIcon icon;
    QSvgRenderer svg(file);
    // A file the renderer cannot read gives an empty QIcon, not a failure.
    if (!svg.isValid()) {
        return icon;
    }
    // Each size is a fresh transparent square into which the renderer paints the whole drawing,
    // and each pixmap is added to one icon so Qt picks the closest size when it is shown.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

int AddFont(const std::string& path)
{
    // Asked about a file that is not there, Qt still builds its whole font database first, on
    // this thread, in the middle of start-up.
    const QString file = QString::fromStdString(path);
    // The existence check runs first, so a missing path returns -1 without QFontDatabase being
    // touched; -1 is also what addApplicationFont returns when the file is not a usable font.
    if (!QFileInfo(file).isFile()) {
        return -1;
    }
    return QFontDatabase::addApplicationFont(file);
}

void RemoveFont(int id)
{
    // Negative ids come from failed AddFont calls, so AddFont's result can be passed back here
    // unchecked.
    if (id >= 0) {
        QFontDatabase::removeApplicationFont(id);
    }
}

QString DialogFilter(const std::string& filterText, const std::string& patterns)
{
    // The entry keeps the text users know ("Profile Files(*.json)"); Qt reads the patterns from
    // its parentheses, separated by spaces, where the stored form uses ";".
    QString text = QString::fromStdString(filterText);
    QStringList list = QString::fromStdString(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    int paren = text.indexOf(QLatin1Char('('));
    // When the text already ends in a parenthesised pattern list, that list is kept and only its
    // separators change. Example: "Profile Files(*.json)" has '(' at index 13 and length 21, so
    // inside is "*.json" and the result is the text unchanged.
    if (paren >= 0 && text.endsWith(QLatin1Char(')'))) {
        // The length drops the '(' and the trailing ')': 21 - 13 - 2 = 6 characters, from just
        // after the parenthesis.
        QString inside = text.mid(paren + 1, text.size() - paren - 2);
        QStringList own = inside.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return text.left(paren + 1) + own.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    // Without parentheses the stored patterns are appended: "Images" with "*.png;*.jpg" splits
    // into two patterns and gives "Images (*.png *.jpg)".
    return text + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QStringLiteral(")");
}

std::optional<std::string> OpenFile(HostWindow* owner, const std::string& filterText,
                                    const std::string& patterns)
{
    QString file = QFileDialog::getOpenFileName(OwnerWidget(owner), QString(), QString(),
                                                DialogFilter(filterText, patterns));
    // The dialog returns an empty string when the user cancels, which becomes nullopt.
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file.toStdString();
}

std::optional<std::string> SaveFile(HostWindow* owner, const std::string& filterText,
                                    const std::string& patterns)
{
    QString file = QFileDialog::getSaveFileName(OwnerWidget(owner), QString(), QString(),
                                                DialogFilter(filterText, patterns));
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file.toStdString();
}

UIPoint CursorPos()
{
    QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

UIRect MonitorRect(HostWindow* window)
{
    QWidget* w = OwnerWidget(window);
    // With no screen at all (no platform screens) the result is an empty rect.
    QScreen* screen = w != nullptr ? w->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    QRect r = screen->geometry();
    // Width and height become exclusive right and bottom edges: a 1920x1080 screen at 0,0 gives
    // {0, 0, 1920, 1080}.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool WriteSnapshot(HostWindow* window, const std::string& path)
{
    auto* qt = dynamic_cast<QtHostWindow*>(window);
    if (qt == nullptr || qt->Widget() == nullptr) {
        return false;
    }
    // The image comes from the framework painting into a fresh buffer, not from a screen grab; a
    // null image (zero-sized widget) or a failed write returns false.
    QImage image = qt->Widget()->Render();
    return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

} // namespace qtdesktop

QtTrayIcon::QtTrayIcon() = default;

QtTrayIcon::~QtTrayIcon()
{
    Remove();
}

bool QtTrayIcon::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::Show(const std::string& iconPath, const std::string& tip, std::function<void(int)> onClick)
{
    // The callback is replaced on every Show, while the activated connection is made only when the
    // icon is created, so the lambda always reads the latest callback.
    m_onClick = std::move(onClick);
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        connect(m_icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (!m_onClick) {
                        return;
                    }
                    // Only a plain click and a context click are reported; double and middle
                    // clicks are ignored.
                    if (reason == QSystemTrayIcon::Trigger) {
                        m_onClick(0);
                    } else if (reason == QSystemTrayIcon::Context) {
                        m_onClick(1);
                    }
                });
    }
    m_icon->setIcon(qtdesktop::IconFromFile(iconPath));
    m_icon->setToolTip(QString::fromStdString(tip));
    m_icon->show();
}

void QtTrayIcon::Remove()
{
    if (m_icon) {
        m_icon->hide();
        m_icon.reset();
    }
}

bool QtTrayIcon::IsShown() const
{
    return m_icon && m_icon->isVisible();
}

QtDisplayWatcher::QtDisplayWatcher(std::function<void()> onChange) : m_onChange(std::move(onChange))
{
    for (QScreen* screen : QGuiApplication::screens()) {
        WatchScreen(screen);
    }
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        WatchScreen(screen);
        m_onChange();
    });
    // Removed screens need no disconnect here: Qt drops a connection when its sender is destroyed.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { m_onChange(); });
}

void QtDisplayWatcher::WatchScreen(QScreen* screen)
{
    // geometryChanged covers resolution and position changes of a screen already known.
    connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { m_onChange(); });
}

QtFdWatcher::QtFdWatcher() = default;

QtFdWatcher::~QtFdWatcher()
{
    // The notifiers are raw pointers owned by this map and deleted directly here.
    for (auto& [fd, notifier] : m_notifiers) {
        delete notifier;
    }
}

void QtFdWatcher::Watch(int fd, std::function<void()> onReadable)
{
    if (fd < 0) {
        return;
    }
    // Watching a descriptor again retires its old notifier first, so each descriptor has at most
    // one and the callback is replaced.
    Unwatch(fd);
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    // The notifier is also the connection's context, so the connection ends with it; the callback
    // is moved into the lambda, which owns it from then on.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fn = std::move(onReadable)] { fn(); });
    m_notifiers[fd] = notifier;
}

void QtFdWatcher::Unwatch(int fd)
{
    auto it = m_notifiers.find(fd);
    if (it != m_notifiers.end()) {
        // Disabled at once so it reports no more readiness before the deferred deletion runs.
        it->second->setEnabled(false);
        it->second->deleteLater(); // may be inside its own signal
        m_notifiers.erase(it);
    }
}

} // namespace korvalis
