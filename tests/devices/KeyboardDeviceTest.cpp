/*
 * Exercises the keyboard support at two levels, with the KeyboardDeviceTest fixture needed only
 * for the second. The first is the pure functions that pack and unpack the keyboard's settings
 * records, key maps, macro matrices, colour pages and layout, plus the lighting effects drawn into
 * a LightingEngine. The second is a CHalvorynKeyboardDevice driven against a simulated keyboard in
 * a SimWorld. The record tests build small matrices with MatrixOf and assignment lists with Entry
 * and DefaultAssignments, then compare the exact bytes returned. The fixture's Open must run first
 * in every device test: it plugs the simulated keyboard, opens the command channel for the chosen
 * link and loads name lists. The device tests then inspect the wire log through BytesOf and
 * FramesOf, or the simulated firmware's memory, to see what the device class sent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/keyboard/KeyboardEffects.h"
#include "devices/keyboard/KeyboardLayout.h"
#include "devices/keyboard/KeyboardRecords.h"
#include "platform/Paths.h"
#include "profiles/DeviceDefaultTables.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

using namespace korvalis;
using sim::DeviceKind;
using sim::SimLink;

namespace {

namespace kr = keyboard_record;

// Builds one assignment row in which the page key index fills both key slots, the current code
// forms the first triple and the default the second; Entry(64, Shift+B bytes, kA) remaps key 64
// while keeping A as its default.
KeyAssignmentEntry Entry(int key, KeyCode code, KeyCode def)
{
    return {static_cast<uint16_t>(key), code.type, code.high, code.low,
            static_cast<uint16_t>(key), def.type, def.high, def.low};
}

std::vector<KeyAssignmentEntry> DefaultAssignments()
{
    std::vector<KeyAssignmentEntry> list;
    // One row per page key, each sending its own default from kKeyboardDefaultKeyTable, so tests
    // start from an unmodified board and override single indices.
    for (int i = 0; i < kKeyboardPageKeyCount; ++i) {
        const KeyCode c = kKeyboardDefaultKeyTable[static_cast<size_t>(i)];
        list.push_back(Entry(i, c, c));
    }
    return list;
}

// The matrix of a board whose keys are the page keys 0, 1, 2 … in order (3 bytes each).
std::vector<uint8_t> MatrixOf(std::initializer_list<KeyCode> keys)
{
    std::vector<uint8_t> m;
    for (const KeyCode& k : keys) {
        // Type, high, low are appended in that order, so key i's triple starts at byte 3i;
        // MatrixOf({kEsc, kF1}) yields six bytes.
        m.insert(m.end(), {k.type, k.high, k.low});
    }
    return m;
}

constexpr KeyCode kEsc{0x20, 0x00, 0x29};
constexpr KeyCode kF1{0x20, 0x00, 0x3A};
constexpr KeyCode kA{0x20, 0x00, 0x04};

} // namespace

// --- byte layouts -------------------------------------------------------------------------------

TEST(KeyboardRecords, SettingsRecordCarriesTheProfileAsTheKeyboardStoresIt)
{
    // Identity list for modes 0 to 30, so a mode's code equals its number and EffectCodeOf results
    // can be read off directly.
    const std::vector<int> codes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    KeyboardSettings s;
    s.light = {5, 3, 4, 1, 1, 10, 20, 30, {}, 2, 6, 0};
    s.system = {20, 1, 1, 3, 1, 1};
    const KeyboardSettingsRecord r = BuildKeyboardSettingsRecord(s, codes);
    EXPECT_EQ(r[kr::kEffectCode], 5);
    EXPECT_EQ(r[kr::kSpeed], 0) << "speed 4 goes out as 0";
    EXPECT_EQ(r[kr::kRed], 10);
    EXPECT_EQ(r[kr::kZoneMode], 2);
    EXPECT_EQ(r[kr::kWFlag], 1);
    EXPECT_EQ(r[kr::kKey6Flag], 1);
    EXPECT_EQ(r[kr::kWinFlag], 1);
    EXPECT_EQ(r[kr::kPollingRate], 3);
    EXPECT_EQ(r[kr::kCustomGroup], 6);
    const ParsedKeyboardSettings back = ParseKeyboardSettingsRecord(r, codes);
    EXPECT_EQ(back.light.speed, 4) << "0 read back is speed 4";
    EXPECT_EQ(back.light.mode, 5);
    EXPECT_EQ(back.wFlag, 1);

    // Host-drawn modes and anything past the list send entry 0's code.
    const std::vector<int> shifted{9, 1, 2};
    // Modes 29 and 30 lie inside the 31-entry codes list yet still yield codes[0], while 31 and
    // 200 fall past its end. With shifted, codes[0] is 9, which shows the fallback is read from
    // the list rather than being a literal 0.
    for (int item : {29, 30, 31, 200}) {
        EXPECT_EQ(EffectCodeOf(item, codes), 0) << item;
        EXPECT_EQ(EffectCodeOf(item, shifted), 9) << item;
    }
    // A mode inside the list returns its entry: shifted[2] is 2.
    EXPECT_EQ(EffectCodeOf(2, shifted), 2);
    // An unknown code read back stays as the mode number.
    KeyboardSettingsRecord unknown{};
    unknown[kr::kEffectCode] = 77;
    // Speed byte 9 is beyond the levels; the assert below shows it reads back as 0.
    unknown[kr::kSpeed] = 9;
    const ParsedKeyboardSettings odd = ParseKeyboardSettingsRecord(unknown, shifted);
    EXPECT_EQ(odd.light.mode, 77);
    EXPECT_EQ(odd.light.speed, 0) << "a speed byte past 4 is kept within the levels";
}

TEST(KeyboardRecords, KeyMapsTakeTheLowerKeyAndSkipPageKeysWithoutAKey)
{
    // Esc twice (keys 0 and 2), F1 at key 1, and an unassigned key 3 (20 00 00).
    const auto matrix = MatrixOf({kEsc, kF1, kEsc, {0x20, 0, 0}});
    // Attribute byte i is the light of device key i, so the page keys resolving to keys 0 and 1
    // pick up 40 and 41.
    const std::vector<uint8_t> attributes{40, 41, 42, 43};
    // Passing 4 as the key count limits the lookup to the four triples given.
    const KeyboardKeyMaps maps = BuildKeyMaps(matrix, attributes, 4);
    EXPECT_EQ(maps.pageToKey[0], 0) << "a duplicated default code maps to the lower key";
    EXPECT_EQ(maps.pageToLight[0], 40);
    EXPECT_EQ(maps.pageToKey[1], 1);
    EXPECT_EQ(maps.pageToLight[1], 41);
    EXPECT_EQ(maps.pageToKey[18], kNoDeviceKey) << "page key 18 has no key and takes none";
    EXPECT_EQ(maps.pageToKey[64], kNoDeviceKey);
    // A key count larger than the matrix never reads past it.
    EXPECT_EQ(BuildKeyMaps(matrix, attributes, 171).pageToKey[1], 1);
}

TEST(KeyboardRecords, MacrosAreRenumberedByFirstUseAndMissingOnesFallBack)
{
    const auto matrix = MatrixOf({kEsc, kF1, {0x20, 0x00, 0x3B}, {0x20, 0x00, 0x3C}});
    // Attributes 0 to 3 give each key its own light; only the key map matters for BuildKeyMatrix
    // here.
    const KeyboardKeyMaps maps = BuildKeyMaps(matrix, std::vector<uint8_t>{0, 1, 2, 3}, 4);
    std::vector<KeyAssignmentEntry> keys = DefaultAssignments();
    keys[0] = Entry(0, {0x70, 5, 1}, kEsc);
    keys[1] = Entry(1, {0x71, 5, 3}, kF1);
    keys[2] = Entry(2, {0x70, 2, 0}, {0x20, 0x00, 0x3B});
    keys[3] = Entry(3, {0x70, 9, 0}, {0x20, 0x00, 0x3C});
    // With six macros, numbering follows first use: macro 5 (key 0) becomes 0 and macro 2 (key 2)
    // becomes 1. Key 0's 70 05 01 goes out as 70 00 01, and key 1's 71 05 03, the same macro, as
    // 71 00 03.
    const KeyMatrixPlan plan = BuildKeyMatrix(matrix, maps, keys, 6);
    EXPECT_EQ(plan.usedMacros, (std::vector<int>{5, 2}));
    EXPECT_EQ(std::vector<uint8_t>(plan.matrix.begin(), plan.matrix.begin() + 9),
              (std::vector<uint8_t>{0x70, 0, 1, 0x71, 0, 3, 0x70, 1, 0}));
    EXPECT_EQ(std::vector<uint8_t>(plan.matrix.begin() + 9, plan.matrix.end()),
              (std::vector<uint8_t>{0x20, 0, 0x3C})) << "macro 9 of 6 sends the key's default";
    // With only 4 macros, macro 5 and 9 are missing: those keys send their defaults.
    const KeyMatrixPlan four = BuildKeyMatrix(matrix, maps, keys, 4);
    EXPECT_EQ(four.usedMacros, (std::vector<int>{2}));
    EXPECT_EQ(four.matrix, (std::vector<uint8_t>{0x20, 0, 0x29, 0x20, 0, 0x3A, 0x70, 0, 0, 0x20, 0, 0x3C}));
}

TEST(KeyboardRecords, CustomColourPagePlacesKeysAtTheirLightPositions)
{
    KeyboardKeyMaps maps;
    // Light 10 places its colour at byte 3 * 10 = 30: red at 30, blue at 32.
    maps.pageToLight[0] = 10;
    maps.pageToLight[1] = kNoDeviceKey;
    const std::vector<LightColor> colours{{255, 0, 64, 128}, {1, 2, 3, 255}};
    // false writes the colour bytes as given; true scales them by alpha, so with alpha 128 red 255
    // becomes 127 and blue 64 becomes 32.
    const auto raw = BuildCustomColourPage(colours, maps, false);
    EXPECT_EQ(raw[30], 255);
    EXPECT_EQ(raw[32], 64);
    const auto scaled = BuildCustomColourPage(colours, maps, true);
    EXPECT_EQ(scaled[30], 127);
    EXPECT_EQ(scaled[32], 32);
    // 512 bytes minus the two non-zero bytes at light 10 (its green is 0) leaves 510 zeros.
    EXPECT_EQ(std::count(scaled.begin(), scaled.end(), 0), 510) << "the key without a light is skipped";

    // A keyboard's attribute table naming light 170 or beyond (found by fuzz_keyboard_records:
    // 170 wrote past the 512-byte page) places nothing.
    KeyboardKeyMaps hostile;
    // Light 170 would start at byte 510 and its third byte would land past the page; 200 lies
    // further out.
    hostile.pageToLight[0] = static_cast<uint8_t>(kKeyboardPageKeys);
    hostile.pageToLight[1] = 200;
    const auto page = BuildCustomColourPage(colours, hostile, false);
    // All 512 bytes zero means neither light was written.
    EXPECT_EQ(std::count(page.begin(), page.end(), 0), 512);
}

TEST(KeyboardLayout, TheStandardBoardHasEveryKeyOnceAndNoOverlaps)
{
    // Counts the keys OnStandardBoard accepts and checks each pair once (b > a) for overlap.
    int keys = 0;
    for (int a = 0; a < 170; ++a) {
        if (!OnStandardBoard(a)) {
            continue;
        }
        ++keys;
        const KeyPlace p = kKeyboardLayout[static_cast<size_t>(a)];
        // Places are in quarter units, and each rectangle must fit inside the layout bounds.
        EXPECT_LE(p.x + p.w, kLayoutWidthQuarters) << a;
        EXPECT_LE(p.y + p.h, kLayoutHeightQuarters) << a;
        for (int b = a + 1; b < 170; ++b) {
            if (!OnStandardBoard(b)) {
                continue;
            }
            const KeyPlace q = kKeyboardLayout[static_cast<size_t>(b)];
            // Two rectangles overlap only when their spans intersect on both axes, so touching
            // edges (p.x + p.w == q.x) do not count.
            const bool overlap = p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h;
            EXPECT_FALSE(overlap) << a << " and " << b;
        }
    }
    EXPECT_EQ(keys, 104);
    // Every key of the simulated 104-key board has a place.
    for (int key = 0; key < 170; ++key) {
        const KeyCode code = kKeyboardDefaultKeyTable[static_cast<size_t>(key)];
        // A default code of 20 00 00 marks a page key with no physical key, and such keys must be
        // off the board.
        if (code == KeyCode{0x20, 0, 0}) {
            EXPECT_FALSE(OnStandardBoard(key)) << key;
        }
    }
}

// --- effects ------------------------------------------------------------------------------------

TEST(KeyboardEffects, PaceTableAndEveryEffectDrawsWithinTheLights)
{
    // Pace ticks fall as the speed level rises from 0 to 4, and the range depends on the effect:
    // effect 1 runs from 5 to 1, effect 10 from 15 to 6.
    EXPECT_EQ(KeyboardEffects::FixedPaceTicks(1, 0), 5);
    EXPECT_EQ(KeyboardEffects::FixedPaceTicks(1, 4), 1);
    EXPECT_EQ(KeyboardEffects::FixedPaceTicks(10, 0), 15);
    EXPECT_EQ(KeyboardEffects::FixedPaceTicks(10, 4), 6);
    EXPECT_EQ(KeyboardEffects::FixedPaceTicks(16, 4), 3);
    EXPECT_EQ(KeyboardEffects::FixedPaceTicks(18, 0), 3);
    EXPECT_EQ(KeyboardEffects::FixedPaceTicks(29, 2), 2);
    // Every number, including the sequence numbers without steps, draws 200 frames without
    // touching anything but the 170 lights; the animated ones change the picture.
    for (int effect = 0; effect <= 32; ++effect) {
        LightingEngine engine(170);
        // a carries the effect number in its first byte; b and rest stay fixed, so only the effect
        // varies.
        const std::array<uint8_t, 4> a{static_cast<uint8_t>(effect), 5, 2, 1};
        const std::array<uint8_t, 4> b{1, 200, 40, 10};
        const std::array<uint8_t, 3> rest{};
        engine.SetSettings(a, b, rest);
        KeyboardEffects fx;
        // Custom colours are set so effects that read them draw something visible.
        fx.SetCustomColours(std::vector<LightColor>(170, LightColor{9, 8, 7, 255}));
        fx.Start(engine, effect);
        std::vector<LightRgba> first;
        bool changed = false;
        for (int frame = 0; frame < 200; ++frame) {
            // Time advances 16 ms per frame from 1000, so 200 frames span about 3.2 seconds.
            fx.Step(engine, effect, 1000 + static_cast<uint64_t>(frame) * 16);
            // ASSERT stops at the first frame that resizes the light array.
            ASSERT_EQ(engine.LightCount(), 170);
            std::vector<LightRgba> now(engine.Lights().begin(), engine.Lights().end());
            if (frame == 0) {
                first = now;
            } else if (now != first) {
                changed = true;
            }
        }
        // Effects 6, 20, 28, 29, 30 and the sequence numbers must keep one picture; every other
        // number must change it at least once.
        const bool still = effect == 6 || effect == 20 || effect == 28 || effect == 29 || effect == 30 ||
                           KeyboardEffects::IsSequence(effect);
        EXPECT_EQ(changed, !still) << "effect " << effect;
    }
}

TEST(KeyboardEffects, WaveFollowsTheFixedFormulaOverTheKeyGrid)
{
    LightingEngine engine(170);
    const std::array<uint8_t, 4> a{1, 5, 0, 1};
    const std::array<uint8_t, 4> b{1, 0, 0, 0};
    engine.SetSettings(a, b, std::array<uint8_t, 3>{});
    KeyboardEffects fx;
    fx.Start(engine, 1);
    fx.Step(engine, 1, 0);
    // Phase 1 after one forward step: column c shows wheel[(1 + 1 + 7c) % 192] at full brightness.
    const Rgb esc = kColourWheel[(1 + 1 + 7 * 1) % 192]; // Esc sits in column 1
    // Esc is light 0, drawn at full alpha; for column 1 the wheel index is (1 + 1 + 7) % 192 = 9.
    EXPECT_EQ(engine.GetLightColour(0), (LightRgba{esc.red, esc.green, esc.blue, 255}));
    EXPECT_EQ(kSnakePath.size(), 95u);
    EXPECT_EQ(kTrailSequence.size(), 170u);
    // A 256-entry seen table catches any repeated light, so the trail's 170 entries must all be
    // distinct.
    std::array<bool, 256> seen{};
    for (uint8_t k : kTrailSequence) {
        EXPECT_FALSE(seen[k]) << int(k);
        seen[k] = true;
    }
}

TEST(KeyboardEffects, WholeBoardEffectsLightEveryKeyOfTheBoard)
{
    // The light grid leaves the navigation block and the keypad out; the effects still reach them.
    for (int effect : {1, 2, 12, 13, 15, 17, 24}) {
        LightingEngine engine(170);
        engine.SetSettings(std::array<uint8_t, 4>{static_cast<uint8_t>(effect), 5, 2, 1},
                           std::array<uint8_t, 4>{1, 0, 0, 0}, std::array<uint8_t, 3>{});
        KeyboardEffects fx;
        fx.Start(engine, effect);
        fx.Step(engine, effect, 0);
        for (int key = 0; key < 170; ++key) {
            if (OnStandardBoard(key)) {
                EXPECT_GT(engine.GetLightColour(key).alpha, 0) << "effect " << effect << " key " << key;
            }
        }
    }
}

TEST(KeyboardEffects, SequencePlaysEachStepForItsTime)
{
    LightingEngine engine(170);
    engine.SetSettings(std::array<uint8_t, 4>{0, 5, 0, 0}, std::array<uint8_t, 4>{0, 0, 0, 0},
                       std::array<uint8_t, 3>{});
    KeyboardEffects fx;
    // Red plays for 500 ms at speed 0 and blue for 300 ms at speed 4, as the asserts below
    // confirm.
    LightEffectStep red{6, 5, 0, 0, 0, 255, 0, 0, {}, 500, 1};
    LightEffectStep blue{6, 5, 4, 0, 0, 0, 0, 255, {}, 300, 1};
    fx.SetSequence({red, blue});
    // The first Step at 1000 starts the sequence, so red lasts until 1500.
    fx.Step(engine, 0, 1000);
    EXPECT_EQ(engine.GetLightColour(5).red, 255);
    EXPECT_EQ(fx.PaceTicks(0, 0), 5) << "the red step's own speed";
    fx.Step(engine, 0, 1499);
    EXPECT_EQ(engine.GetLightColour(5).red, 255);
    // At 1499 only 499 ms have passed; at 1500 red's 500 ms are up and blue begins.
    fx.Step(engine, 0, 1500);
    EXPECT_EQ(engine.GetLightColour(5).blue, 255);
    EXPECT_EQ(fx.PaceTicks(0, 0), 1) << "the blue step plays at its speed 4";
    EXPECT_EQ(engine.Settings()[light_setting::kBrightness], 5) << "the page's settings are kept";
}

// --- through the simulated keyboard --------------------------------------------------------------

namespace {

std::string PathOf(const sim::SimWorld& world, uint16_t product, uint16_t collection)
{
    // Returns the first enumerated path whose record matches product and collection, or empty when
    // none does, so Open's channel assertion then fails.
    for (const std::string& path : world.EnumeratePaths()) {
        const InterfaceRecord r = InterfaceRecord::FromPath(path);
        if (r.productId == product && r.collection == collection) {
            return path;
        }
    }
    return {};
}

class KeyboardDeviceTest : public ::testing::Test {
protected:
    void Open(SimLink link = SimLink::Cable)
    {
        // Plugging must come before PathOf, or no path is enumerated.
        ASSERT_TRUE(world->Plug(DeviceKind::Keyboard, link));
        kb.SetBackend(backend);
        kb.SetDeviceName("keyboard");
        kb.SetFolderWord(kKeyboardFolderWord);
        kb.SetCounts(170, 170);
        const bool wireless = link == SimLink::Receiver;
        DeviceProtocol& protocol = kb.Protocol();
        // Receiver links use the wireless channel with product 0x5001, cable links the wired one
        // with 0x505B, both on collection 4.
        HidDevice& channel = wireless ? protocol.WirelessChannel() : protocol.WiredChannel();
        ASSERT_TRUE(channel.Open(PathOf(*world, wireless ? 0x5001 : 0x505B, 4), kHidOpenForCommands));
        // The protocol is marked open and given its link mode only after the channel opened;
        // LoadNameLists comes last.
        protocol.SetOpen(true);
        protocol.SetLinkMode(wireless ? kLinkModeWireless : kLinkModeWired);
        kb.LoadNameLists();
    }
    std::shared_ptr<sim::DeviceFirmware> Firmware() { return world->Firmware(DeviceKind::Keyboard); }
    // Payload bytes the host asked for or sent with one command code.
    size_t BytesOf(uint8_t code)
    {
        size_t n = 0;
        for (const sim::WireEntry& e : world->Log()->Entries()) {
            // Only 64-byte host frames whose byte 3 is the command code count, and byte 4 is
            // summed as their payload length; device replies are ignored.
            if (e.direction == sim::WireDirection::HostToDevice && e.bytes.size() == 64 && e.bytes[3] == code) {
                n += e.bytes[4];
            }
        }
        return n;
    }
    size_t FramesOf(uint8_t code)
    {
        size_t n = 0;
        for (const sim::WireEntry& e : world->Log()->Entries()) {
            // Counts matching frames rather than bytes; the bool adds 0 or 1.
            n += e.direction == sim::WireDirection::HostToDevice && e.bytes.size() == 64 && e.bytes[3] == code;
        }
        return n;
    }
    std::vector<uint8_t> RecordOf(int profile)
    {
        const std::vector<uint8_t> p = Firmware()->Parameters();
        // Reads 27 bytes at a 25-byte stride, so profile p's record starts at byte 25p and shares
        // its last two bytes with the next profile's.
        return {p.begin() + profile * 25, p.begin() + profile * 25 + 27};
    }

    std::shared_ptr<sim::SimWorld> world = std::make_shared<sim::SimWorld>();
    // The backend shares the world, so the device's traffic shows up in world->Log() and
    // Firmware().
    std::shared_ptr<sim::SimHidBackend> backend = std::make_shared<sim::SimHidBackend>(world);
    CHalvorynKeyboardDevice kb;
};

} // namespace

TEST_F(KeyboardDeviceTest, ReadsThe104KeyBoardAndMapsEveryKey)
{
    Open();
    // Clearing the log leaves only ReadKeyConfiguration's traffic to count.
    world->Log()->Clear();
    kb.ReadKeyConfiguration();
    EXPECT_EQ(BytesOf(0x07), 312u) << "3N matrix bytes";
    EXPECT_EQ(BytesOf(0x1B), 104u) << "N attribute bytes";
    EXPECT_EQ(FramesOf(0x02), 1u);
    // Info byte 5 holds the key count: 104 keys give 3 * 104 = 312 matrix bytes and 104 attribute
    // bytes.
    EXPECT_EQ(kb.InfoBlock()[5], 104);
    EXPECT_EQ(kb.DeviceKeyCount(), 104);
    int mapped = 0;
    // Each mapped page key must be on the standard board and light its own index.
    for (int j = 0; j < 170; ++j) {
        const uint8_t k = kb.KeyMaps().pageToKey[static_cast<size_t>(j)];
        if (k != kNoDeviceKey) {
            ++mapped;
            EXPECT_TRUE(OnStandardBoard(j)) << j;
            EXPECT_EQ(kb.KeyMaps().pageToLight[static_cast<size_t>(j)], j) << "the board lights its keys in page order";
        }
    }
    EXPECT_EQ(mapped, 104) << "the modifiers and arrows past N get their lights too";
}

TEST_F(KeyboardDeviceTest, AKeyCountPastTheMatrixReadsNothingMore)
{
    Open();
    const uint8_t n = 171;
    // 171 exceeds the 170-entry matrix, so the read stops after the 0x03 frame.
    Firmware()->PokeInfo(5, std::span(&n, 1));
    world->Log()->Clear();
    kb.ReadKeyConfiguration();
    EXPECT_EQ(FramesOf(0x03), 1u);
    EXPECT_EQ(FramesOf(0x07), 0u);
    EXPECT_EQ(FramesOf(0x1B), 0u);
    EXPECT_EQ(FramesOf(0x02), 0u) << "the transfer is left open";
    EXPECT_TRUE(Firmware()->TransferOpen());
    // No maps are built, so page key 0 stays unmapped.
    EXPECT_EQ(kb.KeyMaps().pageToKey[0], kNoDeviceKey);
}

TEST_F(KeyboardDeviceTest, ProfileSwitchOnTheKeyboardIsFollowedAndKeptByLaterWrites)
{
    Open();
    // Reads everything first so the device starts on profile 0 with known records.
    kb.ReadAllFromDevice();
    EXPECT_EQ(kb.ActiveProfile(), 0);
    const std::vector<uint8_t> record0 = RecordOf(0);
    const std::vector<uint8_t> record4Start = RecordOf(3);

    // 0x1103: profile 3, zone 0; 0x1013: profile 3, zone unchanged.
    kb.OnKeyboardEvent(0x1123);
    EXPECT_EQ(kb.ActiveProfile(), 3);
    EXPECT_EQ(kb.ZoneIndex(), 2);
    kb.OnKeyboardEvent(0x1013);
    EXPECT_EQ(kb.ActiveProfile(), 3);
    EXPECT_EQ(kb.ZoneIndex(), 2);
    kb.OnKeyboardEvent(0x1103);
    EXPECT_EQ(kb.ActiveProfile(), 3);
    EXPECT_EQ(kb.ZoneIndex(), 0);
    kb.OnKeyboardEvent(0x0503); // not a profile switch
    EXPECT_EQ(kb.ActiveProfile(), 3);

    // Switching the simulated firmware too makes ReadSettings read profile 3's record.
    ASSERT_TRUE(world->Notify(DeviceKind::Keyboard, 0x1103));
    kb.ReadSettings();
    EXPECT_EQ(kb.LightInfo().red, 255) << "profile 3 of the simulated keyboard is white";
    EXPECT_EQ(kb.LightInfo().blue, 255);

    // A settings write now goes to profile 3's record and leaves the keyboard on profile 3.
    const uint8_t sharedByte = 0x5A; // profile 2's custom group, the byte before profile 3's record
    // A marker byte at 75 shows whether the write disturbs the neighbouring data.
    Firmware()->PokeParameters(75, std::span(&sharedByte, 1));
    // Polling rate option 2 triggers a settings write. Afterwards the keyboard stays on profile 3,
    // only profile 3's polling byte changes, its red is kept, and profile 0's bytes after the
    // first are unchanged.
    kb.OnPollingRateOption(2);
    EXPECT_EQ(Firmware()->ActiveProfile(), 3);
    EXPECT_EQ(RecordOf(3)[kr::kPollingRate], 2);
    const std::vector<uint8_t> after0 = RecordOf(0);
    EXPECT_EQ(std::vector<uint8_t>(after0.begin() + 1, after0.end()),
              std::vector<uint8_t>(record0.begin() + 1, record0.end()))
        << "profile 0's settings untouched";
    EXPECT_EQ(RecordOf(3)[kr::kRed], record4Start[kr::kRed]);
    EXPECT_EQ(Firmware()->Parameters()[75], sharedByte) << "the shared byte stays profile 2's";
}

TEST_F(KeyboardDeviceTest, KeyAssignmentsReachTheMatrixAndFailuresAreReported)
{
    Open();
    kb.ReadKeyConfiguration();
    std::vector<KeyAssignmentEntry> keys = DefaultAssignments();
    // Page key 64, whose default is A, now sends 20 02 05.
    keys[64] = Entry(64, {0x20, 0x02, 0x05}, kA); // A becomes Shift+B
    EXPECT_EQ(kb.SendKeyAssignments(0, keys), kLinkOk);
    const std::vector<uint8_t> matrix = Firmware()->KeyMatrix();
    // The device key of page key 64 locates its triple in the 3-byte-per-key matrix.
    const size_t k = kb.KeyMaps().pageToKey[64];
    EXPECT_EQ(std::vector<uint8_t>(matrix.begin() + 3 * k, matrix.begin() + 3 * k + 3),
              (std::vector<uint8_t>{0x20, 0x02, 0x05}));
    EXPECT_EQ(kb.SendKeyAssignments(1, keys), kLinkBadPage) << "only page 0 exists";

    sim::SimFault fault;
    // A StatusError fault with code 0x09 makes the keyboard refuse the next command.
    fault.kind = sim::FaultKind::StatusError;
    fault.code = 0x09;
    ASSERT_TRUE(world->AddFault(DeviceKind::Keyboard, SimLink::Cable, fault));
    EXPECT_EQ(kb.SendKeyAssignments(0, keys), kLinkDeviceFailed) << "a refused write is not reported as saved";
    // The first fault was spent on the refused write, so it is added again for
    // WriteProfileToDevice.
    ASSERT_TRUE(world->AddFault(DeviceKind::Keyboard, SimLink::Cable, fault));
    kb.SetCurrentAssignments(keys);
    EXPECT_EQ(kb.WriteProfileToDevice(), -1) << "shown as message_text_7";
    // With that fault spent, the same write succeeds.
    EXPECT_EQ(kb.WriteProfileToDevice(), 0);
}

TEST_F(KeyboardDeviceTest, AssignmentsSentBeforeTheLayoutWasReadNeverWipeTheMatrix)
{
    Open();
    // The factory matrix is captured before the layout has been read.
    const std::vector<uint8_t> factory = Firmware()->KeyMatrix();
    std::vector<KeyAssignmentEntry> keys = DefaultAssignments();
    keys[64] = Entry(64, {0x20, 0x00, 0x05}, kA);
    // SendKeyAssignments reads the layout itself, so only key 64's low byte differs from the
    // factory matrix.
    EXPECT_EQ(kb.SendKeyAssignments(0, keys), kLinkOk);
    std::vector<uint8_t> expected = factory;
    const size_t k = kb.KeyMaps().pageToKey[64];
    ASSERT_NE(k, kNoDeviceKey) << "the layout was read first";
    expected[3 * k + 2] = 0x05;
    EXPECT_EQ(Firmware()->KeyMatrix(), expected);
}

TEST_F(KeyboardDeviceTest, PerKeyColoursBeforeTheLayoutWasReadNeverWipeTheColourPage)
{
    Open();
    // Custom group 3 is the last argument; 10, 20 and 30 fill the upper three bytes of the second
    // argument.
    kb.SetLightParameters(20 | 5 << 8, 0 | 10 << 8 | 20 << 16 | 30u << 24, 0, 3);
    kb.PaintCustomKey(64);
    // Without key maps there is nowhere to place colours, so no light data frame goes out.
    kb.SendCustomColours();
    EXPECT_EQ(FramesOf(command::kWriteLightData), 0u) << "no empty colour page over the keyboard's";
    kb.ReadKeyConfiguration();
    kb.SendCustomColours();
    const std::vector<uint8_t> pages = Firmware()->LightPages();
    // Custom group 3's page starts at byte 3 * 512, and each light takes three bytes.
    const size_t at = 3 * 512 + 3 * kb.KeyMaps().pageToLight[64];
    EXPECT_EQ(std::vector<uint8_t>(pages.begin() + at, pages.begin() + at + 3), (std::vector<uint8_t>{9, 19, 29}))
        << "the colour painted earlier goes out once the layout is known (scaled by its alpha)";
}

TEST_F(KeyboardDeviceTest, UsedMacrosGoToTheKeyboardInTheOrderOfFirstUse)
{
    Open();
    kb.ReadKeyConfiguration();
    // Six macros, each with one key press, in the keyboard's macro list.
    const std::string folder = UserDataFolder(kKeyboardFolderWord);
    Json::Value list(Json::objectValue);
    for (int i = 0; i < 6; ++i) {
        Json::Value m(Json::objectValue);
        m["MacroName"] = "m" + std::to_string(i);
        m["Guid"] = "g" + std::to_string(i);
        list["MacroInfo"].append(m);
    }
    std::ofstream(folder + "macro.config") << list.toStyledString();
    std::vector<KeyAssignmentEntry> keys = DefaultAssignments();
    // Keys 1 and 2 both use macro 5 and key 3 uses macro 2, so first use gives 5 then 2, with 5
    // listed once.
    keys[1] = Entry(1, {0x70, 5, 0}, kF1);
    keys[2] = Entry(2, {0x70, 5, 0}, {0x20, 0, 0x3B});
    keys[3] = Entry(3, {0x70, 2, 0}, {0x20, 0, 0x3C});
    kb.SetCurrentAssignments(keys);
    EXPECT_EQ(kb.CollectUsedMacros(), (std::vector<int>{5, 2}));
    // An empty list also returns 0.
    EXPECT_EQ(kb.SendMacros({}), 0);
    EXPECT_EQ(kb.SendMacros({5, 2}), 0);
    const std::vector<uint8_t> memory = Firmware()->MacroMemory();
    // Only the two header bytes and the list count at byte 4 are checked, not the macro contents.
    EXPECT_EQ(memory[0], 0xAA);
    EXPECT_EQ(memory[1], 0x55);
    EXPECT_EQ(memory[4], 2) << "two macro lists";
    // Removing the file leaves no macro list behind for later tests.
    std::filesystem::remove(folder + "macro.config");
}

TEST_F(KeyboardDeviceTest, PerKeyColoursAndHostFramesReachTheKeyboard)
{
    Open();
    kb.ReadKeyConfiguration();
    kb.SetLightParameters(20 | 5 << 8, 0 | 10 << 8 | 20 << 16 | 30u << 24, 0, 3);
    // PaintCustomKey writes custom group 3's page at once, with the colour 10, 20, 30 unscaled.
    kb.PaintCustomKey(64);
    const std::vector<uint8_t> pages = Firmware()->LightPages();
    const size_t at = 3 * 512 + 3 * kb.KeyMaps().pageToLight[64];
    EXPECT_EQ(std::vector<uint8_t>(pages.begin() + at, pages.begin() + at + 3), (std::vector<uint8_t>{10, 20, 30}))
        << "custom group 3's page";

    // Mode 29 is host-drawn; SetLightColour hands a live frame to the frame sender, which is why
    // the loop below polls.
    kb.SetLightParameters(29 | 5 << 8, 0, 0, 0);
    kb.SetLightColour(0, {200, 100, 50, 255}); // sends the frame at once
    // Polls the sender's counter for up to about 2 seconds before reading the firmware.
    for (int i = 0; i < 2000 && kb.FrameSender().GetCounters().sent == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::vector<uint8_t> live = Firmware()->LiveFrame();
    // Live frames are indexed by device key (pageToKey), unlike colour pages, which use
    // pageToLight; 200, 100, 50 arrives as 199, 99, 49.
    const size_t esc = 3 * kb.KeyMaps().pageToKey[0];
    EXPECT_EQ(std::vector<uint8_t>(live.begin() + esc, live.begin() + esc + 3),
              (std::vector<uint8_t>{199, 99, 49}));
}
