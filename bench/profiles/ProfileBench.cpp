// Hot paths of the profile layer: a keyboard profile with every custom colour group filled is
// loaded, edited and saved whenever a key colour is painted; the macro block is built for every
// key assignment write.
#include "platform/JsonFile.h"
#include "profiles/CKeyboardProfiledata.h"
#include "profiles/DeviceDefaultTables.h"
#include "profiles/ProfileList.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvalis {
namespace {

// A unique temporary folder from mkdtemp, which rewrites the XXXXXX in place (hence the writable
// data()); if the folder cannot be made, the run aborts.
class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvalis-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        // The trailing slash lets callers append file names directly.
        m_path = pattern + "/";
    }
    ~BenchFolder()
    {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing.
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Builds one KeyList entry per default table row, with the assignment and the default both set to
// its packed code, and fills every colour group with channels masked to 0..255; for g=1, k=20: Red
// 140, Green 261&0xFF=5, Blue 580&0xFF=68.
Json::Value FullKeyboardSection()
{
    Json::Value section(Json::objectValue);
    for (size_t i = 0; i < kKeyboardDefaultKeyTable.size(); ++i) {
        Json::Value key(Json::objectValue);
        key["Assignment"] = kKeyboardDefaultKeyTable[i].Packed();
        key["DefaultAssignment"] = kKeyboardDefaultKeyTable[i].Packed();
        section["KeyList"].append(key);
    }
    for (int g = 0; g < CKeyboardProfiledata::kCustomLightGroupCount; ++g) {
        for (int k = 0; k < kKeyboardLightCount; ++k) {
            Json::Value c(Json::objectValue);
            c["Red"] = (k * 7) & 0xFF;
            c["Green"] = (k * 13 + g) & 0xFF;
            c["Blue"] = (k * 29) & 0xFF;
            c["Alpha"] = 255;
            section["CustomLightMode"]["LightColorInfo"][g][k] = c;
        }
    }
    section["CustomLightMode"]["CustomLightModeGroupIndex"] = 0;
    return section;
}

// Each iteration reloads from disk, changes one colour, reads the key list, saves, and moves on to
// the next group, so over a run every group is edited.
void BM_KeyboardProfileLoadEditSave(benchmark::State& state)
{
    BenchFolder folder;
    const std::string path = folder.Path() + "profile.Json";
    Json::Value doc(Json::objectValue);
    doc["Device"][0] = FullKeyboardSection();
    doc["profilename"] = "bench";
    doc["profileUUID"] = "profile";
    WriteJsonFile(path, doc);
    CKeyboardProfiledata data;
    data.SetProfilePath(path);
    int group = 0;
    for (auto _ : state) {
        data.LoadProfile(path);
        auto colors = data.GetCustomLightColors(group, kKeyboardLightCount);
        // The XOR flips the lowest bit of red, so every save writes different content, and the
        // value returns to its start every second visit to that group.
        colors[5].red ^= 1;
        data.SetCustomLightColors(colors, group);
        benchmark::DoNotOptimize(data.GetKeyList());
        if (!data.Save()) {
            state.SkipWithError("save failed");
        }
        group = (group + 1) % CKeyboardProfiledata::kCustomLightGroupCount;
    }
    // The bytes are counted from the file's size after the last save.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_KeyboardProfileLoadEditSave)->Unit(benchmark::kMillisecond);

// A profile without custom colours (a new one, or one another program wrote): the keyboard page
// reads a group on every load, and each missing colour is completed for the next save.
void BM_KeyboardLoadOfAProfileWithoutCustomColours(benchmark::State& state)
{
    BenchFolder folder;
    const std::string path = folder.Path() + "profile.Json";
    Json::Value doc(Json::objectValue);
    // The document has only a light value and no KeyList or CustomLightMode.
    doc["Device"][0]["LightInfo"]["Light"] = 3;
    WriteJsonFile(path, doc);
    CKeyboardProfiledata data;
    data.SetProfilePath(path);
    // Nothing is saved here, so each load reads the same minimal file and the missing colours are
    // completed again every time.
    for (auto _ : state) {
        data.LoadProfile(path);
        benchmark::DoNotOptimize(data.GetCustomLightColors(0, kKeyboardLightCount));
    }
}
BENCHMARK(BM_KeyboardLoadOfAProfileWithoutCustomColours)->Unit(benchmark::kMicrosecond);

// What a device page's start costs the profile list: read, the recorded entry selected again.
void BM_ProfileListStart(benchmark::State& state)
{
    BenchFolder folder;
    Json::Value list(Json::objectValue);
    for (int i = 0; i < 20; ++i) {
        Json::Value e(Json::objectValue);
        e["profilename"] = "profile" + std::to_string(i + 1);
        e["profileUUID"] = "2024_01_01_00_00_00_" + std::to_string(100 + i);
        list["profilelist"].append(e);
    }
    // The selection stored on disk is 3; each start must restore it.
    list["profileselect"] = 3;
    WriteJsonFile(folder.Path() + kProfileListFileName, list);
    for (auto _ : state) {
        // A fresh model each iteration, so construction, reading and reselection are all timed.
        ProfileListModel model;
        model.SetPaths(folder.Path(), folder.Path() + "default.Json");
        model.InitList();
        if (model.GetSelectedIndex() != 3) {
            state.SkipWithError("wrong selection");
        }
    }
}
BENCHMARK(BM_ProfileListStart)->Unit(benchmark::kMicrosecond);

// 50 macros of 100 events each; the check expects 16 + 6·50 + 4·5000 = 20316 bytes, that is 16
// bytes plus 6 per macro and 4 per event.
void BM_BuildMacroBlock50x100(benchmark::State& state)
{
    BenchFolder folder;
    Json::Value config(Json::objectValue);
    std::vector<int> numbers;
    for (int m = 0; m < 50; ++m) {
        const std::string guid = "2024_01_01_00_00_00_" + std::to_string(100 + m);
        Json::Value entry(Json::objectValue);
        entry["MacroName"] = "macro_" + std::to_string(m + 1);
        entry["Guid"] = guid;
        config["MacroInfo"].append(entry);
        Json::Value file(Json::objectValue);
        for (int e = 0; e < 100; ++e) {
            // Events alternate between down and up, with codes cycling from 4 to 23; e=25 gives
            // "up" with code 9.
            file["Events"].append(MacroEventToJson(MacroEvent{e % 2 ? "up" : "down", 4 + e % 20, 10, 30}, DelayFormat::kText));
        }
        WriteJsonFile(folder.Path() + guid + kMacroFileExtension, file);
        // Asks for all 50 macros, numbered 0 to 49.
        numbers.push_back(m);
    }
    WriteJsonFile(folder.Path() + kMacroListFileName, config);
    for (auto _ : state) {
        auto block = BuildMacroBlock(folder.Path(), numbers);
        if (!block || block->size() != 16 + 6 * 50 + 4 * 5000) {
            state.SkipWithError("wrong block");
        }
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_BuildMacroBlock50x100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvalis
