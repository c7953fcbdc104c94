// The shell's start-up and painting costs in-process, on Qt's offscreen platform. The whole
// program's start-to-first-frame time, idle memory and idle CPU are measured by
// startup-and-idle.sh beside this file.
#include "app/CMainWnd.h"
#include "app/ShellMessages.h"
#include "platform/Paths.h"
#include "ui/CResourceManager.h"
#include "ui/qt/QtHost.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace korvalis {
namespace {

struct QtEnvironment {
    QtEnvironment()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
        std::string home = std::filesystem::temp_directory_path() / "korvalis-bench-app";
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        // Kept to the end of the process: Qt must not be torn down after its own statics.
        app = new QApplication(argc, argv);
        CPaintManagerUI::SetHost(&host);
        CResourceManager::Instance().SetResourcePath(ProgramDataFolder() + "skin/");
        RegisterInstanceMessage();
        RegisterShellMessages();
    }
    int argc = 1;
    char name[16] = "bench";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;
    QtHost host;
};

QtEnvironment& Env()
{
    static QtEnvironment* env = new QtEnvironment;
    return *env;
}

QtWindowWidget* WidgetOf(WindowImplBase& w)
{
    return static_cast<QtHostWindow*>(w.GetHostWindow())->Widget();
}

// Building the main window from its skin, "windowinit", and its first frame.
void BM_MainWindowToFirstFrame(benchmark::State& state)
{
    Env();
    for (auto _ : state) {
        CMainWnd window;
        window.Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572});
        QCoreApplication::processEvents(); // "windowinit"
        QImage frame = WidgetOf(window)->Render();
        benchmark::DoNotOptimize(frame.constBits());
        window.DestroyWindow();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_MainWindowToFirstFrame)->Unit(benchmark::kMillisecond);

// A full repaint of the fitted main window (the cost of each frame after a resize or a language
// change), at 96 and 144 DPI.
void BM_MainWindowFullPaint(benchmark::State& state)
{
    Env();
    CMainWnd window;
    window.Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572});
    QCoreApplication::processEvents();
    int dpi = static_cast<int>(state.range(0));
    window.m_PaintManager.SetDPI(dpi);
    window.ResizeClient(window.m_PaintManager.ScaleValue(1000), window.m_PaintManager.ScaleValue(640));
    for (auto _ : state) {
        QImage frame = WidgetOf(window)->Render();
        benchmark::DoNotOptimize(frame.constBits());
    }
    window.DestroyWindow();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_MainWindowFullPaint)->Arg(96)->Arg(144)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvalis
