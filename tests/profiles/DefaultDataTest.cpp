// The data the program ships in DefaultData, read through the same code the pages use and held
// against the device tables. data/DefaultData/generate.py writes these files.
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "profiles/CHs6533Profiledata.h"
#include "profiles/CKeyboardProfiledata.h"
#include "profiles/CMouseProfiledata.h"
#include "profiles/DeviceDefaultTables.h"
#include "platform/JsonAccess.h"
#include "profiles/LightDocuments.h"
#include "profiles/shoot/ShootPatterns.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <set>

namespace korvalis {
namespace {

class ShippedData : public ::testing::Test {
protected:
    // The variable points the data lookup at the repository's data folder for the whole fixture;
    // members initialise in declaration order, so it is already set when DefaultDataFolder runs on
    // the next line.
    test::ScopedEnv dataDir{"KORVALIS_DATA_DIR", std::string(KORVALIS_TEST_DATA_DIR) + "/../data"};
    std::string folder = DefaultDataFolder();

    // Points the profile's default path at the shipped file, checks that the raw JSON has a string
    // name and UUID, then loads it through the profile class. A failing ASSERT ends only this
    // helper, and the streamed word names the device that failed.
    template <class Profile>
    void Load(Profile& data, const char* word)
    {
        data.SetDefaultPath(DefaultProfilePath(word));
        const Json::Value doc = ReadJsonFile(DefaultProfilePath(word));
        ASSERT_TRUE(doc.isObject()) << word;
        EXPECT_TRUE(doc["profilename"].isString());
        EXPECT_TRUE(doc["profileUUID"].isString());
        ASSERT_TRUE(data.LoadProfile(DefaultProfilePath(word)).isObject()) << word;
    }

    // The shipped folder is passed as both the user and the default folder, so only shipped
    // documents feed the lists; the keyboard macro file name is used for every model.
    PageNameLists Modes(int lightIndex)
    {
        PageNameLists lists;
        LoadPageConfiguration(folder, folder, kKeyboardMacroFileName, lightIndex, lists);
        return lists;
    }

    // The profile's mode is one the mode list shows, and its light list adds no overlay.
    void ExpectLighting(CBasicProfiledata& data, int lightIndex, size_t lights)
    {
        const PageNameLists lists = Modes(lightIndex);
        const LightInfoRecord info = data.GetLightInfo();
        // info.mode indexes modeVisible, so it is range-checked before the lookup: a mode of 3
        // needs at least four entries, and entry 3 must be 1.
        ASSERT_LT(info.mode, lists.modeVisible.size());
        EXPECT_EQ(lists.modeVisible[info.mode], 1);
        // Speed must be at most 4, and the light list must have exactly one entry per light of the
        // model.
        EXPECT_LE(info.speed, 4);
        const auto list = data.GetLightList();
        EXPECT_EQ(list.size(), lights);
        for (const LightListEntry& e : list) {
            EXPECT_EQ(e.present, 0);
        }
    }
};

TEST_F(ShippedData, KeyboardProfileCarriesTheDefaultKeyTable)
{
    CKeyboardProfiledata data;
    Load(data, kKeyboardFolderWord);
    const auto keys = data.GetKeyList();
    // Each key row carries its own index in both halves, with the table's code as both the current
    // and the default assignment, so a fresh keyboard starts with nothing remapped.
    ASSERT_EQ(keys.size(), static_cast<size_t>(kKeyboardPageKeyCount));
    for (size_t i = 0; i < keys.size(); ++i) {
        const KeyCode& code = kKeyboardDefaultKeyTable[i];
        EXPECT_EQ(keys[i], (KeyAssignmentEntry{static_cast<uint16_t>(i), code.type, code.high, code.low,
                                               static_cast<uint16_t>(i), code.type, code.high, code.low}))
            << "key " << i;
    }
    ExpectLighting(data, kKeyboardLightIndex, kKeyboardLightCount);
    EXPECT_LE(data.GetLightInfo().brightness, 5);

    const KeyboardSystemRecord system = data.GetKeyboardSystem();
    EXPECT_LE(system.pollingRate, 3);
    EXPECT_LE(system.repeatDelay, 3);

    // The device section is captured before the custom colours are read and compared afterwards;
    // if a read had to fill in a group, the section would differ.
    const Json::Value before = data.GetDeviceSection();
    for (int group = 0; group < CKeyboardProfiledata::kCustomLightGroupCount; ++group) {
        EXPECT_EQ(data.GetCustomLightColors(group, kKeyboardLightCount).size(), 170u);
    }
    EXPECT_EQ(data.GetDeviceSection(), before) << "all eight custom groups are complete";
    EXPECT_LT(data.GetCustomLightGroup(), CKeyboardProfiledata::kCustomLightGroupCount);
}

TEST_F(ShippedData, MouseProfileCarriesKeysStagesAndPresets)
{
    CMouseProfiledata data;
    Load(data, kMouseFolderWord);
    const auto keys = data.GetKeyList();
    ASSERT_EQ(keys.size(), static_cast<size_t>(kMousePageKeyCount));
    for (size_t i = 0; i < keys.size(); ++i) {
        const KeyCode& code = kMouseDefaultKeyTable[i];
        // Keys are compared through PackAssignment, so the type, high and low of both the default
        // and the current assignment must each equal the table row's packed code.
        EXPECT_EQ(PackAssignment(keys[i].defaultType, keys[i].defaultHigh, keys[i].defaultLow), code.Packed()) << i;
        EXPECT_EQ(PackAssignment(keys[i].type, keys[i].high, keys[i].low), code.Packed()) << i;
    }
    ExpectLighting(data, kMouseLightIndex, kMouseLightCount);

    const auto stages = data.GetDpiStages();
    ASSERT_EQ(stages.size(), 5u);
    // There must be five enabled stages with X equal to Y, each strictly above the one before:
    // 400, 800, 1600 passes, but 800 after 800 fails.
    for (size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(stages[i].enabled, 1);
        EXPECT_GT(stages[i].dpiX, 0);
        EXPECT_EQ(stages[i].dpiX, stages[i].dpiY);
        if (i > 0) {
            EXPECT_GT(stages[i].dpiX, stages[i - 1].dpiX);
        }
    }
    EXPECT_GE(data.GetActiveDpiStage(), 0);
    EXPECT_LT(data.GetActiveDpiStage(), 5);
    EXPECT_LE(data.GetMouseSystem().reportStage, 4);

    const auto presets = data.GetCorrectPresets();
    EXPECT_FALSE(presets.empty());
    // At most one correction preset may carry a non-zero select.
    EXPECT_LE(std::count_if(presets.begin(), presets.end(), [](const CorrectPreset& p) { return p.select != 0; }), 1);
}

TEST_F(ShippedData, MousePadAndHeadsetProfilesCarryTheirLighting)
{
    CBasicProfiledata pad;
    Load(pad, kMousePadFolderWord);
    ExpectLighting(pad, kMousePadLightIndex, kMousePadLightCount);

    CHs6533Profiledata headset;
    Load(headset, kHeadsetFolderWord);
    ExpectLighting(headset, kHeadsetLightIndex, kHeadsetLightCount);
}

TEST_F(ShippedData, HeadsetPresetsAreTheEqualiserTable)
{
    CHs6533Profiledata data;
    Load(data, kHeadsetFolderWord);
    const Json::Value before = data.GetDeviceSection();
    // EqType is one-based while kEqPresetTable is zero-based, so type 1 reads row 0 and type
    // kEqPresetCount reads the last row.
    for (int type = 1; type <= kEqPresetCount; ++type) {
        const auto& preset = kEqPresetTable[static_cast<size_t>(type - 1)];
        EXPECT_EQ(data.GetEqValues(type), std::vector<int>(preset.begin(), preset.end())) << "EqType " << type;
    }
    EXPECT_EQ(data.GetDeviceSection(), before) << "every band is present";

    const HeadsetSettingsRecord s = data.GetHeadsetSettings();
    EXPECT_GE(s.eqType, 1);
    EXPECT_LE(s.eqType, 12);
    EXPECT_GE(s.magicType, 1);
    EXPECT_LE(s.magicType, 4);
    EXPECT_TRUE(data.GetCustomEqNames().empty());
}

TEST_F(ShippedData, ReadingEverythingAndSavingChangesNothing)
{
    test::TempDir dir;
    // Each shipped profile is copied to a temporary file and loaded through CKeyboardProfiledata.
    // Every getter's result is fed back through its setter, and Save must reproduce the original
    // JSON exactly, so getters and setters have to round-trip without normalising anything.
    for (const char* word : {kKeyboardFolderWord, kMouseFolderWord, kMousePadFolderWord, kHeadsetFolderWord}) {
        const Json::Value original = ReadJsonFile(DefaultProfilePath(word));
        const std::string path = (dir.Path() / (std::string(word) + ".Json")).string();
        ASSERT_TRUE(WriteJsonDocument(path, original));

        CKeyboardProfiledata keyboard;
        keyboard.SetProfilePath(path);
        keyboard.LoadProfile(path);
        keyboard.SetLightInfo(keyboard.GetLightInfo());
        keyboard.SetKeyList(keyboard.GetKeyList());
        // GetLightList has no setter here; it is called only so that any change a read made to the
        // document would show up in the comparison.
        keyboard.GetLightList();
        // The keyboard-only getters and setters run only when the device section has
        // AudioLightInfo; files without it go through the shared light and key calls only.
        if (JsonHasMember(keyboard.GetDeviceSection(), "AudioLightInfo")) {
            keyboard.SetAudioLightInfo(keyboard.GetAudioLightInfo());
            keyboard.SetKeyboardSystem(keyboard.GetKeyboardSystem());
            keyboard.SetCustomLightGroup(keyboard.GetCustomLightGroup());
            for (int g = 0; g < CKeyboardProfiledata::kCustomLightGroupCount; ++g) {
                keyboard.SetCustomLightColors(keyboard.GetCustomLightColors(g, kKeyboardLightCount), g);
            }
        }
        ASSERT_TRUE(keyboard.Save());
        EXPECT_EQ(ReadJsonFile(path), original) << word;
    }

    // The mouse profile is reloaded from mouse.Json in the temporary folder through its own class,
    // which exercises the DPI and system setters; the saved file must equal the shipped mouse
    // profile.
    const std::string mousePath = (dir.Path() / "mouse.Json").string();
    CMouseProfiledata mouse;
    mouse.SetProfilePath(mousePath);
    mouse.LoadProfile(mousePath);
    mouse.SetDpiStages(mouse.GetDpiStages());
    mouse.SetActiveDpiStage(mouse.GetActiveDpiStage());
    mouse.SetMouseSystem(mouse.GetMouseSystem());
    ASSERT_TRUE(mouse.Save());
    EXPECT_EQ(ReadJsonFile(mousePath), ReadJsonFile(DefaultProfilePath(kMouseFolderWord)));

    const std::string headsetPath = (dir.Path() / "HD.Json").string();
    CHs6533Profiledata headset;
    headset.SetProfilePath(headsetPath);
    headset.LoadProfile(headsetPath);
    headset.SetHeadsetSettings(headset.GetHeadsetSettings());
    // Every EQ preset is written back with the values just read, so no band may be rounded or
    // dropped between GetEqValues and SetEqValues.
    for (int type = 1; type <= kEqPresetCount; ++type) {
        headset.SetEqValues(type, headset.GetEqValues(type));
    }
    headset.SetCustomEqNames(headset.GetCustomEqNames());
    ASSERT_TRUE(headset.Save());
    EXPECT_EQ(ReadJsonFile(headsetPath), ReadJsonFile(DefaultProfilePath(kHeadsetFolderWord)));
}

TEST_F(ShippedData, DefaultLightNamesEveryModelsModes)
{
    struct Case {
        int index;
        size_t modes;
    } cases[] = {{kKeyboardLightIndex, 31}, {kMouseLightIndex, 9}, {kMousePadLightIndex, 9}, {kHeadsetLightIndex, 9}};
    for (const Case& c : cases) {
        const PageNameLists lists = Modes(c.index);
        ASSERT_EQ(lists.modeNames.size(), c.modes) << c.index;
        ASSERT_EQ(lists.modeCodes.size(), c.modes);
        // Collecting the codes into a set drops duplicates, so a set size equal to the mode count
        // means every code is distinct.
        std::set<int> codes(lists.modeCodes.begin(), lists.modeCodes.end());
        EXPECT_EQ(codes.size(), c.modes) << "device codes are unique, so a code read back names one mode";
        for (size_t i = 0; i < c.modes; ++i) {
            // rfind with a start position of 0 only matches at the front, so this checks that each
            // name starts with light_mode_.
            EXPECT_EQ(lists.modeNames[i].rfind("light_mode_", 0), 0u) << lists.modeNames[i];
        }
    }
    const PageNameLists keyboard = Modes(kKeyboardLightIndex);
    // These keyboard modes must be hidden in the mode list, and the ones in the next loop must be
    // shown.
    for (size_t hidden : {0u, 19u, 30u}) {
        EXPECT_EQ(keyboard.modeVisible[hidden], 0) << "keyboard mode " << hidden;
    }
    for (size_t shown : {1u, 20u, 28u, 29u}) {
        EXPECT_EQ(keyboard.modeVisible[shown], 1) << "keyboard mode " << shown;
    }
    EXPECT_EQ(Modes(kMousePadLightIndex).modeVisible[5], 0) << "the pad's mode 5 plays the custom effect";
}

TEST_F(ShippedData, LanguagesListEnglishAndSimplifiedChinese)
{
    const Json::Value doc = ReadJsonFile(folder + "Language.config");
    const Json::Value& languages = JsonMember(doc, "Language");
    ASSERT_GE(JsonArraySize(languages), 2u);
    std::set<int64_t> ids;
    for (const Json::Value& l : languages) {
        EXPECT_FALSE(JsonStringMember(l, "Language_name").empty());
        EXPECT_FALSE(JsonStringMember(l, "Language_file").empty());
        EXPECT_FALSE(JsonStringMember(l, "Language_text").empty());
        ids.insert(JsonIntMember(l, "Language_ID"));
    }
    // The IDs were collected into a set, so a set size equal to the array size means no two
    // languages share an ID.
    EXPECT_EQ(ids.size(), languages.size());
    EXPECT_EQ(JsonIntMember(languages[0], "Language_ID"), 2052) << "index 0 is the Chinese font's language";
    EXPECT_TRUE(ids.count(1033));
}

TEST_F(ShippedData, FactoryPatternsHoldThirtyWellFormedBullets)
{
    ShootPatternStore store;
    store.SetUserFolder(folder);
    // For each gun, the pattern file must pass ValidatePatternFile as text, and its Events array
    // must hold exactly kBulletCount × kEventsPerBullet events.
    for (int gun = 0; gun < kGunCount; ++gun) {
        const std::string path = store.PatternPath(gun);
        ASSERT_TRUE(ValidatePatternFile(ReadTextFile(path)).Ok()) << path;
        const Json::Value doc = ReadJsonFile(path);
        const auto events = ReadMacroEvents(doc["Events"]);
        ASSERT_EQ(events.size(), static_cast<size_t>(kBulletCount * kEventsPerBullet)) << path;
        for (int b = 0; b < kBulletCount; ++b) {
            // Bullet b's events start at b × kEventsPerBullet. The first two are a left-button
            // press with a 10 ms delay and its release with no delay.
            const size_t base = static_cast<size_t>(b * kEventsPerBullet);
            EXPECT_EQ(events[base], (MacroEvent{"down", 1, 1, 10}));
            EXPECT_EQ(events[base + 1], (MacroEvent{"up", 1, 1, 0}));
            const Bullet bullet = ReadBullet(doc, b);
            // The third event carries the bullet's x with type 4 and a 5 delay, as "down" when
            // bullet.left is set. Events base+4 and base+5 return type 4 and type 5 to 0; event
            // base+3 is not checked here.
            EXPECT_EQ(events[base + 2], (MacroEvent{bullet.left ? "down" : "up", bullet.x, 4, 5}));
            EXPECT_EQ(events[base + 4], (MacroEvent{bullet.left ? "down" : "up", 0, 4, 0}));
            EXPECT_EQ(events[base + 5], (MacroEvent{bullet.up ? "down" : "up", 0, 5, 0}));
            // Every bullet must pull down, with y from 1 to 19, x below 10 and a delay from 40 to
            // 120.
            EXPECT_FALSE(bullet.up) << "recoil is pulled down";
            EXPECT_GT(bullet.y, 0);
            EXPECT_LT(bullet.y, 20);
            EXPECT_LT(bullet.x, 10);
            EXPECT_GE(bullet.delay, 40);
            EXPECT_LE(bullet.delay, 120);
        }
    }
    ASSERT_EQ(BuildShootBlock(store.LoadPatternEvents())->size(), 2920u);
}

} // namespace
} // namespace korvalis
