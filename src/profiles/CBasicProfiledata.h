#pragma once

#include "profiles/ProfileRecords.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace korvalis {

// The device section of the current profile document in memory ("Device"[device index]), its
// conversions to the fixed records, and the document file I/O. The mouse pad page uses this
// class directly; the keyboard, mouse and headset pages use the derived classes.
//
// Getters read the in-memory section only and give defaults for anything missing or of another
// type; setters change only the in-memory section; Save writes it to the profile document.
class CBasicProfiledata {
public:
    CBasicProfiledata() = default;
    virtual ~CBasicProfiledata() = default;
    CBasicProfiledata(const CBasicProfiledata&) = default;
    CBasicProfiledata& operator=(const CBasicProfiledata&) = default;

    // An empty path is ignored and the previous one kept.
    void SetProfilePath(const std::string& path);
    const std::string& GetProfilePath() const { return m_profilePath; }
    void SetDefaultPath(const std::string& path);
    const std::string& GetDefaultPath() const { return m_defaultPath; }
    void SetLightConfigPath(const std::string& path) { m_lightConfigPath = path; }
    const std::string& GetLightConfigPath() const { return m_lightConfigPath; }
    // Element of "Device" used; every page uses 0. Values outside 0..kMaxDeviceIndex count as 0.
    void SetDeviceIndex(int index);
    int GetDeviceIndex() const { return static_cast<int>(m_deviceIndex); }
    static constexpr int kMaxDeviceIndex = 15;

    // Loads "Device"[device index] of the document at path into memory and returns it (the
    // section held here, as GetDeviceSection gives it; a caller that keeps it copies it). A
    // document without that section is completed from the default document and written back
    // (never when path is the default document itself). An existing file that cannot be used as a
    // profile document is kept beside it as "<path>.bad" before it is rewritten.
    const Json::Value& LoadProfile(const std::string& path);
    // The whole section, as Save would store it.
    const Json::Value& GetDeviceSection()
    {
        PutBackSetAside();
        return m_section;
    }

    // Writes the in-memory section to the profile document. True when the file was written.
    // Refused until a profile has been loaded: a section that was never read from anywhere
    // would replace the stored one.
    virtual bool Save();
    // Puts section into the document at path as "Device"[device index], keeping every other
    // member of the file. The default document is never written.
    virtual bool SaveDeviceSection(const Json::Value& section, const std::string& path);
    // Writes document as the whole file at path.
    virtual bool WriteDocument(const Json::Value& document, const std::string& path);

    LightInfoRecord GetLightInfo();
    void SetLightInfo(const LightInfoRecord& info);
    AudioLightInfoRecord GetAudioLightInfo();
    void SetAudioLightInfo(const AudioLightInfoRecord& info);
    std::vector<LightListEntry> GetLightList();
    std::vector<KeyAssignmentEntry> GetKeyList();
    // Stores "Assignment" of every entry; "DefaultAssignment" comes only from the default profile.
    void SetKeyList(const std::vector<KeyAssignmentEntry>& keys);

    // The light configuration ("zynto_light.config") at path; null when missing. Also kept.
    Json::Value LoadLightConfig(const std::string& path);
    // The steps of the custom effect at the current mode's position in "LightInfo"[device index]
    // of the light configuration. Its "Guid" names "<Guid>.light" in the light configuration's
    // folder; a Guid that is not a plain file name, or a missing file, gives no steps.
    std::vector<LightEffectStep> GetLightEffect();

protected:
    // A derived class may keep a large member of the section aside in a smaller form between
    // its uses. PutBackSetAside puts it back into the section before the whole section is given
    // out or written; SectionReplaced says a new section was loaded, whole.
    virtual void PutBackSetAside() {}
    virtual void SectionReplaced() {}

    // The section made an object, for setters.
    Json::Value& MutableSection();
    const Json::Value& Member(const char* key) const;
    Json::ArrayIndex DeviceIndex() const { return m_deviceIndex; }

private:
    std::string m_profilePath;
    std::string m_defaultPath;
    std::string m_lightConfigPath;
    Json::ArrayIndex m_deviceIndex = 0;
    Json::Value m_section;
    bool m_loaded = false;
    Json::Value m_lightConfig;
    LightInfoRecord m_lightInfo;
    static constexpr LightInfoRecord kDefaultLightInfo{}; // stays all zero
    AudioLightInfoRecord m_audioLightInfo;
    std::vector<LightListEntry> m_lightList;
    std::vector<LightEffectStep> m_lightEffect;
    std::vector<KeyAssignmentEntry> m_keyList;
};

} // namespace korvalis
