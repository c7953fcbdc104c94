// The backups of the mouse, the pad and the headset read back: a document that is intact but
// wrong for the device, or whose parts do not belong together, is refused with its reason.
// (Flipped bytes, cut files and another device's backup are shown against the simulator in
// tests/sim/WholeProgramTest.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/TempDir.h"
#include "devices/mouse/MouseBackup.h"
#include "devices/mousepad/PadBackup.h"
#include "platform/JsonFile.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/shoot/ShootPatterns.h"

using namespace korvalis;

namespace {

// Builds a device-info block with only the profile count, key count and macro memory set; every
// other byte stays zero.
std::array<uint8_t, kDeviceInfoSize> InfoBytes(uint8_t profiles, uint8_t keys, uint8_t macroUnits)
{
    std::array<uint8_t, kDeviceInfoSize> info{};
    info[device_info::kProfileCount] = profiles;
    info[device_info::kKeyCount] = keys;
    info[device_info::kMacroMemory] = macroUnits;
    return info;
}

constexpr const char* kEmptyPattern = R"({"Events": []})";
// One press and one release of button 1, used as the non-empty recoil pattern.
constexpr const char* kOnePattern =
    R"({"Events": [{"Action": "down", "Button": 1, "Delay": 10, "Type": 1}, {"Action": "up", "Button": 1, "Delay": 0, "Type": 1}]})";

// A mouse with 4 profiles, 10 keys and 16 macro units, and a backup consistent with it. The
// parameters are sized by MouseParameterBytes for that block with active profile 2. The macro file
// is named after the guid in the macro list. The shoot block is built from the same events the
// pattern files hold: pattern 0 with one click, the rest empty.
struct MouseFixture {
    std::array<uint8_t, kDeviceInfoSize> info = InfoBytes(4, 10, 16);
    MouseMemories memories;
    MouseWrittenMemories written;

    MouseFixture()
    {
        memories.parameters.assign(MouseParameterBytes(DeviceInfoBlock(info)), 0x11);
        memories.parameters[0] = 2;
        memories.matrix.assign(30, 0x10);
        written.macro = {0xAA, 0x55, 0x01, 0x02};
        written.files.profile = R"({"profilename": "p"})";
        written.files.macroList = R"({"MacroInfo": [{"MacroName": "m", "Guid": "g"}]})";
        written.files.macroFiles = {{"g.mac", R"({"Events": []})"}};
        written.patterns = {{"ShootData_0.Shoot", kOnePattern}, {"ShootData_1.Shoot", kEmptyPattern}};
        EventLists events(kGunCount);
        events[0] = ReadMacroEvents(ParseJsonText(kOnePattern)["Events"]);
        // The optional is dereferenced, so the fixture relies on BuildShootBlock accepting these
        // events.
        written.shoot = *BuildShootBlock(events);
    }

    std::string Text() const
    {
        return MouseBackupText(memories, written, DeviceInfoBlock(info), "3938:1253", "V0212");
    }
};

} // namespace

// A fixture's own text must parse back to equal memories and written data. Each case then changes
// one part and expects a refusal whose error contains the given reason.
TEST(MouseBackup, ReadsBackWhatWasWrittenAndRefusesWhatDoesNotFitTheMouse)
{
    {
        const MouseFixture f;
        std::string error;
        const auto parsed = ParseMouseBackup(f.Text(), DeviceInfoBlock(f.info), error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_TRUE(parsed->first == f.memories);
        EXPECT_TRUE(parsed->second == f.written);
    }
    struct Case {
        const char* what;
        std::function<void(MouseFixture&)> change;
        const char* reason;
    };
    // Macro memory here is 16 units, so 16 × kMacroUnitBytes + 1 bytes is one byte over it.
    // Flipping the low bit of the shoot block's last byte makes it differ from what the patterns
    // build.
    const Case cases[] = {
        {"another mouse's profile count", [](MouseFixture& f) { f.info[device_info::kProfileCount] = 2; }, "profiles"},
        {"an active profile the mouse lacks", [](MouseFixture& f) { f.memories.parameters[0] = 4; }, "active profile"},
        {"macros above the macro memory",
         [](MouseFixture& f) { f.written.macro.assign(16 * kMacroUnitBytes + 1, 0); }, "macro memory holds"},
        {"a pattern file outside the four", [](MouseFixture& f) { f.written.patterns.emplace_back("../x.Shoot", kEmptyPattern); },
         "pattern file named"},
        {"a pattern file that is no pattern", [](MouseFixture& f) { f.written.patterns[1].second = "[1]"; }, "not a recoil pattern"},
        {"a shoot memory its patterns do not make", [](MouseFixture& f) { f.written.shoot.back() ^= 1; }, "shoot memory"},
        {"a profile that is no profile", [](MouseFixture& f) { f.written.files.profile = "[]"; }, "not a profile"},
        {"a macro file that is no macro", [](MouseFixture& f) { f.written.files.macroFiles[0].second = "{}"; }, "not a macro"},
        {"a macro file named as a path", [](MouseFixture& f) { f.written.files.macroFiles[0].first = "a/g.mac"; },
         "not a macro file name"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        MouseFixture f;
        // The parse is checked against the unchanged device info. So the first case writes a
        // backup for a 2-profile mouse, which the 4-profile mouse refuses.
        const auto keep = f.info;
        tc.change(f);
        const std::string text = f.Text();
        std::string error;
        EXPECT_FALSE(ParseMouseBackup(text, DeviceInfoBlock(keep), error));
        EXPECT_NE(error.find(tc.reason), std::string::npos) << error;
    }
}

// Each case copies the good document, replaces one top-level key and reparses the styled text. The
// key matrix "1010" is two bytes against the fixture's 30, and "zz" is no hexadecimal at all; both
// are reported as cut short. A null files member counts as missing.
TEST(MouseBackup, TheDocumentsHeaderAndChecksumAreChecked)
{
    const MouseFixture f;
    const Json::Value doc = ParseJsonText(f.Text());
    struct Case {
        const char* what;
        const char* key;
        Json::Value value;
        const char* reason;
    };
    const Case cases[] = {
        {"another format", "format", "something else", "not a korvalis-ctl backup"},
        {"the keyboard's first version", "version", 1, "another version"},
        {"a pad's backup", "device", "mousepad", "backup of a mousepad"},
        {"a key matrix cut short", "keyMatrix", "1010", "cut short"},
        {"memories that are no hexadecimal", "parameters", "zz", "cut short"},
        {"a changed checksum", "checksum", "00000000", "checksum"},
        {"files missing", "files", Json::Value(), "missing"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        Json::Value changed = doc;
        changed[tc.key] = tc.value;
        std::string error;
        EXPECT_FALSE(ParseMouseBackup(ToStyledJson(changed), DeviceInfoBlock(f.info), error));
        EXPECT_NE(error.find(tc.reason), std::string::npos) << error;
    }
}

// The device name is written into the text and checked against the one the parse expects, so the
// same writer serves the pad and the headset. Active profile 3 is the last of 4 and reads back,
// while 4 is refused.
TEST(PadBackup, ReadsBackForItsOwnKindOnlyAndChecksTheActiveProfile)
{
    const auto info = InfoBytes(4, 0, 0);
    const DeviceInfoBlock block(info);
    // The records of the last profile are read at 3 * 25 and written at 3 * 64: both are held.
    ASSERT_EQ(PadParameterBytes(block), 3u * 64 + 21);
    PadBackup backup{std::vector<uint8_t>(PadParameterBytes(block), 0x22), R"({"profilename": "p"})"};
    backup.parameters[0] = 3;
    std::string error;
    const auto parsed = ParsePadBackup(PadBackupText("headset", backup, block, "0c76:1630", "V0100"), "headset", block, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_TRUE(*parsed == backup);

    struct Case {
        const char* what;
        std::string text;
        const char* device;
        const char* reason;
    };
    PadBackup badActive = backup;
    badActive.parameters[0] = 4;
    PadBackup badProfile = backup;
    badProfile.profile = "not json";
    const Case cases[] = {
        {"a headset's backup on the pad", PadBackupText("headset", backup, block, "", ""), "mousepad", "backup of a headset"},
        {"an active profile the pad lacks", PadBackupText("mousepad", badActive, block, "", ""), "mousepad", "active profile"},
        {"a profile document that is no profile", PadBackupText("mousepad", badProfile, block, "", ""), "mousepad",
         "not a profile"},
        {"another pad's profile count", PadBackupText("mousepad", backup, DeviceInfoBlock(InfoBytes(2, 0, 0)), "", ""),
         "mousepad", "profiles"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        // Every case is parsed as a mousepad against the 4-profile block, so the last case fails
        // on the 2-profile count its text was written with.
        EXPECT_FALSE(ParsePadBackup(tc.text, tc.device, block, error));
        EXPECT_NE(error.find(tc.reason), std::string::npos) << error;
    }
}

// Every backup written can be restored: one larger than a restore reads is not written at all.
TEST(DeviceBackupFile, ABackupTooLargeToRestoreIsNotWritten)
{
    test::TempDir folder;
    const std::string path = (folder / "x.backup").string();
    std::string error;
    // One byte over kMaxBackupFileBytes is refused and leaves no file behind. Exactly the limit is
    // written, and ReadTextFile with the same limit reads it whole.
    EXPECT_FALSE(WriteBackupFile(path, std::string(kMaxBackupFileBytes + 1, ' '), error));
    EXPECT_NE(error.find("more than a restore reads"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string largest(kMaxBackupFileBytes, ' ');
    EXPECT_TRUE(WriteBackupFile(path, largest, error)) << error;
    EXPECT_EQ(ReadTextFile(path, kMaxBackupFileBytes).size(), largest.size()) << "and a restore reads it";
    // A path inside folders that do not exist fails to write and reports false.
    EXPECT_FALSE(WriteBackupFile((folder / "no" / "such" / "folder").string(), "{}", error));
}
