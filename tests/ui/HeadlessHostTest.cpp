/*
 * Exercises HeadlessHost, whose virtual clock moves only through AdvanceClock or a modal loop that
 * waits for its next timer. The tests set the order in which timers and posted callbacks run, when
 * RunModalLoop gives up, how a quit code carries into RunMessageLoop, and what LoadImage returns
 * for good, short, missing and SVG files.
 */
#include "UITestFixture.h"

#include "common/TempDir.h"

#include <thread>

namespace korvalis::test {
namespace {

using korvalis::test::TempDir;

TEST(HeadlessHostTest, TimersFireInTimeOrderAndPostedWorkRunsInOrder)
{
    HeadlessHost host;
    std::vector<std::string> seen;
    Host::TimerId slow = host.StartTimer(30, [&] { seen.push_back("slow"); });
    host.StartTimer(20, [&] { seen.push_back("fast"); });
    host.StartTimer(0, [&] { seen.push_back("zero"); }); // treated as 1 ms, not a busy loop
    std::thread worker([&] {
        host.PostToUiThread([&] { seen.push_back("posted 1"); });
        host.PostToUiThread([&] { seen.push_back("posted 2"); });
    });
    worker.join();
    // Posted callbacks run first, in the order they were posted, even though another thread posted
    // them; the zero-interval timer is then due at 1 ms.
    host.AdvanceClock(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"posted 1", "posted 2", "zero"}));
    seen.clear();
    host.StopTimer(3); // the zero-interval one
    // From 1 to 60 ms, fast is due at 20, 40 and 60, and slow at 30 and 60.
    host.AdvanceClock(59);
    // At 60 ms both are due: the one started first fires first.
    EXPECT_EQ(seen, (std::vector<std::string>{"fast", "slow", "fast", "slow", "fast"}));
    EXPECT_EQ(host.NowMs(), 60u);
    host.StopTimer(slow);
    EXPECT_EQ(host.ActiveTimers(), 1u);
}

TEST(HeadlessHostTest, ModalLoopGivesUpWhenNothingCanEndIt)
{
    HeadlessHost host;
    host.SetIdleWaitMs(10);
    // No timer or posted work could make the predicate true, so the loop returns false instead of
    // waiting forever.
    EXPECT_FALSE(host.RunModalLoop([] { return false; }));
    bool done = false;
    host.StartTimer(1000, [&] { done = true; });
    EXPECT_TRUE(host.RunModalLoop([&] { return done; })); // the clock moves on to the timer
    EXPECT_EQ(host.NowMs(), 1000u);
    // The quit code ends the modal loop at once and is kept for RunMessageLoop, which returns it.
    host.Quit(3);
    EXPECT_FALSE(host.RunModalLoop([] { return false; }));
    EXPECT_EQ(host.RunMessageLoop(), 3);
}

TEST(HeadlessHostTest, ImagesFromFiles)
{
    HeadlessHost host;
    TempDir dir;
    std::string ppm = "P6\n2 1\n255\n";
    ppm += std::string("\x01\x02\x03\x04\x05\x06", 6);
    auto good = host.LoadImage(dir.WriteFile("a.ppm", ppm).string(), {});
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->Width(), 2);
    EXPECT_EQ(good->Pixel(1, 0), 0xFF040506u);
    // The header asks for 2 × 1 × 3 = 6 pixel bytes but only one follows, so the load fails.
    EXPECT_EQ(host.LoadImage(dir.WriteFile("b.ppm", "P6\n2 1\n255\n\x01").string(), {}), nullptr);
    EXPECT_EQ(host.LoadImage((dir.Path() / "missing.png").string(), {}), nullptr);
    // An SVG is drawn at the requested 24 × 12 size.
    auto svg = host.LoadImage(dir.WriteFile("icon.svg", "<svg/>").string(), {24, 12});
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(svg->Width(), 24);
    EXPECT_EQ(svg->Height(), 12);
    EXPECT_EQ(ColorA(svg->Pixel(0, 0)), 255);
}

} // namespace
} // namespace korvalis::test
