#pragma once

#include "profiles/CBasicProfiledata.h"

#include <optional>
#include <string>

namespace korvalis {

// The keyboard's profile data: system settings and the per-key colours of the custom groups
// ("CustomLightMode"."LightColorInfo"[group][key]).
//
// The colours are most of a keyboard section: 8 groups of up to 512 colours, each a JSON object
// of four members, about 0.6 MB as JSON values but 60 KB as text. Between uses they are kept
// aside as their compact text and put back into the section to be read, changed, given out or
// saved, so that what is stored stays exactly what the section holds.
class CKeyboardProfiledata : public CBasicProfiledata {
public:
    static constexpr int kCustomLightGroupCount = 8;
    static constexpr int kMaxCustomLightKeys = 512;

    KeyboardSystemRecord GetKeyboardSystem();
    void SetKeyboardSystem(const KeyboardSystemRecord& record);

    // keyCount colours of the group. Positions missing from the section are written there as
    // zero colours, so that the next Save stores a complete group. A group outside
    // 0..kCustomLightGroupCount-1 gives zero colours and changes nothing.
    std::vector<LightColor> GetCustomLightColors(int group, int keyCount);
    void SetCustomLightColors(const std::vector<LightColor>& colors, int group);
    // The selected custom group; 0 when missing or outside the groups.
    int GetCustomLightGroup();
    void SetCustomLightGroup(int group);

    bool Save() override;

protected:
    void PutBackSetAside() override;
    void SectionReplaced() override;

private:
    // "CustomLightMode"."LightColorInfo", put back and made as the accessors make it.
    Json::Value& ColourGroups();
    // Keeps "LightColorInfo" aside as text when the section has it.
    void SetColoursAside();

    std::optional<std::string> m_colourText; // the colours kept aside; empty when in the section
    KeyboardSystemRecord m_system;
    std::vector<LightColor> m_colors;
    int m_customGroup = 0;
};

} // namespace korvalis
