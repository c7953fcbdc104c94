#include <gtest/gtest.h>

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
    const Case cases[] = {
        {1, 0, "common/device_ico/kb_device_normal.png", "kb_device_name_text"},
        {2, 0, "common/device_ico/ms_device_normal.png", "ms_device_name_text"},
        {3, 0, "common/device_ico/hard_mp_device_normal.png", "hard_mp_device_name_text"},
        {3, 1, "common/device_ico/soft_mp_device_normal.png", "soft_mp_device_name_text"},
        {4, 0, "common/device_ico/hd_device_normal.png", "hd_device_name_text"},
        {7, 0, "common/device_ico/hd_device_normal.png", "hd_device_name_text"},
        {5, 0, "common/device_ico/hub_device_normal.png", "hub_device_name_text"},
        {9, 0, "common/device_ico/unknow_device_normal.png", "unknow_device_name_text"},
    };
    for (const Case& c : cases) {
        DeviceIconSet icons;
        EXPECT_TRUE(IconSetFor(c.type, c.subKind, icons));
        EXPECT_EQ(icons.normal, c.normal);
        EXPECT_EQ(icons.nameTextId, c.nameTextId);
    }
    DeviceIconSet icons;
    IconSetFor(1, 0, icons);
    EXPECT_EQ(icons.synchroSelected, "common/device_ico/kb_device_synchro_selected.png");

    CDeviceOptionUI item;
    EXPECT_EQ(item.Icons().normal, "common/device_ico/unknow_device_normal.png") << "the initial state";
    item.SetKind(3, 1);
    item.SetKind(3, 7); // a pad sub-kind without icons keeps the previous ones
    EXPECT_EQ(item.Icons().normal, "common/device_ico/soft_mp_device_normal.png");
}

} // namespace
