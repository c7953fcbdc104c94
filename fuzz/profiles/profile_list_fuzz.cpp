// The profile list comes from the user's folder and the profiles a user imports from anywhere.
// Each input is put in place as the list and as a file to import; every operation of the profile
// bar runs over them. Nothing may crash, no file may appear outside the folder, and what the
// operations write must read back: a list the next start could not read would lose every profile.
// The input's length modulo 3 picks the pair of operations that runs after the list is read
// (add and delete, copy and rename, reset and import), so that each input pays for two writes of
// the list instead of six; a mutation that adds a byte takes the same list to the next pair.
#include "Scratch.h"
#include "profiles/ProfileList.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace korvalis;
    const fuzz::ScratchFolders& folders = fuzz::ScratchFolders::Fresh();
    const std::string& user = folders.user;
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    folders.Put(user + kProfileListFileName, input);
    folders.Put(folders.root + "import.json", input);
    folders.Put(folders.defaults + "model.Json", R"({"Device":[{"Light":1}],"profilename":"d","profileUUID":"d"})");

    ProfileListModel profiles;
    profiles.SetDeviceKind(7);
    profiles.SetPaths(user, folders.defaults + "model.Json");
    profiles.InitList();
    switch (size % 3) {
    case 0:
        profiles.AddProfile();
        profiles.DeleteProfile(1);
        break;
    case 1:
        profiles.CopyProfile(0);
        profiles.RenameProfile(0, std::string(input.substr(0, 16)));
        break;
    default:
        profiles.ResetProfile(0);
        profiles.ImportProfile(folders.root + "import.json");
        break;
    }
    const std::vector<std::string> names = profiles.Names();
    std::filesystem::remove(folders.root + "import.json");

    // The next start shows the same profiles.
    ProfileListModel next;
    next.SetPaths(user, folders.defaults + "model.Json");
    next.InitList();
    if (next.Names() != names) {
        __builtin_trap();
    }
    folders.CheckNothingEscaped();
    return 0;
}
