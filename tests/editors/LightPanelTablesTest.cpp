/*
 * Checks the light panel tables that FindLightPanelRow returns for each device kind and mode.
 * Kinds 1 and 9 share the keyboard table, 2 and 6 the mouse table, 3 and 7 the pad and headset
 * table, and every other kind has no table. The helpers turn a row's six column parts and its
 * same-mode mark into a short string. ExpectTable compares each listed mode against that string
 * and then fails for any mode from 0 to lastMode that no group listed.
 */
#include <gtest/gtest.h>

#include <string>

#include "editors/LightPanelTables.h"

using namespace korvalis;

namespace {

// kEnabled becomes 'E', kDisabled becomes 'D', and any other value, such as kKeep, becomes '-'.
char Letter(PanelPart p)
{
    return p == PanelPart::kEnabled ? 'E' : p == PanelPart::kDisabled ? 'D' : '-';
}

// The six columns of the panel tables and the same-mode mark, as "EEE-EE S".
std::string Columns(const LightPanelRow& r)
{
    // The letters follow the table's column order: colourful, colour, palette, direction,
    // brightness, speed. A row that keeps direction and enables the rest reads "EEE-EE", with " S"
    // appended when sameMode is set.
    std::string s{Letter(r.colourful), Letter(r.colour),     Letter(r.palette),
                  Letter(r.direction), Letter(r.brightness), Letter(r.speed)};
    return s + (r.sameMode ? " S" : "");
}

// Groups the modes that share one expected column string, so each table line lists all the modes
// it covers.
struct Expected {
    std::initializer_list<int> modes;
    const char* columns;
};

void ExpectTable(int kind, std::initializer_list<Expected> rows, int lastMode)
{
    std::vector<bool> seen(static_cast<size_t>(lastMode) + 1, false);
    for (const Expected& e : rows) {
        for (int mode : e.modes) {
            const LightPanelRow* row = FindLightPanelRow(kind, mode);
            // ASSERT_NE inside a void helper returns from ExpectTable, so a missing row ends the
            // check for this kind at that mode.
            ASSERT_NE(row, nullptr) << "kind " << kind << " mode " << mode;
            EXPECT_EQ(Columns(*row), e.columns) << "kind " << kind << " mode " << mode;
            seen[static_cast<size_t>(mode)] = true;
        }
    }
    // Each mode from 0 to lastMode must appear in some group, so a mode dropped from the
    // expectations fails here even when its row exists.
    for (int mode = 0; mode <= lastMode; ++mode) {
        EXPECT_TRUE(seen[static_cast<size_t>(mode)]) << "kind " << kind << " mode " << mode << " not checked";
    }
}

} // namespace

// The rows of the keyboard's table, mode by mode; modes above 30 fall back to all disabled.
TEST(LightPanelTables, KeyboardRows)
{
    // Both keyboard kinds must give identical rows. Modes above 30, such as 100 and 255, are
    // expected to fall back to the all-disabled row.
    for (int kind : {1, 9}) {
        ExpectTable(kind,
                    {
                        {{1, 2, 3, 24, 21}, "EEE-EE"},
                        {{4}, "DDDDEE S"},
                        {{5, 23}, "EEEDEE S"},
                        {{6}, "EEEDED S"},
                        {{7, 8, 9, 10, 13, 14, 15, 22, 25}, "EEEDEE"},
                        {{11, 26, 17, 27}, "DDDDEE"},
                        {{12}, "DDD-EE"},
                        {{16}, "EEEDED"},
                        {{18}, "DDDEED"},
                        {{20}, "DEEDED"},
                        {{28}, "DDDDDD S"},
                        {{29}, "EEE-ED"},
                        {{30}, "DDDDED"},
                        {{0, 19, 31, 32, 100, 255}, "DDDDDD"},
                    },
                    32);
    }
}

// Checks the keyboard-only parts beyond the six columns for kind 1. K means the panel leaves that
// part as it is. colourTab -1 and null direction texts mean the mode names none.
TEST(LightPanelTables, KeyboardFurtherParts)
{
    struct Case {
        int mode;
        PanelPart colourGroup, speedShown, zoneSelect, customGroup, audioSelect;
        int colourTab;
        const char* fxl;
        const char* fxr;
    };
    constexpr PanelPart K = PanelPart::kKeep, E = PanelPart::kEnabled, D = PanelPart::kDisabled;
    const Case cases[] = {
        {1, K, K, K, K, K, -1, nullptr, nullptr},
        {3, K, K, K, K, K, -1, "light_set_clockwise_text", "light_set_anticlockwise_text"},
        {24, K, K, K, K, K, -1, "light_set_clockwise_text", "light_set_anticlockwise_text"},
        {4, D, K, K, K, K, -1, nullptr, nullptr},
        {11, D, K, K, K, K, -1, nullptr, nullptr},
        {26, D, K, K, K, K, -1, nullptr, nullptr},
        {12, K, K, K, K, K, -1, "light_set_down_to_up_text", "light_set_up_to_down_text"},
        {17, D, D, E, K, K, -1, nullptr, nullptr},
        {18, D, K, K, K, K, -1, "light_set_outside_to_inside_text", "light_set_inside_to_outside_text"},
        {20, K, D, K, E, K, -1, nullptr, nullptr},
        {21, K, K, K, K, K, -1, "light_set_up_to_down_text", "light_set_down_to_up_text"},
        {29, K, D, K, K, E, 1, nullptr, nullptr},
        {30, D, K, K, K, K, -1, nullptr, nullptr},
        {27, K, K, K, K, K, -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const LightPanelRow* row = FindLightPanelRow(1, c.mode);
        ASSERT_NE(row, nullptr) << c.mode;
        EXPECT_EQ(row->colourGroup, c.colourGroup) << c.mode;
        EXPECT_EQ(row->speedShown, c.speedShown) << c.mode;
        EXPECT_EQ(row->zoneSelect, c.zoneSelect) << c.mode;
        EXPECT_EQ(row->customGroup, c.customGroup) << c.mode;
        EXPECT_EQ(row->audioSelect, c.audioSelect) << c.mode;
        EXPECT_EQ(row->colourTab, c.colourTab) << c.mode;
        // EXPECT_STREQ treats two null pointers as equal, so a nullptr expectation passes only
        // when the row has no text.
        EXPECT_STREQ(row->directionFxl, c.fxl) << c.mode;
        EXPECT_STREQ(row->directionFxr, c.fxr) << c.mode;
    }
}

TEST(LightPanelTables, MouseRows)
{
    // Modes 0 to 12 of both mouse kinds are checked, plus mode 40, which falls back to all
    // disabled.
    for (int kind : {2, 6}) {
        ExpectTable(kind,
                    {
                        {{0, 5}, "EEE-EE"},
                        {{1}, "DDDDEE S"},
                        {{2}, "EEE-EE S"},
                        {{3}, "DEEDED S"},
                        {{4}, "EEEDEE S"},
                        {{6, 7}, "DDDDEE"},
                        {{8}, "DDDDDD S"},
                        {{9, 10, 11, 12, 40}, "DDDDDD"},
                    },
                    12);
    }
}

TEST(LightPanelTables, PadAndHeadsetRows)
{
    // Modes 0 to 10 of both pad and headset kinds are checked.
    for (int kind : {3, 7}) {
        ExpectTable(kind,
                    {
                        // The streamer and the pair ripple use colour, direction,
                        // brightness and speed as the wave does.
                        {{0, 6, 7}, "EEE-EE"},
                        {{1}, "DDDDEE S"},
                        {{2, 4}, "EEEDEE S"},
                        {{3}, "DEEDED S"},
                        {{5, 9, 10}, "DDDDDD"},
                        {{8}, "DDDDDD S"},
                    },
                    10);
    }
}

TEST(LightPanelTables, OtherKindsHaveNoTable)
{
    // A negative kind also has no table.
    for (int kind : {0, 4, 5, 8, 10, -1}) {
        EXPECT_EQ(FindLightPanelRow(kind, 1), nullptr) << kind;
    }
    // Only the keyboard's table has parts beyond the six columns.
    for (int kind : {2, 3}) {
        // These rows are dereferenced without a null check, which relies on the mouse and pad
        // tests above having shown rows for modes 0 to 10.
        for (int mode = 0; mode <= 10; ++mode) {
            const LightPanelRow* row = FindLightPanelRow(kind, mode);
            EXPECT_EQ(row->colourTab, -1);
            EXPECT_EQ(row->directionFxl, nullptr);
            EXPECT_EQ(row->audioSelect, PanelPart::kKeep);
        }
    }
}
