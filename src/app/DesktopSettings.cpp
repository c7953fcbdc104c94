/*
 * Opens the desktop environment's own keyboard or mouse settings program. DesktopSettingsCommands
 * turns the XDG_CURRENT_DESKTOP list into ordered command lines taken from a fixed table.
 * LaunchDesktopSettings walks those lines, skips any whose program is not an executable in a PATH
 * directory, and spawns the first one that starts. A detached thread then waits for that child.
 * The only shared state is the static table.
 */
#include "app/DesktopSettings.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/DebugLog.h"
#include "platform/Text.h"

// The child gets the program's own environment through this pointer.
extern char** environ;

namespace korvalis {

namespace {

// One desktop's settings commands, each a program name followed by its arguments: one for the
// keyboard page and one for the mouse page.
struct DesktopRow {
    const char* desktop; // as XDG_CURRENT_DESKTOP names it, compared ignoring case
    std::vector<std::string> keyboard;
    std::vector<std::string> mouse;
};

// The table is built on the first call. Its order is the order in which every row is tried when no
// desktop is recognised.
const std::vector<DesktopRow>& DesktopRows()
{
    static const std::vector<DesktopRow> rows = {
        {"GNOME", {"gnome-control-center", "keyboard"}, {"gnome-control-center", "mouse"}},
        {"KDE", {"systemsettings", "kcm_keyboard"}, {"systemsettings", "kcm_mouse"}},
        {"XFCE", {"xfce4-keyboard-settings"}, {"xfce4-mouse-settings"}},
        {"Cinnamon", {"cinnamon-settings", "keyboard"}, {"cinnamon-settings", "mouse"}},
        {"MATE", {"mate-keyboard-properties"}, {"mate-mouse-properties"}},
        {"LXQt", {"lxqt-config-input"}, {"lxqt-config-input"}},
    };
    return rows;
}

// Walks PATH entry by entry and returns true at the first non-empty directory holding an
// executable named program. Empty entries are skipped. When PATH is unset, "/usr/bin:/bin" is
// searched instead. For example, "/a::/b" checks /a/program and then /b/program.
bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        // The last entry has no colon after it, so the walk ends here.
        if (colon == std::string_view::npos) {
            break;
        }
        rest = rest.substr(colon + 1);
    }
    return false;
}

} // namespace

// For example, "ubuntu:GNOME" with kKeyboard: "ubuntu" matches no row, "GNOME" does, and the
// single result is {"gnome-control-center", "keyboard"}. An empty or unmatched list yields all six
// rows in table order.
std::vector<std::vector<std::string>> DesktopSettingsCommands(std::string_view currentDesktop,
                                                              DesktopSettingsPage page)
{
    std::vector<std::vector<std::string>> commands;
    auto pick = [&](const DesktopRow& row) {
        commands.push_back(page == DesktopSettingsPage::kKeyboard ? row.keyboard : row.mouse);
    };
    // The first desktop of the list that we know decides.
    while (!currentDesktop.empty()) {
        const size_t colon = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, colon);
        for (const DesktopRow& row : DesktopRows()) {
            if (EqualsNoCase(name, row.desktop)) {
                pick(row);
                return commands;
            }
        }
        if (colon == std::string_view::npos) {
            break;
        }
        currentDesktop = currentDesktop.substr(colon + 1);
    }
    // No entry was recognised, so every row's command is offered in turn.
    for (const DesktopRow& row : DesktopRows()) {
        pick(row);
    }
    return commands;
}

bool LaunchDesktopSettings(DesktopSettingsPage page)
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable counts as empty, so every known program is tried.
    for (const std::vector<std::string>& command : DesktopSettingsCommands(desktop ? desktop : "", page)) {
        if (command.empty() || !OnPath(command.front())) {
            continue;
        }
        // argv points into command's strings, which outlive the spawn call. posix_spawnp needs the
        // closing null.
        std::vector<char*> argv;
        for (const std::string& a : command) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        // A failed start is logged and the next command is tried.
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            DebugLine("desktop settings: " + command.front() + " could not be started");
            continue;
        }
        // Reaped by a short thread, so that the program never keeps a zombie.
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
        // Returns true as soon as one program has started, without waiting for it or checking its
        // exit status.
        return true;
    }
    return false;
}

} // namespace korvalis
