/*
 * Checks that LightFrameSender passes submitted frames to its send callback away from the caller,
 * keeps only the newest frame while a transfer is under way, waits after a failed send, and skips
 * a frame equal to the last one the device was sent. Each test starts the sender, drives it with
 * Submit, and waits on the counters (submitted, sent, dropped, failed, unchanged) through
 * test::WaitUntil before Stop.
 */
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
    // The callback blocks until the gate opens, so the first transfer stays open while later
    // frames arrive. The first byte of each frame identifies it.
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
    // Sleeping 20 ms gives the sender thread time to enter the blocked callback before frames 2 to
    // 50 arrive.
    std::this_thread::sleep_for(20ms); // the sender is now inside the first transfer
    for (uint8_t n = 2; n <= 50; ++n) {
        const std::array<uint8_t, 3> f{n, 0, 0};
        sender.Submit(f); // returns at once while the transfer hangs
    }
    gate = true;
    ASSERT_TRUE(test::WaitUntil([&] { return sender.GetCounters().sent == 2; }));
    std::this_thread::sleep_for(20ms);
    sender.Stop();
    // Only frame 1 and the newest frame, 50, go out. Each of frames 2 to 49 was replaced by the
    // next before it could be sent, so 48 are dropped out of 50 submitted.
    EXPECT_EQ(firstBytes, (std::vector<uint8_t>{1, 50}));
    const auto counters = sender.GetCounters();
    EXPECT_EQ(counters.submitted, 50u);
    EXPECT_EQ(counters.dropped, 48u);
}

TEST(LightFrameSender, PausesAfterAFailedSend)
{
    std::atomic<int> calls{0};
    // Every send fails, so each frame is followed by the sender's wait.
    LightFrameSender sender([&](std::span<const uint8_t>) {
        ++calls;
        return static_cast<int>(kLinkNotDone);
    });
    sender.Start();
    const std::array<uint8_t, 3> f{1, 2, 3};
    sender.Submit(f);
    ASSERT_TRUE(test::WaitUntil([&] { return calls.load() == 1; }));
    const std::array<uint8_t, 3> g{4, 5, 6};
    sender.Submit(g);
    std::this_thread::sleep_for(60ms);
    // 60 ms lies inside the wait, so frame g has not been tried yet.
    EXPECT_EQ(calls.load(), 1) << "no second send inside the 200 ms pause";
    ASSERT_TRUE(test::WaitUntil([&] { return calls.load() == 2; }));
    sender.Stop(); // ends the pause at once
    EXPECT_EQ(sender.GetCounters().failed, 2u);
}

// A static effect hands over the same frame on every tick; the device already shows it. What
// counts as "shown" ends when the link or the lights' owner changed, or the transfer failed.
TEST(LightFrameSender, AFrameEqualToTheLastOneIsNotSentAgain)
{
    std::atomic<int> calls{0};
    std::atomic<int> result{kLinkOk};
    LightFrameSender sender([&](std::span<const uint8_t>) {
        ++calls;
        return result.load();
    });
    sender.Start();
    const std::array<uint8_t, 3> a{1, 2, 3};
    const std::array<uint8_t, 3> b{1, 2, 4};
    // Waits until one of sent, failed or unchanged rises, so each step is settled before the call
    // count is read. The ASSERT inside leaves only this lambda.
    auto submitAndSettle = [&](std::span<const uint8_t> frame) {
        const auto before = sender.GetCounters();
        sender.Submit(frame);
        ASSERT_TRUE(test::WaitUntil([&] {
            const auto c = sender.GetCounters();
            return c.sent + c.failed + c.unchanged > before.sent + before.failed + before.unchanged;
        }));
    };
    struct Step {
        const char* what;
        std::span<const uint8_t> frame;
        bool discardFirst;
        int expectedCalls;
    };
    // The spans refer to a and b, which outlive the loop. The last frame, {1, 2}, differs from b
    // only in length.
    const Step steps[] = {
        {"the first frame goes out", a, false, 1},
        {"the same frame again does not", a, false, 1},
        {"a changed frame does", b, false, 2},
        {"after Discard the same frame goes out again", b, true, 3},
        {"a shorter frame with the same start is a change", std::span<const uint8_t>(b).first(2), false, 4},
    };
    for (const Step& step : steps) {
        if (step.discardFirst) {
            sender.Discard();
        }
        submitAndSettle(step.frame);
        EXPECT_EQ(calls.load(), step.expectedCalls) << step.what;
    }
    // A failed transfer leaves the device's lights unknown: the same frame is tried again.
    result = kLinkNotDone;
    // This attempt fails and counts a fifth call. The same frame a then goes out again on success,
    // so only the second step ever counted as unchanged.
    submitAndSettle(a);
    ASSERT_EQ(calls.load(), 5);
    result = kLinkOk;
    sender.Submit(a);
    EXPECT_TRUE(test::WaitUntil([&] { return calls.load() == 6; }));
    sender.Stop();
    EXPECT_EQ(sender.GetCounters().unchanged, 1u);
}

} // namespace
