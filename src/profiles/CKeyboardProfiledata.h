#pragma once

#include "profiles/CBasicProfiledata.h"

namespace korvalis {

// The keyboard's profile data: system settings and the per-key colours of the custom groups
// ("CustomLightMode"."LightColorInfo"[group][key]).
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

private:
    KeyboardSystemRecord m_system;
    std::vector<LightColor> m_colors;
    int m_customGroup = 0;
};

} // namespace korvalis
