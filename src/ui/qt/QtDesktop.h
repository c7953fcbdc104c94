#pragma once

#include "ui/qt/QtWarnings.h"

#include "ui/Host.h"

#include <QIcon>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;
class QSystemTrayIcon;
class QMenu;
class QScreen;

namespace korvalis {

// The desktop services of the Qt host that the application layer asks for through its own
// interface: private fonts, the tray icon, file dialogs, descriptor watches and snapshots.
namespace qtdesktop {

// An icon from a file. An .svg is rendered once at the sizes desktops ask for (16 to 64 pixels):
// kept as a drawing, Qt would load its icon plug-in and keep a rendering per size it was asked.
QIcon IconFromFile(const std::string& path);

// QFontDatabase application fonts; -1 when the file could not be read or is no font.
int AddFont(const std::string& path);
void RemoveFont(int id);

// Dialogs over owner (may be null). filterText is the entry shown ("Profile Files(*.json)"),
// patterns the semicolon-separated list ("*.json;"). Nothing when cancelled.
std::optional<std::string> OpenFile(HostWindow* owner, const std::string& filterText,
                                    const std::string& patterns);
std::optional<std::string> SaveFile(HostWindow* owner, const std::string& filterText,
                                    const std::string& patterns);
// "Profile Files(*.json)" + "*.json;" → "Profile Files(*.json)"; "Images" + "*.png;*.jpg" →
// "Images (*.png *.jpg)"
QString DialogFilter(const std::string& filterText, const std::string& patterns);

UIPoint CursorPos();
// The whole geometry of the screen showing the window (the primary screen without one).
UIRect MonitorRect(HostWindow* window);

// What the framework window shows, rendered now, as PNG.
bool WriteSnapshot(HostWindow* window, const std::string& path);

} // namespace qtdesktop

// The tray icon: left and right clicks are reported with the button (0 left, 1 right).
class QtTrayIcon : public QObject {
    Q_OBJECT
public:
    QtTrayIcon();
    ~QtTrayIcon() override;
    static bool Available();
    void Show(const std::string& iconPath, const std::string& tip, std::function<void(int button)> onClick);
    void Remove();
    bool IsShown() const;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::function<void(int)> m_onClick;
};

// Reports monitors added, removed or resized.
class QtDisplayWatcher : public QObject {
    Q_OBJECT
public:
    explicit QtDisplayWatcher(std::function<void()> onChange);

private:
    void WatchScreen(QScreen* screen);
    std::function<void()> m_onChange;
};

// Watches descriptors for readability on the UI thread.
class QtFdWatcher {
public:
    QtFdWatcher();
    ~QtFdWatcher();
    void Watch(int fd, std::function<void()> onReadable);
    void Unwatch(int fd);

private:
    std::map<int, QSocketNotifier*> m_notifiers;
};

} // namespace korvalis
