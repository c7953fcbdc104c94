/*
 * Tests how page lists and light effects are read from a device's user and default folders.
 * LoadPageConfiguration takes the user folder, the default folder, a macro file name and a model
 * index, and fills PageNameLists from default_light.json, zynto_light.config and the macro list.
 * EffectFixture follows a profile's selected mode through the light configuration to the steps of
 * a .light file named by that entry's Guid.
 */
#include "profiles/CBasicProfiledata.h"
#include "profiles/LightDocuments.h"

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

namespace korvalis {
namespace {

using test::DeviceFolders;
using test::Doc;

TEST(PageConfiguration, FillsTheListsOfTheModelsIndex)
{
    DeviceFolders f;
    // DefaultLightName holds one array of modes per model index; visible may be a number or a
    // boolean.
    f.Put(f.Default("default_light.json"), Doc(R"({"DefaultLightName":[
        [{"LightName":"light_mode_wave","visible":1,"value":1}],
        [{"LightName":"light_mode_static","visible":0,"value":7},{"LightName":"名","visible":true,"value":9}]]})"));
    f.Put(f.User("zynto_light.config"), Doc(R"({"LightInfo":[[{"LightName":"a","Guid":"g"}],[{"LightName":"Mine"}]]})"));
    f.Put(f.User("macro.config"), Doc(R"({"MacroInfo":[{"MacroName":"m1","Guid":"x"},{"Guid":"y"}]})"));

    PageNameLists lists;
    // Index 1 picks the second array in both documents: true is read as visible 1, and each value
    // becomes the mode's code.
    LoadPageConfiguration(f.user, f.defaults, kKeyboardMacroFileName, 1, lists);

    EXPECT_EQ(lists.modeNames, (std::vector<std::string>{"light_mode_static", "名"}));
    EXPECT_EQ(lists.modeVisible, (std::vector<int>{0, 1}));
    EXPECT_EQ(lists.modeCodes, (std::vector<int>{7, 9}));
    EXPECT_EQ(lists.customLightNames, std::vector<std::string>{"Mine"});
    // A macro row without MacroName still gives a name, the empty string, so the names stay
    // aligned with the macro numbers.
    EXPECT_EQ(lists.macroNames, (std::vector<std::string>{"m1", ""}));
}

TEST(PageConfiguration, MissingDocumentsOrElementsKeepTheLightListsButNotTheMacroNames)
{
    DeviceFolders f;
    f.Put(f.Default("default_light.json"), Doc(R"({"DefaultLightName":[[{"LightName":"w","visible":1,"value":1}]]})"));
    f.Put(f.User("zynto_light.config"), Doc(R"({"LightInfo":[]})"));

    PageNameLists fresh;
    // There is no element at index 3 in either document, so the fresh lists stay empty.
    LoadPageConfiguration(f.user, f.defaults, kOtherMacroFileName, 3, fresh);
    EXPECT_TRUE(fresh.modeNames.empty()) << "no element for the model";
    EXPECT_TRUE(fresh.customLightNames.empty());

    // The braces fill the lists in field order: modeNames, modeVisible, modeCodes,
    // customLightNames, macroNames.
    PageNameLists kept{{"old"}, {1}, {5}, {"custom"}, {"macro"}};
    LoadPageConfiguration(f.user, f.defaults, kOtherMacroFileName, 2, kept);
    EXPECT_EQ(kept.modeNames, std::vector<std::string>{"old"});
    EXPECT_EQ(kept.modeCodes, std::vector<int>{5});
    EXPECT_EQ(kept.customLightNames, std::vector<std::string>{"custom"});
    // The light lists keep their old contents when the index has no element, but the macro names
    // are replaced; with no macro document found they end up empty.
    EXPECT_TRUE(kept.macroNames.empty()) << "the macro names are always reloaded";

    // A negative index also leaves the light lists untouched.
    LoadPageConfiguration(f.user, f.defaults, kOtherMacroFileName, -1, kept);
    EXPECT_EQ(kept.modeNames, std::vector<std::string>{"old"});
}

// A profile whose current mode picks entry `mode` of "LightInfo"[0] in the light configuration.
struct EffectFixture {
    DeviceFolders f;
    CBasicProfiledata data;

    // Writes the light configuration and a profile whose SelectItem is mode, loads both into data,
    // then reads the steps. The steps come from the user-folder file named by the Guid of entry
    // mode plus .light.
    std::vector<LightEffectStep> Steps(const std::string& config, int mode)
    {
        f.Put(f.User("zynto_light.config"), Doc(config));
        f.Put(f.User("p.Json"), Doc(R"({"Device":[{"LightInfo":{"SelectItem":)" + std::to_string(mode) + "}}]}"));
        data.SetLightConfigPath(f.User("zynto_light.config"));
        data.LoadProfile(f.User("p.Json"));
        data.GetLightInfo();
        data.LoadLightConfig(data.GetLightConfigPath());
        return data.GetLightEffect();
    }
};

TEST(LightEffect, StepsComeFromTheEffectFileOfTheCurrentMode)
{
    EffectFixture e;
    e.f.Put(e.f.User("fx1.light"), Doc(R"({"LEDEffectList":[
        {"LEDREGMode":2,"LEDBrightness":4,"LEDSpeed":3,"LEDDirection":1,"LEDMultiColor":1,"red":256,"green":2,
         "blue":3,"Time":1500,"Cyle":2},
        {"LEDREGMode":0}]})"));
    // SelectItem 1 picks entry "b", whose Guid fx1 leads to fx1.light.
    const auto steps = e.Steps(R"({"LightInfo":[[{"LightName":"a","Guid":"fx0"},{"LightName":"b","Guid":"fx1"}]]})", 1);
    ASSERT_EQ(steps.size(), 2u);
    LightEffectStep first;
    first.mode = 2;
    first.brightness = 4;
    first.speed = 3;
    first.direction = 1;
    first.multicolour = 1;
    // A red of 256 in the file is read back as 0, while the other colours keep their values.
    first.red = 0;
    first.green = 2;
    first.blue = 3;
    first.time = 1500;
    first.cycle = 2;
    EXPECT_EQ(steps[0], first);
    EXPECT_EQ(steps[1].time, 0) << "a step without Time has time 0";
}

TEST(LightEffect, AnythingMissingGivesNoSteps)
{
    EffectFixture e;
    e.f.Put(e.f.User("empty.light"), Doc(R"({"LEDEffectList":[]})"));
    e.f.Put(e.f.User(".light"), Doc(R"({"LEDEffectList":[{"Time":1}]})"));
    // This file sits in the temporary folder itself, not in the user folder, so only the
    // "../outside" Guid would reach it.
    e.f.dir.WriteFile("outside.light", R"({"LEDEffectList":[{"Time":1}]})");
    // Each case breaks one link: an empty step list, a missing Guid, a missing file, a mode past
    // the end, a Guid leading outside the folder, a non-string Guid, LightInfo not being an array,
    // and no LightInfo at all.
    struct Case {
        const char* config;
        int mode;
    } cases[] = {
        {R"({"LightInfo":[[{"Guid":"empty"}]]})", 0},
        {R"({"LightInfo":[[{"LightName":"no guid"}]]})", 0}, // would be ".light"
        {R"({"LightInfo":[[{"Guid":"missing"}]]})", 0},
        {R"({"LightInfo":[[{"Guid":"empty"}]]})", 3},
        {R"({"LightInfo":[[{"Guid":"../outside"}]]})", 0},
        {R"({"LightInfo":[[{"Guid":7}]]})", 0},
        {R"({"LightInfo":{"0":1}})", 0},
        {R"({"Other":1})", 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(e.Steps(c.config, c.mode).empty()) << c.config;
    }
    // A profile that never loaded a light configuration also gives no steps.
    CBasicProfiledata unloaded;
    EXPECT_TRUE(unloaded.GetLightEffect().empty());
}

} // namespace
} // namespace korvalis
