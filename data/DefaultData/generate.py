#!/usr/bin/env python3
"""Writes the program's default data into this folder.

    python3 data/DefaultData/generate.py

Outputs: the default profile documents keyboard.Json, mouse.Json, MousePad.Json and HD.Json,
default_light.json (built-in lighting modes of the four models), Language.config and the factory
shoot patterns ShootData_0.Shoot ... ShootData_3.Shoot. The key and equaliser tables below are
the same as src/profiles/DeviceDefaultTables.h; tests/profiles/DefaultDataTest.cpp loads every
output through the program's own readers and holds it against those tables, so an edit made in
only one place fails the tests.
"""

import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

NONE_KEY = (0x20, 0x00, 0x00)


def keyboard_default_keys():
    """The keyboard page's 170 keys: type, modifier mask, HID keyboard usage."""
    t = [NONE_KEY] * 170
    t[0] = (0x20, 0, 0x29)
    for k in range(12):  # F1..F12
        t[1 + k] = (0x20, 0, 0x3A + k)
    t[13], t[14], t[15] = (0x20, 0, 0x46), (0x20, 0, 0x47), (0x20, 0, 0x48)
    t[16], t[17] = (0xA0, 0x1B, 0), (0xA0, 0x24, 0)
    t[21] = (0x20, 0, 0x35)
    for k in range(10):  # 1..0
        t[22 + k] = (0x20, 0, 0x1E + k)
    usages = {
        32: 0x2D, 33: 0x2E, 34: 0x2A, 35: 0x49, 36: 0x4A, 37: 0x4B, 38: 0x53, 39: 0x54, 40: 0x55,
        41: 0x56, 42: 0x2B, 43: 0x14, 44: 0x1A, 45: 0x08, 46: 0x15, 47: 0x17, 48: 0x1C, 49: 0x18,
        50: 0x0C, 51: 0x12, 52: 0x13, 53: 0x2F, 54: 0x30, 55: 0x31, 56: 0x4C, 57: 0x4D, 58: 0x4E,
        59: 0x5F, 60: 0x60, 61: 0x61, 62: 0x32, 63: 0x39, 64: 0x04, 65: 0x16, 66: 0x07, 67: 0x09,
        68: 0x0A, 69: 0x0B, 70: 0x0D, 71: 0x0E, 72: 0x0F, 73: 0x33, 74: 0x34, 75: 0x28, 76: 0x5C,
        77: 0x5D, 78: 0x5E, 79: 0x8A, 80: 0x8B, 81: 0x90, 82: 0x91, 83: 0x88, 85: 0x1D, 86: 0x1B,
        87: 0x06, 88: 0x19, 89: 0x05, 90: 0x11, 91: 0x10, 92: 0x36, 93: 0x37, 94: 0x38, 96: 0x52,
        97: 0x59, 98: 0x5A, 99: 0x5B, 100: 0x87, 101: 0x89, 102: 0x64, 103: 0x85, 108: 0x2C,
        111: 0x65, 113: 0x50, 114: 0x51, 115: 0x4F, 116: 0x62, 117: 0x63, 118: 0x58, 119: 0x57,
    }
    for i, u in usages.items():
        t[i] = (0x20, 0, u)
    modifiers = {84: 0x02, 95: 0x20, 105: 0x01, 106: 0x08, 107: 0x04, 109: 0x40, 112: 0x10, 125: 0x80}
    for i, m in modifiers.items():
        t[i] = (0x20, m, 0)
    t[110] = (0xA0, 0x01, 0)
    for k in range(5):
        t[120 + k] = (0xD0, 0xA2, 1 + k)
    return t


MOUSE_DEFAULT_KEYS = [
    (0x10, 0x01, 0x00), (0x10, 0x02, 0x00), (0x10, 0x04, 0x00), (0x10, 0x10, 0x00), (0x10, 0x08, 0x00),
    (0x13, 0x01, 0x00), (0x13, 0x02, 0x00), (0x13, 0x03, 0x00), (0xA0, 0x1B, 0x00), (0x16, 0x90, 0x01),
]

EQ_PRESETS = [  # EqType 1..12
    [7, 11, 2, -3, -1, 4, 9, 12, 9, 5],
    [7, 11, 6, -3, -11, -1, 6, 13, 6, 13],
    [10, 4, 0, -3, -4, -3, -2, -1, 0, 0],
    [2, 1, -2, -3, -5, -7, 0, 4, 9, 8],
    [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    [7, 14, -13, -6, -1, 8, 13, 7, 2, 6],
    [14, 10, 4, 0, -4, -3, -1, 1, 2, 3],
    [2, 1, -2, -3, -5, -1, 7, 11, 15, 13],
    [8, 2, -4, -8, 1, 3, 8, 11, 14, 16],
    [-3, 4, 10, 0, -11, 3, 9, 13, 6, 0],
    [18, 14, 8, 2, -3, -6, -1, 2, 5, 6],
    [2, 1, -2, -4, -8, 4, 12, 16, 18, 15],
]

# Light counts of the page table; the light list holds one (null: no overlay) entry per light.
KEYBOARD_LIGHTS, MOUSE_LIGHTS, PAD_LIGHTS, HEADSET_LIGHTS = 170, 6, 15, 13
CUSTOM_LIGHT_GROUPS = 8

# The mouse works in slider units of 50 DPI: 800, 1600, 3200, 6400, 12800 DPI.
MOUSE_DPI_STAGES = [16, 32, 64, 128, 256]
MOUSE_STAGE_COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255)]

# Built-in lighting modes per model, in mode-list order: language text key, shown, device code.
# The position in the list is the effect number the pages animate and the lighting editor's
# panel tables are keyed by.
KEYBOARD_MODES = [
    ("light_mode_sequence", 0),         # 0: effect sequence player, not offered
    ("light_mode_wave", 1),             # 1
    ("light_mode_rainbow_wave", 1),     # 2
    ("light_mode_snake", 1),            # 3
    ("light_mode_spectrum", 1),         # 4
    ("light_mode_breathing", 1),        # 5
    ("light_mode_static", 1),           # 6
    ("light_mode_reactive", 1),         # 7
    ("light_mode_reactive_ripple", 1),  # 8
    ("light_mode_reactive_cross", 1),   # 9
    ("light_mode_starlight", 1),        # 10
    ("light_mode_raindrop", 1),         # 11
    ("light_mode_vertical_wave", 1),    # 12
    ("light_mode_aurora", 1),           # 13
    ("light_mode_fireworks", 1),        # 14
    ("light_mode_random", 1),           # 15
    ("light_mode_heartbeat", 1),        # 16
    ("light_mode_zones", 1),            # 17
    ("light_mode_converge", 1),         # 18
    ("light_mode_reserved", 0),         # 19: no effect
    ("light_mode_custom", 1),           # 20: per-key colours
    ("light_mode_trail", 1),            # 21
    ("light_mode_ripple", 1),           # 22
    ("light_mode_flash", 1),            # 23
    ("light_mode_spin", 1),             # 24
    ("light_mode_reactive_fade", 1),    # 25
    ("light_mode_breathing_four", 1),   # 26
    ("light_mode_flash_four", 1),       # 27
    ("light_mode_off", 1),              # 28
    ("light_mode_music", 1),            # 29: audio lighting
    ("light_mode_screen_color", 0),     # 30: set by the audio companion only
]
MOUSE_MODES = [
    ("light_mode_wave", 1), ("light_mode_spectrum", 1), ("light_mode_breathing", 1),
    ("light_mode_static", 1), ("light_mode_flash", 1), ("light_mode_ripple", 1),
    ("light_mode_breathing_four", 1), ("light_mode_flash_four", 1), ("light_mode_off", 1),
]
PAD_MODES = [  # mouse pad and headset
    ("light_mode_wave", 1), ("light_mode_spectrum", 1), ("light_mode_breathing", 1),
    ("light_mode_static", 1), ("light_mode_flash", 1),
    ("light_mode_custom_effect", 0),  # 5 plays the custom effect, reached through the custom list
    ("light_mode_streamer", 1), ("light_mode_pair_ripple", 1), ("light_mode_off", 1),
]

# Index 0 is the default; the font rules key on 0 (Simplified Chinese), 2 (Traditional Chinese)
# and 15 (Thai). "Language_locale" lists the desktop locales (language or language_REGION) that pick
# the language when the user has not chosen one.
LANGUAGES = [
    {"Language_name": name, "Language_file": "lan_%s.xml" % code, "Language_ID": lcid,
     "Language_text": text, "Language_locale": locales}
    for name, code, lcid, text, locales in [
        ("Chinese", "cn", 2052, "language_chinese_simplified", "zh_CN zh_SG zh"),
        ("English", "en", 1033, "language_english", "en"),
        ("ChineseTraditional", "tw", 1028, "language_chinese_traditional", "zh_TW zh_HK zh_MO"),
        ("Japanese", "ja", 1041, "language_japanese", "ja"),
        ("Korean", "ko", 1042, "language_korean", "ko"),
        ("German", "de", 1031, "language_german", "de"),
        ("French", "fr", 1036, "language_french", "fr"),
        ("Spanish", "es", 3082, "language_spanish", "es"),
        ("PortugueseBrazil", "pt", 1046, "language_portuguese_brazil", "pt_BR pt"),
        ("Russian", "ru", 1049, "language_russian", "ru"),
        ("Italian", "it", 1040, "language_italian", "it"),
        ("Polish", "pl", 1045, "language_polish", "pl"),
        ("Turkish", "tr", 1055, "language_turkish", "tr"),
        ("Vietnamese", "vi", 1066, "language_vietnamese", "vi"),
        ("Indonesian", "id", 1057, "language_indonesian", "id"),
        ("Thai", "th", 1054, "language_thai", "th"),
    ]
]


def pack(code):
    return code[0] << 16 | code[1] << 8 | code[2]


def light_info(mode, brightness, speed, red, green, blue, multicolour=1):
    return {"SelectItem": mode, "Light": brightness, "Speed": speed, "Fx": 0, "MultiColor": multicolour,
            "Red": red, "Green": green, "Blue": blue, "ZZCCLedMode": 0, "CustomGroup": 0,
            "OldLedmode": mode}


def key_list(table):
    return [{"Assignment": pack(c), "DefaultAssignment": pack(c)} for c in table]


def profile(section, name):
    return {"Device": [section], "profilename": name, "profileUUID": name}


def keyboard_profile():
    white = {"Red": 255, "Green": 255, "Blue": 255, "Alpha": 255}
    return profile({
        "LightInfo": light_info(1, 4, 2, 255, 0, 0),
        "AudioLightInfo": {"AudioMode": 0, "BkColorR": 0, "BkColorG": 0, "BkColorB": 0,
                           "FgColorR": 0, "FgColorG": 128, "FgColorB": 255,
                           "7ColorFlags": 1, "ColorTypeFlags": 1},
        "LightList": [None] * KEYBOARD_LIGHTS,
        "KeyList": key_list(keyboard_default_keys()),
        "SystemStages": {"Repeat": 20, "RepeatDelay": 1, "Key6Flag": 0, "PollingRate": 0,
                         "WFlag": 0, "WinFlag": 0},
        "CustomLightMode": {"CustomLightModeGroupIndex": 0,
                            "LightColorInfo": [[white] * KEYBOARD_LIGHTS for _ in range(CUSTOM_LIGHT_GROUPS)]},
    }, "keyboard")


def mouse_profile():
    stages = []
    for units, (r, g, b) in zip(MOUSE_DPI_STAGES, MOUSE_STAGE_COLOURS):
        stages.append({"StageActive": 1, "StageXY": 0, "StageDPIX": units, "StageDPIY": units,
                       "StageColorR": r, "StageColorG": g, "StageColorB": b})
    return profile({
        "LightInfo": light_info(0, 3, 2, 255, 0, 0),
        "LightList": [None] * MOUSE_LIGHTS,
        "KeyList": key_list(MOUSE_DEFAULT_KEYS),
        # Pointer speed 4 (Windows' middle setting 10), 3 wheel lines, 500 ms double click.
        "SystemStages": {"DoubleClickTime": 6, "MouseSpeed": 4, "PointerPrecision": 1,
                         "ScorllPage": 0, "WheelScorlllinse": 2},
        "DPIStages": {"StageActive": 1, "StageDPIs": stages},
        "ReportStages": {"StageActive": 3},
        "CorrectInfo": [
            {"CorrectPixThresh": 0, "CorrectMinSq": 0, "CorrectSelect": 1, "CorrectName": "Off"},
            {"CorrectPixThresh": 2, "CorrectMinSq": 4, "CorrectSelect": 0, "CorrectName": "Low"},
            {"CorrectPixThresh": 4, "CorrectMinSq": 8, "CorrectSelect": 0, "CorrectName": "Medium"},
            {"CorrectPixThresh": 8, "CorrectMinSq": 16, "CorrectSelect": 0, "CorrectName": "High"},
        ],
    }, "mouse")


def pad_profile():
    return profile({
        "LightInfo": light_info(0, 3, 2, 255, 0, 0),
        "LightList": [None] * PAD_LIGHTS,
    }, "MousePad")


def headset_profile():
    bands = lambda values: [{"value": v} for v in values]
    return profile({
        "LightInfo": light_info(0, 3, 2, 255, 0, 0),
        "LightList": [None] * HEADSET_LIGHTS,
        "SystemSetStages": {"MagicEnable": 0, "MagicType": 1, "EqType": 5, "CustomEqSeletIndex": -1,
                            "MicInSelect": 1, "MicInValue": 80, "MicMoniterSelect": 0, "MicMoniterValue": 50},
        # Element 0 is never used; it is flat so that every element has the same shape.
        "EQHzValueInfo": [bands([0] * 10)] + [bands(p) for p in EQ_PRESETS],
        "CustomEQNameInfo": [],
        "CustomEQHzValueInfo": [],
    }, "HD")


def default_light():
    def modes(table):
        return [{"LightName": name, "visible": shown, "value": code} for code, (name, shown) in enumerate(table)]
    # Indexed by the models' default-light index: keyboard, mouse, mouse pad, headset.
    return {"DefaultLightName": [modes(KEYBOARD_MODES), modes(MOUSE_MODES), modes(PAD_MODES), modes(PAD_MODES)]}


# Factory recoil patterns: per gun the pause after each bullet (the firing interval less the
# 15 ms spent in the bullet's own events), the downward pull that builds up over the first
# bullets, and a slow sideways drift.
GUNS = [
    # interval ms, first pull, full pull, bullets to full pull, sway amplitude, sway period
    (100, 2, 7, 8, 2.0, 14.0),   # assault rifle, 600 rounds/min
    (80, 2, 6, 6, 3.0, 10.0),    # carbine, 750 rounds/min
    (67, 1, 4, 5, 1.5, 8.0),     # submachine gun, 900 rounds/min
    (92, 3, 9, 12, 2.5, 20.0),   # light machine gun, 650 rounds/min
]


def pattern(gun):
    interval, first, full, ramp, amplitude, period = GUNS[gun]
    events = []
    for b in range(30):
        pull = round(first + (full - first) * min(1.0, b / ramp))
        sway = amplitude * math.sin(2 * math.pi * b / period + gun)
        x = int(round(abs(sway)))
        x_dir = "down" if sway < 0 else "up"  # "down" moves to the left
        y_dir = "up"  # "up" moves downwards: against the climb
        events += [
            {"Action": "down", "Button": 1, "Delay": 10, "Type": 1},
            {"Action": "up", "Button": 1, "Delay": 0, "Type": 1},
            {"Action": x_dir, "Button": x, "Delay": 5, "Type": 4},
            {"Action": y_dir, "Button": pull, "Delay": interval - 15, "Type": 5},
            {"Action": x_dir, "Button": 0, "Delay": 0, "Type": 4},
            {"Action": y_dir, "Button": 0, "Delay": 0, "Type": 5},
        ]
    return {"Events": events, "Version": 64}


def write(name, doc):
    with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="\n") as f:
        json.dump(doc, f, ensure_ascii=False, indent=3)
        f.write("\n")


def main():
    write("keyboard.Json", keyboard_profile())
    write("mouse.Json", mouse_profile())
    write("MousePad.Json", pad_profile())
    write("HD.Json", headset_profile())
    write("default_light.json", default_light())
    write("Language.config", {"Language": LANGUAGES})
    for gun in range(len(GUNS)):
        write("ShootData_%d.Shoot" % gun, pattern(gun))


if __name__ == "__main__":
    main()
