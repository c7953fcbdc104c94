// The recoil editor at rest and on its edits, in its skin layout under the headless host, over
// four factory-sized patterns in a temporary folder.
//   at rest: what a second without input costs (timers left running, area repainted);
//   next bullet: one bullet shown (file read, controls set) and the repaint it causes;
//   store bullet: one edit written to the gun's file (read, change, atomic replace).
#include "editors/CShootControlUI.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "ui/CEditUI.h"
#include "ui/CResourceManager.h"
#include "ui/testkit/UITestKit.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace korvalis {
namespace {

// Test fixture that owns the headless host scope, a temporary folder of pattern files, the XML
// window that holds the editor, and two pointers into that window; scope is declared first, so it
// is constructed first and destroyed last.
struct Editor {
    testkit::HeadlessHostScope scope;
    std::filesystem::path folder;
    std::unique_ptr<testkit::XmlWindow> window;
    // Non-owning pointers into window; they stay valid only while window lives.
    CShootControlUI* editor = nullptr;
    HeadlessWindow* host = nullptr;

    Editor()
    {
        // The process id in the name keeps runs that overlap in time out of each other's folders.
        folder = std::filesystem::temp_directory_path() / ("korvalis-shoot-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "DefaultData");
        // Each of the kGunCount files gets kBulletCount bullets whose values cycle with b; for
        // example, bullet 3 is Bullet{false, 3, false, 5, 85}.
        for (int gun = 0; gun < kGunCount; ++gun) {
            Json::Value doc(Json::objectValue);
            for (int b = 0; b < kBulletCount; ++b) {
                WriteBullet(doc, b, Bullet{b % 2 == 0, b % 7, false, 2 + b % 5, 85});
            }
            // Only DefaultData receives files; the user folder holds nothing but that subfolder at
            // the start.
            ReplaceFileAtomically((folder / "DefaultData" / PatternFileName(gun)).string(), ToStyledJson(doc));
        }
        // The skin path is set and the control registered before the window is built from XML that
        // includes ShootControl.xml.
        CResourceManager::Instance().SetResourcePath(ProgramDataFolder() + "skin/");
        RegisterShootControl();
        window = std::make_unique<testkit::XmlWindow>(
            R"(<Window size="700,420"><Include source="XML/CustomControlXML/ShootControl.xml" /></Window>)",
            "BenchWnd", "bench.xml");
        window->Create(nullptr, "bench");
        editor = dynamic_cast<CShootControlUI*>(window->m_PaintManager.FindControl("ShootControlItem"));
        editor->SetUserFolder(folder.string() + "/");
        editor->SetDefaultFolder((folder / "DefaultData").string() + "/");
        // Patterns are loaded before gun 0 and bullet 0 are selected, so every run starts from the
        // same bullet.
        editor->LoadPatterns();
        editor->SelectGun(0);
        editor->SelectBullet(0);
        window->ShowWindow();
        host = testkit::UIDriver::HostWindowOf(*window);
        // Posted work and the first full paint happen here, outside every timed loop.
        scope.Host().ProcessPosted();
        host->Paint();
    }
    ~Editor()
    {
        // The window goes before the resource manager is reset; the error_code keeps remove_all
        // from throwing in a destructor.
        window.reset();
        CResourceManager::Instance().Reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The width is widened to 64 bits before the multiply; 700 by 420 gives 294000.
    static int64_t Area(const UIRect& r) { return int64_t{r.Width()} * r.Height(); }
};

void BM_ShootEditorAtRest(benchmark::State& state)
{
    Editor e;
    int64_t painted = 0;
    for (auto _ : state) {
        // Each iteration is one simulated second: the clock moves 1000, posted work runs, and the
        // repainted area is summed.
        e.scope.Host().AdvanceClock(1000);
        e.scope.Host().ProcessPosted();
        painted += Editor::Area(e.host->Paint());
    }
    state.counters["timers"] = static_cast<double>(e.scope.Host().ActiveTimers());
    state.counters["px_per_s"] = benchmark::Counter(static_cast<double>(painted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShootEditorAtRest);

void BM_ShootEditorNextBullet(benchmark::State& state)
{
    Editor e;
    int64_t painted = 0;
    for (auto _ : state) {
        // Steps through the bullets and wraps to 0 after the last one.
        e.editor->SelectBullet((e.editor->SelectedBullet() + 1) % kBulletCount);
        painted += Editor::Area(e.host->Paint());
    }
    state.counters["px_per_step"] = benchmark::Counter(static_cast<double>(painted), benchmark::Counter::kAvgIterations);
    // The whole window's area, 294000, as the yardstick for the per-step repaint.
    state.counters["px_window"] = static_cast<double>(700 * 420);
}
BENCHMARK(BM_ShootEditorNextBullet);

void BM_ShootEditorStoreBullet(benchmark::State& state)
{
    Editor e;
    // The edit is found by its skin name; each iteration writes ++n % 200 into it, so the stored
    // values run 1 to 199, then 0.
    auto* x = dynamic_cast<CEditUI*>(e.window->m_PaintManager.FindControl("bullet_x_eidt"));
    int n = 0;
    for (auto _ : state) {
        x->SetText(std::to_string(++n % 200));
        benchmark::DoNotOptimize(e.editor->StoreBullet());
    }
}
BENCHMARK(BM_ShootEditorStoreBullet);

} // namespace
} // namespace korvalis
