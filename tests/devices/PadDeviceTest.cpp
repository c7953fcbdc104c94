// The lit mouse pad: its settings record read and written through the simulated pad, and its
// animations and light list drawn into a lighting engine frame by frame.
#include "common/Waits.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "devices/mousepad/CHalvorynMousePadDevice.h"
#include "devices/mousepad/PadEffects.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

using namespace korvalis;
using sim::DeviceKind;

namespace {

// --- the record ----------------------------------------------------------------------------------

class PadRecordTest : public ::testing::Test {
protected:
    // Plugs one simulated pad, wires the device to the simulated backend and opens the interface
    // of product 0x1004, collection 4, as the wired command channel; the protocol is then marked
    // open and wired, which the reads and writes below rely on.
    void SetUp() override
    {
        ASSERT_TRUE(world->Plug(DeviceKind::MousePad));
        device.SetBackend(backend);
        device.SetCounts(0, 15);
        std::string path;
        for (const std::string& p : world->EnumeratePaths()) {
            const InterfaceRecord r = InterfaceRecord::FromPath(p);
            if (r.productId == 0x1004 && r.collection == 4) {
                path = p;
            }
        }
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(device.Protocol().WiredChannel().Open(path, kHidOpenForCommands));
        device.Protocol().SetOpen(true);
        device.Protocol().SetLinkMode(kLinkModeWired);
    }
    // Members are built in declaration order, so the world must come before the backend that is
    // constructed from it.
    std::shared_ptr<sim::SimWorld> world = std::make_shared<sim::SimWorld>();
    std::shared_ptr<sim::SimHidBackend> backend = std::make_shared<sim::SimHidBackend>(world);
    CHalvorynMousePadDevice device;
};

TEST_F(PadRecordTest, ActiveProfileTwoIsReadAtFiftyAndWrittenAtZero)
{
    auto firmware = world->Firmware(DeviceKind::MousePad);
    const std::array<uint8_t, 1> active{2};
    firmware->PokeParameters(0, active);
    // Profile 2's record at 50: effect code 6, brightness 3, speed byte 0, direction 1,
    // colourful, colour 10 20 30, then the pad's own bytes.
    std::array<uint8_t, 27> record{};
    const uint8_t head[9] = {2, 6, 3, 0, 1, 1, 10, 20, 30};
    std::copy(std::begin(head), std::end(head), record.begin());
    for (size_t i = 9; i < record.size(); ++i) {
        // Each kept byte is 0xA0 plus its index, so byte 9 is 0xA9 and byte 20 is 0xB4, making any
        // shifted or overwritten byte show.
        record[i] = static_cast<uint8_t>(0xA0 + i);
    }
    // Profile 2's record is placed at offset 50, where the read is expected to find it.
    firmware->PokeParameters(50, record);

    // The read returns the active profile and loads the record into both PadRecord and the
    // lighting engine's settings.
    EXPECT_EQ(device.ReadPadSettings(), 2);
    const PadSettingsRecord& read = device.PadRecord();
    EXPECT_EQ(read[0], 2);
    EXPECT_EQ(read[9], 0xA9) << "bytes past the lighting are the pad's own";
    EXPECT_EQ(read[20], 0xB4);
    const auto settings = device.WithLighting([](LightingEngine& l) { return l.Settings(); });
    EXPECT_EQ(settings[light_setting::kEffect], 6) << "code 6 with no mode list is effect 6";
    // Speed bytes count down: 0 is speed 4, 3 is speed 1.
    EXPECT_EQ(settings[light_setting::kSpeed], 4) << "byte 3 = 0 is speed 4";
    EXPECT_EQ(settings[light_setting::kDirection], 1);

    // The argument 0 sends the record to offset 0, not back to 50 where it was read.
    ASSERT_EQ(device.SendPadSettings(0), kLinkOk);
    const std::vector<uint8_t> memory = firmware->Parameters();
    ASSERT_GE(memory.size(), 71u);
    EXPECT_EQ(memory[0], 2) << "written at 0 by a caller passing 0, the active profile as read";
    EXPECT_EQ(memory[4], 1) << "the direction as read";
    for (size_t i = 9; i < 21; ++i) {
        EXPECT_EQ(memory[i], record[i]) << "kept byte " << i;
    }
    EXPECT_EQ(memory[51], 6) << "profile 2's record itself is left alone";
}

TEST_F(PadRecordTest, AClosedLinkReadsAnAllZeroRecordAndWritesNothing)
{
    // Clearing only the protocol's open flag is what makes the link count as closed here; the
    // wired channel itself stays open.
    device.Protocol().SetOpen(false);
    const std::vector<uint8_t> before = world->Firmware(DeviceKind::MousePad)->Parameters();
    // Nothing is read, so the record is all zero and its speed byte 0 decodes as speed 4.
    EXPECT_EQ(device.ReadPadSettings(), 0);
    EXPECT_EQ(device.PadRecord(), PadSettingsRecord{});
    const auto settings = device.WithLighting([](LightingEngine& l) { return l.Settings(); });
    EXPECT_EQ(settings[light_setting::kSpeed], 4);
    EXPECT_NE(device.SendPadSettings(0), kLinkOk);
    // The failed send must leave parameter memory byte for byte as it was.
    EXPECT_EQ(world->Firmware(DeviceKind::MousePad)->Parameters(), before);
}

// On arrival the pad's information block is read in one transfer and the light thread runs.
TEST_F(PadRecordTest, ArrivalReadsTheInformationBlock)
{
    auto firmware = world->Firmware(DeviceKind::MousePad);
    const std::array<uint8_t, 2> marked{0x5C, 0x7E};
    // Bytes 20 and 21 of the information block are marked so the comparison below shows the block
    // really came from the device.
    firmware->PokeInfo(20, marked);
    device.ReadAllFromDevice();
    const std::vector<uint8_t> info = firmware->Info();
    ASSERT_EQ(info.size(), kDeviceInfoSize);
    EXPECT_TRUE(std::equal(info.begin(), info.end(), device.InfoBlock().begin()));
    EXPECT_FALSE(firmware->TransferOpen()) << "the transfer is ended";
    EXPECT_TRUE(device.LightThreadRunning());

    // With the link closed nothing is read and the block stays as it was.
    device.Protocol().SetOpen(false);
    // Only the simulated device's bytes change; the device's own copy must still hold 0x5C after
    // the closed-link read.
    firmware->PokeInfo(20, std::array<uint8_t, 2>{0, 0});
    device.ReadAllFromDevice();
    EXPECT_EQ(device.InfoBlock()[20], 0x5C);
}

// The pad asks to be read again with 0x401 only; 0x402, which the keyboard's cable sends for
// the same purpose, means nothing to the pad.
TEST_F(PadRecordTest, OnlyCode401AsksForASynchronisation)
{
    // Records each synchronise request; the mutex guards the list because requests arrive through
    // the event channel while the test polls them through Requests.
    struct StripView : IDeviceStripView {
        void DetachDevice() override {}
        void RequestSynchronise(uint32_t afterMs) override
        {
            std::lock_guard lock(mutex);
            requests.push_back(afterMs);
        }
        void RequestLightFrames() override {}
        std::vector<uint32_t> Requests()
        {
            std::lock_guard lock(mutex);
            return requests;
        }
        std::mutex mutex;
        std::vector<uint32_t> requests;
    } view;
    device.SetStripItem(&view);
    std::string eventPath;
    for (const std::string& p : world->EnumeratePaths()) {
        const InterfaceRecord r = InterfaceRecord::FromPath(p);
        // Collection 3 is the event interface, apart from the command interface of collection 4
        // opened in SetUp.
        if (r.productId == 0x1004 && r.collection == 3) {
            eventPath = p;
        }
    }
    ASSERT_TRUE(device.OpenEventChannel(InterfaceRecord::FromPath(eventPath)));
    // 0x402 goes first, so the single expected entry can only come from the 0x401.
    ASSERT_TRUE(world->Notify(DeviceKind::MousePad, 0x402));
    ASSERT_TRUE(world->Notify(DeviceKind::MousePad, 0x401));
    ASSERT_TRUE(test::WaitUntil([&] { return !view.Requests().empty(); }));
    // The channel is closed before the list is checked so no later request can change it.
    device.CloseEventChannel(kDeviceMousePad);
    EXPECT_EQ(view.Requests(), std::vector<uint32_t>{500}) << "one request, for the 0x401, 500 ms later";
    // The view is a local object, so the device must drop its pointer to it before the view is
    // destroyed.
    device.SetStripItem(nullptr);
}

TEST(PadRecordDecode, EffectAndSpeedBytes)
{
    // Codes are looked up by position: code 7 first appears at index 0, giving mode 0, and code 0
    // at index 7, giving mode 7.
    const std::vector<int> codes = {7, 1, 2, 3, 4, 5, 6, 0, 8};
    const struct {
        uint8_t code, speedByte;
        uint8_t mode, speed;
    } cases[] = {
        {7, 0, 0, 4},   // the first entry with the code
        {0, 3, 7, 1},   // speed 1 is stored as 3
        {8, 4, 8, 0},
        {42, 1, 42, 3}, // a code not in the list stays as the effect number
        {1, 9, 1, 0},   // a speed byte above 4 is the slowest speed, not a wrapped one
    };
    for (const auto& c : cases) {
        PadSettingsRecord r{};
        r[pad_record::kEffectCode] = c.code;
        r[pad_record::kSpeed] = c.speedByte;
        const LightInfoRecord l = DecodePadRecord(r, codes);
        EXPECT_EQ(l.mode, c.mode) << int(c.code);
        EXPECT_EQ(l.speed, c.speed) << int(c.speedByte);
    }
}

// --- the animations ------------------------------------------------------------------------------

// A pad engine (15 lights) with settings effect, brightness 5, speed, direction, colourful, colour.
LightingEngine PadEngine(uint8_t effect, uint8_t direction = 0, uint8_t colourful = 0, Rgb colour = {200, 100, 50})
{
    // The first array holds effect, brightness, speed and direction, the second colourful and the
    // colour's three channels; speed is fixed at 4.
    LightingEngine e(15);
    const std::array<uint8_t, 4> a{effect, 5, 4, direction};
    const std::array<uint8_t, 4> b{colourful, colour.red, colour.green, colour.blue};
    e.SetSettings(a, b, {});
    return e;
}

TEST(PadRing, RotateRingLengthTurnsOnlyItsFirstEntries)
{
    // Direction 1 moves an entry up one place and direction 0 down one, wrapping within the first
    // n entries: with n = 8, 7 goes to 0 and 0 to 7, while n = 40 behaves as a ring of 23, taking
    // 0 to 22.
    const struct {
        size_t n;
        uint8_t direction;
        size_t from, to;
    } cases[] = {{8, 1, 0, 1}, {8, 1, 7, 0}, {8, 0, 0, 7}, {8, 0, 3, 2}, {23, 1, 22, 0}, {40, 0, 0, 22}};
    for (const auto& c : cases) {
        LightingEngine e(15);
        e.ring[c.from] = 1;
        // The marker sits at 22, or at 21 when 22 is the entry being moved, and is checked only
        // for n = 8.
        e.ring[22 == c.from ? 21 : 22] = 9; // an entry outside n = 8 stays put
        RotateRingLength(e, c.n, c.direction);
        EXPECT_EQ(e.ring[c.to], 1) << c.n << " " << int(c.direction) << " " << c.from;
        if (c.n == 8) {
            EXPECT_EQ(e.ring[22], 9);
        }
    }
}

// Which pair shows the brightest light.
int BrightestPair(const LightingEngine& e)
{
    // Pairs are judged by their first light alone, since the ripple test asserts both lights
    // match; -1 means every pair is dark.
    int best = -1;
    uint8_t alpha = 0;
    for (size_t i = 0; i < kPadPairCount; ++i) {
        const LightRgba l = e.GetLightColour(kPadPairs[i].first);
        if (l.alpha > alpha) {
            alpha = l.alpha;
            best = static_cast<int>(i);
        }
    }
    return best;
}

TEST(PadEffects, PairRippleLightsBothLightsOfAPairAndTravels)
{
    for (uint8_t direction : {0, 1}) {
        LightingEngine e = PadEngine(pad_effect::kPairRipple, direction);
        PadEffects fx;
        fx.Start(e, pad_effect::kPairRipple);
        std::vector<int> path;
        // The path records the brightest pair each time it changes, not every frame, so a pair
        // that stays lit counts once.
        for (int call = 0; call < 32; ++call) {
            fx.Step(e, pad_effect::kPairRipple, 0);
            for (const auto& [a, b] : kPadPairs) {
                ASSERT_EQ(e.GetLightColour(a), e.GetLightColour(b)) << "pair " << int(a) << "/" << int(b);
            }
            EXPECT_EQ(e.GetLightColour(0), LightRgba{}) << "light 0 is in no pair";
            const int lit = BrightestPair(e);
            if (lit >= 0 && (path.empty() || path.back() != lit)) {
                path.push_back(lit);
            }
        }
        ASSERT_GE(path.size(), 5u) << "the pulse crosses the pad";
        const int step = direction == 0 ? 1 : -1;
        int forwards = 0;
        for (size_t i = 1; i < path.size(); ++i) {
            // A forward move is one pair along in the direction's sense, wrapping over seven
            // pairs: with direction 1, pair 0 is followed by (0 - 1 + 7) % 7 = 6.
            forwards += path[i] == (path[i - 1] + step + 7) % 7 ? 1 : 0;
        }
        // Up to two moves may break the pattern, out of the path's size minus one moves.
        EXPECT_GE(forwards, static_cast<int>(path.size()) - 3) << "direction " << int(direction);
        const LightRgba head = e.GetLightColour(kPadPairs[static_cast<size_t>(path.back())].first);
        EXPECT_EQ((Rgb{head.red, head.green, head.blue}), (Rgb{200, 100, 50})) << "the fixed colour";
    }
}

TEST(PadEffects, StreamerRunsOverEveryLightAndKeepsAPulsesColour)
{
    LightingEngine e = PadEngine(pad_effect::kStreamer, 1, 1);
    PadEffects fx;
    fx.Start(e, pad_effect::kStreamer);
    std::set<int> lit;
    for (int call = 0; call < 2 * 23; ++call) {
        fx.Step(e, pad_effect::kStreamer, 0);
        uint8_t alpha = 0;
        for (int i = 0; i < 15; ++i) {
            alpha = std::max(alpha, e.GetLightColour(i).alpha);
        }
        // Heads are the lights at the frame's highest alpha; over the 46 calls each of the 15
        // lights must be one at least once.
        for (int i = 0; alpha != 0 && i < 15; ++i) {
            if (e.GetLightColour(i).alpha == alpha) {
                lit.insert(i); // a head (both heads on the calls that seed)
            }
        }
    }
    EXPECT_EQ(lit.size(), 15u) << "every light is the head once";
    // A fading light keeps the colour it was lit with.
    for (int i = 0; i < 15; ++i) {
        const LightRgba before = e.GetLightColour(i);
        fx.Step(e, pad_effect::kStreamer, 0); // a call that fades without moving the ring
        const LightRgba after = e.GetLightColour(i);
        // Only lights that are still lit and have dimmed are compared, so a light just relit by a
        // head is not checked.
        if (before.alpha != 0 && after.alpha != 0 && after.alpha < before.alpha) {
            EXPECT_EQ((Rgb{before.red, before.green, before.blue}), (Rgb{after.red, after.green, after.blue}));
        }
    }
}

TEST(PadEffects, WaveFollowsTheWheelAndTheSingleColourCurve)
{
    LightingEngine colourful = PadEngine(pad_effect::kWave, 1, 1);
    PadEffects fx;
    // One step advances the phase to 1; light i then shows wheel entry (2 + 7 * i) % 192 at full
    // alpha, so light 3 shows entry 23.
    fx.Step(colourful, pad_effect::kWave, 0); // phase 0 -> 1
    for (int i = 0; i < 15; ++i) {
        const Rgb w = kColourWheel[(2 + 7 * i) % 192];
        EXPECT_EQ(colourful.GetLightColour(i), (LightRgba{w.red, w.green, w.blue, 255})) << i;
    }
    LightingEngine single = PadEngine(pad_effect::kWave, 1, 0);
    fx.Step(single, pad_effect::kWave, 0);
    // In single colour the wave drives alpha from kPadWave, index (2 + 7 * 3) % 96 = 23 for light
    // 3, scaled by 255 / 256, while red stays at the fixed colour's 200.
    EXPECT_EQ(single.GetLightColour(3).alpha, 255 * kPadWave[(2 + 21) % 96] / 256);
    EXPECT_EQ(single.GetLightColour(3).red, 200);
}

TEST(PadEffects, FiveAndNineOnwardsPlayTheCustomEffect)
{
    LightEffectStep red{};
    red.mode = 1; // static
    red.brightness = 5;
    red.red = 255;
    red.time = 1000;
    LightEffectStep blue = red;
    blue.red = 0;
    blue.blue = 255;
    for (int effect : {5, 9, 12, 30}) {
        LightingEngine e = PadEngine(static_cast<uint8_t>(effect));
        PadEffects fx;
        fx.SetCustomSteps({red, blue});
        fx.Start(e, effect);
        // The first step starts at 5000, so 6001 is past its 1000 ms and shows blue, and 7003 is
        // past both steps and wraps back to red.
        const uint32_t next = fx.Step(e, effect, 5000);
        EXPECT_EQ(e.GetLightColour(7), (LightRgba{255, 0, 0, 255})) << effect;
        EXPECT_GT(next, 0u) << "woken when the step ends";
        fx.Step(e, effect, 5000 + 1001);
        EXPECT_EQ(e.GetLightColour(7), (LightRgba{0, 0, 255, 255})) << "the second step, " << effect;
        fx.Step(e, effect, 5000 + 2003);
        EXPECT_EQ(e.GetLightColour(7), (LightRgba{255, 0, 0, 255})) << "and round again, " << effect;
    }
    LightingEngine e = PadEngine(5);
    e.SetLightColour(2, {1, 2, 3, 4});
    PadEffects none;
    // Without steps Step returns 0 and blanks the light set just before.
    EXPECT_EQ(none.Step(e, 5, 0), 0u);
    EXPECT_EQ(e.GetLightColour(2), LightRgba{}) << "a custom effect without steps is dark";
}

TEST(PadEffects, LightListEntriesOverlayTheirLights)
{
    std::vector<LightListEntry> list(15);
    // From the checks below: mode 4 keeps a light dark, mode 1 shows its colour at a fixed alpha,
    // mode 2 flashes, and a last value of 0 leaves the light to the effect.
    list[4] = {4, 5, 0, 0, 0, 255, 255, 255, 1}; // off
    list[5] = {1, 3, 0, 0, 0, 10, 20, 30, 1};    // static
    list[6] = {4, 5, 0, 0, 0, 255, 255, 255, 0}; // not present: the effect shows
    list[7] = {2, 5, 4, 0, 0, 9, 9, 9, 1};       // flash
    // Effect 5 is left out: it is a custom effect and these PadEffects have no steps.
    for (int effect : {0, 1, 2, 3, 4, 6, 7}) {
        LightingEngine e = PadEngine(static_cast<uint8_t>(effect), 0, 1);
        PadEffects fx;
        fx.SetLightList(list);
        fx.Start(e, effect);
        for (int frame = 0; frame < 12; ++frame) {
            fx.Step(e, effect, 1000 + 10u * frame);
            fx.OverlayLightList(e, 1000 + 10u * frame);
            ASSERT_EQ(e.GetLightColour(4), LightRgba{}) << "mode 4 stays dark, effect " << effect;
            // Static with brightness 3 shows at alpha 135 whatever the effect draws underneath, on
            // every frame.
            ASSERT_EQ(e.GetLightColour(5), (LightRgba{10, 20, 30, 135}));
        }
        if (effect == 3) {
            EXPECT_NE(e.GetLightColour(6), LightRgba{}) << "static colour on a light without an entry";
        }
    }
    LightingEngine e = PadEngine(3);
    PadEffects fx;
    fx.SetLightList(list);
    // Only the overlay draws here; the flash entry is lit at 10000 and the returned delay is when
    // it next toggles.
    const uint32_t due = fx.OverlayLightList(e, 10000);
    EXPECT_EQ(e.GetLightColour(7), (LightRgba{9, 9, 9, 255})) << "the flash starts on";
    EXPECT_EQ(due, kBlinkIntervals[4] * kBlinkUnitMs) << "and is due again when it toggles";
    fx.OverlayLightList(e, 10000 + due);
    EXPECT_EQ(e.GetLightColour(7), LightRgba{});
    PadEffects still;
    // Only off and static entries remain, so nothing needs a later frame.
    still.SetLightList({list[4], list[5]});
    EXPECT_EQ(still.OverlayLightList(e, 0), 0u) << "nothing animated: nothing due";
}

} // namespace
