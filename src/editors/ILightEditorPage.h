#pragma once

#include "profiles/ProfileRecords.h"

// What the lighting editor asks of the device page it sits on. The page keeps the lighting
// record; the editor's handlers change it and hand it back through these operations, which save
// the profile and write the device (the pages in src/devices implement it).
namespace korvalis {

class ILightEditorPage {
public:
    virtual ~ILightEditorPage() = default;

    // The page's current lighting record.
    virtual LightInfoRecord GetPageLightInfo() = 0;
    // Stores the record in the page and in the profile section.
    virtual void SetPageLightInfo(const LightInfoRecord& record) = 0;
    // Writes the profile document.
    virtual void SaveProfile() = 0;
    // Re-reads the lighting from the profile, reloads the light configuration and effect steps
    // and restarts the preview; shows the record on the editor again.
    virtual void ReloadLighting() = 0;
    // Writes the page's settings record to the device.
    virtual void WriteSettings() = 0;
    // The audio-reactive lighting record (keyboard): kept by the page and stored in the profile.
    virtual void SetAudioLight(const AudioLightInfoRecord& record) = 0;
    virtual AudioLightInfoRecord GetAudioLight() = 0;
    // Ends the page's part in the synchronised lighting of all devices (the user chose a
    // lighting of its own).
    virtual void ClearSyncLighting() = 0;
    // Keyboard custom lighting: selects, stores and applies a custom group; lights every key
    // in the chosen colour or turns every key off.
    virtual void SelectCustomLightGroup(int group) = 0;
    virtual void FillCustomKeys(bool lit) = 0;
};

} // namespace korvalis
