#include "profiles/KeyNameTable.h"

namespace korvalis {

const std::array<KeyNameRow, kKeyNameRowCount> kKeyNameTable{{
    {"keyboard_key_LCtrl", 0x0A2, {0x20, 0x01, 0x00}, 0x1D, false}, // 0
    {"keyboard_key_LShift", 0x0A0, {0x20, 0x02, 0x00}, 0x2A, false}, // 1
    {"keyboard_key_LAlt", 0x0A4, {0x20, 0x04, 0x00}, 0x38, false}, // 2
    {"keyboard_key_LWin", 0x05B, {0x20, 0x08, 0x00}, 0x5B, true}, // 3
    {"keyboard_key_RCtrl", 0x0A3, {0x20, 0x10, 0x00}, 0x1D, true}, // 4
    {"keyboard_key_RShift", 0x0A1, {0x20, 0x20, 0x00}, 0x36, true}, // 5
    {"keyboard_key_RAlt", 0x0A5, {0x20, 0x40, 0x00}, 0x38, true}, // 6
    {"keyboard_key_RWin", 0x05C, {0x20, 0x80, 0x00}, 0x5C, true}, // 7
    {"keyboard_key_A", 0x041, {0x20, 0x00, 0x04}, 0x1E, false}, // 8
    {"keyboard_key_B", 0x042, {0x20, 0x00, 0x05}, 0x30, false}, // 9
    {"keyboard_key_C", 0x043, {0x20, 0x00, 0x06}, 0x2E, false}, // 10
    {"keyboard_key_D", 0x044, {0x20, 0x00, 0x07}, 0x20, false}, // 11
    {"keyboard_key_E", 0x045, {0x20, 0x00, 0x08}, 0x12, false}, // 12
    {"keyboard_key_F", 0x046, {0x20, 0x00, 0x09}, 0x21, false}, // 13
    {"keyboard_key_G", 0x047, {0x20, 0x00, 0x0A}, 0x22, false}, // 14
    {"keyboard_key_H", 0x048, {0x20, 0x00, 0x0B}, 0x23, false}, // 15
    {"keyboard_key_I", 0x049, {0x20, 0x00, 0x0C}, 0x17, false}, // 16
    {"keyboard_key_J", 0x04A, {0x20, 0x00, 0x0D}, 0x24, false}, // 17
    {"keyboard_key_K", 0x04B, {0x20, 0x00, 0x0E}, 0x25, false}, // 18
    {"keyboard_key_L", 0x04C, {0x20, 0x00, 0x0F}, 0x26, false}, // 19
    {"keyboard_key_M", 0x04D, {0x20, 0x00, 0x10}, 0x32, false}, // 20
    {"keyboard_key_N", 0x04E, {0x20, 0x00, 0x11}, 0x31, false}, // 21
    {"keyboard_key_O", 0x04F, {0x20, 0x00, 0x12}, 0x18, false}, // 22
    {"keyboard_key_P", 0x050, {0x20, 0x00, 0x13}, 0x19, false}, // 23
    {"keyboard_key_Q", 0x051, {0x20, 0x00, 0x14}, 0x10, false}, // 24
    {"keyboard_key_R", 0x052, {0x20, 0x00, 0x15}, 0x13, false}, // 25
    {"keyboard_key_S", 0x053, {0x20, 0x00, 0x16}, 0x1F, false}, // 26
    {"keyboard_key_T", 0x054, {0x20, 0x00, 0x17}, 0x14, false}, // 27
    {"keyboard_key_U", 0x055, {0x20, 0x00, 0x18}, 0x16, false}, // 28
    {"keyboard_key_V", 0x056, {0x20, 0x00, 0x19}, 0x2F, false}, // 29
    {"keyboard_key_W", 0x057, {0x20, 0x00, 0x1A}, 0x11, false}, // 30
    {"keyboard_key_X", 0x058, {0x20, 0x00, 0x1B}, 0x2D, false}, // 31
    {"keyboard_key_Y", 0x059, {0x20, 0x00, 0x1C}, 0x15, false}, // 32
    {"keyboard_key_Z", 0x05A, {0x20, 0x00, 0x1D}, 0x2C, false}, // 33
    {"keyboard_key_1", 0x031, {0x20, 0x00, 0x1E}, 0x02, false}, // 34
    {"keyboard_key_2", 0x032, {0x20, 0x00, 0x1F}, 0x03, false}, // 35
    {"keyboard_key_3", 0x033, {0x20, 0x00, 0x20}, 0x04, false}, // 36
    {"keyboard_key_4", 0x034, {0x20, 0x00, 0x21}, 0x05, false}, // 37
    {"keyboard_key_5", 0x035, {0x20, 0x00, 0x22}, 0x06, false}, // 38
    {"keyboard_key_6", 0x036, {0x20, 0x00, 0x23}, 0x07, false}, // 39
    {"keyboard_key_7", 0x037, {0x20, 0x00, 0x24}, 0x08, false}, // 40
    {"keyboard_key_8", 0x038, {0x20, 0x00, 0x25}, 0x09, false}, // 41
    {"keyboard_key_9", 0x039, {0x20, 0x00, 0x26}, 0x0A, false}, // 42
    {"keyboard_key_0", 0x030, {0x20, 0x00, 0x27}, 0x0B, false}, // 43
    {"keyboard_key_Enter", 0x00D, {0x20, 0x00, 0x28}, 0x1C, false}, // 44
    {"keyboard_key_Esc", 0x01B, {0x20, 0x00, 0x29}, 0x01, false}, // 45
    {"keyboard_key_BackSpace", 0x008, {0x20, 0x00, 0x2A}, 0x0E, false}, // 46
    {"keyboard_key_Tab", 0x009, {0x20, 0x00, 0x2B}, 0x0F, false}, // 47
    {"keyboard_key_Space", 0x020, {0x20, 0x00, 0x2C}, 0x39, false}, // 48
    {"keyboard_key_-", 0x0BD, {0x20, 0x00, 0x2D}, 0x0C, false}, // 49
    {"keyboard_key_=", 0x0BB, {0x20, 0x00, 0x2E}, 0x0D, false}, // 50
    {"keyboard_key_[", 0x0DB, {0x20, 0x00, 0x2F}, 0x1A, false}, // 51
    {"keyboard_key_]", 0x0DD, {0x20, 0x00, 0x30}, 0x1B, false}, // 52
    {"keyboard_key_xiegang", 0x0DC, {0x20, 0x00, 0x31}, 0x2B, false}, // 53
    {"keyboard_key_;", 0x0BA, {0x20, 0x00, 0x33}, 0x27, false}, // 54
    {"keyboard_key_'", 0x0DE, {0x20, 0x00, 0x34}, 0x28, false}, // 55
    {"keyboard_key_`", 0x0C0, {0x20, 0x00, 0x35}, 0x29, false}, // 56
    {"keyboard_key_<", 0x0BC, {0x20, 0x00, 0x36}, 0x33, false}, // 57
    {"keyboard_key_.", 0x0BE, {0x20, 0x00, 0x37}, 0x34, false}, // 58
    {"keyboard_key_/", 0x0BF, {0x20, 0x00, 0x38}, 0x35, false}, // 59
    {"keyboard_key_Caplk", 0x014, {0x20, 0x00, 0x39}, 0x3A, false}, // 60
    {"keyboard_key_F1", 0x070, {0x20, 0x00, 0x3A}, 0x3B, false}, // 61
    {"keyboard_key_F2", 0x071, {0x20, 0x00, 0x3B}, 0x3C, false}, // 62
    {"keyboard_key_F3", 0x072, {0x20, 0x00, 0x3C}, 0x3D, false}, // 63
    {"keyboard_key_F4", 0x073, {0x20, 0x00, 0x3D}, 0x3E, false}, // 64
    {"keyboard_key_F5", 0x074, {0x20, 0x00, 0x3E}, 0x3F, false}, // 65
    {"keyboard_key_F6", 0x075, {0x20, 0x00, 0x3F}, 0x40, false}, // 66
    {"keyboard_key_F7", 0x076, {0x20, 0x00, 0x40}, 0x41, false}, // 67
    {"keyboard_key_F8", 0x077, {0x20, 0x00, 0x41}, 0x42, false}, // 68
    {"keyboard_key_F9", 0x078, {0x20, 0x00, 0x42}, 0x43, false}, // 69
    {"keyboard_key_F10", 0x079, {0x20, 0x00, 0x43}, 0x44, false}, // 70
    {"keyboard_key_F11", 0x07A, {0x20, 0x00, 0x44}, 0x57, false}, // 71
    {"keyboard_key_F12", 0x07B, {0x20, 0x00, 0x45}, 0x58, false}, // 72
    {"keyboard_key_Print Scr", 0x02C, {0x20, 0x00, 0x46}, 0x37, true}, // 73
    {"keyboard_key_Scroll Lock", 0x091, {0x20, 0x00, 0x47}, 0x46, false}, // 74
    {"keyboard_key_Pause", 0x013, {0x20, 0x00, 0x48}, 0x45, false}, // 75
    {"keyboard_key_Insert", 0x02D, {0x20, 0x00, 0x49}, 0x52, true}, // 76
    {"keyboard_key_Home", 0x024, {0x20, 0x00, 0x4A}, 0x47, true}, // 77
    {"keyboard_key_Page Up", 0x021, {0x20, 0x00, 0x4B}, 0x49, true}, // 78
    {"keyboard_key_Delete", 0x02E, {0x20, 0x00, 0x4C}, 0x53, true}, // 79
    {"keyboard_key_End", 0x023, {0x20, 0x00, 0x4D}, 0x4F, true}, // 80
    {"keyboard_key_Page Down", 0x022, {0x20, 0x00, 0x4E}, 0x51, true}, // 81
    {"keyboard_key_Right", 0x027, {0x20, 0x00, 0x4F}, 0x4D, true}, // 82
    {"keyboard_key_Left", 0x025, {0x20, 0x00, 0x50}, 0x4B, true}, // 83
    {"keyboard_key_Down", 0x028, {0x20, 0x00, 0x51}, 0x50, true}, // 84
    {"keyboard_key_Up", 0x026, {0x20, 0x00, 0x52}, 0x48, true}, // 85
    {"keyboard_key_Num Lock", 0x090, {0x20, 0x00, 0x53}, 0x45, true}, // 86
    {"keyboard_key_Num /", 0x06F, {0x20, 0x00, 0x54}, 0x35, true}, // 87
    {"keyboard_key_Num *", 0x06A, {0x20, 0x00, 0x55}, 0x37, false}, // 88
    {"keyboard_key_Num -", 0x06D, {0x20, 0x00, 0x56}, 0x4A, false}, // 89
    {"keyboard_key_Num +", 0x06B, {0x20, 0x00, 0x57}, 0x4E, false}, // 90
    {"keyboard_key_Num Enter", 0x101, {0x20, 0x00, 0x58}, 0x1C, true}, // 91
    {"keyboard_key_Num 1", 0x061, {0x20, 0x00, 0x59}, 0x4F, false}, // 92
    {"keyboard_key_Num 2", 0x062, {0x20, 0x00, 0x5A}, 0x50, false}, // 93
    {"keyboard_key_Num 3", 0x063, {0x20, 0x00, 0x5B}, 0x51, false}, // 94
    {"keyboard_key_Num 4", 0x064, {0x20, 0x00, 0x5C}, 0x4B, false}, // 95
    {"keyboard_key_Num 5", 0x065, {0x20, 0x00, 0x5D}, 0x4C, false}, // 96
    {"keyboard_key_Num 6", 0x066, {0x20, 0x00, 0x5E}, 0x4D, false}, // 97
    {"keyboard_key_Num 7", 0x067, {0x20, 0x00, 0x5F}, 0x47, false}, // 98
    {"keyboard_key_Num 8", 0x068, {0x20, 0x00, 0x60}, 0x48, false}, // 99
    {"keyboard_key_Num 9", 0x069, {0x20, 0x00, 0x61}, 0x49, false}, // 100
    {"keyboard_key_Num 0", 0x060, {0x20, 0x00, 0x62}, 0x52, false}, // 101
    {"keyboard_key_Decimal", 0x06E, {0x20, 0x00, 0x63}, 0x53, false}, // 102
    {"keyboard_key_App", 0x05D, {0x20, 0x00, 0x65}, 0x5D, true}, // 103
    {"keyboard_key_K45", 0x0E2, {0x20, 0x00, 0x64}, 0x56, false}, // 104
    {"keyboard_key_K56", 0x0C1, {0x20, 0x00, 0x87}, 0x73, false}, // 105
    {"keyboard_key_K14", 0x0FF, {0x20, 0x00, 0x89}, 0x7D, false}, // 106
    {"keyboard_key_K107", 0x0C2, {0x20, 0x00, 0x85}, 0x7E, false}, // 107
    {"keyboard_key_K131", 0x0EB, {0x20, 0x00, 0x8B}, 0x7B, false}, // 108
    {"keyboard_key_K132", 0x0FF, {0x20, 0x00, 0x8A}, 0x79, false}, // 109
    {"keyboard_key_K133", 0x0FF, {0x20, 0x00, 0x88}, 0x70, false}, // 110
    {"keyboard_key_K150", 0x0E9, {0x20, 0x00, 0x91}, 0x71, false}, // 111
    {"keyboard_key_K151", 0x0FF, {0x20, 0x00, 0x90}, 0x72, false}, // 112
    {"keyboard_key_K42", 0x0BF, {0x20, 0x00, 0x32}, 0x00, false}, // 113
    {"keyboard_key_Launch App2", 0x0B7, {0x30, 0x92, 0x01}, 0x00, false}, // 114
    {"keyboard_key_Browaer Home", 0x0AC, {0x30, 0x23, 0x02}, 0x00, false}, // 115
    {"keyboard_key_Media Play Pause", 0x0B3, {0x30, 0xCD, 0x00}, 0x00, false}, // 116
    {"keyboard_key_Browser Search", 0x0AA, {0x30, 0x21, 0x02}, 0x00, false}, // 117
    {"keyboard_key_Launch Mail", 0x0B4, {0x30, 0x8A, 0x01}, 0x00, false}, // 118
    {"keyboard_key_Volume Up", 0x0AF, {0x30, 0xE9, 0x00}, 0x00, false}, // 119
    {"keyboard_key_Volume Mute", 0x0AD, {0x30, 0xE2, 0x00}, 0x00, false}, // 120
    {"keyboard_key_Media Stop", 0x0B2, {0x30, 0xB7, 0x00}, 0x00, false}, // 121
    {"keyboard_key_Volume Down", 0x0AE, {0x30, 0xEA, 0x00}, 0x00, false}, // 122
    {"keyboard_key_Browser Favorites", 0x0AB, {0x30, 0x2A, 0x02}, 0x00, false}, // 123
    {"keyboard_key_Browser ForWard", 0x0A7, {0x30, 0x25, 0x02}, 0x00, false}, // 124
    {"keyboard_key_Browser Back", 0x0A6, {0x30, 0x24, 0x02}, 0x00, false}, // 125
    {"keyboard_key_Media Prev Track", 0x0B1, {0x30, 0xB6, 0x00}, 0x00, false}, // 126
    {"keyboard_key_Media Next Track", 0x0B0, {0x30, 0xB5, 0x00}, 0x00, false}, // 127
    {"keyboard_key_Computer", 0x0B6, {0x30, 0x94, 0x01}, 0x00, false}, // 128
    {"keyboard_key_Browser Refresh", 0x0A8, {0x30, 0x27, 0x02}, 0x00, false}, // 129
    {"wed_stop", 0x0A9, {0x30, 0x26, 0x02}, 0x00, false}, // 130
    {"keyboard_key_Launch Media Select", 0x0B5, {0x30, 0x83, 0x01}, 0x00, false}, // 131
    {"keyboard_key_Power", 0x103, {0x40, 0x01, 0x00}, 0x00, false}, // 132
    {"keyboard_key_Sleep", 0x104, {0x40, 0x02, 0x00}, 0x00, false}, // 133
    {"keyboard_key_Wakeup", 0x105, {0x40, 0x04, 0x00}, 0x00, false}, // 134
    {"keyboard_key_M1", 0x000, {0xD0, 0xA2, 0x01}, 0x00, false}, // 135
    {"keyboard_key_M2", 0x000, {0xD0, 0xA2, 0x02}, 0x00, false}, // 136
    {"keyboard_key_M3", 0x000, {0xD0, 0xA2, 0x03}, 0x00, false}, // 137
    {"keyboard_key_M4", 0x000, {0xD0, 0xA2, 0x04}, 0x00, false}, // 138
    {"keyboard_key_M5", 0x000, {0xD0, 0xA2, 0x05}, 0x00, false}, // 139
    {"keyboard_key_FN", 0x000, {0xA0, 0x01, 0x00}, 0x00, false}, // 140
    {"keyboard_key_GM", 0x000, {0xA0, 0x1B, 0x00}, 0x00, false}, // 141
    {"keyboard_key_COLOR", 0, {0, 0, 0}, 0, false}, // 142
}};

namespace {

struct NamedCode {
    KeyCode code;
    const char* textId;
};

// The editor's lists in list order, with the names the pictures show for them.
constexpr NamedCode kMouseButtons[] = {
    {{0x10, 0x01, 0x00}, "mouse_key_left"},    {{0x10, 0x04, 0x00}, "mouse_key_middle"},
    {{0x10, 0x02, 0x00}, "mouse_key_right"},   {{0x10, 0x10, 0x00}, "mouse_key_forward"},
    {{0x10, 0x08, 0x00}, "mouse_key_back"},
};
constexpr NamedCode kDpiKeys[] = {
    {{0x13, 0x01, 0x00}, "mouse_key_DPI_add"},
    {{0x13, 0x02, 0x00}, "mouse_key_DPI_sub"},
    {{0x13, 0x03, 0x00}, "mouse_key_DPI_loop"},
};
constexpr uint16_t kMediaUsages[] = {0x0183, 0x00CD, 0x00B7, 0x00B6, 0x00B5, 0x00EA, 0x00E9, 0x00E2, 0x0223,
                                     0x0227, 0x0226, 0x0224, 0x0225, 0x022A, 0x0221, 0x0194, 0x0192, 0x018A};
constexpr const char* kMediaNames[] = {"media_text",  "media_play",   "media_stop",    "media_prev",
                                       "media_next",  "media_vol_sub", "media_vol_add", "media_mute",
                                       "web_text",    "web_refresh",  "wed_stop",      "wed_back",
                                       "wed_forward", "wed_favorite", "web_search",    "media_mypc",
                                       "media_calc",  "media_mail"};
static_assert(std::size(kMediaUsages) == std::size(kMediaNames));
constexpr NamedCode kSystemKeys[] = {
    {{0x40, 0x01, 0x00}, "system_power"},
    {{0x40, 0x02, 0x00}, "system_sleep"},
    {{0x40, 0x04, 0x00}, "system_wake_up"},
};
constexpr const char* kEditCommands[] = {"custem_cut",        "custem_copy", "custem_paste",
                                         "custem_undo",       "custem_select_all", "custem_find",
                                         "custem_new",        "custem_save", "custem_open"};
constexpr NamedCode kMouseFunctions[] = {
    {{0x10, 0x01, 0x00}, "mouse_key_left"},     {{0x10, 0x02, 0x00}, "mouse_key_middle"},
    {{0x10, 0x04, 0x00}, "mouse_key_right"},    {{0x10, 0x10, 0x00}, "mouse_key_forward"},
    {{0x10, 0x08, 0x00}, "mouse_key_back"},     {{0x14, 0x50, 0x02}, "mouse_key_fire_key"},
    {{0x20, 0x00, 0x00}, "mouse_key_shortcut_key"}, {{0x20, 0x80, 0x00}, "win_key_text"},
    {{0xA0, 0x02, 0x00}, "mouse_key_smart_key"}, {{0xA0, 0x00, 0x00}, "close_text"},
    {{0x13, 0x03, 0x00}, "mouse_key_DPI_loop"}, {{0x13, 0x01, 0x00}, "mouse_key_DPI_add"},
    {{0x13, 0x02, 0x00}, "mouse_key_DPI_sub"},  {{0x16, 0x00, 0x00}, "mouse_key_DPI_shift"},
    {{0x23, 0x00, 0x00}, "show_window"},
};

AssignmentText Ids(std::vector<std::string> ids)
{
    AssignmentText t;
    t.kind = AssignmentText::kTextIds;
    t.ids = std::move(ids);
    return t;
}

AssignmentText Literal(std::string text)
{
    AssignmentText t;
    t.kind = AssignmentText::kLiteral;
    t.literal = std::move(text);
    return t;
}

AssignmentText Off()
{
    return Literal("关闭");
}

} // namespace

int KeyNameRowOfUsage(uint8_t usage)
{
    for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
        const KeyCode& c = kKeyNameTable[r].code;
        if (c.type == 0x20 && c.high == 0 && c.low == usage) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

AssignmentText AssignmentTextOf(KeyCode code, AssignmentPage page, std::span<const std::string> macroNames)
{
    const uint8_t t = code.type;
    const uint8_t a = code.high;
    const uint8_t b = code.low;
    switch (t) {
    case 0x00:
    case 0x20: {
        for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
            const KeyCode& c = kKeyNameTable[r].code;
            if (c.high == a && c.low == b && (c.type == 0x20 || c.type == t)) {
                return Ids({kKeyNameTable[r].textId});
            }
        }
        if (a == 0 && b == 0) {
            return Ids({"close_text"});
        }
        // Modifiers and a key: the name of every modifier bit set, then the key's name.
        std::vector<std::string> ids;
        for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
            const KeyCode& c = kKeyNameTable[r].code;
            if (c.type != 0x20) {
                continue;
            }
            const bool modifier = c.high != 0 && c.low == 0 && (a & c.high) == c.high;
            const bool key = c.high == 0 && c.low != 0 && c.low == b;
            if (modifier || key) {
                ids.emplace_back(kKeyNameTable[r].textId);
            }
        }
        return ids.empty() ? Off() : Ids(std::move(ids));
    }
    case 0x10:
        for (const NamedCode& n : kMouseButtons) {
            if (n.code.high == a) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x11:
        return Ids({(b & 0x80) != 0 ? "mouse_key_right_Swing" : "mouse_key_left_Swing"});
    case 0x12:
        return Ids({(b & 0x80) != 0 ? "mouse_key_down_Swing" : "mouse_key_up_Swing"});
    case 0x13:
        for (const NamedCode& n : kDpiKeys) {
            if (n.code.high == a) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x14:
        return Ids({"mouse_key_fire_key"});
    case 0x16:
        return Ids({"mouse_key_DPI_shift"});
    case 0x22:
        if (a == 0 && b < std::size(kEditCommands)) {
            return Ids({kEditCommands[b]});
        }
        return {};
    case 0x23:
        for (const NamedCode& n : kMouseFunctions) {
            if (n.code == code) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x30: {
        const uint16_t usage = static_cast<uint16_t>(a | (b << 8));
        for (size_t i = 0; i < std::size(kMediaUsages); ++i) {
            if (kMediaUsages[i] == usage) {
                return Ids({kMediaNames[i]});
            }
        }
        return {};
    }
    case 0x40:
        for (const NamedCode& n : kSystemKeys) {
            if (n.code.high == a && n.code.low == b) {
                return Ids({n.textId});
            }
        }
        return {};
    case 0x70:
    case 0x71:
        if (a < macroNames.size()) {
            return Literal(macroNames[a]);
        }
        return {};
    case 0x72:
        if (page == AssignmentPage::kMouse) {
            return Ids({"gun_" + std::to_string(a + 1) + "_txt"});
        }
        return Off();
    case 0xD0:
        if (page == AssignmentPage::kMouse) {
            return Off();
        }
        [[fallthrough]];
    case 0xA0:
        for (const NamedCode& n : kMouseFunctions) {
            if (n.code.type == t && n.code.high == a) {
                return Ids({n.textId});
            }
        }
        for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
            if (kKeyNameTable[r].code == code) {
                return Ids({kKeyNameTable[r].textId});
            }
        }
        return Off();
    case 0x15:
    case 0x21:
    case 0x50:
    case 0x60:
    case 0xB0:
    case 0xC0:
        return {};
    default:
        return Off();
    }
}

} // namespace korvalis
