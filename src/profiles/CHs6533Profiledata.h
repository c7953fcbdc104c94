#pragma once

#include "profiles/CBasicProfiledata.h"

#include <string>
#include <vector>

namespace korvalis {

// The headset's profile data: settings record, equaliser presets ("EQHzValueInfo", element =
// preset type) and the user's custom equalisers ("CustomEQNameInfo", "CustomEQHzValueInfo").
class CHs6533Profiledata : public CBasicProfiledata {
public:
    static constexpr int kBandCount = 10;
    static constexpr int kCustomEqPreset = 13;
    static constexpr int kMaxCustomEqCount = 20;

    // Element of "EQHzValueInfo" used for a preset type: 1..12 themselves, none (-1) for the
    // custom type 13, element 1 for anything else. Element 0 is never used.
    static int EqPresetElement(int type);

    HeadsetSettingsRecord GetHeadsetSettings();
    void SetHeadsetSettings(const HeadsetSettingsRecord& record);

    // The ten bands of the preset; bands missing from the section are written there as 0.
    // Type 13 gives an empty list.
    std::vector<int> GetEqValues(int type);
    // Needs at least ten values; type 13 or a shorter list changes nothing.
    void SetEqValues(int type, const std::vector<int>& values);

    std::vector<std::string> GetCustomEqNames();
    void SetCustomEqNames(const std::vector<std::string>& names);
    // Like GetEqValues on custom slot 0..kMaxCustomEqCount-1; another slot gives ten zeros and
    // changes nothing.
    std::vector<int> GetCustomEqValues(int slot);
    void SetCustomEqValues(int slot, const std::vector<int>& values);

private:
    std::vector<int> ReadBands(const char* key, int element);
    void WriteBands(const char* key, int element, const std::vector<int>& values);

    HeadsetSettingsRecord m_settings;
};

} // namespace korvalis
