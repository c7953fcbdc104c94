/*
 * Holds the settings document as an in-memory JSON object, loaded at construction and by Reload,
 * and writes the whole object back after each single change.
 */
#include "platform/SettingsStore.h"

#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"

#include <filesystem>

namespace korvalis {

SettingsStore::SettingsStore() : SettingsStore(ConfigFolder() + "settings.json") {}

SettingsStore::SettingsStore(std::string path) : m_path(std::move(path))
{
    Reload();
}

void SettingsStore::Reload()
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(m_path, ec);
    m_root = exists ? ReadJsonFile(m_path) : Json::Value();
    // A file that exists but does not hold a JSON object is marked unreadable, which makes the
    // next Write keep a copy of it first.
    m_unreadable = exists && !m_root.isObject();
    if (!m_root.isObject()) {
        // Replacing anything else with an empty object keeps m_root an object, so member lookups
        // and key assignment below always act on an object.
        m_root = Json::Value(Json::objectValue);
    }
}

bool SettingsStore::Has(std::string_view key) const
{
    return m_root.isMember(std::string(key));
}

int64_t SettingsStore::GetInt(std::string_view key, int64_t fallback) const
{
    // A number beyond int64 or with a fraction is no setting we wrote: the default, never a throw.
    return JsonWholeNumber(JsonMember(m_root, key)).value_or(fallback);
}

std::string SettingsStore::GetString(std::string_view key, std::string_view fallback) const
{
    return JsonStringMember(m_root, key, fallback);
}

bool SettingsStore::SetInt(std::string_view key, int64_t value)
{
    // The member changes in memory even when the write that follows fails.
    m_root[std::string(key)] = Json::Int64(value);
    return Write();
}

bool SettingsStore::SetString(std::string_view key, std::string_view value)
{
    m_root[std::string(key)] = std::string(value);
    return Write();
}

bool SettingsStore::Write()
{
    const auto folder = std::filesystem::path(m_path).parent_path();
    if (!folder.empty() && !EnsureFolder(folder.string())) {
        return false;
    }
    if (m_unreadable) {
        std::error_code ec;
        std::filesystem::copy_file(m_path, m_path + ".bad", std::filesystem::copy_options::overwrite_existing, ec);
        // Cleared whether or not the copy worked, so only the first rewrite after a Reload saves
        // the unparsable file.
        m_unreadable = false;
    }
    return ReplaceFileAtomically(m_path, ToStyledJson(m_root));
}

} // namespace korvalis
