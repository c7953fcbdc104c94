#pragma once

#include "platform/Result.h"

#include <map>
#include <string>
#include <string_view>

// The skin folder, its resource map and the language texts, shared by every window of the
// process (UI thread only).
//
// Resource map "res.xml" in the skin folder: any element with an "id" and a "file" (or "path")
// attribute names a skin file, for example <Layout id="XML_MAIN" file="main.xml"/>.
//
// Language files (XML, UTF-8), loaded from the skin folder's "lang/" folder or by full path:
//   <Language name="English">
//     <Text id="message_text_22">Restore the default settings?</Text>
//     <Text id="ok_text" value="OK"/>
//   </Language>
namespace korvalis {

class CResourceManager {
public:
    static CResourceManager& Instance();

    // The skin folder; resource ids and relative skin file names are resolved in it. Loads its
    // "res.xml" when there is one; a broken map is an error, a missing map is not.
    Status SetResourcePath(const std::string& folder);
    const std::string& GetResourcePath() const { return m_resourcePath; }
    // Adds or replaces one resource id.
    void SetResource(std::string_view id, std::string_view file) { m_resources[std::string(id)] = file; }
    // The path of a skin file: a resource id is looked up in the map, "\" becomes "/", and a
    // relative name is taken inside the skin folder. Empty when the name tries to leave the folder.
    std::string ResolvePath(std::string_view nameOrId) const;

    void SetLanguage(std::string_view name) { m_language = name; }
    const std::string& GetLanguage() const { return m_language; }
    // Replaces the language texts with those of a language file. On error the texts already
    // loaded stay as they were.
    Status LoadLanguage(std::string_view file);
    Status LoadLanguageText(std::string_view xml, std::string_view fileName);
    // The text of a key; the key itself when the language has none.
    std::string GetText(std::string_view key) const;
    bool HasText(std::string_view key) const { return m_texts.count(std::string(key)) != 0; }
    // Every window repaints and relays out its controls so that resource texts show the
    // current language.
    void ReloadText();

    // Forgets everything (tests).
    void Reset();

private:
    std::string m_resourcePath;
    std::map<std::string, std::string, std::less<>> m_resources;
    std::string m_language;
    std::map<std::string, std::string, std::less<>> m_texts;
    // The file the texts came from, to skip parsing it again unchanged (the main window loads
    // English as its fallback, then the chosen language, which is English by default).
    std::string m_textsPath;
    size_t m_textsHash = 0;
};

} // namespace korvalis
