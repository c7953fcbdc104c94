/*
 * Checks EventChannel against the simulated HID world. An opened channel runs a thread that passes
 * each notified event code to its callback, and Close ends that thread even while it waits. A
 * failed Open still leaves an idle thread running, which only Close stops.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/SimDesk.h"
#include "device_link/EventChannel.h"

using namespace korvalis;
using namespace std::chrono_literals;

namespace {

TEST(EventChannel, DeliversEventCodesAndClosesWhileWaiting)
{
    auto world = std::make_shared<sim::SimWorld>();
    ASSERT_TRUE(world->Plug(sim::DeviceKind::Keyboard));
    auto backend = std::make_shared<sim::SimHidBackend>(world);
    const std::string path = test::SimPath(*world, 0x505B, 3);
    ASSERT_FALSE(path.empty());

    EventChannel channel;
    channel.SetBackend(backend);
    std::mutex mutex;
    std::vector<uint16_t> codes;
    ASSERT_TRUE(channel.Open(
        path,
        [&](uint16_t code) {
            // The callback runs on the channel's thread, so the vector is guarded by the same
            // mutex the test takes when it polls.
            std::lock_guard lock(mutex);
            codes.push_back(code);
        },
        "MS 设备同步线程设定退出"));
    EXPECT_TRUE(channel.IsOpen());
    ASSERT_TRUE(world->Notify(sim::DeviceKind::Keyboard, 0x401));
    // Delivery is asynchronous, so WaitUntil polls until the callback has run at least once.
    ASSERT_TRUE(test::WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !codes.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(codes.front(), 0x401);
    }
    test::DebugCapture debug;
    channel.Close(); // the thread waits for a report without time-out
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_FALSE(channel.IsThreadRunning());
    // The capture only sees the debug message written during Close, and exactly one such line must
    // appear.
    EXPECT_EQ(debug.Count("线程退出：：对象处于激发状态"), 1);
}

TEST(EventChannel, AFailedOpenStillStartsAnIdleThread)
{
    auto world = std::make_shared<sim::SimWorld>();
    EventChannel channel;
    channel.SetBackend(std::make_shared<sim::SimHidBackend>(world));
    EXPECT_FALSE(channel.Open("sim:nothing#vid_320f&pid_505b&mi_01&col03", {}, "x"));
    EXPECT_FALSE(channel.IsOpen());
    // IsOpen and IsThreadRunning can differ: the thread starts even though the path was not found.
    EXPECT_TRUE(channel.IsThreadRunning());
    channel.Close();
    EXPECT_FALSE(channel.IsThreadRunning());
}

} // namespace
