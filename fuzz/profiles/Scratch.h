#pragma once

// The scratch folders of the profile fuzz targets: made once per run on tmpfs when there is one,
// emptied for each input (their files unlinked; the folders and their open handles stay), removed
// when the run ends. A run stopped by a signal or a finding exits without its exit handlers; the
// folders it left are removed by the next run (the folder's name carries the process id).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvalis::fuzz {

inline constexpr std::string_view kScratchPrefix = "korvalis-fuzz-";

// Removes the scratch folders under base of runs whose process no longer exists.
inline void RemoveScratchOfEndedRuns(const std::filesystem::path& base)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, kScratchPrefix.size(), kScratchPrefix) != 0) {
            continue;
        }
        int pid = 0;
        const char* digits = name.data() + kScratchPrefix.size();
        const auto [end, error] = std::from_chars(digits, name.data() + name.size(), pid);
        if (error != std::errc() || end == digits || *end != '-' || pid <= 0) {
            continue;
        }
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }
}

inline const std::string& ScratchRoot()
{
    // Never destroyed: the exit handler below still needs it after static destructors ran.
    static const std::string& root = *new std::string([] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        RemoveScratchOfEndedRuns(base);
        std::string pattern =
            (base / (std::string(kScratchPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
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

// A folder listed again for every input through one handle opened at the start: opening and
// closing it per input cost more than the few files in it.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string path) : m_path(std::move(path))
    {
        std::filesystem::create_directory(m_path);
        m_dir = ::opendir(m_path.c_str());
        if (m_dir == nullptr) {
            std::abort();
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }

    // Calls visit(name) for every entry but "." and "..".
    template <class Visit>
    void ForEachEntry(Visit&& visit) const
    {
        ::rewinddir(m_dir);
        while (const dirent* entry = ::readdir(m_dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                visit(name);
            }
        }
    }

    // Unlinks every entry; a folder an operation made (none does today) is removed whole.
    void Empty() const
    {
        const int fd = ::dirfd(m_dir);
        ForEachEntry([&](std::string_view name) {
            const std::string entry(name);
            if (::unlinkat(fd, entry.c_str(), 0) != 0) {
                std::error_code ec;
                std::filesystem::remove_all(m_path + entry, ec);
            }
        });
    }

private:
    std::string m_path;
    DIR* m_dir = nullptr; // kept open for the whole run
};

// "user/" and "defaults/" under the root, both emptied by Fresh() for each input.
class ScratchFolders {
public:
    const std::string root = ScratchRoot();
    const std::string user = root + "user/";
    const std::string defaults = root + "defaults/";

    static const ScratchFolders& Fresh()
    {
        static const ScratchFolders folders;
        folders.m_user.Empty();
        folders.m_defaults.Empty();
        return folders;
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
        m_root.ForEachEntry([](std::string_view name) {
            if (name != "user" && name != "defaults") {
                __builtin_trap();
            }
        });
    }

private:
    ScratchFolders() = default;

    ScratchFolder m_root{root};
    ScratchFolder m_user{user};
    ScratchFolder m_defaults{defaults};
};

} // namespace korvalis::fuzz
