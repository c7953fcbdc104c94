#pragma once

// The scratch folders of the profile fuzz targets: made once per run on tmpfs when there is one,
// emptied for each input (their files unlinked; the folders stay), removed when the run ends.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvalis::fuzz {

inline const std::string& ScratchRoot()
{
    // Never destroyed: the exit handler below still needs it after static destructors ran.
    static const std::string& root = *new std::string([] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "korvalis-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchRoot(), ec);
        });
        return pattern + "/";
    }());
    return root;
}

// Unlinks every entry of a folder the targets fill with files only; a folder an operation made
// (none does today) is removed whole.
inline void EmptyFolder(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        std::filesystem::create_directory(folder);
        return;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (::unlinkat(fd, entry->d_name, 0) != 0) {
            std::error_code ec;
            std::filesystem::remove_all(folder + std::string(name), ec);
        }
    }
    ::closedir(dir);
}

// "user/" and "defaults/" under the root, both empty.
struct ScratchFolders {
    std::string root = ScratchRoot();
    std::string user = root + "user/";
    std::string defaults = root + "defaults/";

    ScratchFolders()
    {
        EmptyFolder(user);
        EmptyFolder(defaults);
    }

    // The input in place, written plainly: the scratch files need no atomic replacement.
    static void Put(const std::string& path, std::string_view bytes)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::abort();
        }
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                std::abort();
            }
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }

    // Nothing may have been written outside the two folders.
    void CheckNothingEscaped() const
    {
        DIR* dir = ::opendir(root.c_str());
        if (dir == nullptr) {
            __builtin_trap();
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != ".." && name != "user" && name != "defaults") {
                __builtin_trap();
            }
        }
        ::closedir(dir);
    }
};

} // namespace korvalis::fuzz
