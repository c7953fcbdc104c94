/*
 * Checks how a device type and sub-kind pick an icon set. IconSetFor fills a DeviceIconSet passed
 * by reference and returns whether it chose a set. CDeviceOptionUI starts on the unknown set and
 * keeps its current icons when SetKind gets a pair that has no set. Every file named by the kinds
 * listed must exist under the skin directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "discovery/CDeviceOptionUI.h"

using namespace korvalis;

namespace {

TEST(StripIcons, KindsPickTheirIconSets)
{
    struct Case {
        int type, subKind;
        const char* normal;
        const char* nameTextId;
    };
    // Types 4 and 7 share the hd set, and type 9 falls to the unknown set while IconSetFor still
    // returns true.
    const Case cases[] = {
        {1, 0, "devices/device_ico/kb_device_normal.svg", "kb_device_name_text"},
        {2, 0, "devices/device_ico/ms_device_normal.svg", "ms_device_name_text"},
        {3, 0, "devices/device_ico/hard_mp_device_normal.svg", "hard_mp_device_name_text"},
        {3, 1, "devices/device_ico/soft_mp_device_normal.svg", "soft_mp_device_name_text"},
        {4, 0, "devices/device_ico/hd_device_normal.svg", "hd_device_name_text"},
        {7, 0, "devices/device_ico/hd_device_normal.svg", "hd_device_name_text"},
        {5, 0, "devices/device_ico/hub_device_normal.svg", "hub_device_name_text"},
        {9, 0, "devices/device_ico/unknow_device_normal.svg", "unknow_device_name_text"},
    };
    for (const Case& c : cases) {
        DeviceIconSet icons;
        EXPECT_TRUE(IconSetFor(c.type, c.subKind, icons));
        EXPECT_EQ(icons.normal, c.normal);
        EXPECT_EQ(icons.nameTextId, c.nameTextId);
    }
    DeviceIconSet icons;
    IconSetFor(1, 0, icons);
    EXPECT_EQ(icons.synchroSelected, "devices/device_ico/kb_device_synchro_selected.svg");

    CDeviceOptionUI item;
    EXPECT_EQ(item.Icons().normal, "devices/device_ico/unknow_device_normal.svg") << "the initial state";
    // SetKind(3, 1) gives the soft pad set first; the (3, 7) call that follows must leave it in
    // place.
    item.SetKind(3, 1);
    item.SetKind(3, 7); // a pad sub-kind without icons keeps the previous ones
    EXPECT_EQ(item.Icons().normal, "devices/device_ico/soft_mp_device_normal.svg");
}

TEST(StripIcons, EveryIconFileIsInTheSkin)
{
    // A missing file paints nothing: the strip would show empty tiles.
    const std::filesystem::path skin = std::filesystem::path(KORVALIS_TEST_DATA_DIR) / "../data/skin";
    // Type 0 is checked along with the kinds of the table above, so the fallback set's files are
    // covered too.
    const int kinds[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {4, 0}, {5, 0}, {7, 0}};
    for (const auto& kind : kinds) {
        DeviceIconSet icons;
        IconSetFor(kind[0], kind[1], icons);
        // All four images of each set are checked, taken by pointer so the loop needs no string
        // copies.
        for (const std::string* file : {&icons.normal, &icons.selected, &icons.synchroNormal, &icons.synchroSelected}) {
            EXPECT_TRUE(std::filesystem::is_regular_file(skin / *file)) << *file;
        }
    }
}

} // namespace
