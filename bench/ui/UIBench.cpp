// Layout of a large page, notification dispatch and partial repaint under the headless host.
#include "ui/BitmapPainter.h"
#include "ui/CButtonUI.h"
#include "ui/CHorizontalLayoutUI.h"
#include "ui/CLabelUI.h"
#include "ui/CVerticalLayoutUI.h"
#include "ui/testkit/UITestKit.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace korvalis {
namespace {

// 500 controls: 50 rows of a label, three buttons, a stretching spacer and an edit-like label,
// with nested containers, as a device page has.
std::string PageXml()
{
    std::string xml = "<Window size=\"800,572\"><VerticalLayout name=\"root\" vscrollbar=\"true\" "
                      "inset=\"4,4,4,4\" childpadding=\"2\">";
    for (int row = 0; row < 50; ++row) {
        std::string r = std::to_string(row);
        xml += "<HorizontalLayout height=\"24\" childpadding=\"4\" padding=\"2,0,2,0\">";
        xml += "<Label name=\"label_" + r + "\" width=\"120\" text=\"Row " + r + "\"/>";
        for (int b = 0; b < 3; ++b) {
            xml += "<Button name=\"key_" + std::to_string(row * 3 + b) + "\" width=\"60\" text=\"K\"/>";
        }
        xml += "<Control/><Label name=\"value_" + r + "\" width=\"80\" minwidth=\"40\"/>";
        xml += "<VerticalLayout width=\"40\"><Control/></VerticalLayout>";
        xml += "</HorizontalLayout>";
    }
    xml += "</VerticalLayout></Window>";
    return xml;
}

struct Page {
    testkit::HeadlessHostScope scope;
    testkit::XmlWindow window{PageXml(), "BenchWnd", "bench.xml"};
    Page() { window.Create(nullptr, "bench"); }
};

void BM_LayoutPage500(benchmark::State& state)
{
    Page page;
    CPaintManagerUI& pm = page.window.m_PaintManager;
    for (auto _ : state) {
        pm.GetRoot()->NeedUpdate();
        pm.NeedUpdate();
        pm.UpdateLayout();
        benchmark::DoNotOptimize(pm.GetRoot()->GetPos());
    }
    state.counters["controls"] = 50 * 9 + 1;
}
BENCHMARK(BM_LayoutPage500);

// One Tab press on the same page: the focus order (150 buttons) is gathered on each press, the
// focus ring's old and new places are invalidated.
void BM_TabFocusPage500(benchmark::State& state)
{
    Page page;
    CPaintManagerUI& pm = page.window.m_PaintManager;
    pm.UpdateLayout();
    for (auto _ : state) {
        pm.HandleKey({HostKeyEvent::kDown, UIKEY_TAB, 0});
        benchmark::DoNotOptimize(pm.GetFocus());
    }
    state.counters["stops"] = 150;
}
BENCHMARK(BM_TabFocusPage500);

void BM_NotifyDispatch(benchmark::State& state)
{
    Page page;
    CPaintManagerUI& pm = page.window.m_PaintManager;
    int handled = 0;
    page.window.AddMessageHandler("click", [&](TNotifyUI&) { ++handled; });
    testkit::NotificationRecorder recorder(pm);
    CControlUI* sender = pm.FindControl("key_77");
    for (auto _ : state) {
        pm.SendNotify(sender, "click");
        recorder.Clear();
    }
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_NotifyDispatch);

void BM_FindControlByName(benchmark::State& state)
{
    Page page;
    CPaintManagerUI& pm = page.window.m_PaintManager;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pm.FindControl("key_" + std::to_string(i++ % 150)));
    }
}
BENCHMARK(BM_FindControlByName);

// A page of 1,000 named buttons added to a window that already holds the 500-control page, then
// removed and destroyed, as a device page comes and goes with its device. Each destroyed control
// leaves the window's name index: per control, not per entry of the index.
void BM_AddAndTearDownPage1000(benchmark::State& state)
{
    Page page;
    CPaintManagerUI& pm = page.window.m_PaintManager;
    auto* root = dynamic_cast<CContainerUI*>(pm.GetRoot());
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        names.push_back("device_key_" + std::to_string(i));
    }
    for (auto _ : state) {
        auto* devicePage = new CVerticalLayoutUI();
        for (const std::string& name : names) {
            auto* button = new CButtonUI();
            button->SetName(name);
            devicePage->Add(button);
        }
        root->Add(devicePage);
        benchmark::DoNotOptimize(pm.FindControl("device_key_500"));
        root->Remove(devicePage);
    }
    state.counters["controls"] = 1001;
}
BENCHMARK(BM_AddAndTearDownPage1000)->Unit(benchmark::kMicrosecond);

// Repainting after one button changed against repainting the whole page.
void BM_RepaintOneButton(benchmark::State& state)
{
    Page page;
    auto* hw = testkit::UIDriver::HostWindowOf(page.window);
    page.window.ShowWindow();
    hw->Paint();
    auto* button = dynamic_cast<CButtonUI*>(page.window.m_PaintManager.FindControl("key_3"));
    bool flip = false;
    for (auto _ : state) {
        button->SetBkColor((flip = !flip) ? 0xFF00FF00 : 0xFF0000FF);
        benchmark::DoNotOptimize(hw->Paint());
    }
}
BENCHMARK(BM_RepaintOneButton);

void BM_RepaintWholePage(benchmark::State& state)
{
    Page page;
    auto* hw = testkit::UIDriver::HostWindowOf(page.window);
    page.window.ShowWindow();
    for (auto _ : state) {
        page.window.m_PaintManager.Invalidate();
        benchmark::DoNotOptimize(hw->Paint());
    }
}
BENCHMARK(BM_RepaintWholePage);

// The in-memory painter under everything the headless host draws: an 800 x 572 page background,
// a translucent panel over it and a focus ring.
void BM_BitmapPainterFillsAndOutline(benchmark::State& state)
{
    UIImage image(800, 572);
    BitmapPainter painter(image);
    for (auto _ : state) {
        painter.FillRect({0, 0, 800, 572}, 0xFF0B0D10);
        painter.FillRect({40, 40, 760, 532}, 0x80FFFFFF);
        painter.DrawRoundRect({100, 100, 700, 472}, 2, 6, 0xFFFF5A1F);
        benchmark::DoNotOptimize(image.Pixels().data());
    }
}
BENCHMARK(BM_BitmapPainterFillsAndOutline)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace korvalis
