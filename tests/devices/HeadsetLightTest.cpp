// The headset's live lights: the twelve light reports of a frame, byte by byte, and the frames
// of the headset page reaching the simulated headset through set-output-report.
#include "common/Waits.h"

#include <gtest/gtest.h>

#include "devices/headset/CHalvorynHS6533Device.h"
#include "devices/headset/HeadsetLightReport.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

using namespace korvalis;
using sim::DeviceKind;

namespace {

// Builds a frame from a 13-light engine, splits it into twelve reports and checks each report's
// header pair against a fixed table, its zeroed bytes and its colour bytes for whichever half of
// the lights it carries.
TEST(HeadsetLightReport, PlanesCappedAndSplitInTheHeadsetsOrder)
{
    // Light 0 white at full alpha, light 6 and light 12 (200, 100, 50) at alpha 128.
    LightingEngine engine(13);
    engine.SetLightColour(0, {255, 255, 255, 255});
    // Alpha 128 halves each channel, so 200, 100, 50 become 100, 50, 25, the values half6 picks
    // from below.
    engine.SetLightColour(6, {200, 100, 50, 128});
    engine.SetLightColour(12, {200, 100, 50, 128});
    std::array<uint8_t, kHostFrameSize> frame{};
    const size_t length = engine.BuildHostFrame(frame);
    const HeadsetLightReports reports = BuildHeadsetLightReports(std::span(frame).first(length));

    // Bytes 1 and 2 expected in each of the twelve reports, in sending order; byte 2 takes six
    // values, three for the first half of the lights and three for the second.
    const uint8_t order[12][2] = {{0x22, 0xAA}, {0x22, 0xAD}, {0x44, 0xAA}, {0x44, 0xAD}, {0x22, 0xAB}, {0x22, 0xAE},
                                  {0x44, 0xAB}, {0x44, 0xAE}, {0x22, 0xAC}, {0x22, 0xAF}, {0x44, 0xAC}, {0x44, 0xAF}};
    for (size_t r = 0; r < 12; ++r) {
        const HeadsetLightReport& report = reports[r];
        EXPECT_EQ(report[0], 0xFF);
        EXPECT_EQ(report[1], order[r][0]) << r;
        EXPECT_EQ(report[2], order[r][1]) << r;
        EXPECT_EQ(report[3], 0);
        for (size_t i = 11; i < 17; ++i) {
            EXPECT_EQ(report[i], 0) << r << " byte " << i;
        }
        // Byte 2 minus 0xAA, modulo 3, picks the channel: for 0xAD, 3 % 3 = 0 gives the first
        // channel, so half6 is 100.
        const size_t colour = (report[2] - 0xAA) % 3;
        const uint8_t half6 = std::array<uint8_t, 3>{100, 50, 25}[colour];
        // Reports below 0xAD carry lights 0 to 6 in bytes 4 to 10; the others start at light 7 in
        // byte 4, so light 12 lands in byte 9.
        if (report[2] < 0xAD) {
            EXPECT_EQ(report[4], 247) << "255 at 255 is 254, held at 247; report " << r;
            EXPECT_EQ(report[10], half6) << "light 6 in the first half";
        } else {
            EXPECT_EQ(report[4], 0) << "light 7";
            EXPECT_EQ(report[9], half6) << "light 12";
            EXPECT_EQ(report[10], half6) << "byte 10 of the second half repeats light 6";
        }
    }
    // An empty span still yields twelve reports, with no light data in them.
    const HeadsetLightReports dark = BuildHeadsetLightReports({});
    EXPECT_EQ(dark[1][9], 0) << "a short frame leaves the lights it does not carry dark";
}

TEST(HeadsetLightReport, FramesReachTheSimulatedHeadset)
{
    auto world = std::make_shared<sim::SimWorld>();
    auto backend = std::make_shared<sim::SimHidBackend>(world);
    ASSERT_TRUE(world->Plug(DeviceKind::Headset));
    CHalvorynHS6533Device device;
    device.SetBackend(backend);
    device.SetCounts(0, 13);
    std::string path;
    // The path.empty() check comes before Open, so once a channel is open no later matching path
    // is opened.
    for (const std::string& p : world->EnumeratePaths()) {
        const InterfaceRecord r = InterfaceRecord::FromPath(p);
        if (r.productId == 0x1630 && path.empty() && device.Protocol().WiredChannel().Open(p, kHidOpenForCommands)) {
            path = p;
        }
    }
    ASSERT_FALSE(path.empty());
    device.Protocol().SetOpen(true);
    device.Protocol().SetLinkMode(kLinkModeWired);
    // Lights 3 and 9 are set while host lighting is off, so switching it back on sends both in a
    // single frame.
    device.SetHostLighting(false);
    device.SetLightColour(3, {200, 100, 50, 128});
    device.SetLightColour(9, {255, 255, 255, 255});
    device.SetHostLighting(true); // sends the lights as they are now
    auto firmware = world->Firmware(DeviceKind::Headset);
    // Waits for twelve reports, one full frame, before the firmware's lights are read.
    ASSERT_TRUE(test::WaitUntil([&] { return firmware->Counters().headsetLightReports >= 12; }));
    // Both targets must hold the same lights: light 3 halved, light 9 capped at 247, and light 0,
    // never set, dark.
    for (size_t target : {0u, 1u}) {
        const auto lights = firmware->HeadsetLights(target);
        EXPECT_EQ(lights[3], (std::array<uint8_t, 3>{100, 50, 25})) << target;
        EXPECT_EQ(lights[9], (std::array<uint8_t, 3>{247, 247, 247})) << target;
        EXPECT_EQ(lights[0], (std::array<uint8_t, 3>{0, 0, 0})) << target;
    }
    EXPECT_EQ(firmware->Counters().headsetLightReports, 12u) << "one frame, twelve reports";
    EXPECT_EQ(firmware->Counters().rejectedReports, 0u);
    // Sending again with nothing changed is counted as unchanged, not as sent.
    device.SendHostFrame();
    EXPECT_EQ(device.FrameSender().GetCounters().unchanged, 1u) << "an equal frame is not sent again";

    // A headset that refuses the reports is not taken to show the frame: the sender counts the
    // failure (and pauses before it tries again).
    ASSERT_TRUE(world->Unplug(DeviceKind::Headset));
    // After the unplug, this change starts a send that fails, so the sent count stays at the one
    // frame from before.
    device.SetLightColour(3, {1, 2, 3, 255});
    ASSERT_TRUE(test::WaitUntil([&] { return device.FrameSender().GetCounters().failed == 1; }));
    EXPECT_EQ(device.FrameSender().GetCounters().sent, 1u);
}

} // namespace
