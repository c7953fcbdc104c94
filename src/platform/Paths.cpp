/*
 * Works out the folders the program uses from environment variables, the user's home and the
 * running executable's location, and creates the per-user ones on demand. The XDG helper yields a
 * folder without a trailing slash, and the public functions add their name and the slash so
 * callers can append file names directly. The getters that create folders do not report a failure:
 * they return the path either way.
 */
#include "platform/Paths.h"

#include "BuildConfig.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalis {
namespace {

// An empty folder becomes "/".
std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

// An XDG variable counts only when it holds an absolute path, as the base directory rules say.
std::string XdgFolder(const char* variable, const char* fallbackBelowHome)
{
    // A relative value such as "share" is ignored, and the home-based fallback is used instead.
    if (const char* value = std::getenv(variable); value && value[0] == '/') {
        return value;
    }
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    } else {
        home = "/tmp";
    }
    return home + "/" + fallbackBelowHome;
}

std::string ExecutableFolder()
{
    std::error_code ec;
    // Resolving /proc/self/exe gives the executable's real location; on failure the empty result
    // makes ProgramDataFolder skip the installed-layout check.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace

bool EnsureFolder(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error from create_directories stays in ec and is ignored; the is_directory check decides
    // the result, so a folder that already existed also gives true.
    return std::filesystem::is_directory(folder, ec);
}

std::string ProgramDataFolder()
{
    if (const char* dir = std::getenv("KORVALIS_DATA_DIR"); dir && dir[0] != '\0') {
        return WithSlash(dir);
    }
    const std::string exeFolder = ExecutableFolder();
    if (!exeFolder.empty()) {
        // For an executable in <prefix>/bin, the data is looked for at <prefix>/ plus
        // KORVALIS_INSTALL_DATA_SUBDIR.
        const std::filesystem::path installed =
            std::filesystem::path(exeFolder).parent_path() / KORVALIS_INSTALL_DATA_SUBDIR;
        std::error_code ec;
        if (std::filesystem::is_directory(installed, ec)) {
            return WithSlash(installed.lexically_normal().string());
        }
    }
    return WithSlash(KORVALIS_BUILD_DATA_DIR);
}

std::string UserDataRoot()
{
    std::string root = XdgFolder("XDG_DATA_HOME", ".local/share") + "/" + std::string(kUserFolderName) + "/";
    EnsureFolder(root);
    return root;
}

std::string UserDataFolder(std::string_view folderWord)
{
    const std::string root = UserDataRoot();
    // A word such as "../x" fails the check and yields the root, so no folder outside the root is
    // created.
    if (!IsPlainFileName(folderWord)) {
        return root;
    }
    std::string folder = root + std::string(folderWord) + "/";
    EnsureFolder(folder);
    return folder;
}

std::string DefaultDataFolder()
{
    return ProgramDataFolder() + "DefaultData/";
}

std::string DefaultProfilePath(std::string_view folderWord)
{
    return DefaultDataFolder() + std::string(folderWord) + ".Json";
}

std::string ConfigFolder()
{
    std::string folder = XdgFolder("XDG_CONFIG_HOME", ".config") + "/" + std::string(kUserFolderName) + "/";
    EnsureFolder(folder);
    return folder;
}

std::string AutostartFolder()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config") + "/autostart/";
}

std::string RuntimeFolder()
{
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') {
        return WithSlash(dir);
    }
    std::string folder = "/tmp/korvalis-" + std::to_string(getuid()) + "/";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

bool IsPlainFileName(std::string_view name, size_t maxLength)
{
    if (name.empty() || name.size() > maxLength || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        if (c == '/' || c == '\\' || c == '\0') {
            return false;
        }
    }
    return true;
}

} // namespace korvalis
