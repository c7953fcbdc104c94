// The settings file is hand-edited by users and written by every copy of the program. Each input
// is the file; every reader runs over it, then a write and a fresh read must give back what was
// written, and a file that could not be used must have been kept as ".bad".
#include "platform/JsonFile.h"
#include "platform/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// One scratch folder for the whole run, on tmpfs when there is one, removed at exit.
const std::string& Folder()
{
    // Never destroyed: the exit handler below still needs it after static destructors ran.
    static const std::string& folder = *new std::string([] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "korvalis-fuzz-settings-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return pattern + "/";
    }());
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvalis;
    const std::string path = Folder() + "settings.json";
    const std::string bad = path + ".bad";
    ::unlink(bad.c_str());
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!ReplaceFileAtomically(path, input)) {
        return 0;
    }

    SettingsStore store(path);
    for (const char* key : {"LANGUAGE", "SkinMode", "SkinColor", "Skin", ""}) {
        store.Has(key);
        store.GetInt(key, -7);
        store.GetString(key, "none");
    }
    const bool usable = ReadJsonFile(path).isObject();
    if (!store.SetInt("LANGUAGE", 2052) || !store.SetString("Skin", "dark\xC3\xA9")) {
        return 0; // nothing written, nothing to compare
    }
    SettingsStore again(path);
    if (again.GetInt("LANGUAGE", 0) != 2052 || again.GetString("Skin", "") != "dark\xC3\xA9") {
        __builtin_trap();
    }
    if (!usable && !input.empty() && !std::filesystem::exists(bad)) {
        __builtin_trap(); // an unusable store was overwritten without being kept
    }
    return 0;
}
