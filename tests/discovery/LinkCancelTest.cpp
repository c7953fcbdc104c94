// Closing a command link while another thread's wireless transaction waits for a reply: the
// program's own ways of closing (the receiver pulled, the cable arriving) end that wait at once
// instead of waiting for the transaction's I/O lock, which it holds for up to 5000 ms.

#include "common/DeviceFixture.h"
#include "common/Waits.h"

#include <chrono>
#include <future>
#include <thread>

using namespace korvalis;
using korvalis::test::DeviceStripTest;
using sim::DeviceKind;
using sim::FaultKind;
using sim::SimLink;

namespace {

using Clock = std::chrono::steady_clock;

struct CloseCase {
    const char* name;
    DeviceKind kind;
    // How the program comes to close the receiver link while the transaction waits.
    void (*close)(sim::SimWorld& world, DeviceKind kind);
    bool wiredAfterwards; // the device moved to its cable
};

const CloseCase kCloseCases[] = {
    {"receiver pulled", DeviceKind::Mouse,
     [](sim::SimWorld& world, DeviceKind kind) { ASSERT_TRUE(world.Unplug(kind, SimLink::Receiver)); }, false},
    {"cable plugged, switch to it", DeviceKind::Keyboard,
     [](sim::SimWorld& world, DeviceKind kind) { ASSERT_TRUE(world.Plug(kind, SimLink::Cable)); }, true},
};

TEST_F(DeviceStripTest, ClosingTheReceiverLinkEndsAWaitingTransactionAtOnce)
{
    for (const CloseCase& c : kCloseCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(world->Plug(c.kind, SimLink::Receiver));
        Pass();
        CHalvorynUSBDevice* page = c.kind == DeviceKind::Mouse ? Mouse() : Keyboard();
        DeviceProtocol& protocol = page->Protocol();
        ASSERT_TRUE(protocol.IsOpen());
        ASSERT_TRUE(protocol.IsWireless());

        // The device takes the status request and never answers: the transaction waits for up
        // to the wireless time-out while it holds the I/O lock.
        ASSERT_TRUE(world->AddFault(c.kind, SimLink::Receiver,
                                    {.kind = FaultKind::NoReply, .code = command::kReadStatus, .count = 1}));
        std::promise<std::pair<int, Clock::time_point>> ended;
        std::thread worker([&] {
            std::array<uint8_t, 6> status{};
            const int result = protocol.ReadStatus(status, 0);
            ended.set_value({result, Clock::now()});
        });
        auto outcome = ended.get_future();
        const Clock::time_point waitStart = Clock::now();
        while (!protocol.WirelessChannel().ReadPending() &&
               outcome.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            ASSERT_LT(Clock::now() - waitStart, std::chrono::seconds(30)) << "the request never went out";
        }

        const Clock::time_point closing = Clock::now();
        c.close(*world, c.kind);
        Pass();
        const auto [result, endedAt] = outcome.get();
        worker.join();

        EXPECT_EQ(result, kLinkNotDone) << "a cancelled reply read";
        // Far below the 5000 ms the transaction would otherwise have waited; the margin is wide
        // so that a slow machine cannot fail it.
        EXPECT_LT(endedAt - closing, std::chrono::milliseconds(kWirelessTimeoutMs / 2));
        EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(kWirelessTimeoutMs / 2))
            << "the UI thread waited for the I/O lock";
        EXPECT_EQ(protocol.IsOpen(), c.wiredAfterwards);
        EXPECT_EQ(protocol.IsWireless(), !c.wiredAfterwards);
    }
}

TEST_F(DeviceStripTest, StatusReadsWaitOnTheDeviceThreadAndEndWithTheStrip)
{
    world->Firmware(DeviceKind::Mouse)->SetStatus(55, 0, 0);
    ASSERT_TRUE(world->Plug(DeviceKind::Mouse, SimLink::Receiver));
    Pass();
    CHalvorynUSBDevice* mouse = Mouse();
    ASSERT_TRUE(world->AddFault(DeviceKind::Mouse, SimLink::Receiver,
                                {.kind = FaultKind::NoReply, .code = command::kReadStatus, .count = 1}));

    // The request returns at once; the read waits on the device thread.
    mouse->RefreshPowerStatus();
    EXPECT_TRUE(test::WaitUntil([&] { return mouse->Protocol().WirelessChannel().ReadPending(); },
                                std::chrono::seconds(30)));
    EXPECT_FALSE(mouse->DeviceJobs().Idle());
    EXPECT_EQ(mouse->LastPowerStatus().BatteryPercent(), 0);

    // A second read waits behind it. Closing the strip closes the link: the waiting read ends,
    // the queued one is dropped, and nothing reaches the display.
    mouse->RefreshPowerStatus();
    const Clock::time_point closing = Clock::now();
    strip.reset();
    EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(kWirelessTimeoutMs / 2))
        << "the strip waited for the status read's time-out";
    EXPECT_TRUE(mouse->DeviceJobs().Idle());
    host.ProcessPosted();
    EXPECT_EQ(mouse->LastPowerStatus().BatteryPercent(), 0);
}

} // namespace
