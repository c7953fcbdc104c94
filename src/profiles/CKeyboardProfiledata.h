#pragma once

#include "profiles/CBasicProfiledata.h"

#include <optional>
#include <vector>

namespace korvalis {

// The keyboard's profile data: system settings and the per-key colours of the custom groups
// ("CustomLightMode"."LightColorInfo"[group][key]).
//
// The colours are most of a keyboard section: 8 groups of up to 512 colours, each a JSON object
// of four members, about 0.6 MB as JSON values. While the section holds them in the form this
// class writes (groups that are null or arrays of colour objects with exactly "Red", "Green",
// "Blue" and "Alpha", whole numbers 0 to 255) they are kept aside packed, four bytes a colour,
// read and changed there, and put back as the same JSON values only when the whole section is
// given out or saved. Colours in any other form stay in the section as they are, so that what is
// stored is always exactly what was read or set.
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
    // One element of "LightColorInfo" kept aside: null, or an array of colours.
    struct AsideGroup {
        bool null = false;
        std::vector<LightColor> colours;
    };

    // "CustomLightMode"."LightColorInfo", put back and made as the accessors make it.
    Json::Value& ColourGroups();
    // Keeps "LightColorInfo" aside when the section has it in the packed form's shape.
    void SetColoursAside();
    // The group of the colours kept aside; groups up to it are added as null, as JsonArrayElement
    // adds them in the section.
    AsideGroup& AsideGroupAt(int group);

    std::optional<std::vector<AsideGroup>> m_aside; // empty while the colours are in the section
    KeyboardSystemRecord m_system;
    std::vector<LightColor> m_colors;
    int m_customGroup = 0;
};

} // namespace korvalis
