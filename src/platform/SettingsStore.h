#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvalis {

// The user's settings ("LANGUAGE" and the like) in settings.json under the config folder.
// Nothing creates the file beforehand: reading a missing store gives the defaults, and the first
// write creates the folder and the file. A store that cannot be parsed is kept aside as
// "settings.json.bad" before it is first rewritten, so a hand edit gone wrong is not lost.
class SettingsStore {
public:
    SettingsStore(); // the user's store: ConfigFolder() + "settings.json"
    explicit SettingsStore(std::string path);

    const std::string& Path() const { return m_path; }

    bool Has(std::string_view key) const;
    // A member that is missing or of another type reads as fallback; so does a number that is not
    // a whole one within int64.
    int64_t GetInt(std::string_view key, int64_t fallback) const;
    std::string GetString(std::string_view key, std::string_view fallback) const;

    // Change one member and write the store at once; false when it could not be written.
    bool SetInt(std::string_view key, int64_t value);
    bool SetString(std::string_view key, std::string_view value);

    // Read the file again (another copy of the program may have written it).
    void Reload();

private:
    bool Write();

    std::string m_path;
    Json::Value m_root;
    bool m_unreadable = false;
};

} // namespace korvalis
