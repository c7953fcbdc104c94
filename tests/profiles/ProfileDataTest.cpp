/*
 * Tests the basic, keyboard, mouse and headset profile data classes against JSON documents on
 * disk. Each test writes a default document and a user profile document into DeviceFolders. It
 * then loads the profile, reads typed records through the getters, changes them with the setters
 * and saves. Finally it reads the file back to see what was stored. Several tests reuse one object
 * across loads to show which state carries over (kept DPI stages, colours kept aside) and which
 * must not. Setters only change memory, so checks on disk always come after Save.
 */
#include "profiles/CBasicProfiledata.h"
#include "profiles/CHs6533Profiledata.h"
#include "profiles/CKeyboardProfiledata.h"
#include "profiles/CMouseProfiledata.h"

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

namespace korvalis {
namespace {

using test::DeviceFolders;
using test::Doc;

// A profile data object over a user folder and a default document.
template <class Profile>
struct Fixture {
    // Declared before path on purpose: path's initializer calls folders.User, and members are
    // built in declaration order.
    DeviceFolders folders;
    Profile data;
    // The name is made of underscore-separated digits, the form the first test also uses as a
    // profileUUID.
    std::string path = folders.User("2024_01_02_03_04_05_006.Json");

    // The default section is wrapped as Device[0] of a default document, next to the "default"
    // name and UUID. The default document is written before SetDefaultPath, so the object is
    // pointed at an existing file.
    explicit Fixture(const std::string& defaultSection = "{}")
    {
        folders.Put(folders.Default("model.Json"),
                    Doc(R"({"Device":[)" + defaultSection + R"(],"profilename":"default","profileUUID":"default"})"));
        data.SetDefaultPath(folders.Default("model.Json"));
        data.SetProfilePath(path);
    }
    // Loads a profile document whose section is the given text.
    void LoadSection(const std::string& section)
    {
        // The profile always gets name "p" and UUID "id", so tests comparing sections never trip
        // on those members.
        folders.Put(path, Doc(R"({"Device":[)" + section + R"(],"profilename":"p","profileUUID":"id"})"));
        data.LoadProfile(path);
    }
    // Reads the profile file from disk, so it shows only what a load or Save wrote, not what the
    // setters hold in memory.
    Json::Value File() const { return ReadJsonFile(path); }
};

TEST(ProfileDocument, FirstLoadCompletesTheProfileFromTheDefaultDocument)
{
    Fixture<CBasicProfiledata> f(R"({"LightInfo":{"SelectItem":4,"Light":3}})");
    // The profile has a name and UUID but no Device array, so the load must take its section from
    // the default document.
    f.folders.Put(f.path, Doc(R"({"profilename":"profile2","profileUUID":"2024_01_02_03_04_05_006"})"));

    // The returned section is the default's Device[0], copied into the profile file; the file's
    // own name and UUID are kept.
    const Json::Value section = f.data.LoadProfile(f.path);

    EXPECT_EQ(section["LightInfo"]["SelectItem"].asInt(), 4);
    // The document member Light surfaces as brightness in the light record, here 3.
    EXPECT_EQ(f.data.GetLightInfo().brightness, 3);
    const Json::Value file = f.File();
    EXPECT_EQ(file["Device"][0], section);
    EXPECT_EQ(file["profilename"].asString(), "profile2");
    EXPECT_EQ(file["profileUUID"].asString(), "2024_01_02_03_04_05_006");
}

TEST(ProfileDocument, WithNeitherDocumentTheProfileGetsANullSectionAndDefaults)
{
    DeviceFolders folders;
    CMouseProfiledata data;
    // Neither the default nor the profile file exists, so the load has nothing to copy from.
    data.SetDefaultPath(folders.Default("missing.Json"));
    const std::string path = folders.User("p.Json");

    // With no source, the section is null, yet the profile file is still written with Device
    // holding one null entry.
    EXPECT_TRUE(data.LoadProfile(path).isNull());

    const Json::Value file = ReadJsonFile(path);
    ASSERT_TRUE(file["Device"].isArray());
    EXPECT_EQ(file["Device"].size(), 1u);
    EXPECT_TRUE(file["Device"][0].isNull());
    // Every record getter falls back to its default-built value or an empty list when the section
    // is null.
    EXPECT_EQ(data.GetLightInfo(), LightInfoRecord{});
    EXPECT_EQ(data.GetAudioLightInfo(), AudioLightInfoRecord{});
    EXPECT_TRUE(data.GetLightList().empty());
    EXPECT_TRUE(data.GetKeyList().empty());
    EXPECT_TRUE(data.GetCorrectPresets().empty());
    EXPECT_TRUE(data.GetDpiStages().empty());
    EXPECT_EQ(data.GetMouseSystem(), MouseSystemRecord{});
    EXPECT_FALSE(folders.Exists(folders.Default("missing.Json"))) << "the default document is never written";
}

TEST(ProfileDocument, ASectionThatIsNotAnObjectIsCompletedLikeAMissingOne)
{
    Fixture<CBasicProfiledata> f(R"({"LightInfo":{"Light":2}})");
    // A section of 5 (a number, not an object) is replaced by the default section, both in memory
    // and in the file.
    f.LoadSection("5");
    EXPECT_EQ(f.data.GetLightInfo().brightness, 2);
    EXPECT_EQ(f.File()["Device"][0]["LightInfo"]["Light"].asInt(), 2);
}

TEST(ProfileDocument, AnUnreadableProfileIsKeptAsideBeforeItIsRewritten)
{
    Fixture<CBasicProfiledata> f(R"({"LightInfo":{"Light":2}})");
    // Text that cannot be parsed: the load must keep a copy before writing the default section
    // over it.
    f.folders.PutText(f.path, "{\"profilename\": \"mine\", broken");

    f.data.LoadProfile(f.path);

    // The broken text is kept byte for byte in a sibling file named with the ".bad" suffix.
    EXPECT_EQ(test::ReadWholeFile(f.path + ".bad"), "{\"profilename\": \"mine\", broken");
    EXPECT_EQ(f.File()["Device"][0]["LightInfo"]["Light"].asInt(), 2);
}

TEST(ProfileDocument, SaveReplacesOnlyTheSectionAndKeepsTheRestOfTheFile)
{
    Fixture<CBasicProfiledata> f;
    // Device holds a second entry and the root an extra member, so the test can show Save touches
    // only Device[0].
    f.folders.Put(f.path, Doc(R"({"Device":[{"LightInfo":{"Light":1}},{"Other":7}],
                                  "profilename":"Mine","profileUUID":"id","Extra":[1,2]})"));
    f.data.LoadProfile(f.path);
    LightInfoRecord info;
    info.mode = 5;
    // Any non-zero multicolour is stored as 1, so 9 reaches the file as MultiColor 1.
    info.multicolour = 9;
    f.data.SetLightInfo(info);

    EXPECT_EQ(f.File()["Device"][0]["LightInfo"]["SelectItem"].asInt(), 0) << "setters change memory only";
    ASSERT_TRUE(f.data.Save());

    const Json::Value file = f.File();
    EXPECT_EQ(file["Device"][0]["LightInfo"]["SelectItem"].asInt(), 5);
    EXPECT_EQ(file["Device"][0]["LightInfo"]["MultiColor"].asInt(), 1);
    // LightInfo held only Light before; after Save it holds 11 members, because the setter writes
    // the whole record.
    EXPECT_EQ(file["Device"][0]["LightInfo"].size(), 11u);
    // Device[1], the profile name and the Extra array come through Save untouched.
    EXPECT_EQ(file["Device"][1]["Other"].asInt(), 7);
    EXPECT_EQ(file["profilename"].asString(), "Mine");
    EXPECT_EQ(file["Extra"].size(), 2u);
}

TEST(ProfileDocument, SaveBeforeAnyLoadLeavesTheFileAlone)
{
    Fixture<CBasicProfiledata> f;
    f.folders.Put(f.path, Doc(R"({"Device":[{"LightInfo":{"Light":4}}]})"));
    // The setter runs before any load, so the object has no loaded document to save into.
    f.data.SetLightInfo(LightInfoRecord{});
    // Save refuses with false and the file keeps Light 4.
    EXPECT_FALSE(f.data.Save());
    EXPECT_EQ(f.File()["Device"][0]["LightInfo"]["Light"].asInt(), 4);
}

TEST(ProfileDocument, PathsAndTheDefaultDocumentAreProtected)
{
    Fixture<CBasicProfiledata> f(R"({"LightInfo":{"Light":2}})");
    // An empty path is ignored; the path set by the fixture stays.
    f.data.SetProfilePath("");
    EXPECT_EQ(f.data.GetProfilePath(), f.path);

    const std::string before = test::ReadWholeFile(f.folders.Default("model.Json"));
    // Loading the default document yields its values but does not make it the profile path.
    f.data.LoadProfile(f.folders.Default("model.Json")); // factory values, profile path unchanged
    EXPECT_EQ(f.data.GetLightInfo().brightness, 2);
    EXPECT_EQ(f.data.GetProfilePath(), f.path);
    // Both SaveDeviceSection and WriteDocument refuse the default document's path; the byte
    // comparison below shows nothing was written.
    EXPECT_FALSE(f.data.SaveDeviceSection(Json::Value(), f.folders.Default("model.Json")));
    EXPECT_FALSE(f.data.WriteDocument(Json::Value(), f.folders.Default("model.Json")));
    EXPECT_EQ(test::ReadWholeFile(f.folders.Default("model.Json")), before);
}

TEST(ProfileRecords, LightingRecordsReadAndWriteTheirMembers)
{
    Fixture<CKeyboardProfiledata> f;
    // The values probe conversions: MultiColor 7, Green 256 (outside a byte) and Blue -1.
    f.LoadSection(R"({"LightInfo":{"SelectItem":20,"Light":4,"Speed":3,"Fx":1,"MultiColor":7,"Red":255,"Green":256,
                       "Blue":-1,"ZZCCLedMode":2,"CustomGroup":6,"OldLedmode":1},
                      "AudioLightInfo":{"AudioMode":2,"BkColorR":1,"BkColorG":2,"BkColorB":3,"FgColorR":4,
                       "FgColorG":5,"FgColorB":6,"7ColorFlags":5,"ColorTypeFlags":0}})");
    const LightInfoRecord info = f.data.GetLightInfo();
    EXPECT_EQ(info.mode, 20);
    // Green 256 is 0x100; keeping the low 8 bits leaves 0. Blue -1 wraps to 255 the same way.
    EXPECT_EQ(info.multicolour, 1) << "any non-zero number is true";
    EXPECT_EQ(info.green, 0) << "a byte keeps the low 8 bits";
    EXPECT_EQ(info.blue, 255);
    // ZZCCLedMode feeds secondaryMode and OldLedmode feeds previousMode; the reserved bytes stay
    // zero whatever the document holds.
    EXPECT_EQ(info.secondaryMode, 2);
    EXPECT_EQ(info.customGroup, 6);
    EXPECT_EQ(info.previousMode, 1);
    EXPECT_EQ(info.reserved[0] | info.reserved[1] | info.reserved[2], 0);

    const AudioLightInfoRecord audio = f.data.GetAudioLightInfo();
    EXPECT_EQ(audio.mode, 2);
    EXPECT_EQ(audio.foreBlue, 6);
    // 7ColorFlags 5 is non-zero, so the audio record's multicolour reads as 1.
    EXPECT_EQ(audio.multicolour, 1);
    EXPECT_EQ(audio.colorType, 0);

    AudioLightInfoRecord changed = audio;
    changed.colorType = 1;
    changed.backRed = 200;
    f.data.SetAudioLightInfo(changed);
    // Save and reload must give back exactly the changed audio record, so every member has both a
    // reader and a writer.
    ASSERT_TRUE(f.data.Save());
    f.data.LoadProfile(f.path);
    EXPECT_EQ(f.data.GetAudioLightInfo(), changed);
}

TEST(ProfileRecords, LightListMarksNullEntriesAsAbsent)
{
    Fixture<CBasicProfiledata> f;
    f.LoadSection(R"({"LightList":[null,{"LEDREGMode":4,"LEDBrightness":2,"LEDSpeed":3,"LEDDirection":9,
                                         "LEDMultiColor":0,"red":1,"green":2,"blue":3}]})");
    const auto list = f.data.GetLightList();
    ASSERT_EQ(list.size(), 2u);
    // A null list entry reads as a default-built entry, whose last member is 0 (absent).
    EXPECT_EQ(list[0], LightListEntry{});
    // LEDDirection 9 reads as 1, and the last member, 1, marks the entry as present.
    EXPECT_EQ(list[1], (LightListEntry{4, 2, 3, 1, 0, 1, 2, 3, 1}));
}

TEST(ProfileRecords, KeyListPacksThreeBytesAndNeverWritesTheDefault)
{
    Fixture<CBasicProfiledata> f;
    // 7350787 is 0x702A03 and 2097193 is 0x200029, each holding three bytes.
    f.LoadSection(R"({"KeyList":[{"Assignment":7350787,"DefaultAssignment":2097193},{"Assignment":0}]})");
    auto keys = f.data.GetKeyList();
    ASSERT_EQ(keys.size(), 2u);
    // 0x702A03 splits into type 0x70, high 0x2A, low 0x03; the default splits into 0x20, 0x00,
    // 0x29. The first and fifth members take the entry's position, 0.
    EXPECT_EQ(keys[0], (KeyAssignmentEntry{0, 0x70, 0x2A, 0x03, 0, 0x20, 0x00, 0x29}));
    // The entry with Assignment 0 still gets 1, its position, as key and defaultKey.
    EXPECT_EQ(keys[1].key, 1);
    EXPECT_EQ(keys[1].defaultKey, 1);

    keys[0].type = 0x20;
    keys[0].high = 0x02;
    keys[0].low = 0x04;
    keys[0].defaultLow = 0x99; // must not reach the file
    keys.push_back(KeyAssignmentEntry{2, 0x10, 0x01, 0x00, 2, 0, 0, 0});
    f.data.SetKeyList(keys);
    ASSERT_TRUE(f.data.Save());

    const Json::Value list = f.File()["Device"][0]["KeyList"];
    // Type 0x20, high 0x02 and low 0x04 pack back as 0x200204.
    EXPECT_EQ(list[0]["Assignment"].asInt(), 0x200204);
    // The file's default, 0x200029, survives even though defaultLow was set to 0x99 in memory.
    EXPECT_EQ(list[0]["DefaultAssignment"].asInt(), 0x200029);
    // The appended entry packs 0x10, 0x01, 0x00 as 0x100100. It had no DefaultAssignment before,
    // so none is written for it.
    EXPECT_EQ(list[2]["Assignment"].asInt(), 0x100100);
    EXPECT_FALSE(list[2].isMember("DefaultAssignment"));
}

TEST(ProfileRecords, MembersOfUnexpectedTypesReadAsDefaultsAndSettersStillWork)
{
    Fixture<CKeyboardProfiledata> keyboard;
    // Each member has the wrong JSON type: a string, an array, a fraction, a boolean, an object.
    keyboard.LoadSection(R"({"LightInfo":{"Light":"3","Red":[1],"Speed":2.7,"Fx":true,"SelectItem":{"a":1}},
                             "KeyList":[5,{"Assignment":"x"},null],"SystemStages":"fast",
                             "CustomLightMode":[1,2],"AudioLightInfo":7,"LightList":{"0":1}})");
    const LightInfoRecord info = keyboard.data.GetLightInfo();
    // The string "3" and the array [1] read as 0. The fraction 2.7 is cut to 2, and true (under
    // Fx) gives direction 1.
    EXPECT_EQ(info.brightness, 0);
    EXPECT_EQ(info.red, 0);
    EXPECT_EQ(info.speed, 2);
    EXPECT_EQ(info.direction, 1);
    EXPECT_EQ(info.mode, 0);
    // A key list of a number, an object with a string Assignment and a null still yields three
    // entries, with zero bytes where nothing could be read.
    EXPECT_EQ(keyboard.data.GetKeyList().size(), 3u);
    EXPECT_EQ(keyboard.data.GetKeyList()[1].type, 0);
    EXPECT_EQ(keyboard.data.GetKeyboardSystem(), KeyboardSystemRecord{});
    EXPECT_EQ(keyboard.data.GetCustomLightGroup(), 0);
    EXPECT_TRUE(keyboard.data.GetLightList().empty());
    // After reading malformed members, each setter still replaces them; the getters below show the
    // new values.
    keyboard.data.SetKeyboardSystem({1, 2, 3, 4, 5, 6});
    keyboard.data.SetCustomLightGroup(3);
    keyboard.data.SetCustomLightColors({{1, 2, 3, 4}}, 2);
    keyboard.data.SetKeyList({KeyAssignmentEntry{0, 0x20, 0, 4, 0, 0, 0, 0}});
    EXPECT_EQ(keyboard.data.GetKeyboardSystem(), (KeyboardSystemRecord{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(keyboard.data.GetCustomLightGroup(), 3);
    EXPECT_EQ(keyboard.data.GetCustomLightColors(2, 1)[0], (LightColor{1, 2, 3, 4}));
    EXPECT_EQ(keyboard.data.GetKeyList()[0].low, 4);

    Fixture<CMouseProfiledata> mouse;
    // StageActive is a string and StageDPIs an object, so no stages are read and the active stage
    // stays 0.
    mouse.LoadSection(R"({"DPIStages":{"StageActive":"2","StageDPIs":{"x":1}},"SystemStages":[],"CorrectInfo":"x",
                          "ReportStages":[3]})");
    EXPECT_TRUE(mouse.data.GetDpiStages().empty());
    EXPECT_EQ(mouse.data.GetActiveDpiStage(), 0);
    EXPECT_TRUE(mouse.data.GetCorrectPresets().empty());
    mouse.data.SetDpiStages({DpiStage{1, 0, 16, 16, 255, 0, 0}});
    mouse.data.SetMouseSystem({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(mouse.data.GetDpiStages().size(), 1u);
    EXPECT_EQ(mouse.data.GetMouseSystem().reportStage, 6);

    Fixture<CHs6533Profiledata> headset;
    headset.LoadSection(R"({"SystemSetStages":[1],"EQHzValueInfo":{"1":2},"CustomEQNameInfo":[3,{"Name":4}],
                            "CustomEQHzValueInfo":"none"})");
    EXPECT_EQ(headset.data.GetHeadsetSettings(), HeadsetSettingsRecord{});
    // Non-array equaliser data reads as ten zero bands, and two name entries that are not usable
    // text read as empty names.
    EXPECT_EQ(headset.data.GetEqValues(2), std::vector<int>(10, 0));
    EXPECT_EQ(headset.data.GetCustomEqNames(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(headset.data.GetCustomEqValues(0), std::vector<int>(10, 0));
}

TEST(KeyboardProfile, MissingCustomColoursAreWrittenBackAsZeros)
{
    Fixture<CKeyboardProfiledata> f;
    // Group 0 is an empty list; group 1 holds one colour with Alpha 300 and a null.
    f.LoadSection(R"({"CustomLightMode":{"CustomLightModeGroupIndex":1,"LightColorInfo":[[],
                       [{"Red":9,"Green":8,"Blue":7,"Alpha":300},null]]}})");

    EXPECT_EQ(f.data.GetCustomLightGroup(), 1);
    const auto group1 = f.data.GetCustomLightColors(1, 3);
    // Alpha 300 keeps its low byte, 300 - 256 = 44. The null and the missing third slot read as
    // zero colours.
    EXPECT_EQ(group1, (std::vector<LightColor>{{9, 8, 7, 44}, {}, {}}));
    // Group 4 does not exist at all, yet the read still returns the two colours asked for.
    EXPECT_EQ(f.data.GetCustomLightColors(4, 2), std::vector<LightColor>(2));
    ASSERT_TRUE(f.data.Save());

    const Json::Value groups = f.File()["Device"][0]["CustomLightMode"]["LightColorInfo"];
    // Reading with a count pads the stored group, so group 1 is saved with three colours, the
    // added one written as all zeros.
    EXPECT_EQ(groups[1].size(), 3u);
    EXPECT_EQ(groups[1][2], Doc(R"({"Red":0,"Green":0,"Blue":0,"Alpha":0})"));
    EXPECT_EQ(groups[4].size(), 2u) << "a missing group is stored complete";
}

// Between uses the colours are kept aside (packed, when they have the form the accessors write);
// every way out of the object (the section given out, Save, a save of the section) must still
// carry them exactly, and a newly loaded profile must never be given the colours of the one before.
TEST(KeyboardProfile, ColoursKeptAsideBetweenUsesReachEverythingThatIsStored)
{
    // One object keeps its colours aside across Save, GetDeviceSection and a second load.
    Fixture<CKeyboardProfiledata> f;
    // Extra members ("Note") and entries that are not groups ("odd", 2.5) must survive unchanged.
    const std::string colours = R"([[{"Red":1,"Green":2,"Blue":3,"Alpha":4,"Note":"kept"}],
                                   [{"Red":5,"Green":6,"Blue":7,"Alpha":8}], "odd", 2.5])";
    f.LoadSection(R"({"CustomLightMode":{"CustomLightModeGroupIndex":1,"LightColorInfo":)" + colours + "}}");
    const Json::Value stored = Doc(colours);

    EXPECT_EQ(f.data.GetCustomLightColors(1, 1), (std::vector<LightColor>{{5, 6, 7, 8}}));
    EXPECT_EQ(f.data.GetDeviceSection()["CustomLightMode"]["LightColorInfo"], stored) << "given out whole";
    // Setting an unrelated record changes the section, so the following Save must bring the kept
    // colours back into it.
    f.data.SetKeyList(f.data.GetKeyList());
    ASSERT_TRUE(f.data.Save());
    EXPECT_EQ(f.File()["Device"][0]["CustomLightMode"]["LightColorInfo"], stored) << "saved whole";

    // Only group 1's first colour changes; the two Saves below check the colours survive being
    // kept aside a second time.
    f.data.SetCustomLightColors({{9, 9, 9, 9}}, 1);
    ASSERT_TRUE(f.data.Save());
    ASSERT_TRUE(f.data.Save()) << "a second save after the colours went aside again";
    Json::Value changed = stored;
    changed[1][0] = Doc(R"({"Red":9,"Green":9,"Blue":9,"Alpha":9})");
    EXPECT_EQ(f.File()["Device"][0]["CustomLightMode"]["LightColorInfo"], changed);
    const std::string other = f.folders.User("other.Json");
    // SaveDeviceSection to another file carries the same changed colours.
    ASSERT_TRUE(f.data.SaveDeviceSection(f.data.GetDeviceSection(), other));
    EXPECT_EQ(ReadJsonFile(other)["Device"][0]["CustomLightMode"]["LightColorInfo"], changed);

    // Another profile without colours: nothing of the previous one comes back into it.
    f.data.GetCustomLightColors(0, 1);
    f.LoadSection(R"({"CustomLightMode":{"CustomLightModeGroupIndex":0}})");
    ASSERT_TRUE(f.data.Save());
    EXPECT_FALSE(f.File()["Device"][0]["CustomLightMode"].isMember("LightColorInfo"));
    EXPECT_FALSE(f.data.GetDeviceSection()["CustomLightMode"].isMember("LightColorInfo"));
}

// Colours read, changed and saved come back exactly as they were stored, whether they have the
// packed form's shape (null and empty groups included) or anything close to it that it cannot hold.
TEST(KeyboardProfile, ColoursOfEveryShapeAreStoredBackExactly)
{
    const char* colour = R"({"Red":1,"Green":2,"Blue":3,"Alpha":4})";
    // Null, empty and multi-colour groups in the shape the accessors write; the other shapes
    // differ by one detail each.
    const std::string plain = std::string("[null, [") + colour + "], [], [" + colour + "," + colour + "]]";
    const std::string shapes[] = {
        plain,
        R"([[{"Red":1,"Green":2,"Blue":3,"Alpha":4.0}], [{"Red":1,"Green":2,"Blue":3,"Alpha":4}]])",
        R"([[{"Red":1,"Green":2,"Blue":3,"Alpha":256}], [{"Red":1,"Green":2,"Blue":3,"Alpha":4}]])",
        R"([[{"Red":1,"Green":2,"Blue":3,"Alpha":-1}], [{"Red":1,"Green":2,"Blue":3,"Alpha":4}]])",
        R"([[{"Red":1,"Green":2,"Blue":3}], [{"Red":1,"Green":2,"Blue":3,"Alpha":4}]])",
        R"([[{"Red":1,"Green":2,"Blue":3,"Alpha":4,"Glow":1}], [{"Red":1,"Green":2,"Blue":3,"Alpha":4}]])",
        R"([[{"Red":1,"Green":2,"Blue":3,"Alpha":"4"}], [{"Red":1,"Green":2,"Blue":3,"Alpha":4}]])",
        R"([[7], [{"Red":1,"Green":2,"Blue":3,"Alpha":4}]])",
        R"([{"0":{"Red":1,"Green":2,"Blue":3,"Alpha":4}}, [{"Red":1,"Green":2,"Blue":3,"Alpha":4}]])",
    };
    for (const std::string& colours : shapes) {
        SCOPED_TRACE(colours);
        Fixture<CKeyboardProfiledata> f;
        f.LoadSection(R"({"CustomLightMode":{"CustomLightModeGroupIndex":1,"LightColorInfo":)" + colours + "}}");
        const Json::Value stored = Doc(colours);

        // In every shape group 1's first colour reads as 1, 2, 3, 4, whatever sits in group 0.
        EXPECT_EQ(f.data.GetCustomLightColors(1, 1), (std::vector<LightColor>{{1, 2, 3, 4}}));
        ASSERT_TRUE(f.data.Save());
        EXPECT_EQ(f.File()["Device"][0]["CustomLightMode"]["LightColorInfo"], stored);
        EXPECT_EQ(f.data.GetDeviceSection()["CustomLightMode"]["LightColorInfo"], stored);

        // A change reaches its one position; every other value stays as it was.
        f.data.SetCustomLightColors({{9, 8, 7, 6}}, 1);
        // An empty colour list for group 6 extends the array to seven entries with nulls. The
        // resize below matches that: for the four-group shape, entries 4 to 6 become null.
        f.data.SetCustomLightColors({}, 6); // no colours: only the groups up to it appear, as null
        ASSERT_TRUE(f.data.Save());
        Json::Value changed = stored;
        changed[1][0] = Doc(R"({"Red":9,"Green":8,"Blue":7,"Alpha":6})");
        changed.resize(7);
        EXPECT_EQ(f.File()["Device"][0]["CustomLightMode"]["LightColorInfo"], changed);
        EXPECT_EQ(f.data.GetCustomLightColors(1, 2)[0], (LightColor{9, 8, 7, 6}));
    }
}

TEST(KeyboardProfile, CustomGroupsOutsideTheEightAreRefused)
{
    Fixture<CKeyboardProfiledata> f;
    f.LoadSection(R"({"CustomLightMode":{"CustomLightModeGroupIndex":4000000000}})");
    // 4000000000 lies outside groups 0 to 7, so the group index reads as 0.
    EXPECT_EQ(f.data.GetCustomLightGroup(), 0);
    // Groups 8 and -1 are outside 0 to 7, so the reads return the requested count of zero colours.
    EXPECT_EQ(f.data.GetCustomLightColors(8, 170), std::vector<LightColor>(170));
    EXPECT_EQ(f.data.GetCustomLightColors(-1, 5), std::vector<LightColor>(5));
    // Setting group 1000000 writes nothing, so the section never gains LightColorInfo.
    f.data.SetCustomLightColors({{1, 1, 1, 1}}, 1000000);
    EXPECT_FALSE(f.data.GetDeviceSection()["CustomLightMode"].isMember("LightColorInfo"));
}

TEST(KeyboardProfile, SystemRecordKeepsOtherMembers)
{
    Fixture<CKeyboardProfiledata> f;
    f.LoadSection(R"({"SystemStages":{"Repeat":20,"RepeatDelay":1,"Key6Flag":0,"PollingRate":3,"WFlag":0,"WinFlag":1,
                                      "Note":"x"}})");
    // Members map in order: Repeat, RepeatDelay, Key6Flag, PollingRate, WFlag, WinFlag.
    EXPECT_EQ(f.data.GetKeyboardSystem(), (KeyboardSystemRecord{20, 1, 0, 3, 0, 1}));
    f.data.SetKeyboardSystem({30, 2, 1, 0, 1, 0});
    ASSERT_TRUE(f.data.Save());
    const Json::Value s = f.File()["Device"][0]["SystemStages"];
    EXPECT_EQ(s["Repeat"].asInt(), 30);
    // The record writes over its own members only; the unknown Note member is kept.
    EXPECT_EQ(s["Note"].asString(), "x");
}

TEST(MouseProfile, DpiStagesMergeIntoTheKeptList)
{
    Fixture<CMouseProfiledata> f;
    // Five stages are set before the load, so the load must merge into this list rather than
    // replace it.
    std::vector<DpiStage> five(5, DpiStage{1, 0, 99, 99, 1, 1, 1});
    f.data.SetDpiStages(five);
    f.LoadSection(R"({"DPIStages":{"StageActive":2,"StageDPIs":[
        {"StageActive":1,"StageXY":1,"StageDPIX":65552,"StageDPIY":32,"StageColorR":255,"StageColorG":0,"StageColorB":0},
        {"StageActive":0,"StageDPIX":64},{}]}})");

    const auto stages = f.data.GetDpiStages();
    ASSERT_EQ(stages.size(), 5u);
    // StageDPIX 65552 is 0x10010; keeping the low 16 bits leaves 16. StageXY 1 becomes the second
    // member.
    EXPECT_EQ(stages[0], (DpiStage{1, 1, 16, 32, 255, 0, 0})) << "DPI keeps its low 16 bits";
    EXPECT_EQ(stages[1].dpiX, 64);
    // The empty stage object reads as a default stage. Entries 3 and 4, not in the document, keep
    // the values set earlier.
    EXPECT_EQ(stages[2], DpiStage{});
    EXPECT_EQ(stages[3], five[3]);
    EXPECT_EQ(stages[4], five[4]);
    EXPECT_EQ(f.data.GetActiveDpiStage(), 2);

    f.LoadSection("{}");
    EXPECT_EQ(f.data.GetDpiStages().size(), 5u) << "without DPIStages the kept list stays";
    EXPECT_EQ(f.data.GetActiveDpiStage(), 2);
}

TEST(MouseProfile, StagesAndSystemSettingsAreStored)
{
    Fixture<CMouseProfiledata> f;
    // ReportStages is present but SystemStages is not, so the whole mouse record, report stage
    // included, reads as zeros.
    f.LoadSection(R"({"ReportStages":{"StageActive":4}})");
    EXPECT_EQ(f.data.GetMouseSystem(), MouseSystemRecord{}) << "without SystemStages every field is 0";

    f.LoadSection(R"({"SystemStages":{"DoubleClickTime":6,"MouseSpeed":4,"PointerPrecision":1,"ScorllPage":0,
                                      "WheelScorlllinse":2}})");
    // The sixth member, the report stage, is 0 here because this document has no ReportStages.
    EXPECT_EQ(f.data.GetMouseSystem(), (MouseSystemRecord{6, 4, 1, 0, 2, 0}));

    f.data.SetMouseSystem({1, 2, 3, 4, 5, 3});
    f.data.SetDpiStages({DpiStage{1, 0, 16, 16, 255, 0, 0}, DpiStage{0, 1, 520, 260, 0, 0, 255}});
    f.data.SetActiveDpiStage(1);
    ASSERT_TRUE(f.data.Save());
    const Json::Value s = f.File()["Device"][0];
    // The record's sixth member, 3, is written as ReportStages.StageActive.
    EXPECT_EQ(s["ReportStages"]["StageActive"].asInt(), 3);
    EXPECT_EQ(s["SystemStages"]["WheelScorlllinse"].asInt(), 5);
    EXPECT_EQ(s["DPIStages"]["StageActive"].asInt(), 1);
    // Each saved stage carries all seven keys, StageXY included.
    EXPECT_EQ(s["DPIStages"]["StageDPIs"][1],
              Doc(R"({"StageActive":0,"StageXY":1,"StageDPIX":520,"StageDPIY":260,"StageColorR":0,"StageColorG":0,
                      "StageColorB":255})"));

    f.LoadSection(R"({"CorrectInfo":[{"CorrectPixThresh":4,"CorrectMinSq":8,"CorrectSelect":1,"CorrectName":"Medium"}]})");
    EXPECT_EQ(f.data.GetCorrectPresets(), (std::vector<CorrectPreset>{{4, 8, 1, "Medium"}}));
}

TEST(HeadsetProfile, PresetTypesMapToTheirElements)
{
    struct Case {
        int type;
        int element;
    } cases[] = {{1, 1}, {7, 7}, {12, 12}, {13, -1}, {0, 1}, {-4, 1}, {14, 1}, {1000, 1}};
    for (const Case& c : cases) {
        // Types 1 to 12 map to their own element, 13 has none (-1), and any other value falls back
        // to element 1.
        EXPECT_EQ(CHs6533Profiledata::EqPresetElement(c.type), c.element) << c.type;
    }
}

TEST(HeadsetProfile, MissingEqualiserBandsReadAsZerosAndAreStored)
{
    Fixture<CHs6533Profiledata> f;
    f.LoadSection("{}");
    EXPECT_EQ(f.data.GetEqValues(0), std::vector<int>(10, 0));
    ASSERT_TRUE(f.data.Save());
    const Json::Value eq = f.File()["Device"][0]["EQHzValueInfo"];
    ASSERT_EQ(eq.size(), 2u);
    // Type 0 falls back to element 1, so the saved array holds a null at element 0 and ten zero
    // bands at element 1.
    EXPECT_TRUE(eq[0].isNull()) << "element 0 is never used";
    EXPECT_EQ(eq[1].size(), 10u);
    EXPECT_EQ(eq[1][9]["value"].asInt(), 0);
}

TEST(HeadsetProfile, TheCustomTypeHasNoPresetElement)
{
    Fixture<CHs6533Profiledata> f;
    f.LoadSection(R"({"EQHzValueInfo":[]})");
    // Type 13 has no element, so its values are dropped, and its read returns an empty list.
    f.data.SetEqValues(13, std::vector<int>(10, 5));
    EXPECT_TRUE(f.data.GetEqValues(13).empty());
    EXPECT_EQ(f.data.GetDeviceSection()["EQHzValueInfo"].size(), 0u);

    f.data.SetEqValues(3, {1, 2, 3, 4, 5, 6, 7, 8, 9, -10});
    f.data.SetEqValues(4, {1, 2, 3}); // too short: ignored
    EXPECT_EQ(f.data.GetEqValues(3), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, -10}));
    // Type 3 maps to element 3, so the array grows from 0 to 4 entries. Type 4's list of only
    // three values was ignored.
    EXPECT_EQ(f.data.GetDeviceSection()["EQHzValueInfo"].size(), 4u);
}

TEST(HeadsetProfile, CustomEqualisersAndSettingsRoundTrip)
{
    Fixture<CHs6533Profiledata> f;
    f.LoadSection("{}");
    const HeadsetSettingsRecord settings{1, 3, 13, -1, 1, 57, 0, 40};
    f.data.SetHeadsetSettings(settings);
    // The names include non-ASCII text, which must round-trip through the saved file unchanged.
    f.data.SetCustomEqNames({"Bass", "Bühne 2", "低音"});
    f.data.SetCustomEqValues(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Slots -1 and 20 are refused; only slot 2 is written.
    f.data.SetCustomEqValues(-1, std::vector<int>(10, 9));
    f.data.SetCustomEqValues(20, std::vector<int>(10, 9));
    ASSERT_TRUE(f.data.Save());

    CHs6533Profiledata reread;
    // A fresh object reads the saved file, so only values that reached the file can pass.
    reread.LoadProfile(f.path);
    EXPECT_EQ(reread.GetHeadsetSettings(), settings);
    EXPECT_EQ(reread.GetCustomEqNames(), (std::vector<std::string>{"Bass", "Bühne 2", "低音"}));
    EXPECT_EQ(reread.GetCustomEqValues(2), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(reread.GetCustomEqValues(-1), std::vector<int>(10, 0));
    // Writing slot 2 sizes the custom array to three entries (0 to 2).
    EXPECT_EQ(reread.GetDeviceSection()["CustomEQHzValueInfo"].size(), 3u) << "slots -1 and 20 wrote nothing";
}

} // namespace
} // namespace korvalis
