#pragma once

// The scratch folders of the profile fuzz targets: made once per run on tmpfs when there is one,
// emptied for each input, removed when the run ends.
#include "platform/JsonFile.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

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

// "user/" and "defaults/" under the root, both empty.
struct ScratchFolders {
    std::string root = ScratchRoot();
    std::string user = root + "user/";
    std::string defaults = root + "defaults/";

    ScratchFolders()
    {
        std::error_code ec;
        std::filesystem::remove_all(user, ec);
        std::filesystem::remove_all(defaults, ec);
        std::filesystem::create_directory(user, ec);
        std::filesystem::create_directory(defaults, ec);
    }

    static void Put(const std::string& path, std::string_view bytes) { ReplaceFileAtomically(path, bytes); }

    // Nothing may have been written outside the two folders.
    void CheckNothingEscaped() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (name != "user" && name != "defaults") {
                __builtin_trap();
            }
        }
    }
};

} // namespace korvalis::fuzz
