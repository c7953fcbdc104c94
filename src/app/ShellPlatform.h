#pragma once

#include "ui/UIGeometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvalis {

class WindowImplBase;

// One entry of an open or save dialog's filter list: the text shown and its patterns.
struct FileFilter {
    std::string_view text;
    std::string_view pattern;
};

inline constexpr FileFilter kProfileFileFilter{"Profile Files(*.json)", "*.json;"};
inline constexpr FileFilter kMacroFileFilter{"Macro Files(*.mac)", "*.mac;"};
inline constexpr FileFilter kShootFileFilter{"Shoot Files(*.shoot)", "*.shoot;"};
inline constexpr FileFilter kSkinImageFilter{"(*.png)", "*.png"};

// Tray notifications reach the target window as its callback message with these lParam values.
inline constexpr intptr_t kTrayLeftButtonUp = 514;
inline constexpr intptr_t kTrayRightButtonUp = 517;

// What the shell needs from the desktop beyond the framework's host: private fonts, the tray
// icon, file dialogs, the pointer position, watching a file descriptor from the UI loop, and
// window snapshots. The Qt host implements it for the program; HeadlessShellPlatform stands in
// for it in tests.
class IShellPlatform {
public:
    virtual ~IShellPlatform() = default;

    // Adds a font file to this process only; an id for RemovePrivateFont, -1 when it failed.
    virtual int AddPrivateFont(const std::string& path) = 0;
    virtual void RemovePrivateFont(int id) = 0;

    // Whether the desktop shows tray icons at all.
    virtual bool IsTrayAvailable() const = 0;
    // Clicks on the icon are posted to target as callbackMsg with kTrayLeftButtonUp or
    // kTrayRightButtonUp in lParam.
    virtual void ShowTrayIcon(WindowImplBase* target, uint32_t callbackMsg, const std::string& iconFile,
                              const std::string& tip) = 0;
    virtual void RemoveTrayIcon() = 0;

    // Modal file dialogs; nothing when the user cancels. The open dialog only takes existing files.
    virtual std::optional<std::string> OpenFileDialog(WindowImplBase* owner, const FileFilter& filter) = 0;
    virtual std::optional<std::string> SaveFileDialog(WindowImplBase* owner, const FileFilter& filter) = 0;

    // Screen position of the pointer.
    virtual UIPoint CursorPos() const = 0;
    // The whole rectangle of the monitor nearest to the window (not only its work area).
    virtual UIRect MonitorRect(WindowImplBase& window) const = 0;

    // Calls onReadable on the UI thread whenever fd can be read; Unwatch stops it.
    virtual void WatchReadable(int fd, std::function<void()> onReadable) = 0;
    virtual void UnwatchReadable(int fd) = 0;

    // Calls onChange on the UI thread when a monitor is added or removed or changes its size.
    virtual void WatchDisplayChanges(std::function<void()> onChange) = 0;

    // Writes what the window shows now as a PNG file.
    virtual bool WriteSnapshot(WindowImplBase& window, const std::string& path) = 0;
};

// The platform of the running program (set once at start-up); null in tests that do not set it.
IShellPlatform* GetShellPlatform();
void SetShellPlatform(IShellPlatform* platform);

} // namespace korvalis
