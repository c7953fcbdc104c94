/*
 * Keeps one process-wide skin folder, an id-to-file resource map read from that folder's res.xml,
 * and a table of language texts read from XML. SetResourcePath sets the folder and rebuilds the
 * map. ResolvePath then turns ids or relative names into paths inside the folder. LoadLanguage
 * uses ResolvePath to find a language file, has LoadLanguageText parse it, and remembers the
 * file's path and content hash so an unchanged file is not parsed twice. GetText reads the table,
 * and ReloadText asks every paint manager to lay out and repaint after the texts change.
 */
#include "ui/CResourceManager.h"

#include "platform/JsonFile.h"
#include "ui/CPaintManagerUI.h"

#include <tinyxml2.h>

#include <filesystem>
#include <functional>

namespace korvalis {

namespace {

// Read cap for the resource map and for language files alike.
constexpr size_t kMaxSkinFileBytes = 4 * 1024 * 1024;

// Formats tinyxml2's last error as "file:line: message", and uses "bad XML" when ErrorStr returns
// null.
std::string XmlError(const tinyxml2::XMLDocument& doc, std::string_view file)
{
    const char* text = doc.ErrorStr();
    return std::string(file) + ":" + std::to_string(doc.ErrorLineNum()) + ": " +
           (text != nullptr ? text : "bad XML");
}

} // namespace

// A function-local static, built on the first call; every later call returns the same object.
CResourceManager& CResourceManager::Instance()
{
    static CResourceManager manager;
    return manager;
}

// Clearing the texts path and hash as well means the next LoadLanguage parses its file again, even
// a file loaded before.
void CResourceManager::Reset()
{
    m_resourcePath.clear();
    m_resources.clear();
    m_language.clear();
    m_texts.clear();
    m_textsPath.clear();
    m_textsHash = 0;
}

// A trailing slash is added, so "skin" plus "main.xml" gives "skin/main.xml"; an empty folder
// stays empty. The map is cleared before anything is read, so a missing or broken res.xml leaves
// no entries, including any added earlier with SetResource.
Status CResourceManager::SetResourcePath(const std::string& folder)
{
    m_resourcePath = folder;
    if (!m_resourcePath.empty() && m_resourcePath.back() != '/') {
        m_resourcePath += '/';
    }
    m_resources.clear();
    std::string mapPath = m_resourcePath + "res.xml";
    std::error_code ec;
    if (!std::filesystem::exists(mapPath, ec)) {
        return Done{};
    }
    // An empty read counts as a failure, so an existing but empty res.xml is an error too.
    std::string text = ReadTextFile(mapPath, kMaxSkinFileBytes);
    if (text.empty()) {
        return Error{mapPath + ":0: cannot read the resource map"};
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        return Error{XmlError(doc, mapPath)};
    }
    // Every element with an id and a file, at any depth, is one entry.
    std::vector<const tinyxml2::XMLElement*> stack;
    // An explicit stack replaces recursion, so deep nesting cannot exhaust the call stack.
    if (doc.RootElement() != nullptr) {
        stack.push_back(doc.RootElement());
    }
    while (!stack.empty()) {
        const tinyxml2::XMLElement* e = stack.back();
        stack.pop_back();
        const char* id = e->Attribute("id");
        const char* file = e->Attribute("file");
        // When an element has both "file" and "path", "file" wins.
        if (file == nullptr) {
            file = e->Attribute("path");
        }
        if (id != nullptr && file != nullptr) {
            m_resources[id] = file;
        }
        // Children are pushed last to first, so the first child is popped next and elements are
        // visited in document order. When two elements share an id, the later one in the document
        // overwrites the earlier.
        for (const tinyxml2::XMLElement* c = e->LastChildElement(); c != nullptr;
             c = c->PreviousSiblingElement()) {
            stack.push_back(c);
        }
    }
    return Done{};
}

// The map lookup comes first, so an id such as XML_MAIN becomes its file, and a name not in the
// map is used as given. Backslashes are turned into slashes in both cases.
std::string CResourceManager::ResolvePath(std::string_view nameOrId) const
{
    std::string name(nameOrId);
    auto it = m_resources.find(name);
    if (it != m_resources.end()) {
        name = it->second;
    }
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (name.empty()) {
        return {};
    }
    // A leading slash is returned without normalising or any folder check.
    if (name.front() == '/') {
        return name; // a full path (a user's own skin image)
    }
    // A relative name stays inside the skin folder.
    std::filesystem::path rel = std::filesystem::path(name).lexically_normal();
    if (rel.empty() || *rel.begin() == "..") {
        return {};
    }
    return m_resourcePath + rel.string();
}

Status CResourceManager::LoadLanguage(std::string_view file)
{
    std::string path(file);
    // A relative name is tried under "lang/" first and kept there only if that file exists;
    // otherwise it is resolved straight in the skin folder. For example, "en.xml" gives
    // "<skin>lang/en.xml" when that exists, else "<skin>en.xml".
    if (path.empty() || path.front() != '/') {
        std::string inLang = ResolvePath("lang/" + path);
        std::error_code ec;
        path = !inLang.empty() && std::filesystem::exists(inLang, ec) ? inLang : ResolvePath(path);
    }
    if (path.empty()) {
        return Error{std::string(file) + ":0: not a file of the skin folder"};
    }
    std::string text = ReadTextFile(path, kMaxSkinFileBytes);
    if (text.empty()) {
        return Error{path + ":0: missing or empty language file"};
    }
    // Both the path and the content hash must match the last loaded file to skip parsing, so an
    // edited file at the same path is parsed again.
    const size_t hash = std::hash<std::string_view>{}(text);
    if (path == m_textsPath && hash == m_textsHash) {
        return Done{}; // the texts in place came from this very file
    }
    // The path and hash are recorded only after success, and after LoadLanguageText has cleared
    // the path itself.
    Status loaded = LoadLanguageText(text, path);
    if (loaded) {
        m_textsPath = path;
        m_textsHash = hash;
    }
    return loaded;
}

// The new table is built in a local map and assigned only at the end, so a parse error or a <Text>
// without an id leaves the old texts untouched. Children other than <Text> are skipped. When ids
// repeat, the last one wins.
Status CResourceManager::LoadLanguageText(std::string_view xml, std::string_view fileName)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        return Error{XmlError(doc, fileName)};
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr || std::string_view(root->Name()) != "Language") {
        return Error{std::string(fileName) + ":" + std::to_string(root != nullptr ? root->GetLineNum() : 1) +
                     ": the root element must be <Language>"};
    }
    std::map<std::string, std::string, std::less<>> texts;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        if (std::string_view(e->Name()) != "Text") {
            continue;
        }
        const char* id = e->Attribute("id");
        if (id == nullptr || *id == '\0') {
            return Error{std::string(fileName) + ":" + std::to_string(e->GetLineNum()) +
                         ": <Text> without an id"};
        }
        // The "value" attribute wins over the element's text; with neither, the text is empty.
        const char* value = e->Attribute("value");
        if (value == nullptr) {
            value = e->GetText();
        }
        texts[id] = value != nullptr ? value : "";
    }
    m_texts = std::move(texts);
    // Texts loaded from a string are never taken for a file's, so the next LoadLanguage of the
    // last file parses it again.
    m_textsPath.clear(); // LoadLanguage notes the file when the texts come from one
    return Done{};
}

std::string CResourceManager::GetText(std::string_view key) const
{
    auto it = m_texts.find(key);
    // A missing key comes back unchanged, so an untranslated id shows as the id itself.
    return it != m_texts.end() ? it->second : std::string(key);
}

void CResourceManager::ReloadText()
{
    // Only marks each manager and its root for update and invalidates them; the actual layout and
    // painting happen later in each manager.
    for (CPaintManagerUI* manager : CPaintManagerUI::GetPaintManagers()) {
        if (manager->GetRoot() != nullptr) {
            manager->GetRoot()->NeedUpdate();
        }
        manager->NeedUpdate();
        manager->Invalidate();
    }
}

} // namespace korvalis
