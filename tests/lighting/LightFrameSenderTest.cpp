#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/SimDesk.h"
#include "device_link/DeviceProtocol.h"
#include "lighting/LightFrameSender.h"

using namespace korvalis;
using namespace std::chrono_literals;

namespace {

TEST(LightFrameSender, SendsTheNewestFrameAndDropsStaleOnes)
{
    std::mutex mutex;
    std::vector<uint8_t> firstBytes;
    std::atomic<bool> gate{false};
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
        return static_cast<int>(kLinkNotDone);
    });
    sender.Start();
    const std::array<uint8_t, 3> f{1, 2, 3};
    sender.Submit(f);
    ASSERT_TRUE(test::WaitUntil([&] { return calls.load() == 1; }));
    sender.Submit(f);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(calls.load(), 1) << "no second send inside the 200 ms pause";
    ASSERT_TRUE(test::WaitUntil([&] { return calls.load() == 2; }));
    sender.Stop(); // ends the pause at once
    EXPECT_EQ(sender.GetCounters().failed, 2u);
}

} // namespace
