#pragma once

#include <string>

// Starting with the desktop session: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/korvalis-control-center.desktop", that runs the program with
// "--hidden" (in the tray, devices and host lighting running). The settings window switches it.
namespace korvalis {

inline constexpr const char* kAutostartFileName = "korvalis-control-center.desktop";
inline constexpr const char* kProgramName = "korvalis-control-center";

std::string AutostartEntryPath();

// The entry's text. program is the command to run: an absolute path, or the bare name found on
// PATH; a path the Exec key could not carry unquoted falls back to the bare name.
std::string AutostartEntryText(const std::string& program);

// True when our entry is there and not switched off ("Hidden=true" or
// "X-GNOME-Autostart-enabled=false", as the session or the user may have set).
bool IsAutostartOn();

// Writes the entry (atomically, creating the folder) or removes it. False when that failed; the
// previous state then stays.
bool SetAutostart(bool on);

// The command the entry runs: this program's own path when it is the installed program's name
// (so that a copy started from elsewhere starts itself), else the bare name.
std::string AutostartProgram();

} // namespace korvalis
