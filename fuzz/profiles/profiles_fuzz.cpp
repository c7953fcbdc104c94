// Profile and light documents come from the user's folders, which other programs and hand edits
// also write. Each input is put in place as the profile document, the device's default profile,
// the light documents and the macro list whose names the keyboard page shows; every reader of the
// three device kinds runs over it, then the saves a user's edits make. Nothing may crash, and no
// file may appear outside the folder.
// The input's length modulo 3 picks the device kind whose readers and saves run, so that each
// input pays for one kind's work; a mutation that adds a byte (JSON allows trailing white space)
// takes the same document to the next kind.
// (The profile list is fuzz_profile_list, macros and shoot patterns fuzz_macros_patterns.)
#include "Scratch.h"
#include "profiles/CHs6533Profiledata.h"
#include "profiles/CKeyboardProfiledata.h"
#include "profiles/CMouseProfiledata.h"
#include "profiles/LightDocuments.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace korvalis;

template <class Profile>
void ExerciseProfile(Profile& data, const std::string& path)
{
    data.LoadProfile(path);
    data.GetLightInfo();
    data.GetAudioLightInfo();
    data.GetLightList();
    auto keys = data.GetKeyList();
    data.SetKeyList(keys);
    data.LoadLightConfig(data.GetLightConfigPath());
    data.GetLightEffect();
    data.SetLightInfo(LightInfoRecord{});
    data.SetAudioLightInfo(AudioLightInfoRecord{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const fuzz::ScratchFolders& folders = fuzz::ScratchFolders::Fresh();
    const std::string& user = folders.user;
    const std::string& defaults = folders.defaults;
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    for (const char* name : {"p.Json", "zynto_light.config", "macro.config"}) {
        folders.Put(user + name, input);
    }
    for (const char* name : {"model.Json", "default_light.json"}) {
        folders.Put(defaults + name, input);
    }

    switch (size % 3) {
    case 0: {
        CKeyboardProfiledata keyboard;
        keyboard.SetDefaultPath(defaults + "model.Json");
        keyboard.SetLightConfigPath(user + "zynto_light.config");
        ExerciseProfile(keyboard, user + "p.Json");
        keyboard.GetKeyboardSystem();
        const int group = keyboard.GetCustomLightGroup();
        keyboard.SetCustomLightColors(keyboard.GetCustomLightColors(group, 170), group);
        keyboard.Save();
        PageNameLists lists;
        LoadPageConfiguration(user, defaults, kKeyboardMacroFileName, 1, lists);
        break;
    }
    case 1: {
        CMouseProfiledata mouse;
        mouse.SetDefaultPath(defaults + "model.Json");
        ExerciseProfile(mouse, defaults + "model.Json");
        mouse.SetDpiStages(mouse.GetDpiStages());
        mouse.SetMouseSystem(mouse.GetMouseSystem());
        mouse.GetCorrectPresets();
        break;
    }
    default: {
        CHs6533Profiledata headset;
        headset.SetDefaultPath(defaults + "model.Json");
        ExerciseProfile(headset, user + "p.Json");
        const HeadsetSettingsRecord settings = headset.GetHeadsetSettings();
        headset.GetEqValues(settings.eqType);
        headset.GetCustomEqValues(settings.customEqSelectIndex);
        headset.SetCustomEqNames(headset.GetCustomEqNames());
        headset.Save();
        break;
    }
    }

    folders.CheckNothingEscaped();
    return 0;
}
