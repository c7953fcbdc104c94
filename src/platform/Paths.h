#pragma once

#include <string>
#include <string_view>

// The folders the program reads and writes. Folder results end with "/", so that callers append
// file names as the stored formats describe ("<folder>" + id + ".Json").
namespace korvalis {

inline constexpr std::string_view kUserFolderName = "KORVALISControlCenter";

// The program data folder ("skin", "DefaultData", "Font", "SDK"): KORVALIS_DATA_DIR when set,
// else <prefix>/share/korvalis-control-center next to an installed program, else the source
// tree's data folder when running from the build tree.
std::string ProgramDataFolder();

// The user's data root: $XDG_DATA_HOME (or ~/.local/share) + "/KORVALISControlCenter/", created
// when missing.
std::string UserDataRoot();

// The per-device-kind folder below the user's data root, created with its parent when missing.
// folderWord is a device kind's folder word ("keyboard", "mouse", "MousePad", "HD"); a word that
// is not a plain name gives the root itself, never a folder elsewhere.
std::string UserDataFolder(std::string_view folderWord);

// The program data folder's "DefaultData/", and the default profile document of a kind in it.
std::string DefaultDataFolder();
std::string DefaultProfilePath(std::string_view folderWord);

// $XDG_CONFIG_HOME (or ~/.config) + "/KORVALISControlCenter/", created when missing.
std::string ConfigFolder();

// $XDG_CONFIG_HOME (or ~/.config) + "/autostart/", the desktop session's autostart folder (not
// created).
std::string AutostartFolder();

// $XDG_RUNTIME_DIR, or a private folder under /tmp when the session has none (created 0700).
std::string RuntimeFolder();

// True when name can be used as a file name inside one of our folders: not empty, at most
// maxLength bytes, no "/" or "\", no NUL, not "." or "..". Identifiers read from documents pass
// this before they become file names.
bool IsPlainFileName(std::string_view name, size_t maxLength = 128);

// Creates the folder and its parents; true when it exists afterwards.
bool EnsureFolder(const std::string& folder);

} // namespace korvalis
