// The recorder runs for every key and button of the desktop while a recording is on: the search of
// the 113 scan-code rows, the repeat filter and one new action row per event must cost next to
// nothing, also when the list is already long.
#include "editors/CMacroControlUI.h"
#include "platform/Paths.h"
#include "ui/CDialogBuilder.h"
#include "ui/CResourceManager.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace korvalis {
namespace {

std::unique_ptr<CMacroControlUI> MakePanel(const std::string& folder)
{
    CResourceManager::Instance().SetResourcePath(ProgramDataFolder() + "skin/");
    RegisterMacroControl();
    CDialogBuilder builder;
    std::unique_ptr<CMacroControlUI> panel(
        dynamic_cast<CMacroControlUI*>(builder.Create("XML/CustomControlXML/MacroControl.xml")));
    if (panel && panel->FindControls()) {
        panel->SetMacroFolder(folder);
        panel->LoadMacroList();
        panel->AddMacro();
    }
    return panel;
}

// One key pressed and released per iteration (two rows), with a constant clock; the list is
// emptied (untimed) before it reaches the recorder's 4000 rows.
void BM_RecordKeyPressAndRelease(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvalis-macro-bench";
    std::filesystem::create_directories(folder);
    std::unique_ptr<CMacroControlUI> panel = MakePanel(folder.string() + "/");
    if (!panel) {
        state.SkipWithError("the macro panel cannot be built from the skin");
        return;
    }
    uint32_t now = 0;
    panel->SetClock([&now] { return now += 7; });
    panel->BeginRecording(CMacroControlUI::kMeasured);
    static constexpr uint8_t kScanCodes[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23};
    size_t k = 0;
    for (auto _ : state) {
        if (panel->ActionCount() >= CMacroControlUI::kMaxRecordedRows - 2) {
            state.PauseTiming();
            panel->DeleteAllActions();
            state.ResumeTiming();
        }
        const uint8_t scan = kScanCodes[k++ % std::size(kScanCodes)];
        panel->RecordKeyEvent(CMacroControlUI::kAppend, true, scan, false);
        panel->RecordKeyEvent(CMacroControlUI::kAppend, false, scan, false);
    }
    panel->EndRecording();
    state.SetItemsProcessed(state.iterations() * 2);
    panel.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecordKeyPressAndRelease);

} // namespace
} // namespace korvalis
