// Profile documents are read and written on the UI thread when the user switches or saves a
// profile; these show what a document of realistic size costs, including the durable replace.
#include "platform/JsonFile.h"
#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

Json::Value KeyboardSizedDocument()
{
    Json::Value doc;
    doc["profilename"] = "profile1";
    Json::Value& device = doc["Device"][0];
    for (int i = 0; i < 170; ++i) {
        device["KeyList"][i]["Assignment"] = 0x010000 + i;
        device["KeyList"][i]["DefaultAssignment"] = 0x010000 + i;
    }
    for (int g = 0; g < 8; ++g) {
        for (int k = 0; k < 170; ++k) {
            Json::Value& c = device["CustomLightMode"]["LightColorInfo"][g][k];
            c["Red"] = k;
            c["Green"] = g;
            c["Blue"] = 255 - k;
            c["Alpha"] = 255;
        }
    }
    return doc;
}

std::string TempPath()
{
    return (std::filesystem::temp_directory_path() / ("korvalis-bench-" + std::to_string(getpid()) + ".Json")).string();
}

void BM_WriteJsonFile(benchmark::State& state)
{
    const Json::Value doc = KeyboardSizedDocument();
    const std::string path = TempPath();
    for (auto _ : state) {
        korvalis::WriteJsonFile(path, doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteJsonFile)->Unit(benchmark::kMillisecond);

void BM_ReadJsonFile(benchmark::State& state)
{
    const std::string path = TempPath();
    korvalis::WriteJsonFile(path, KeyboardSizedDocument());
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvalis::ReadJsonFile(path));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadJsonFile)->Unit(benchmark::kMillisecond);

// Every document read is checked to be UTF-8 before it is parsed. Argument 0: the stored text of
// a keyboard profile (all ASCII); 1: the same with a name in Chinese in every colour.
void BM_IsValidUtf8(benchmark::State& state)
{
    Json::Value doc = KeyboardSizedDocument();
    if (state.range(0) == 1) {
        for (Json::Value& group : doc["Device"][0]["CustomLightMode"]["LightColorInfo"]) {
            for (Json::Value& colour : group) {
                colour["Name"] = "键盘配置";
            }
        }
    }
    const std::string text = korvalis::ToStyledJson(doc);
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvalis::IsValidUtf8(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IsValidUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
