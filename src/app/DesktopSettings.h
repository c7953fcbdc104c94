#pragma once

#include <string>
#include <string_view>
#include <vector>

// The desktop's own keyboard and mouse settings, opened from a device page ("windowdeviceset_"
// 0 and 1). The desktop is told by XDG_CURRENT_DESKTOP (a colon-separated list, first match
// wins); each desktop has its own settings programs, and a desktop we do not know gets every
// known program tried in turn.
namespace korvalis {

enum class DesktopSettingsPage { kKeyboard = 0, kMouse = 1 };

// Command lines to try, in order.
std::vector<std::vector<std::string>> DesktopSettingsCommands(std::string_view currentDesktop,
                                                              DesktopSettingsPage page);

// Starts the first command whose program is on PATH, without waiting for it. False when none is
// installed or it could not be started.
bool LaunchDesktopSettings(DesktopSettingsPage page);

} // namespace korvalis
