/*
 * Implements IShellPlatform over the Qt host. Fonts, dialogs, cursor, monitor and snapshot calls
 * go to qtdesktop functions, passing the window's host window or null for a missing owner. Tray,
 * readable-fd and display-change services go to the three members that keep their state.
 */
#include "QtShellPlatform.h"

#include "ui/CResourceManager.h"
#include "ui/WindowImplBase.h"

#include <cstdlib>

namespace korvalis {

int QtShellPlatform::AddPrivateFont(const std::string& path)
{
    return qtdesktop::AddFont(path);
}

void QtShellPlatform::RemovePrivateFont(int id)
{
    qtdesktop::RemoveFont(id);
}

bool QtShellPlatform::IsTrayAvailable() const
{
    // Tests and scripts may pretend the desktop has none.
    if (const char* env = std::getenv("KORVALIS_NO_TRAY"); env != nullptr && *env != '\0') {
        return false;
    }
    return QtTrayIcon::Available();
}

void QtShellPlatform::ShowTrayIcon(WindowImplBase* target, uint32_t callbackMsg, const std::string& iconFile,
                                   const std::string& tip)
{
    // target is captured as a raw pointer, and the weak alive token guards it: once the window is
    // gone, a click posts nothing.
    std::weak_ptr<int> alive = target->GetAliveToken();
    std::string path = CResourceManager::Instance().ResolvePath(iconFile);
    m_tray.Show(path, tip, [alive, target, callbackMsg](int button) {
        if (!alive.expired()) {
            // Button 0 posts a left-button-up and any other button a right-button-up, as lParam
            // with wParam 0.
            target->PostMessage(callbackMsg, 0, button == 0 ? kTrayLeftButtonUp : kTrayRightButtonUp);
        }
    });
}

void QtShellPlatform::RemoveTrayIcon()
{
    m_tray.Remove();
}

std::optional<std::string> QtShellPlatform::OpenFileDialog(WindowImplBase* owner, const FileFilter& filter)
{
    // A null owner opens the dialog with no parent window; an empty optional result comes straight
    // from qtdesktop.
    return qtdesktop::OpenFile(owner != nullptr ? owner->GetHostWindow() : nullptr, std::string(filter.text),
                               std::string(filter.pattern));
}

std::optional<std::string> QtShellPlatform::SaveFileDialog(WindowImplBase* owner, const FileFilter& filter)
{
    return qtdesktop::SaveFile(owner != nullptr ? owner->GetHostWindow() : nullptr, std::string(filter.text),
                               std::string(filter.pattern));
}

UIPoint QtShellPlatform::CursorPos() const
{
    return qtdesktop::CursorPos();
}

UIRect QtShellPlatform::MonitorRect(WindowImplBase& window) const
{
    return qtdesktop::MonitorRect(window.GetHostWindow());
}

void QtShellPlatform::WatchReadable(int fd, std::function<void()> onReadable)
{
    m_watcher.Watch(fd, std::move(onReadable));
}

void QtShellPlatform::UnwatchReadable(int fd)
{
    m_watcher.Unwatch(fd);
}

void QtShellPlatform::WatchDisplayChanges(std::function<void()> onChange)
{
    // Each call replaces the previous watcher, so only the latest callback stays registered.
    m_displays = std::make_unique<QtDisplayWatcher>(std::move(onChange));
}

bool QtShellPlatform::WriteSnapshot(WindowImplBase& window, const std::string& path)
{
    return qtdesktop::WriteSnapshot(window.GetHostWindow(), path);
}

} // namespace korvalis
