/*
 * Creates, reads back and removes the desktop autostart entry. SetAutostart writes the text from
 * AutostartEntryText, with the command from AutostartProgram, through ReplaceFileAtomically after
 * making the folder, or deletes the file to switch it off. IsAutostartOn reads the same path and
 * treats a missing or unreadable file, or either switch-off line, as off.
 */
#include "platform/Autostart.h"

#include <filesystem>
#include <sstream>

#include "platform/JsonFile.h"
#include "platform/Paths.h"

namespace korvalis {

std::string AutostartEntryPath()
{
    return AutostartFolder() + kAutostartFileName;
}

std::string AutostartEntryText(const std::string& program)
{
    // Only a non-empty command made entirely of letters, digits and "/._-+" goes into Exec as it
    // is; "/opt/k v/korvalis-control-center" has a space, so the entry runs the bare program name
    // instead.
    const bool plain = !program.empty() && program.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                        "0123456789/._-+") == std::string::npos;
    const std::string exec = plain ? program : std::string(kProgramName);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=KORVALIS Control Center\n"
           "Comment=Set up KORVALIS keyboards, mice, mouse pads and headsets\n"
           "Exec=" + exec + " --hidden\n"
           "Icon=korvalis-control-center\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool IsAutostartOn()
{
    // Files over 64 KiB read as empty, as missing ones do, and so count as off.
    const std::string text = ReadTextFile(AutostartEntryPath(), 64 * 1024);
    if (text.empty()) {
        return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Lines are compared whole and exactly, so each switch-off key counts only when spelled
        // this way.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return false;
        }
    }
    return true;
}

bool SetAutostart(bool on)
{
    const std::string path = AutostartEntryPath();
    if (!on) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        // The outcome is judged by the file's absence, so removing an entry that was never there
        // counts as success.
        return !std::filesystem::exists(path, ec);
    }
    return EnsureFolder(AutostartFolder()) && ReplaceFileAtomically(path, AutostartEntryText(AutostartProgram()));
}

std::string AutostartProgram()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The link target's file name must equal the installed name exactly; a renamed copy gets the
    // bare name.
    if (!ec && exe.filename() == kProgramName) {
        return exe.string();
    }
    return kProgramName;
}

} // namespace korvalis
