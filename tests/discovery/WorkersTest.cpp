/*
 * Exercises three threaded parts with timing-based checks. WorkerThread calls a body repeatedly;
 * the body returns the delay before its next pass, and the thread stops on its event, logging its
 * exit text and how its wait ended. LightFrameSender passes submitted frames to a send callback on
 * its own thread, keeping only the newest waiting frame and pausing after a failed send.
 * EventChannel opens a HID path through a backend and reports event codes to a callback from its
 * reader thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DiscoveryTestUtil.h"
#include "device_link/DeviceProtocol.h"
#include "discovery/EventChannel.h"
#include "discovery/LightFrameSender.h"
#include "discovery/WorkerThread.h"

using namespace korvalis;
using namespace std::chrono_literals;

namespace {

TEST(WorkerThread, StopWithoutStartDoesNothing)
{
    test::DebugCapture debug;
    WorkerThread worker;
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    // Stopping a worker that never started logs nothing at all.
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
    // Waiting for two passes shows the body was called again after the 10 ms it asked for.
    ASSERT_TRUE(test::WaitUntil([&] { return passes.load() >= 2; }));
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    const std::vector<std::string> lines = debug.Lines();
    // Exactly two lines are logged, in order: the exit text given to Start, then the fixed line
    // for a stop that ended within the join time. The overrun test below counts a different line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "测试线程设定退出");
    EXPECT_EQ(lines[1], "线程退出：：对象处于激发状态");
}

TEST(WorkerThread, SleepsUntilTheNextPassIsDueInsteadOfSpinning)
{
    WorkerThread worker;
    worker.Start([](Event&) { return 10'000ms; }, "x");
    std::this_thread::sleep_for(100ms);
    // The body asks for 10 s, so in 100 ms only the first pass has run.
    EXPECT_EQ(worker.Passes(), 1u);
    const auto before = std::chrono::steady_clock::now();
    worker.Stop(); // the long sleep ends at once on the stop event
    // The 5 s bound is far below the 10 s delay, so passing it shows the stop event cut the wait
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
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
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        release = true;
    });
    // The join time is 20 ms, but the releaser holds the body for 100 ms. Stop logs the time-out
    // line once and the exit text once, and returns only after the thread is joined.
    worker.Stop({}, 20ms);
    releaser.join();
    EXPECT_EQ(debug.Count("线程退出：：对象处于非激发状态，超时"), 1);
    EXPECT_EQ(debug.Count("慢线程设定退出"), 1);
}

TEST(LightFrameSender, SendsTheNewestFrameAndDropsStaleOnes)
{
    std::mutex mutex;
    std::vector<uint8_t> firstBytes;
    std::atomic<bool> gate{false};
    // The callback blocks on gate. Frame 1 stays in transfer while frames 2 to 50 are submitted.
    LightFrameSender sender([&](std::span<const uint8_t> frame) {
        while (!gate.load()) {
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard lock(mutex);
        firstBytes.push_back(frame[0]);
        return static_cast<int>(kLinkOk);
    });
    sender.Start();
    const std::array<uint8_t, 3> f1{1, 0, 0};
    sender.Submit(f1);
    ASSERT_TRUE(test::WaitUntil([&] { return sender.GetCounters().submitted == 1; }));
    std::this_thread::sleep_for(20ms); // the sender is now inside the first transfer
    for (uint8_t n = 2; n <= 50; ++n) {
        const std::array<uint8_t, 3> f{n, 0, 0};
        sender.Submit(f); // returns at once while the transfer hangs
    }
    gate = true;
    ASSERT_TRUE(test::WaitUntil([&] { return sender.GetCounters().sent == 2; }));
    std::this_thread::sleep_for(20ms);
    sender.Stop();
    // Frame 1 is sent. Each of frames 2 to 49 is replaced by the next before it can go, which
    // gives 48 drops. Frame 50, the newest, is the second frame sent.
    EXPECT_EQ(firstBytes, (std::vector<uint8_t>{1, 50}));
    const auto counters = sender.GetCounters();
    EXPECT_EQ(counters.submitted, 50u);
    EXPECT_EQ(counters.dropped, 48u);
}

TEST(LightFrameSender, PausesAfterAFailedSend)
{
    std::atomic<int> calls{0};
    LightFrameSender sender([&](std::span<const uint8_t>) {
        ++calls;
        // Returning kLinkNotDone counts as a failed send and starts the pause.
        return static_cast<int>(kLinkNotDone);
    });
    sender.Start();
    const std::array<uint8_t, 3> f{1, 2, 3};
    sender.Submit(f);
    ASSERT_TRUE(test::WaitUntil([&] { return calls.load() == 1; }));
    sender.Submit(f);
    // 60 ms lies inside the 200 ms pause, so the second frame waits. After the pause it goes and
    // fails too, which makes two failures.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(calls.load(), 1) << "no second send inside the 200 ms pause";
    ASSERT_TRUE(test::WaitUntil([&] { return calls.load() == 2; }));
    sender.Stop(); // ends the pause at once
    EXPECT_EQ(sender.GetCounters().failed, 2u);
}

TEST(EventChannel, DeliversEventCodesAndClosesWhileWaiting)
{
    auto world = std::make_shared<sim::SimWorld>();
    ASSERT_TRUE(world->Plug(sim::DeviceKind::Keyboard));
    auto backend = std::make_shared<sim::SimHidBackend>(world);
    // SimPath finds the path of the plugged keyboard in the simulated world; an empty result means
    // no match.
    const std::string path = test::SimPath(*world, 0x505B, 3);
    ASSERT_FALSE(path.empty());

    EventChannel channel;
    channel.SetBackend(backend);
    std::mutex mutex;
    std::vector<uint16_t> codes;
    ASSERT_TRUE(channel.Open(
        path,
        [&](uint16_t code) {
            std::lock_guard lock(mutex);
            codes.push_back(code);
        },
        "MS 设备同步线程设定退出"));
    EXPECT_TRUE(channel.IsOpen());
    // The code travels through the simulated device to the channel's thread, so the callback and
    // this check share the codes vector under the mutex.
    ASSERT_TRUE(world->Notify(sim::DeviceKind::Keyboard, 0x401));
    ASSERT_TRUE(test::WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !codes.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(codes.front(), 0x401);
    }
    // The capture starts after Open, so only the lines logged by Close are counted.
    test::DebugCapture debug;
    channel.Close(); // the thread waits for a report without time-out
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_FALSE(channel.IsThreadRunning());
    EXPECT_EQ(debug.Count("线程退出：：对象处于激发状态"), 1);
}

TEST(EventChannel, AFailedOpenStillStartsAnIdleThread)
{
    auto world = std::make_shared<sim::SimWorld>();
    EventChannel channel;
    channel.SetBackend(std::make_shared<sim::SimHidBackend>(world));
    // Open fails on a path with no device behind it, yet the channel's thread is started anyway
    // and runs until Close.
    EXPECT_FALSE(channel.Open("sim:nothing#vid_320f&pid_505b&mi_01&col03", {}, "x"));
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(channel.IsThreadRunning());
    channel.Close();
    EXPECT_FALSE(channel.IsThreadRunning());
}

} // namespace
