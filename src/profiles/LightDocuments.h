#pragma once

#include <string>
#include <vector>

// The name lists a device page fills from the lighting documents and the macro list:
// "default_light.json" (built-in modes per model) in the default data folder, and
// "zynto_light.config" (custom light effects) and the macro list in the user device folder.
namespace korvalis {

inline constexpr const char* kDefaultLightFileName = "default_light.json";
inline constexpr const char* kLightConfigFileName = "zynto_light.config";
inline constexpr const char* kKeyboardMacroFileName = "macro.config";  // keyboard and mouse
inline constexpr const char* kOtherMacroFileName = "zynto_macro.config"; // headset and mouse pad

struct PageNameLists {
    std::vector<std::string> modeNames; // language text keys
    std::vector<int> modeVisible;       // 0 or 1
    std::vector<int> modeCodes;         // the device's code of each mode
    std::vector<std::string> customLightNames;
    std::vector<std::string> macroNames;
};

// Fills the lists as a page does while it is built (and again when its name lists change):
// the macro names are always replaced; the three mode lists are replaced only when
// "DefaultLightName"[lightIndex] exists, the custom light names only when
// "LightInfo"[lightIndex] exists; otherwise those lists keep what they held.
// Folders end with "/".
void LoadPageConfiguration(const std::string& userFolder, const std::string& defaultFolder,
                           const std::string& macroFileName, int lightIndex, PageNameLists& lists);

} // namespace korvalis
