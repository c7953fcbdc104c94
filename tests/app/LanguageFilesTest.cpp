/*
 * Checks the program's language files against the English one and against everything that names a
 * text key. The first test reads the language list from Language.config and loads the English file
 * as the reference. For each listed file it then requires a unique identifier, an existing
 * selector text, a non-empty translation of every English text with the same printf directives,
 * and no ids that English lacks. The second test collects attribute values from the skin's XML and
 * key-shaped string literals from the sources, and requires an English text for each. ReadLanguage
 * turns a file into an id-to-text map and reports problems as gtest failures instead of stopping.
 */
#include "common/TempDir.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace korvalis::test {
namespace {

namespace fs = std::filesystem;

// The parent of the test data folder is the source root, from which both data/ and src/ are
// reached.
const fs::path kSource = fs::path(KORVALIS_TEST_DATA_DIR).parent_path();
const fs::path kSkin = kSource / "data" / "skin";

// Parses <Language><Text id="...">…</Text></Language>. A missing root gives an empty map after a
// failure is recorded. A Text without id is flagged and skipped. A repeated id is flagged and its
// first text kept, since emplace never overwrites. An element with no content is stored as "",
// which the first test counts as untranslated.
std::map<std::string, std::string> ReadLanguage(const fs::path& file)
{
    std::map<std::string, std::string> texts;
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS) << file;
    const tinyxml2::XMLElement* root = doc.FirstChildElement("Language");
    if (root == nullptr) {
        ADD_FAILURE() << file << ": no <Language>";
        return texts;
    }
    for (const auto* e = root->FirstChildElement("Text"); e != nullptr; e = e->NextSiblingElement("Text")) {
        const char* id = e->Attribute("id");
        EXPECT_NE(id, nullptr) << file;
        if (id != nullptr) {
            EXPECT_TRUE(texts.emplace(id, e->GetText() != nullptr ? e->GetText() : "").second)
                << file << ": " << id << " twice";
        }
    }
    return texts;
}

// The printf directives of a text, in order ("%d", "%s").
std::string Directives(const std::string& text)
{
    std::string out;
    // Each '%' takes the following character with it and skips it, so "Got %d of %s" gives "%d%s"
    // and "100%%" gives "%%", not two directives. A '%' in the last position is ignored because
    // the loop stops one short of the end.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%') {
            out += text.substr(i, 2);
            ++i;
        }
    }
    return out;
}

std::string Lower(std::string s)
{
    for (char& c : s) {
        // The cast to unsigned char matters because UTF-8 bytes are negative as char, and passing
        // them to tolower is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string ReadAll(const fs::path& p)
{
    // Binary mode keeps the bytes exactly as stored, including UTF-8 text in the skin and sources.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LanguageFiles, EveryLanguageTranslatesEveryTextOfTheEnglishOne)
{
    Json::Value config = ReadJsonFile((kSource / "data/DefaultData/Language.config").string());
    const Json::Value& list = config["Language"];
    ASSERT_TRUE(list.isArray());
    // At least 16 entries, because index 15 is read on the next lines.
    ASSERT_GE(list.size(), 16u);
    EXPECT_EQ(list[0u]["Language_file"].asString(), "lan_cn.xml");
    EXPECT_EQ(list[2u]["Language_file"].asString(), "lan_tw.xml");
    EXPECT_EQ(list[15u]["Language_file"].asString(), "lan_th.xml");

    const std::map<std::string, std::string> english = ReadLanguage(kSkin / "lang/lan_en.xml");
    ASSERT_FALSE(english.empty());
    std::set<int64_t> ids;
    for (const Json::Value& entry : list) {
        const std::string file = entry["Language_file"].asString();
        SCOPED_TRACE(file);
        EXPECT_TRUE(ids.insert(entry["Language_ID"].asInt64()).second) << "identifiers are unique";
        // Language_text names the key of the language's own name in the selector, so it must be an
        // English id.
        EXPECT_EQ(english.count(entry["Language_text"].asString()), 1u) << "the selector's text exists";
        const std::map<std::string, std::string> texts = ReadLanguage(kSkin / "lang" / file);
        std::vector<std::string> missing;
        for (const auto& [id, text] : english) {
            auto it = texts.find(id);
            if (it == texts.end() || it->second.empty()) {
                missing.push_back(id);
                continue;
            }
            // Order counts: "%s %d" and "%d %s" differ, since the arguments are passed in a fixed
            // order.
            EXPECT_EQ(Directives(it->second), Directives(text)) << id << " must keep the same % directives";
        }
        // gtest builds this message only on failure, so missing.front() is only reached when
        // missing is not empty.
        EXPECT_TRUE(missing.empty()) << file << " lacks " << missing.size()
                                     << " texts, the first: " << missing.front();
        // The reverse direction: a translated id with no English counterpart is a stray.
        for (const auto& [id, text] : texts) {
            EXPECT_EQ(english.count(id), 1u) << id << " is not in the English file";
        }
    }
}

TEST(LanguageFiles, EveryTextKeyOfTheSkinAndTheCodeHasAnEnglishText)
{
    const std::map<std::string, std::string> english = ReadLanguage(kSkin / "lang/lan_en.xml");
    std::set<std::string> controlNames;
    std::set<std::string> skinKeys;
    // The \b keeps longer attribute names out, e.g. filename="x" has no word boundary before
    // "name" and is not matched.
    const std::regex attribute(R"re(\b(name|text|tooltip)="([^"]*)")re");
    for (const auto& entry : fs::recursive_directory_iterator(kSkin)) {
        // Files in lang/ are skipped, since they hold the texts themselves rather than using keys.
        if (entry.path().extension() != ".xml" || entry.path().parent_path().filename() == "lang") {
            continue;
        }
        const std::string xml = ReadAll(entry.path());
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), attribute); it != std::sregex_iterator();
             ++it) {
            const std::string kind = (*it)[1];
            const std::string value = (*it)[2];
            if (kind == "name") {
                controlNames.insert(Lower(value)); // control names compare ignoring case
            } else if (!value.empty() && value != "true") {
                skinKeys.insert(value);
            }
        }
    }
    // Figures, units and symbols ("1", "125 Hz", "⋯") are shown as they stand in every language.
    const std::regex neutral(R"re(^([0-9 ]+(Hz)?|[^A-Za-z]+)$)re");
    for (const std::string& key : skinKeys) {
        if (std::regex_match(key, neutral)) {
            continue;
        }
        EXPECT_EQ(english.count(key), 1u) << "the skin uses \"" << key << "\", which has no text";
    }

    // Literals in the code that have the shape of text keys; control names and JSON members
    // of the same shape are not keys.
    const std::regex literal(
        R"re("([A-Za-z][A-Za-z0-9_]*(Text|_text|_tip)|message_text_[0-9]+|language_[a-z_]+)")re");
    // Language_text is the JSON member read from Language.config, and it has the shape of a key.
    const std::set<std::string> notKeys = {"Language_text"};
    size_t keys = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
        const std::string ext = entry.path().extension().string();
        // The framework core names no keys of this program (its comments show made-up ones).
        const bool framework = entry.path().lexically_relative(kSource / "src").begin()->string() == "ui";
        if ((ext != ".cpp" && ext != ".h") || framework) {
            continue;
        }
        const std::string code = ReadAll(entry.path());
        for (auto it = std::sregex_iterator(code.begin(), code.end(), literal); it != std::sregex_iterator();
             ++it) {
            const std::string key = (*it)[1];
            // Lowercased on both sides, so a literal "Ok_Text" is dropped when a control is named
            // ok_text.
            if (controlNames.count(Lower(key)) != 0 || notKeys.count(key) != 0) {
                continue;
            }
            ++keys;
            EXPECT_EQ(english.count(key), 1u) << entry.path().lexically_relative(kSource).string()
                                              << " uses \"" << key << "\", which has no text";
        }
    }
    // A floor on the count keeps the test from passing when the regex silently stops matching
    // anything.
    EXPECT_GT(keys, 20u) << "the scan finds the code's keys";
}

} // namespace
} // namespace korvalis::test
