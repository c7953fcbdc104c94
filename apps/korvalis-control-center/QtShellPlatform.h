/*
 * Declares the Qt-backed shell platform: overrides of IShellPlatform whose tray icon, readable-fd
 * watcher and display watcher live as members and so last exactly as long as this object.
 */
#pragma once

#include "app/ShellPlatform.h"
#include "ui/qt/QtDesktop.h"

#include <memory>

namespace korvalis {

// The shell's desktop services over the Qt host.
class QtShellPlatform : public IShellPlatform {
public:
    int AddPrivateFont(const std::string& path) override;
    void RemovePrivateFont(int id) override;
    bool IsTrayAvailable() const override;
    void ShowTrayIcon(WindowImplBase* target, uint32_t callbackMsg, const std::string& iconFile,
                      const std::string& tip) override;
    void RemoveTrayIcon() override;
    std::optional<std::string> OpenFileDialog(WindowImplBase* owner, const FileFilter& filter) override;
    std::optional<std::string> SaveFileDialog(WindowImplBase* owner, const FileFilter& filter) override;
    UIPoint CursorPos() const override;
    UIRect MonitorRect(WindowImplBase& window) const override;
    void WatchReadable(int fd, std::function<void()> onReadable) override;
    void UnwatchReadable(int fd) override;
    void WatchDisplayChanges(std::function<void()> onChange) override;
    bool WriteSnapshot(WindowImplBase& window, const std::string& path) override;

private:
    QtTrayIcon m_tray;
    QtFdWatcher m_watcher;
    // Null until WatchDisplayChanges is called, and replaced by each later call.
    std::unique_ptr<QtDisplayWatcher> m_displays;
};

} // namespace korvalis
