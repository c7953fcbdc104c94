/*
 * Reads three documents in turn and fills each list from its own source; the lighting lists take
 * the per-model array at lightIndex.
 */
#include "profiles/LightDocuments.h"

#include "platform/JsonFile.h"
#include "platform/JsonAccess.h"

namespace korvalis {

void LoadPageConfiguration(const std::string& userFolder, const std::string& defaultFolder,
                           const std::string& macroFileName, int lightIndex, PageNameLists& lists)
{
    // A negative index maps to the largest ArrayIndex, which JsonElement treats as out of range,
    // so the two lighting lookups yield null and those lists keep their contents.
    const Json::ArrayIndex m = lightIndex < 0 ? Json::ArrayIndex(-1) : static_cast<Json::ArrayIndex>(lightIndex);

    const Json::Value macros = ReadJsonFile(userFolder + macroFileName);
    lists.macroNames.clear();
    const Json::Value& macroInfo = JsonMember(macros, "MacroInfo");
    // Each entry adds one name, an empty one when "MacroName" is missing, so a name's position is
    // the index of its entry; a missing file leaves the list empty.
    for (Json::ArrayIndex i = 0; i < JsonArraySize(macroInfo); ++i) {
        lists.macroNames.push_back(JsonStringMember(macroInfo[i], "MacroName"));
    }

    const Json::Value defaults = ReadJsonFile(defaultFolder + kDefaultLightFileName);
    const Json::Value& modes = JsonElement(JsonMember(defaults, "DefaultLightName"), m);
    if (modes.isArray()) {
        lists.modeNames.clear();
        lists.modeVisible.clear();
        lists.modeCodes.clear();
        for (const Json::Value& mode : modes) {
            lists.modeNames.push_back(JsonStringMember(mode, "LightName"));
            lists.modeVisible.push_back(JsonFlagMember(mode, "visible") ? 1 : 0);
            // The mode code is clamped into the int range instead of wrapping.
            lists.modeCodes.push_back(SaturateInt32(JsonIntMember(mode, "value")));
        }
    }

    const Json::Value custom = ReadJsonFile(userFolder + kLightConfigFileName);
    const Json::Value& effects = JsonElement(JsonMember(custom, "LightInfo"), m);
    if (effects.isArray()) {
        lists.customLightNames.clear();
        for (const Json::Value& effect : effects) {
            lists.customLightNames.push_back(JsonStringMember(effect, "LightName"));
        }
    }
}

} // namespace korvalis
