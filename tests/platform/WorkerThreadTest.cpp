#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "common/Waits.h"
#include "platform/WorkerThread.h"

using namespace korvalis;
using namespace std::chrono_literals;

namespace {

TEST(WorkerThread, StopWithoutStartDoesNothing)
{
    test::DebugCapture debug;
    WorkerThread worker;
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(debug.Lines().empty());
}

TEST(WorkerThread, StopsOnItsEventAndReportsHowItEnded)
{
    test::DebugCapture debug;
    WorkerThread worker;
    std::atomic<int> passes{0};
    worker.Start(
        [&](Event&) {
            ++passes;
            return 10ms;
        },
        "测试线程设定退出");
    ASSERT_TRUE(test::WaitUntil([&] { return passes.load() >= 2; }));
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    const std::vector<std::string> lines = debug.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "测试线程设定退出");
    EXPECT_EQ(lines[1], "线程退出：：对象处于激发状态");
}

TEST(WorkerThread, SleepsUntilTheNextPassIsDueInsteadOfSpinning)
{
    WorkerThread worker;
    std::atomic<int> calls{0};
    worker.Start(
        [&](Event&) {
            ++calls;
            return 3'600'000ms;
        },
        "x");
    ASSERT_TRUE(test::WaitUntil([&] { return calls.load() >= 1; }));
    // The hour-long sleep ends on the stop event, not by running out: a second call would mean
    // the body ran again before it was due.
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(worker.Passes(), 1u);
}

// Voluntary context switches of the calling thread so far, as the kernel counts them.
long VoluntarySwitchesOfThisThread()
{
    std::FILE* f = std::fopen("/proc/thread-self/status", "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    long count = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1) {
            break;
        }
    }
    std::fclose(f);
    return count;
}

TEST(WorkerThread, APassDueAtOnceRunsWithoutPuttingTheThreadToSleep)
{
    // A frame sender returns 0 after every transfer; a wait with a time-out of zero still
    // sleeps for the timer slack and costs a context switch per pass.
    WorkerThread worker;
    constexpr int kPasses = 2000;
    std::atomic<int> calls{0};
    std::atomic<long> first{-1};
    std::atomic<long> last{-1};
    worker.Start(
        [&](Event&) {
            const int n = ++calls;
            if (n == 1) {
                first = VoluntarySwitchesOfThisThread();
            } else if (n == kPasses) {
                last = VoluntarySwitchesOfThisThread();
                return WorkerThread::kUntilWoken;
            }
            return 0ms;
        },
        "x");
    ASSERT_TRUE(test::WaitUntil([&] { return last.load() >= 0; }));
    worker.Stop();
    ASSERT_GE(first.load(), 0);
    EXPECT_LT(last.load() - first.load(), kPasses / 20);
}

TEST(WorkerThread, APassWithNothingToDoSleepsUntilWokenOrStopped)
{
    WorkerThread worker;
    std::atomic<bool> working{false};
    worker.Start([&](Event&) { return working.load() ? 1ms : WorkerThread::kUntilWoken; }, "x");
    ASSERT_TRUE(test::WaitUntil([&] { return worker.Passes() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(worker.Passes(), 1u); // no pass without a wake

    worker.Wake();
    ASSERT_TRUE(test::WaitUntil([&] { return worker.Passes() == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(worker.Passes(), 2u);
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
}

TEST(WorkerThread, AWakeDuringAPassIsNotLost)
{
    WorkerThread worker;
    std::atomic<bool> inPass{false};
    std::atomic<bool> release{false};
    worker.Start(
        [&](Event&) {
            inPass = true;
            while (!release.load()) {
                std::this_thread::sleep_for(1ms);
            }
            inPass = false;
            return WorkerThread::kUntilWoken;
        },
        "x");
    ASSERT_TRUE(test::WaitUntil([&] { return inPass.load(); }));
    worker.Wake(); // arrives while the first pass still runs
    release = true;
    EXPECT_TRUE(test::WaitUntil([&] { return worker.Passes() >= 2; }));
    worker.Stop();
}

TEST(WorkerThread, ABodyThatOverrunsTheJoinTimeIsReportedAndStillJoined)
{
    test::DebugCapture debug;
    WorkerThread worker;
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    worker.Start(
        [&](Event&) {
            entered = true;
            while (!release.load()) {
                std::this_thread::sleep_for(1ms);
            }
            return 1ms;
        },
        "慢线程设定退出");
    ASSERT_TRUE(test::WaitUntil([&] { return entered.load(); }));
    // The body is let go only once Stop has given up waiting for it, however long that took.
    std::thread releaser([&] {
        test::WaitUntil([&] { return debug.Count("线程退出：：对象处于非激发状态，超时") > 0; });
        release = true;
    });
    worker.Stop({}, 20ms);
    releaser.join();
    EXPECT_EQ(debug.Count("线程退出：：对象处于非激发状态，超时"), 1);
    EXPECT_EQ(debug.Count("慢线程设定退出"), 1);
}

} // namespace
