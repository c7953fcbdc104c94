#pragma once

#include "profiles/CBasicProfiledata.h"

namespace korvalis {

// The mouse's profile data: DPI stages, pointer and wheel settings, report rate and the
// correction presets.
class CMouseProfiledata : public CBasicProfiledata {
public:
    // Merges the section's stages into the kept list: stage i of the document replaces entry i,
    // entries beyond the document's stages stay. Without "DPIStages" the kept list is returned
    // unchanged. Also takes the active stage number from the section.
    std::vector<DpiStage> GetDpiStages();
    void SetDpiStages(const std::vector<DpiStage>& stages);
    // The stored number; GetDpiStages refreshes it from the section.
    int GetActiveDpiStage() const { return m_activeStage; }
    void SetActiveDpiStage(int stage);

    MouseSystemRecord GetMouseSystem();
    void SetMouseSystem(const MouseSystemRecord& record);
    std::vector<CorrectPreset> GetCorrectPresets();

private:
    std::vector<DpiStage> m_stages;
    int m_activeStage = 0;
    MouseSystemRecord m_system;
    std::vector<CorrectPreset> m_presets;
};

} // namespace korvalis
