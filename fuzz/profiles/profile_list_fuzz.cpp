// The profile list comes from the user's folder and the profiles a user imports from anywhere.
// Each input is put in place as the list and as a file to import; every operation of the profile
// bar runs over them. Nothing may crash, no file may appear outside the folder, and what the
// operations write must read back: a list the next start could not read would lose every profile.
#include "Scratch.h"
#include "profiles/ProfileList.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace korvalis;
    fuzz::ScratchFolders folders;
    const std::string& user = folders.user;
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    folders.Put(user + kProfileListFileName, input);
    folders.Put(folders.root + "import.json", input);
    folders.Put(folders.defaults + "model.Json", R"({"Device":[{"Light":1}],"profilename":"d","profileUUID":"d"})");

    ProfileListModel profiles;
    profiles.SetDeviceKind(7);
    profiles.SetPaths(user, folders.defaults + "model.Json");
    profiles.InitList();
    profiles.AddProfile();
    profiles.CopyProfile(0);
    profiles.RenameProfile(0, std::string(input.substr(0, 16)));
    profiles.ResetProfile(0);
    profiles.ImportProfile(folders.root + "import.json");
    profiles.DeleteProfile(1);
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
