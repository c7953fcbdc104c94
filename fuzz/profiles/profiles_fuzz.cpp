// Profile, list, macro, light and pattern documents come from the user's folders, which other
// programs and hand edits also write, and from files the user imports. Each input is put in
// place as every one of those documents, and every reader and the operations that follow a
// user's clicks run over it. Nothing may crash, and no file may appear outside the folder.
#include "platform/JsonFile.h"
#include "profiles/CHs6533Profiledata.h"
#include "profiles/CKeyboardProfiledata.h"
#include "profiles/CMouseProfiledata.h"
#include "profiles/LightDocuments.h"
#include "profiles/ProfileList.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroList.h"
#include "profiles/shoot/ShootPatterns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace korvalis;

// A scratch folder, on tmpfs when there is one so that the durable writes stay cheap.
const std::string& Root()
{
    static const std::string root = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "korvalis-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern + "/";
    }();
    return root;
}

void Put(const std::string& path, std::string_view bytes)
{
    ReplaceFileAtomically(path, bytes);
}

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
    const std::string root = Root();
    const std::string user = root + "user/";
    const std::string defaults = root + "defaults/";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(defaults);
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);

    for (const char* name : {"p.Json", "ProfileList.ini", "macro.config", "zynto_light.config", "ShootData_0.Shoot"}) {
        Put(user + name, input);
    }
    for (const char* name : {"model.Json", "default_light.json", "ShootData_1.Shoot"}) {
        Put(defaults + name, input);
    }

    CKeyboardProfiledata keyboard;
    keyboard.SetDefaultPath(defaults + "model.Json");
    keyboard.SetLightConfigPath(user + "zynto_light.config");
    ExerciseProfile(keyboard, user + "p.Json");
    keyboard.GetKeyboardSystem();
    const int group = keyboard.GetCustomLightGroup();
    keyboard.SetCustomLightColors(keyboard.GetCustomLightColors(group, 170), group);
    keyboard.Save();

    CMouseProfiledata mouse;
    mouse.SetDefaultPath(defaults + "model.Json");
    ExerciseProfile(mouse, defaults + "model.Json");
    mouse.SetDpiStages(mouse.GetDpiStages());
    mouse.SetMouseSystem(mouse.GetMouseSystem());
    mouse.GetCorrectPresets();

    CHs6533Profiledata headset;
    headset.SetDefaultPath(defaults + "model.Json");
    ExerciseProfile(headset, user + "p.Json");
    const HeadsetSettingsRecord settings = headset.GetHeadsetSettings();
    headset.GetEqValues(settings.eqType);
    headset.GetCustomEqValues(settings.customEqSelectIndex);
    headset.SetCustomEqNames(headset.GetCustomEqNames());
    headset.Save();

    PageNameLists lists;
    LoadPageConfiguration(user, defaults, kKeyboardMacroFileName, 1, lists);

    ProfileListModel profiles;
    profiles.SetDeviceKind(7);
    profiles.SetPaths(user, defaults + "model.Json");
    profiles.InitList();
    profiles.AddProfile();
    profiles.CopyProfile(0);
    profiles.RenameProfile(0, std::string(input.substr(0, 16)));
    profiles.ResetProfile(0);
    profiles.ImportProfile(user + "p.Json");
    profiles.DeleteProfile(1);

    MacroListModel macros;
    macros.SetMacroFolder(user);
    macros.LoadMacroList();
    std::vector<int> numbers;
    for (size_t i = 0; i < macros.Rows().size() && i < 8; ++i) {
        numbers.push_back(static_cast<int>(i));
        macros.LoadEvents(static_cast<int>(i));
    }
    PrepareMacroSend(user, numbers, 255);
    macros.ImportMacro(user + "p.Json");
    macros.AddMacro();
    macros.DeleteMacro(0);

    ShootPatternStore patterns;
    patterns.SetUserFolder(user);
    patterns.SetDefaultFolder(defaults);
    patterns.EnsurePatterns();
    patterns.LoadBullet(0, 0);
    patterns.StoreBullet(1, 29, Bullet{true, 300, false, 2, 90});
    patterns.ImportPattern(2, user + "ShootData_0.Shoot");
    BuildShootBlock(patterns.LoadPatternEvents());

    // Everything must have stayed inside the scratch folder.
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name != "user" && name != "defaults") {
            __builtin_trap();
        }
    }
    return 0;
}
