// The settings records of the mouse and of the mouse pad (which the headset shares), byte by byte.
#include <gtest/gtest.h>

#include "devices/mouse/MouseRecords.h"
#include "devices/mousepad/PadRecords.h"

using namespace korvalis;

namespace {
// The identity list: mode n has code n, so each effect code written equals the lighting mode
// given.
const std::vector<int> kMouseCodes = {0, 1, 2, 3, 4, 5, 6, 7, 8};
} // namespace

TEST(MouseSettingsRecord, LightingStagesScreenAndPreset)
{
    MouseSettings s;
    // These eight values are checked in bytes 1 to 8 in order; only the third changes on the way,
    // speed 4 going out as 0.
    s.light = {3, 2, 4, 1, 1, 0x11, 0x22, 0x33};
    // Three stages are given; the second is checked at bytes 23 to 31 with each 16-bit value low
    // byte first, 0x0102 as 02 01, and the two slots after the third, bytes 41 to 58, must stay
    // zero.
    s.stages = {
        {1, 0, 800, 800, 255, 0, 0}, {1, 1, 0x0102, 0x0304, 0, 255, 0}, {0, 0, 3200, 3200, 0, 0, 255}};
    s.activeStage = 1;
    s.system.reportStage = 2;
    // The first preset has 0 in its third field and is passed over; the second, holding 7 and 6,
    // is the one whose 6 and 7 land in bytes 64 and 65.
    s.presets = {{9, 8, 0, "a"}, {7, 6, 1, "b"}, {5, 4, 1, "c"}};
    // Both sizes go out low byte first: 1920 is 0x0780, giving 80 07, and 1080 is 0x0438, giving
    // 38 04.
    s.screenWidth = 1920;
    s.screenHeight = 1080;
    const MouseSettingsRecord r = BuildMouseSettingsRecord(s, kMouseCodes);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 3);
    EXPECT_EQ(r[2], 2);
    EXPECT_EQ(r[3], 0) << "speed 4 is sent as 0";
    EXPECT_EQ(r[4], 1);
    EXPECT_EQ(r[5], 1);
    EXPECT_EQ(r[6], 0x11);
    EXPECT_EQ(r[8], 0x33);
    EXPECT_EQ(r[11], 2);
    EXPECT_EQ(r[12], 1);
    const uint8_t stage1[9] = {1, 1, 0x02, 0x01, 0x04, 0x03, 0, 255, 0};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(r[23 + i], stage1[i]) << i;
    }
    for (size_t i = 41; i <= 58; ++i) {
        EXPECT_EQ(r[i], 0) << "stages 4 and 5 absent, byte " << i;
    }
    EXPECT_EQ(r[59], 1);
    EXPECT_EQ((std::array<uint8_t, 4>{r[60], r[61], r[62], r[63]}),
              (std::array<uint8_t, 4>{0x80, 0x07, 0x38, 0x04}));
    EXPECT_EQ(r[64], 6) << "the first selected preset's CorrectMinSq";
    EXPECT_EQ(r[65], 7) << "and its CorrectPixThresh";
    for (size_t i = mouse_record::kWriteLength; i < r.size(); ++i) {
        EXPECT_EQ(r[i], 0);
    }
}

TEST(MouseSettingsRecord, EffectCodes)
{
    // Modes 0 and 7 swap codes here; each mode outside 0 to 8, negative or too large, falls back
    // to the list's first code, 7.
    const std::vector<int> codes = {7, 1, 2, 3, 4, 5, 6, 0, 8};
    const struct {
        int mode;
        uint8_t code;
    } cases[] = {{0, 7}, {7, 0}, {8, 8}, {9, 7}, {12, 7}, {-1, 7}, {200, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(MouseEffectCodeOf(c.mode, codes), c.code) << c.mode;
    }
    EXPECT_EQ(MouseEffectCodeOf(3, {}), 0) << "no list: the code of nothing";
    MouseSettings none;
    const MouseSettingsRecord r = BuildMouseSettingsRecord(none, codes);
    EXPECT_EQ(r[64], 0) << "no preset selected";
    EXPECT_EQ(r[65], 0);
}

TEST(PadSettingsRecord, PlayingLightingOverTheRecordAsRead)
{
    PadSettingsRecord read{};
    for (size_t i = 0; i < read.size(); ++i) {
        read[i] = static_cast<uint8_t>(100 + i);
    }
    const std::vector<int> codes = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Bytes 0 and 4 keep the values read, 100 and 104, so the lighting's fourth value, 0, is not
    // written; bytes 1 to 3 and 5 to 8 come from the lighting.
    const PadSettingsRecord r = BuildPadSettingsRecord(read, {7, 3, 1, 0, 1, 9, 8, 7}, codes);
    EXPECT_EQ(r[0], 100) << "the active profile as read";
    EXPECT_EQ(r[1], 7);
    EXPECT_EQ(r[2], 3);
    EXPECT_EQ(r[3], 3) << "speed 1 is sent as 3";
    EXPECT_EQ(r[4], 104) << "the direction as the pad reported it";
    EXPECT_EQ(r[5], 1);
    EXPECT_EQ((std::array<uint8_t, 3>{r[6], r[7], r[8]}), (std::array<uint8_t, 3>{9, 8, 7}));
    for (size_t i = 9; i < r.size(); ++i) {
        EXPECT_EQ(r[i], read[i]) << "kept: byte " << i;
    }
    EXPECT_EQ(PadEffectCodeOf(12, codes), 0) << "past the list: entry 0";
    // Unlike the mouse lookup, which gives 0 for an empty list, the pad lookup hands back the mode
    // itself.
    EXPECT_EQ(PadEffectCodeOf(5, {}), 5) << "no list: the mode itself";
}
