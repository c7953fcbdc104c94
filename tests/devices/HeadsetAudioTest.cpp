/*
 * Tests the headset page's audio side, HeadsetAudio, which sits between two editor panels, a
 * stored headset profile and an audio configuration port. ScriptedPort stands in for the port: it
 * answers reads from a map, refuses writes by name and logs every call, so tests can check exactly
 * what reached the headset. The fixture builds the panels from their layouts, copies the default
 * headset data into a temporary directory and wires all parts through SetParts. Start then runs
 * LoadFromProfile, InitAudio and ShowSettings in that order. The later fixtures and tests use the
 * shared library instead, choosing a simulated or scripted build through scoped environment
 * settings, and reset it around each use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "common/TempDir.h"
#include "devices/headset/HeadsetAudio.h"
#include "editors/CDeviceProfileUI.h"
#include "editors/CVoice6533ControlUI.h"
#include "platform/JsonFile.h"
#include "profiles/CHs6533Profiledata.h"
#include "ui/CDialogBuilder.h"
#include "ui/COptionUI.h"
#include "ui/CSliderUI.h"
#include "ui/CResourceManager.h"

using namespace korvalis;

namespace {

// One library call the page made.
struct Call {
    // Side of the headset the property belongs to; the probe test expects Output for equaliser,
    // room and surround names and Input for every other name.
    AudioFlow device;
    std::string name;
    // True for the three write methods; reads are logged with false and a value of 0, since what
    // they carry is the text.
    bool write;
    // Integer and real writes are both widened to double here, so a 0.57f write is compared with
    // EXPECT_FLOAT_EQ after casting back to float.
    double value;
    // Block calls log nullopt here, so a test can tell the two call shapes apart.
    std::optional<int32_t> value2;
    // Copy of the parameter block, empty for calls that take none.
    std::vector<int32_t> block;
};

// A library whose answers the test chooses: reads of names missing from `reads` fail, writes
// of names in `refused` fail; every call is recorded.
class ScriptedPort : public HeadsetAudioPort {
public:
    // The read is logged before the lookup, so a failed read still shows in WasRead; on a miss the
    // text is left untouched and the unknown-property code returned.
    int ReadText(AudioFlow device, std::string_view name, std::string& text, std::optional<int32_t> value2) override
    {
        calls.push_back({device, std::string(name), false, 0, value2, {}});
        auto it = reads.find(std::string(name));
        if (it == reads.end()) {
            return kAudioConfUnknownProperty;
        }
        text = it->second;
        return 0;
    }
    // Same lookup as ReadText, but keeps a copy of the count items the block points at.
    int ReadTextWithBlock(AudioFlow device, std::string_view name, std::string& text, const int32_t* block,
                          size_t count) override
    {
        calls.push_back({device, std::string(name), false, 0, std::nullopt, {block, block + count}});
        auto it = reads.find(std::string(name));
        if (it == reads.end()) {
            return kAudioConfUnknownProperty;
        }
        text = it->second;
        return 0;
    }
    // All writes go through Write, so the refused set alone decides the return code.
    int WriteInteger(AudioFlow device, std::string_view name, int32_t value, std::optional<int32_t> value2) override
    {
        return Write({device, std::string(name), true, double(value), value2, {}});
    }
    int WriteReal(AudioFlow device, std::string_view name, float value, std::optional<int32_t> value2) override
    {
        return Write({device, std::string(name), true, double(value), value2, {}});
    }
    int WriteIntegerWithBlock(AudioFlow device, std::string_view name, int32_t value, const int32_t* block,
                              size_t count) override
    {
        return Write({device, std::string(name), true, double(value), std::nullopt, {block, block + count}});
    }
    // The read-state test changes the first item to model a headset without voice effects.
    std::array<int32_t, 3> InputFeatures() const override { return features; }

    // Keeps call order; tests index into the result, so the order the audio side writes in matters
    // to them.
    std::vector<Call> Writes() const
    {
        std::vector<Call> w;
        for (const Call& c : calls) {
            if (c.write) {
                w.push_back(c);
            }
        }
        return w;
    }
    std::vector<std::string> WrittenNames() const
    {
        std::vector<std::string> names;
        for (const Call& c : Writes()) {
            names.push_back(c.name);
        }
        return names;
    }
    // Matches reads of either kind made since calls was last cleared.
    bool WasRead(const std::string& name) const
    {
        for (const Call& c : calls) {
            if (!c.write && c.name == name) {
                return true;
            }
        }
        return false;
    }

    // A name absent here makes its read fail, which is how tests model a headset that has never
    // been set up.
    std::map<std::string, std::string> reads;
    // Writes of these names return kAudioConfServerFailed but are still logged.
    std::set<std::string> refused;
    // Fixtures clear this after start-up so each test sees only the calls its own steps caused.
    std::vector<Call> calls;
    // The default describes a headset with voice effects.
    std::array<int32_t, 3> features{kAudioConfFeatureVoiceEffects, 10, 1};

private:
    // The refusal is checked before the move, because call.name is not read after it is moved into
    // the log.
    int Write(Call call)
    {
        const bool refuse = refused.count(call.name) != 0;
        calls.push_back(std::move(call));
        return refuse ? kAudioConfServerFailed : 0;
    }
};

// Builds a layout and hands its root over as a T. If the root is not a T the expectation fails,
// the root stays owned by the local pointer and is freed on return, and null is returned.
template <class T> std::unique_ptr<T> BuildPanel(const char* layout)
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create(layout));
    EXPECT_FALSE(builder.HasErrors()) << builder.GetErrorText();
    auto* panel = dynamic_cast<T*>(root.get());
    EXPECT_NE(panel, nullptr) << layout;
    if (panel) {
        // Released only after a successful cast, because the returned pointer now owns the same
        // object.
        root.release();
    }
    return std::unique_ptr<T>(panel);
}

// A headset page's audio side without the page: both panels from their layouts, a profile
// made from the shipped headset defaults, and a scripted library.
class HeadsetAudioTest : public ::testing::Test {
protected:
    // The resource path is set to the skin directory before the layouts are built, since the
    // layout paths given are relative to it. The default data is copied so that saves only ever
    // touch the temporary directory.
    HeadsetAudioTest()
    {
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        RegisterEditorControls();
        voice = BuildPanel<CVoice6533ControlUI>("XML/CustomControlXML/Voice6533Control.xml");
        magic = BuildPanel<CMagicControlUI>("XML/CustomControlXML/MagicControl.xml");
        std::filesystem::copy_file(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/DefaultData/HD.Json",
                                   dir / "HD.Json");
        profile.SetDefaultPath((dir / "HD.Json").string());
        profile.SetProfilePath(ProfilePath());
        profile.LoadProfile(ProfilePath());
        // The surround panel part is left null here; the last part is the save callback, which
        // writes the profile at ProfilePath.
        audio.SetParts({voice.get(), magic.get(), nullptr, &profile, [this] { profile.Save(); }});
        // Every property reads back, as on a headset that has been set up before.
        port.reads = {{"MuteControl", "0"},          {"VolumeScalarControl", "0.8"}, {"GetAAMaxVol", "31"},
                      {"AAMuteControl", "1"},        {"AAVolumeScalarControl", "0.5"},
                      {"Enable_MAGICVOICE", "0"},    {"MagicVoice_Selection", "0"}};
    }
    // Reset again so one test's resource state does not reach the next.
    ~HeadsetAudioTest() override { CResourceManager::Instance().Reset(); }

    std::string ProfilePath() const { return (dir / "profile.Json").string(); }
    // The stored section of the profile document.
    Json::Value Stored() const { return ReadJsonFile(ProfilePath())["Device"][0]; }
    // Starts the audio side and shows the profile, as binding and the first arrival do.
    void Start()
    {
        // The profile is loaded before InitAudio reads the headset and before the panels are
        // filled; the log is then cleared so tests count only their own calls.
        audio.LoadFromProfile();
        audio.InitAudio(&port);
        audio.ShowSettings();
        port.calls.clear();
    }
    // Collects the value of each band object in list element of key; for example
    // StoredBands("EQHzValueInfo", 5) gives the bands stored for preset 5.
    std::vector<int> StoredBands(const char* key, int element) const
    {
        std::vector<int> v;
        const Json::Value section = Stored();
        for (const Json::Value& band : section[key][element]) {
            v.push_back(band["value"].asInt());
        }
        return v;
    }
    std::vector<int> ShownBands()
    {
        std::vector<int> v;
        for (int i = 0; i < kEqBandCount; ++i) {
            v.push_back(voice->ReadBand(i));
        }
        return v;
    }
    // Only sets the sliders; the audio side is not told and reads them back when one of its
    // methods is called.
    void ShowBands(const std::vector<int>& v)
    {
        for (int i = 0; i < kEqBandCount; ++i) {
            voice->ShowBand(i, v[static_cast<size_t>(i)]);
        }
    }
    // Saves the bands shown under a new name.
    int SaveAs(const std::string& name, const std::vector<int>& bands)
    {
        // Tests read the result as 1 saved, 0 name already taken, -1 nothing saved.
        ShowBands(bands);
        voice->SetNameText(name);
        return audio.SaveCustomEq();
    }

    // Holds the default copy and profile.Json for the fixture's lifetime.
    test::TempDir dir;
    std::unique_ptr<CVoice6533ControlUI> voice;
    std::unique_ptr<CMagicControlUI> magic;
    CHs6533Profiledata profile;
    ScriptedPort port;
    // Members are destroyed in reverse order, so audio, which was given pointers to the panels,
    // profile and port, goes before all of them.
    HeadsetAudio audio;
};

// Ten flat bands; preset 5 also stores these, as the preset test shows.
const std::vector<int> kTen0(10, 0);

} // namespace

// With no reads answered, each probed property is written its default 0 in a fixed order, and the
// indices used below depend on that order.
TEST_F(HeadsetAudioTest, ProbeWritesTheDefaultOfEveryPropertyThatCannotBeRead)
{
    // Clearing the map makes every read fail.
    port.reads.clear();
    audio.InitAudio(&port);
    const std::vector<std::string> expected = {
        "VirtualSurroundEffectControl", "Enable_ENC_LFX", "VolumeControl", "Enable_EQ_GFX", "EQ_Slider1",
        "EQ_Slider2", "EQ_Slider3", "EQ_Slider4", "EQ_Slider5", "EQ_Slider6", "EQ_Slider7", "EQ_Slider8",
        "EQ_Slider9", "EQ_Slider10", "Enable_RFX_GFX", "RFX_ENVIRONMENT", "RFX_ROOMSIZE", "MuteControl",
        "VolumeScalarControl", "AAVolumeControl", "AAMuteControl", "AAVolumeScalarControl", "Enable_MAGICVOICE",
        "MagicVoice_Selection"};
    EXPECT_EQ(port.WrittenNames(), expected);
    for (const Call& c : port.Writes()) {
        EXPECT_EQ(c.value, 0.0) << c.name;
        // Equaliser, room and surround properties go to the output side, everything else to the
        // input side.
        EXPECT_EQ(c.device, c.name.find("EQ_") != std::string::npos || c.name.find("RFX") != std::string::npos ||
                                    c.name == "VirtualSurroundEffectControl"
                                ? AudioFlow::Output
                                : AudioFlow::Input)
            << c.name;
    }
    const std::vector<Call> w = port.Writes();
    // The surround write carries the same block as its read.
    EXPECT_EQ(w[0].block, (std::vector<int32_t>{4, -1, 0}));
    // The second argument differs per property: -1 for the microphone volume and level, 0 for the
    // monitoring volume and level, none for the mute.
    EXPECT_EQ(w[2].value2, -1);                 // VolumeControl
    EXPECT_EQ(w[19].value2, 0);                 // AAVolumeControl
    EXPECT_EQ(w[18].value2, -1);                // VolumeScalarControl
    EXPECT_FALSE(w[17].value2.has_value());     // MuteControl
    // The surround read carries its parameter block too.
    EXPECT_EQ(port.calls[0].block, (std::vector<int32_t>{4, -1, 0}));

    // A headset whose properties read back keeps them.
    ScriptedPort ready;
    // Every probed name answers "1", so no property needs its default and nothing is written.
    for (const std::string& name : expected) {
        ready.reads[name] = "1";
    }
    HeadsetAudio second;
    second.InitAudio(&ready);
    EXPECT_TRUE(ready.Writes().empty());
}

TEST_F(HeadsetAudioTest, ReadAudioStateTakesTheHeadsetsValuesAndKeepsWhatCannotBeRead)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> reads;
        std::array<int32_t, 3> features;
        HeadsetSettingsRecord expected;
    };
    // Distinct non-default values, so a field the reads leave alone shows up unchanged.
    HeadsetSettingsRecord start;
    start.magicEnable = 1;
    start.magicType = 2;
    start.micInSelect = 0;
    start.micInValue = 10;
    start.micMonitorSelect = 1;
    start.micMonitorValue = 20;
    // Copies start and applies one change, so each case states only what the reads alter.
    auto with = [&](auto change) {
        HeadsetSettingsRecord r = start;
        change(r);
        return r;
    };
    const std::array<int32_t, 3> effects{kAudioConfFeatureVoiceEffects, 10, 1};
    // Cases cover a full read, rounding, a missing monitoring maximum, an out-of-range effect, a
    // headset without voice effects and text that does not parse; in each failing case the start
    // values stay.
    const Case cases[] = {
        {"everything read",
         {{"MuteControl", "0"}, {"VolumeScalarControl", "0.35"}, {"GetAAMaxVol", "31"}, {"AAMuteControl", "1"},
          {"AAVolumeScalarControl", "0.5"}, {"Enable_MAGICVOICE", "0"}, {"MagicVoice_Selection", "2"}},
         effects,
         with([](auto& r) {
             // Mute 0 gives micInSelect 1 and AAMuteControl 1 gives micMonitorSelect 0, so select
             // is the inverse of mute; 0.35 gives 35, 0.5 gives 50, and selection 2 gives
             // magicType 3.
             r.micInSelect = 1, r.micInValue = 35, r.micMonitorSelect = 0, r.micMonitorValue = 50;
             r.magicEnable = 0, r.magicType = 3;
         })},
        {"0.57 is 57, not 56", {{"VolumeScalarControl", "0.57"}}, effects, with([](auto& r) { r.micInValue = 57; })},
        {"no monitoring: its values stay",
         {{"AAMuteControl", "0"}, {"AAVolumeScalarControl", "0.9"}},
         effects,
         start},
        {"an effect number out of range leaves the effect", {{"MagicVoice_Selection", "7"}}, effects, start},
        {"no voice effects: the switch is not read", {{"Enable_MAGICVOICE", "0"}}, {0x3, 10, 1}, start},
        {"text that is no number", {{"MuteControl", "on"}, {"VolumeScalarControl", "loud"}}, effects, start},
    };
    // Each case gets a fresh port and audio side; SetSettings after InitAudio replaces what
    // InitAudio read with start, and clearing the log lets WasRead see only ReadAudioState.
    for (const Case& c : cases) {
        ScriptedPort p;
        p.reads = c.reads;
        p.features = c.features;
        HeadsetAudio a;
        a.InitAudio(&p);
        a.SetSettings(start);
        p.calls.clear();
        a.ReadAudioState();
        EXPECT_EQ(a.Settings(), c.expected) << c.what;
        // Only this case proves the switch was skipped rather than merely unread, because
        // elsewhere a missing answer and a skipped read leave the same settings.
        if (c.features[0] == 0x3) {
            EXPECT_FALSE(p.WasRead("Enable_MAGICVOICE")) << c.what;
        }
    }
}

TEST_F(HeadsetAudioTest, LoadFromProfileTakesTheBandsOfTheSelectedCustomSlot)
{
    // Custom type with slot 2 of three names; LoadFromProfile must take slot 2's bands into
    // EqValues, not the bands of a preset.
    HeadsetSettingsRecord s = profile.GetHeadsetSettings();
    s.eqType = kCustomEqType;
    s.customEqSelectIndex = 2;
    profile.SetHeadsetSettings(s);
    profile.SetCustomEqNames({"a", "b", "c"});
    profile.SetCustomEqValues(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    audio.LoadFromProfile();
    EXPECT_EQ(audio.EqValues(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    audio.ShowSettings();
    EXPECT_EQ(voice->ShownPreset(), kCustomEqType);
    EXPECT_EQ(voice->GetCustomCount(), 3);
    EXPECT_EQ(voice->GetCustomSelection(), 2);
    EXPECT_TRUE(voice->IsCustomPartEnabled());
    EXPECT_EQ(ShownBands(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Choosing a preset writes the equaliser switch, then the ten sliders, and stores both the type
// and its bands.
TEST_F(HeadsetAudioTest, ChoosingAPresetWritesAndStoresItsBands)
{
    Start();
    audio.SelectEqPreset(5);
    std::vector<std::string> names = {"Enable_EQ_GFX"};
    for (int i = 1; i <= 10; ++i) {
        names.push_back("EQ_Slider" + std::to_string(i));
    }
    EXPECT_EQ(port.WrittenNames(), names);
    // The switch is written as 1, each slider of preset 5 as 0, all on the output side.
    EXPECT_EQ(port.Writes()[0].value, 1.0);
    for (size_t i = 1; i < port.Writes().size(); ++i) {
        EXPECT_EQ(port.Writes()[i].value, 0.0);
        EXPECT_EQ(port.Writes()[i].device, AudioFlow::Output);
    }
    EXPECT_EQ(Stored()["SystemSetStages"]["EqType"].asInt(), 5);
    EXPECT_EQ(StoredBands("EQHzValueInfo", 5), kTen0);

    audio.SelectEqPreset(6);
    // Preset n's bands are row n-1 of kEqPresetTable, so preset 6 is row 5.
    const std::vector<int> six(kEqPresetTable[5].begin(), kEqPresetTable[5].end());
    EXPECT_EQ(ShownBands(), six);
    EXPECT_EQ(voice->ShownPreset(), 6);
    EXPECT_FALSE(voice->IsCustomPartEnabled());
    EXPECT_EQ(StoredBands("EQHzValueInfo", 6), six);

    port.calls.clear();
    // 0 and 14 are turned away before any call reaches the port.
    audio.SelectEqPreset(0);
    audio.SelectEqPreset(14);
    EXPECT_TRUE(port.calls.empty());
}

// A moved band is written alone, turns the page to custom with no slot selected and leaves the
// profile file as it was.
TEST_F(HeadsetAudioTest, MovingABandUnderAPresetSwitchesToCustomWithoutSaving)
{
    Start();
    audio.SelectEqPreset(2);
    port.calls.clear();
    // Taken after preset 2 was stored, so the comparison catches only what the band move writes.
    const std::string before = ReadJsonFile(ProfilePath()).toStyledString();
    voice->ShowBand(3, 9);
    audio.SetEqBand(3);
    EXPECT_EQ(port.WrittenNames(), std::vector<std::string>{"EQ_Slider4"});
    EXPECT_EQ(port.Writes()[0].value, 9.0);
    EXPECT_EQ(voice->ShownPreset(), kCustomEqType);
    EXPECT_EQ(voice->GetCustomSelection(), -1);
    EXPECT_TRUE(voice->IsCustomPartEnabled());
    EXPECT_EQ(audio.Settings().eqType, kCustomEqType);
    EXPECT_EQ(ReadJsonFile(ProfilePath()).toStyledString(), before);
}

TEST_F(HeadsetAudioTest, SavingCustomEqualisers)
{
    Start();
    const std::vector<int> bands{1, -2, 3, -4, 5, -6, 7, -8, 9, -10};
    // A new name goes to slot 0, is selected and the name box is emptied.
    EXPECT_EQ(SaveAs("Studio", bands), 1);
    EXPECT_EQ(voice->GetCustomSelection(), 0);
    EXPECT_EQ(voice->ReadNameText(), "");
    EXPECT_EQ(Stored()["CustomEQNameInfo"][0]["Name"].asString(), "Studio");
    EXPECT_EQ(StoredBands("CustomEQHzValueInfo", 0), bands);
    EXPECT_EQ(Stored()["SystemSetStages"]["CustomEqSeletIndex"].asInt(), 0);
    EXPECT_TRUE(port.Writes().empty()); // the bands went to the headset while they moved

    // A name differing only in case is taken; nothing changes.
    const std::string before = ReadJsonFile(ProfilePath()).toStyledString();
    // Names are compared without case, so STUDIO counts as taken and returns 0.
    EXPECT_EQ(SaveAs("STUDIO", kTen0), 0);
    EXPECT_EQ(voice->GetCustomCount(), 1);
    EXPECT_EQ(ReadJsonFile(ProfilePath()).toStyledString(), before);

    // No name: the selected slot takes the bands shown.
    voice->SetNameText("");
    // With the name box empty the save overwrites the selected slot instead of adding one.
    ShowBands(kTen0);
    EXPECT_EQ(audio.SaveCustomEq(), 1);
    EXPECT_EQ(StoredBands("CustomEQHzValueInfo", 0), kTen0);
    voice->SelectCustomName(-1);
    // No name and no slot selected leaves nowhere to save, so -1.
    EXPECT_EQ(audio.SaveCustomEq(), -1);

    // Twenty at most.
    for (int i = 1; i < kMaxCustomEqs; ++i) {
        // Slot 0 already holds Studio, so kMaxCustomEqs - 1 more names fill the list.
        ASSERT_EQ(SaveAs("eq" + std::to_string(i), kTen0), 1) << i;
    }
    // A full list returns -1; the count and the stored list stay at the limit of 20.
    EXPECT_EQ(SaveAs("one more", kTen0), -1);
    EXPECT_EQ(voice->GetCustomCount(), kMaxCustomEqs);
    EXPECT_EQ(Stored()["CustomEQNameInfo"].size(), 20u);
}

TEST_F(HeadsetAudioTest, ChoosingACustomEqualiserWritesItsBands)
{
    Start();
    SaveAs("a", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    SaveAs("b", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    port.calls.clear();
    // Selecting slot 0 writes the switch and all ten sliders, eleven writes, with a's bands; the
    // last is EQ_Slider10 at 1.
    voice->SelectCustomName(0);
    audio.SelectCustomEq();
    ASSERT_EQ(port.Writes().size(), 11u);
    EXPECT_EQ(port.Writes()[0].name, "Enable_EQ_GFX");
    EXPECT_EQ(port.Writes()[10].value, 1.0);
    EXPECT_EQ(ShownBands(), std::vector<int>(10, 1));
    EXPECT_EQ(Stored()["SystemSetStages"]["CustomEqSeletIndex"].asInt(), 0);
}

TEST_F(HeadsetAudioTest, DeletingKeepsEveryRemainingNameWithItsOwnBands)
{
    Start();
    SaveAs("a", std::vector<int>(10, 1));
    SaveAs("b", std::vector<int>(10, 2));
    SaveAs("c", std::vector<int>(10, 3));
    voice->SelectCustomName(0);
    port.calls.clear();
    // Deleting slot 0 moves b and c down one slot each with their own bands; the selection stays
    // at index 0, now b, and nothing is written to the headset.
    audio.DeleteCustomEq();
    EXPECT_EQ(audio.CustomNames(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(voice->GetCustomSelection(), 0);
    EXPECT_EQ(ShownBands(), std::vector<int>(10, 2));
    EXPECT_EQ(StoredBands("CustomEQHzValueInfo", 0), std::vector<int>(10, 2));
    EXPECT_EQ(StoredBands("CustomEQHzValueInfo", 1), std::vector<int>(10, 3));
    EXPECT_TRUE(port.Writes().empty());

    // Choosing "c" after the delete gives c's bands.
    voice->SelectCustomName(1);
    // Index 1 now names c, so c's bands are shown, not b's.
    audio.SelectCustomEq();
    EXPECT_EQ(ShownBands(), std::vector<int>(10, 3));
}

TEST_F(HeadsetAudioTest, DeletingTheOnlyCustomEqualiserReturnsToPresetOne)
{
    Start();
    SaveAs("only", std::vector<int>(10, 4));
    // Custom type with its only slot selected, so the delete leaves no custom to show.
    audio.SelectEqPreset(kCustomEqType);
    port.calls.clear();
    // The page falls back to preset 1, shown and stored, with the profile's preset 1 bands on the
    // sliders.
    audio.DeleteCustomEq();
    EXPECT_EQ(voice->ShownPreset(), 1);
    EXPECT_FALSE(voice->IsCustomPartEnabled());
    EXPECT_EQ(voice->GetCustomCount(), 0);
    EXPECT_EQ(Stored()["CustomEQNameInfo"].size(), 0u);
    EXPECT_EQ(Stored()["SystemSetStages"]["EqType"].asInt(), 1);
    EXPECT_EQ(ShownBands(), profile.GetEqValues(1));
    EXPECT_TRUE(port.Writes().empty()); // the headset keeps its bands

    // With nothing selected the delete makes no call at all.
    voice->SelectCustomName(-1);
    audio.DeleteCustomEq(); // nothing selected: nothing happens
    EXPECT_TRUE(port.calls.empty());
}

TEST_F(HeadsetAudioTest, VoiceEffects)
{
    Start();
    // Effect numbers start at 1 on the page and at 0 in the library, so effect 3 is written as 2
    // and stored as 3.
    audio.SelectVoiceEffect(3);
    ASSERT_EQ(port.Writes().size(), 1u);
    EXPECT_EQ(port.Writes()[0].name, "MagicVoice_Selection");
    EXPECT_EQ(port.Writes()[0].value, 2.0);
    EXPECT_EQ(Stored()["SystemSetStages"]["MagicType"].asInt(), 3);
    EXPECT_EQ(magic->ShownVoiceEffect(), 3);

    port.calls.clear();
    // The toggle takes its state from the panel's switch: on writes Enable_MAGICVOICE 1 and then
    // Enable_MICECHO 0, and enables the effect choices.
    magic->ShowVoiceEffectSwitch(true);
    audio.ToggleVoiceEffect();
    EXPECT_EQ(port.WrittenNames(), (std::vector<std::string>{"Enable_MAGICVOICE", "Enable_MICECHO"}));
    EXPECT_EQ(port.Writes()[0].value, 1.0);
    EXPECT_EQ(port.Writes()[1].value, 0.0);
    EXPECT_TRUE(magic->AreEffectOptionsEnabled());
    EXPECT_EQ(Stored()["SystemSetStages"]["MagicEnable"].asInt(), 1);

    port.calls.clear();
    // Off writes only the voice switch and disables the choices.
    magic->ShowVoiceEffectSwitch(false);
    audio.ToggleVoiceEffect();
    EXPECT_EQ(port.WrittenNames(), std::vector<std::string>{"Enable_MAGICVOICE"});
    EXPECT_EQ(port.Writes()[0].value, 0.0);
    EXPECT_FALSE(magic->AreEffectOptionsEnabled());

    port.calls.clear();
    // 0 and 5 are turned away before any call reaches the port.
    audio.SelectVoiceEffect(0);
    audio.SelectVoiceEffect(5);
    EXPECT_TRUE(port.calls.empty());
}

TEST_F(HeadsetAudioTest, LevelsAreWrittenAsRealsAndStoredOnlyWhenTheHeadsetTookThem)
{
    Start();
    // 57 on the slider is written as the real 0.57 with second argument -1, and stored as 57 after
    // the write succeeds.
    voice->ShowMicLevel(57);
    audio.SetMicLevel();
    ASSERT_EQ(port.Writes().size(), 1u);
    EXPECT_EQ(port.Writes()[0].name, "VolumeScalarControl");
    EXPECT_FLOAT_EQ(static_cast<float>(port.Writes()[0].value), 0.57f);
    EXPECT_EQ(port.Writes()[0].value2, -1);
    EXPECT_EQ(Stored()["SystemSetStages"]["MicInValue"].asInt(), 57);

    port.calls.clear();
    // The monitoring level goes to its own property with second argument 0.
    voice->ShowMonitorLevel(30);
    audio.SetMonitorLevel();
    EXPECT_EQ(port.Writes()[0].name, "AAVolumeScalarControl");
    EXPECT_EQ(port.Writes()[0].value2, 0);
    EXPECT_EQ(Stored()["SystemSetStages"]["MicMoniterValue"].asInt(), 30);

    // Refused: nothing stored, the slider shows the level the headset has.
    port.refused = {"VolumeScalarControl"};
    voice->ShowMicLevel(90);
    // The refused write leaves the settings and profile at 57 and puts the slider back from 90 to
    // 57.
    audio.SetMicLevel();
    EXPECT_EQ(audio.Settings().micInValue, 57);
    EXPECT_EQ(Stored()["SystemSetStages"]["MicInValue"].asInt(), 57);
    EXPECT_EQ(voice->ReadMicLevel(), 57);
}

TEST_F(HeadsetAudioTest, MuteSwitchesFollowTheHeadset)
{
    Start(); // microphone on (mute 0), monitoring off (mute 1)
    // The switches show the inverse of mute: mute 0 shows on.
    EXPECT_TRUE(voice->ReadMicSwitch());
    EXPECT_FALSE(voice->ReadMonitorSwitch());

    // The flipped mute, 1, is written, and MicInSelect is stored as 0, the switch state rather
    // than the mute.
    audio.ToggleMicMute();
    EXPECT_EQ(port.Writes().back().name, "MuteControl");
    EXPECT_EQ(port.Writes().back().value, 1.0);
    EXPECT_EQ(audio.MicMute(), 1);
    EXPECT_FALSE(voice->ReadMicSwitch());
    EXPECT_EQ(Stored()["SystemSetStages"]["MicInSelect"].asInt(), 0);

    // Monitoring mute goes from 1 to 0 and is stored as MicMoniterSelect 1.
    audio.ToggleMonitorMute();
    EXPECT_EQ(port.Writes().back().name, "AAMuteControl");
    EXPECT_EQ(port.Writes().back().value, 0.0);
    EXPECT_TRUE(voice->ReadMonitorSwitch());
    EXPECT_EQ(Stored()["SystemSetStages"]["MicMoniterSelect"].asInt(), 1);

    // A refused write: the flag, the switch and the profile keep the headset's real state.
    port.refused = {"MuteControl"};
    voice->ShowMicSwitch(true); // the user's click flipped it
    // The write is refused, so the flag stays 1 and the switch the click turned on is turned back
    // off.
    audio.ToggleMicMute();
    EXPECT_EQ(audio.MicMute(), 1);
    EXPECT_FALSE(voice->ReadMicSwitch());
    EXPECT_EQ(Stored()["SystemSetStages"]["MicInSelect"].asInt(), 0);
}

// InitAudio(nullptr) leaves the audio side without a port; every edit then leaves the settings and
// the profile file unchanged, and SaveCustomEq returns -1.
TEST_F(HeadsetAudioTest, WithoutTheLibraryNothingChanges)
{
    audio.LoadFromProfile();
    audio.InitAudio(nullptr);
    audio.ShowSettings();
    const std::string before = ReadJsonFile(ProfilePath()).toStyledString();
    const HeadsetSettingsRecord settings = audio.Settings();
    audio.SelectEqPreset(3);
    voice->ShowBand(0, 5);
    audio.SetEqBand(0);
    EXPECT_EQ(SaveAs("x", kTen0), -1);
    audio.ToggleMicMute();
    audio.SetMicLevel();
    audio.SelectVoiceEffect(2);
    audio.ToggleVoiceEffect();
    audio.ApplyToHeadset();
    EXPECT_EQ(audio.Settings(), settings);
    EXPECT_EQ(ReadJsonFile(ProfilePath()).toStyledString(), before);
}

TEST_F(HeadsetAudioTest, AHeadsetThatComesBackGetsTheStoredSettings)
{
    Start();
    voice->ShowMicLevel(40);
    audio.SetMicLevel();
    audio.SelectEqPreset(7);
    audio.SelectVoiceEffect(2);
    magic->ShowVoiceEffectSwitch(true);
    audio.ToggleVoiceEffect();

    audio.ApplyToHeadset(); // the first arrival: the headset's own levels stay
    port.calls.clear();
    audio.ApplyToHeadset(); // it came back
    // Keeps the last write of each name, so the checks see the final state sent whatever order or
    // repeats the apply uses.
    std::map<std::string, Call> last;
    for (const Call& c : port.Writes()) {
        last[c.name] = c;
    }
    EXPECT_EQ(last["Enable_EQ_GFX"].value, 1.0);
    for (int i = 0; i < kEqBandCount; ++i) {
        // Preset 7 is row 6 of the table.
        EXPECT_EQ(last["EQ_Slider" + std::to_string(i + 1)].value, kEqPresetTable[6][static_cast<size_t>(i)]);
    }
    EXPECT_FLOAT_EQ(static_cast<float>(last["VolumeScalarControl"].value), 0.40f);
    // Mute 0 and monitoring mute 1 are the start state from the fixture's reads; none of the steps
    // above changed them.
    EXPECT_EQ(last["MuteControl"].value, 0.0);
    EXPECT_EQ(last["AAMuteControl"].value, 1.0);
    EXPECT_EQ(last["Enable_MAGICVOICE"].value, 1.0);
    EXPECT_EQ(last["Enable_MICECHO"].value, 0.0);
    // Effect 2 is selection 1.
    EXPECT_EQ(last["MagicVoice_Selection"].value, 1.0);
}

// The virtual 7.1 tab on its layout: what the headset holds is shown, each control writes its
// property at once, and a refused write puts the control back.
TEST_F(HeadsetAudioTest, SurroundTabShowsAndWritesTheHeadsetsState)
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create("XML/CustomControlXML/SurroundControl.xml"));
    ASSERT_FALSE(builder.HasErrors()) << builder.GetErrorText();
    auto* panel = dynamic_cast<CContainerUI*>(root.get());
    ASSERT_NE(panel, nullptr);
    // Null when the name is missing or the control is not an option, which the assertion below
    // catches.
    auto option = [&](const char* name) { return dynamic_cast<COptionUI*>(panel->FindSubControl(name)); };
    auto* slider = dynamic_cast<CSliderUI*>(panel->FindSubControl("room_size_slider"));
    ASSERT_TRUE(option("surround_enable_option") && option("room_env_option_4") && slider);
    // Set again with the surround panel before Start, so ShowSettings fills that tab too.
    audio.SetParts({voice.get(), magic.get(), panel, &profile, [this] { profile.Save(); }});

    // "9" is no room the chip has, the room size cannot be read: both keep their defaults.
    port.reads.insert({{"VirtualSurroundEffectControl", "1"}, {"Enable_RFX_GFX", "0"}, {"RFX_ENVIRONMENT", "9"},
                       {"Enable_ENC_LFX", "1"}});
    Start();
    const HeadsetSurround::State read = audio.Surround().GetState();
    // The order is surround, room effect, room, room size, noise reduction: room 9 is rejected so
    // room 1 stays, and the unread size stays 0.
    EXPECT_EQ(read, (HeadsetSurround::State{1, 0, 1, 0, 1}));
    EXPECT_TRUE(option("surround_enable_option")->IsSelected());
    EXPECT_TRUE(option("noise_reduction_option")->IsSelected());
    EXPECT_TRUE(option("room_env_option_1")->IsSelected());
    // The room choices are disabled while the room effect is off.
    EXPECT_FALSE(panel->FindSubControl("room_option_layout")->IsEnabled()) << "the rooms wait for the room effect";
    EXPECT_FALSE(option("room_env_option_2")->IsEnabled()) << "and look so";

    // Each option is set on the panel and its handler then called by hand, as a click would do;
    // the handler reads the panel's new state.
    option("room_enable_option")->Selected(true, false);
    audio.Surround().OnSwitch("room_enable_option");
    option("room_env_option_3")->Selected(true, false);
    audio.Surround().SelectEnvironment(3);
    slider->SetValue(60);
    audio.Surround().SetRoomSize();
    option("noise_reduction_option")->Selected(false, false);
    audio.Surround().OnSwitch("noise_reduction_option");
    option("surround_enable_option")->Selected(false, false);
    audio.Surround().OnSwitch("surround_enable_option");
    std::map<std::string, Call> last;
    for (const Call& c : port.Writes()) {
        last[c.name] = c;
    }
    EXPECT_EQ(last["Enable_RFX_GFX"].value, 1.0);
    EXPECT_EQ(last["RFX_ENVIRONMENT"].value, 2.0) << "rooms 1-4 are 0-3 to the chip";
    EXPECT_EQ(last["RFX_ROOMSIZE"].value, 60.0);
    EXPECT_EQ(last["Enable_ENC_LFX"].device, AudioFlow::Input);
    EXPECT_EQ(last["Enable_ENC_LFX"].value, 0.0);
    EXPECT_EQ(last["VirtualSurroundEffectControl"].value, 0.0);
    // The surround write carries the same block as the probe's.
    EXPECT_EQ(last["VirtualSurroundEffectControl"].block, (std::vector<int32_t>{4, -1, 0}));
    EXPECT_TRUE(panel->FindSubControl("room_option_layout")->IsEnabled());
    EXPECT_TRUE(option("room_env_option_2")->IsEnabled());
    // Surround off, room effect on, room 3, size 60, noise reduction off.
    EXPECT_EQ(audio.Surround().GetState(), (HeadsetSurround::State{0, 1, 3, 60, 0}));

    // The headset refuses: the switch and the room show what it still holds.
    port.refused = {"VirtualSurroundEffectControl", "RFX_ENVIRONMENT"};
    option("surround_enable_option")->Selected(true, false);
    audio.Surround().OnSwitch("surround_enable_option");
    // The refused surround write puts the switch back off.
    EXPECT_FALSE(option("surround_enable_option")->IsSelected());
    option("room_env_option_4")->Selected(true, false);
    audio.Surround().SelectEnvironment(4);
    // The refused room write selects room 3 again and clears room 4.
    EXPECT_TRUE(option("room_env_option_3")->IsSelected());
    EXPECT_FALSE(option("room_env_option_4")->IsSelected());
    EXPECT_EQ(audio.Surround().GetState(), (HeadsetSurround::State{0, 1, 3, 60, 0}));
    EXPECT_EQ(ReadJsonFile(ProfilePath()).isMember("Surround"), false) << "nothing of the tab is stored";
}

// Checks that PercentOfLevel rounds to the nearest percent.
TEST(HeadsetAudioLevels, PercentRoundsToTheNearestStep)
{
    // 0.57 * 100 lands just below 57 in floating point, so truncation would give 56.
    EXPECT_EQ(HeadsetAudio::PercentOfLevel(0.57), 57);
    EXPECT_EQ(HeadsetAudio::PercentOfLevel(0.35), 35);
    EXPECT_EQ(HeadsetAudio::PercentOfLevel(0.0), 0);
    EXPECT_EQ(HeadsetAudio::PercentOfLevel(1.0), 100);
    // The float 0.29 widened to double is about 0.2899999917, which still rounds to 29.
    EXPECT_EQ(HeadsetAudio::PercentOfLevel(static_cast<float>(0.29)), 29);
    // A NaN level gives 0.
    EXPECT_EQ(HeadsetAudio::PercentOfLevel(std::nan("")), 0);
}

namespace {

// The page's audio side on the simulated library, loaded and started as the program does.
class HeadsetAudioOnSimulatedLibrary : public HeadsetAudioTest {
protected:
    // The library is shared by every HeadsetAudio, so it is reset on both sides of each test to
    // keep one test's started state out of the next.
    HeadsetAudioOnSimulatedLibrary() { HeadsetAudioLibrary::Shared().Reset(); }
    ~HeadsetAudioOnSimulatedLibrary() override { HeadsetAudioLibrary::Shared().Reset(); }

    // What the library holds now, as the program reads it.
    std::string Held(AudioFlow device, const char* name, std::optional<int32_t> value2 = std::nullopt)
    {
        std::string text;
        EXPECT_EQ(HeadsetAudioLibrary::Shared().ReadText(device, name, text, value2), 0) << name;
        return text;
    }

    // A member is set up after the base fixture and before this constructor's body, so the
    // simulated library is chosen before Reset runs.
    test::ScopedEnv library{"KORVALIS_AUDIO_LIBRARY", "sim"};
};

} // namespace

TEST_F(HeadsetAudioOnSimulatedLibrary, EditsReachTheLibrary)
{
    std::vector<std::string> messages;
    // Collects start-up messages; the sink is cleared straight after so it never outlives the
    // local vector it captures.
    HeadsetAudio::SetMessageSink([&](std::string_view m) { messages.emplace_back(m); });
    audio.LoadFromProfile();
    audio.InitAudio();
    HeadsetAudio::SetMessageSink({});
    ASSERT_TRUE(audio.IsActive());
    EXPECT_TRUE(messages.empty());
    // The simulated headset starts with its microphone at 0.8 and unmuted, monitoring muted.
    EXPECT_EQ(audio.Settings().micInValue, 80);
    EXPECT_EQ(audio.Settings().micInSelect, 1);
    EXPECT_EQ(audio.Settings().micMonitorSelect, 0);
    audio.ShowSettings();

    // Held returns the library's text form of what was written.
    audio.SelectEqPreset(11);
    EXPECT_EQ(Held(AudioFlow::Output, "Enable_EQ_GFX"), "1");
    EXPECT_EQ(Held(AudioFlow::Output, "EQ_Slider1"), "18");
    EXPECT_EQ(Held(AudioFlow::Output, "EQ_Slider6"), "-6");

    voice->ShowBand(3, -9);
    audio.SetEqBand(3);
    EXPECT_EQ(Held(AudioFlow::Output, "EQ_Slider4"), "-9");

    voice->ShowMicLevel(57);
    audio.SetMicLevel();
    // Read with the same second argument, -1, that the level was written with.
    std::string level = Held(AudioFlow::Input, "VolumeScalarControl", -1);
    EXPECT_NEAR(std::stod(level), 0.57, 1e-4);
    EXPECT_EQ(Stored()["SystemSetStages"]["MicInValue"].asInt(), 57);

    audio.ToggleMicMute();
    EXPECT_EQ(Held(AudioFlow::Input, "MuteControl"), "1");

    magic->ShowVoiceEffectSwitch(true);
    audio.ToggleVoiceEffect();
    // Effect 4 is held as selection 3.
    audio.SelectVoiceEffect(4);
    EXPECT_EQ(Held(AudioFlow::Input, "Enable_MAGICVOICE"), "1");
    EXPECT_EQ(Held(AudioFlow::Input, "MagicVoice_Selection"), "3");

    // Read back as a fresh start would: the level set is the level shown.
    HeadsetAudio again;
    // A fresh audio side reads only the library: micInSelect 0 follows from the mute toggled
    // above, magicType 4 from selection 3.
    again.InitAudio();
    EXPECT_EQ(again.Settings().micInValue, 57);
    EXPECT_EQ(again.Settings().micInSelect, 0);
    EXPECT_EQ(again.Settings().magicEnable, 1);
    EXPECT_EQ(again.Settings().magicType, 4);
}

// The page is bound (audio started, state read) before the headset's arrival reads it; what the
// user does in between is neither undone on the panel nor in the headset.
TEST_F(HeadsetAudioOnSimulatedLibrary, EditsBeforeTheFirstArrivalAreKept)
{
    audio.LoadFromProfile();
    audio.InitAudio();
    audio.ShowSettings();
    ASSERT_TRUE(audio.IsActive());

    audio.SelectEqPreset(2);
    voice->ShowBand(3, 9);
    audio.SetEqBand(3); // moved, not saved
    voice->ShowMicLevel(40);
    audio.SetMicLevel();
    audio.SelectVoiceEffect(3);

    // The arrival reloads the profile as the page would; the unsaved band, the level and the
    // effect set earlier survive on the panel and in the headset.
    audio.OnHeadsetArrival([&] {
        profile.LoadProfile(ProfilePath());
        audio.LoadFromProfile();
    });
    audio.ShowSettings();

    EXPECT_EQ(audio.Settings().micInValue, 40);
    EXPECT_EQ(audio.Settings().magicType, 3);
    EXPECT_EQ(audio.Settings().eqType, kCustomEqType);
    EXPECT_EQ(voice->ShownPreset(), kCustomEqType);
    EXPECT_EQ(voice->GetCustomSelection(), -1);
    // Preset 2's bands are row 1 of the table, with band 3 replaced by the moved 9.
    std::vector<int> expected(kEqPresetTable[1].begin(), kEqPresetTable[1].end());
    expected[3] = 9;
    EXPECT_EQ(ShownBands(), expected);
    EXPECT_EQ(Held(AudioFlow::Output, "EQ_Slider4"), "9") << "the headset keeps the moved band";
    EXPECT_EQ(Held(AudioFlow::Output, "EQ_Slider1"), "7");
    // Effect 3 is still held as selection 2.
    EXPECT_EQ(Held(AudioFlow::Input, "MagicVoice_Selection"), "2");

    // Once the bands are stored or replaced, the profile speaks again.
    audio.SelectEqPreset(5);
    // With preset 5 chosen and stored, the reload takes the profile: type 5, flat bands, and the
    // moved band is back to 0 in the headset.
    audio.OnHeadsetArrival([&] {
        profile.LoadProfile(ProfilePath());
        audio.LoadFromProfile();
    });
    EXPECT_EQ(audio.Settings().eqType, 5);
    EXPECT_EQ(audio.EqValues(), kTen0);
    EXPECT_EQ(Held(AudioFlow::Output, "EQ_Slider4"), "0");
}

TEST_F(HeadsetAudioOnSimulatedLibrary, NoHeadsetInTheListMeansNoAudio)
{
    // With no simulated device listed InitAudio finds none, the shared state is NoDevice, and
    // edits are not stored.
    test::ScopedEnv none("KORVALIS_AUDIO_SIM_DEVICES", "none");
    audio.LoadFromProfile();
    audio.InitAudio();
    EXPECT_FALSE(audio.IsActive());
    EXPECT_EQ(HeadsetAudioLibrary::Shared().GetState(), HeadsetAudioLibrary::State::NoDevice);
    const std::string before = ReadJsonFile(ProfilePath()).toStyledString();
    audio.SelectEqPreset(2);
    EXPECT_EQ(ReadJsonFile(ProfilePath()).toStyledString(), before);
}

TEST(HeadsetAudioStartUp, FailuresOfTheLibraryAreShownAndStartUpGoesOnWhereItCan)
{
    struct Case {
        const char* what;
        const char* init;
        const char* features;
        const char* outputs;
        std::vector<std::string> messages;
        HeadsetAudioLibrary::State state;
    };
    // Each case sets the scripted library's init result, feature text and output count; two of
    // them report a failure, yet start-up still reaches Ready.
    const Case cases[] = {
        {"all well", "ok", "131079,2,3,1,10,4,1", "1", {}, HeadsetAudioLibrary::State::Ready},
        {"ConfLibInit fails: shown once, start-up goes on", "fail", "131079,2,3,1,10,4,1", "1",
         {"ConfLibInit called failed!"}, HeadsetAudioLibrary::State::Ready},
        {"a feature text of six items", "ok", "1,2,3,4,5,6", "1", {"UpdateAPOAvailable failed!"},
         HeadsetAudioLibrary::State::Ready},
        {"no output device", "ok", "131079,2,3,1,10,4,1", "0", {}, HeadsetAudioLibrary::State::NoDevice},
    };
    // Every case uses the scripted build of the library.
    test::ScopedEnv library("KORVALIS_AUDIO_LIBRARY", KORVALIS_SCRIPTED_AUDIOCONF);
    for (const Case& c : cases) {
        test::ScopedEnv init("KORVALIS_TEST_AUDIO_INIT", c.init);
        test::ScopedEnv features("KORVALIS_TEST_AUDIO_FEATURES", c.features);
        test::ScopedEnv outputs("KORVALIS_TEST_AUDIO_OUTPUTS", c.outputs);
        // Reset per case, so each case starts the shared library from the beginning.
        HeadsetAudioLibrary::Shared().Reset();
        std::vector<std::string> messages;
        // Messages are collected across two pages, so one message in a case shows the failure is
        // reported once even though the second page starts on the shared library.
        HeadsetAudio::SetMessageSink([&](std::string_view m) { messages.emplace_back(m); });
        HeadsetAudio first;
        first.InitAudio();
        HeadsetAudio second; // a second headset page shares the started library
        second.InitAudio();
        HeadsetAudio::SetMessageSink({});
        EXPECT_EQ(messages, c.messages) << c.what;
        for (const std::string& m : messages) {
            // Each message must map to a text id so it can be shown in the user's language.
            EXPECT_FALSE(HeadsetAudio::MessageTextId(m).empty()) << m << " is shown in the user's language";
        }
        EXPECT_EQ(HeadsetAudioLibrary::Shared().GetState(), c.state) << c.what;
        // A page is active only when the shared library is Ready, and both pages agree.
        EXPECT_EQ(first.IsActive(), c.state == HeadsetAudioLibrary::State::Ready) << c.what;
        EXPECT_EQ(second.IsActive(), first.IsActive()) << c.what;
    }
    HeadsetAudioLibrary::Shared().Reset();

    {
        // The headset's sound card comes after the page was bound: its arrival finds it.
        test::ScopedEnv none("KORVALIS_TEST_AUDIO_OUTPUTS", "0");
        // Started with no output device the page is inactive; ApplyToHeadset tries the library
        // again and becomes active once an output is listed.
        HeadsetAudio late;
        late.InitAudio();
        ASSERT_FALSE(late.IsActive());
        late.ApplyToHeadset();
        EXPECT_FALSE(late.IsActive());
        test::ScopedEnv one("KORVALIS_TEST_AUDIO_OUTPUTS", "1");
        late.ApplyToHeadset();
        EXPECT_TRUE(late.IsActive());
        EXPECT_EQ(HeadsetAudioLibrary::Shared().GetState(), HeadsetAudioLibrary::State::Ready);
    }
    HeadsetAudioLibrary::Shared().Reset();

    // A library path that does not exist leaves the state NotLoaded and the page inactive.
    test::ScopedEnv missing("KORVALIS_AUDIO_LIBRARY", "/nonexistent/libkorvalis-audioconf.so");
    HeadsetAudio page;
    page.InitAudio();
    EXPECT_EQ(HeadsetAudioLibrary::Shared().GetState(), HeadsetAudioLibrary::State::NotLoaded);
    EXPECT_FALSE(page.IsActive());
    // Reset so the failed load does not reach later tests.
    HeadsetAudioLibrary::Shared().Reset();
}
