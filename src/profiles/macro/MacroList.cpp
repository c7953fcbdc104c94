/*
 * Keeps a device folder's macro list and the macro files named by each entry's Guid, keeps key
 * assignments consistent when macros disappear, and reads imported macro files within size and
 * depth bounds. MacroListModel rereads the list before a change, writes the whole document back,
 * and then reloads its rows. Row s therefore mirrors element s of "MacroInfo", and a macro's
 * number is its index. Key entries refer to a macro by that index in their high byte, which is why
 * removing a macro needs RepairMacroKeys.
 */
#include "profiles/macro/MacroList.h"

#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/JsonAccess.h"
#include "profiles/UniqueId.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace korvalis {
namespace {

// A key is a macro key when its type is one of the two macro assignment types; its high byte then
// holds the macro number.
bool IsMacroAssignment(const KeyAssignmentEntry& key)
{
    return key.type == kAssignMacroEndMode || key.type == kAssignMacroRepeat;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

bool KeysUseMacro(const std::vector<KeyAssignmentEntry>& keys, int k)
{
    return std::any_of(keys.begin(), keys.end(), [k](const KeyAssignmentEntry& key) {
        return IsMacroAssignment(key) && key.high == k;
    });
}

// For use after macro k is removed. Keys on k go back to their defaults, and keys on later macros
// move down one, following the closed-up list. Example: with macros 0..3 and k = 1, a key on 3
// becomes 2, a key on 1 is reset, and a key on 0 stays.
bool RepairMacroKeys(std::vector<KeyAssignmentEntry>& keys, int k)
{
    bool changed = false;
    for (KeyAssignmentEntry& key : keys) {
        if (!IsMacroAssignment(key)) {
            continue;
        }
        if (key.high == k) {
            key.key = key.defaultKey;
            key.type = key.defaultType;
            key.high = key.defaultHigh;
            key.low = key.defaultLow;
            changed = true;
        } else if (key.high > k) {
            --key.high;
            changed = true;
        }
    }
    return changed;
}

// Resets every macro key whose number is not below macroCount. For example, with 2 macros, a key
// on macro 2 or above returns to its default.
bool ResetKeysOnMissingMacros(std::vector<KeyAssignmentEntry>& keys, size_t macroCount)
{
    bool changed = false;
    for (KeyAssignmentEntry& key : keys) {
        if (IsMacroAssignment(key) && key.high >= macroCount) {
            key.key = key.defaultKey;
            key.type = key.defaultType;
            key.high = key.defaultHigh;
            key.low = key.defaultLow;
            changed = true;
        }
    }
    return changed;
}

// Checks only the shape: the text parses within the macro bounds and "Events" is an array of
// objects. Event members are not checked.
Status ValidateMacroFile(const std::string& bytes)
{
    if (bytes.empty()) {
        return Error{"The file cannot be read or is empty."};
    }
    std::string reason;
    const Json::Value doc = ParseJsonText(bytes, &reason, {kMaxMacroFileBytes, kMaxMacroFileDepth});
    if (doc.isNull()) {
        return Error{"The file is not a macro: " + reason};
    }
    const Json::Value& events = JsonMember(doc, "Events");
    if (!events.isArray()) {
        return Error{"The file is not a macro: it has no \"Events\" list."};
    }
    for (const Json::Value& e : events) {
        if (!e.isObject()) {
            return Error{"The file is not a macro: an entry of \"Events\" is not an event."};
        }
    }
    return Done{};
}

// The size is checked from stat before anything is read, so an oversized file is refused unread.
// The read itself is bounded too. why may be null.
Result<std::string> ReadMacroFileBounded(const std::string& path, MacroImportRefusal* why)
{
    auto refuse = [why](MacroImportRefusal r, std::string text) {
        if (why != nullptr) {
            *why = r;
        }
        return Error{std::move(text)};
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return refuse(MacroImportRefusal::kNotAMacro, "The file " + path + " cannot be found.");
    }
    if (!S_ISREG(st.st_mode)) {
        return refuse(MacroImportRefusal::kNotAMacro, "The file is not a regular file.");
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxMacroFileBytes) {
        return refuse(MacroImportRefusal::kTooLarge,
                      Format("The file is too large to be a macro (more than %zu bytes).", kMaxMacroFileBytes));
    }
    std::string bytes = ReadTextFile(path, kMaxMacroFileBytes);
    if (bytes.empty()) {
        return refuse(MacroImportRefusal::kNotAMacro, "The file cannot be read or is empty.");
    }
    return bytes;
}

// Entries are taken as they stand. A Guid is checked only when MacroFilePath builds a path from
// it.
void MacroListModel::LoadMacroList()
{
    m_rows.clear();
    if (m_folder.empty()) {
        return;
    }
    const Json::Value doc = ReadJsonFile(m_folder + kMacroListFileName);
    const Json::Value& info = JsonMember(doc, "MacroInfo");
    for (Json::ArrayIndex i = 0; i < JsonArraySize(info); ++i) {
        m_rows.push_back({JsonStringMember(info[i], "MacroName"), JsonStringMember(info[i], "Guid")});
    }
}

std::vector<std::string> MacroListModel::Names() const
{
    std::vector<std::string> names;
    for (const Row& r : m_rows) {
        names.push_back(r.name);
    }
    return names;
}

// An empty path means there is no file: no path is ever built from a Guid that is not a plain file
// name.
std::string MacroListModel::MacroFilePath(int row) const
{
    if (!IsRow(row) || !IsPlainFileName(m_rows[static_cast<size_t>(row)].guid)) {
        return {};
    }
    return m_folder + m_rows[static_cast<size_t>(row)].guid + kMacroFileExtension;
}

Json::Value MacroListModel::ReadDocumentForUpdate()
{
    const std::string path = m_folder + kMacroListFileName;
    Json::Value doc = ReadJsonFile(path);
    // A missing "MacroInfo" is still usable, because EnsureJsonArray below creates it. Anything
    // else unusable is kept aside and replaced by an empty list.
    const bool usable = doc.isObject() && (!doc.isMember("MacroInfo") || doc["MacroInfo"].isArray());
    if (!usable) {
        KeepAsBad(path); // keep what a hand edit left, also a file too large to read
    }
    if (!usable) {
        doc = Json::Value(Json::objectValue);
    }
    EnsureJsonArray(doc["MacroInfo"]);
    return doc;
}

std::optional<std::string> MacroListModel::AddMacro()
{
    if (m_folder.empty()) {
        return std::nullopt;
    }
    LoadMacroList();
    if (m_rows.size() >= kMaxMacroCount) {
        return std::nullopt;
    }
    std::string name;
    // The name is the first "macro_n" that no row uses, letter case ignored. With "macro_1" and
    // "MACRO_2" present, the result is "macro_3".
    for (int n = 1;; ++n) {
        name = Format("macro_%d", n);
        const bool used = std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& r) { return EqualsNoCase(r.name, name); });
        if (!used) {
            break;
        }
    }
    // The identifier must match neither a listed Guid nor an existing file, so a file left on disk
    // is never adopted by a new entry.
    const std::string id = MakeUniqueTimestampId([&](const std::string& candidate) {
        return std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& r) { return r.guid == candidate; })
               || FileExists(m_folder + candidate + kMacroFileExtension);
    });
    // The list is read again for the write. Only the entry is added; no macro file is written
    // here.
    Json::Value doc = ReadDocumentForUpdate();
    Json::Value entry(Json::objectValue);
    entry["MacroName"] = name;
    entry["Guid"] = id;
    doc["MacroInfo"].append(entry);
    if (!WriteJsonDocument(m_folder + kMacroListFileName, doc)) {
        return std::nullopt;
    }
    LoadMacroList();
    return name;
}

int MacroListModel::DeleteMacro(int s)
{
    LoadMacroList();
    if (!IsRow(s)) {
        return -1;
    }
    // The path is taken before the entry is removed, because the removal shifts the later rows.
    const std::string file = MacroFilePath(s);
    Json::Value doc = ReadDocumentForUpdate();
    Json::Value removed;
    doc["MacroInfo"].removeIndex(static_cast<Json::ArrayIndex>(s), &removed);
    // The list is written before the file is removed, so a failed write leaves both the entry and
    // its file.
    if (!WriteJsonDocument(m_folder + kMacroListFileName, doc)) {
        return -1;
    }
    if (!file.empty()) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    LoadMacroList();
    return s;
}

MacroListModel::RenameResult MacroListModel::RenameMacro(int s, const std::string& text)
{
    if (!IsRow(s) || text.empty()) {
        return RenameResult::kIgnored;
    }
    const std::string name = ToStorableText(text);
    // The name is compared with every loaded row, letter case ignored, without reloading the list
    // first.
    if (std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& r) { return EqualsNoCase(r.name, name); })) {
        return RenameResult::kNameUsed;
    }
    Json::Value doc = ReadDocumentForUpdate();
    Json::Value& info = doc["MacroInfo"];
    // The file may now hold fewer entries than the loaded rows. The rows are then reloaded and
    // nothing is renamed.
    if (static_cast<size_t>(s) >= info.size()) {
        LoadMacroList();
        return RenameResult::kIgnored;
    }
    JsonObjectMember(info[static_cast<Json::ArrayIndex>(s)], "MacroName") = name;
    if (!WriteJsonDocument(m_folder + kMacroListFileName, doc)) {
        return RenameResult::kIgnored;
    }
    m_rows[static_cast<size_t>(s)].name = name;
    return RenameResult::kRenamed;
}

// s must be a loaded row. The delays are written as text, as macro files keep them.
Json::Value MacroListModel::MacroDocument(int s, const std::vector<MacroEvent>& events) const
{
    Json::Value doc(Json::objectValue);
    doc["MacroName"] = m_rows[static_cast<size_t>(s)].name;
    doc["Guid"] = m_rows[static_cast<size_t>(s)].guid;
    Json::Value& list = doc["Events"] = Json::Value(Json::arrayValue);
    for (const MacroEvent& e : events) {
        list.append(MacroEventToJson(e, DelayFormat::kText));
    }
    doc["Version"] = kMacroFileVersion;
    return doc;
}

Status MacroListModel::ExportMacro(int s, const std::string& destination)
{
    const std::string file = MacroFilePath(s);
    if (file.empty()) {
        return Error{"This macro has no file that could be exported."};
    }
    if (destination.empty()) {
        return Error{"No file name was given."};
    }
    std::string bytes;
    // A macro whose file was never written is exported as a document with its name and Guid and no
    // events.
    if (FileIsPresent(file)) {
        // A stored file we cannot read within bounds is not exported as an empty macro: the user
        // would believe the macro was saved.
        Result<std::string> stored = ReadMacroFileBounded(file);
        if (!stored) {
            return Error{stored.ErrorMessage()};
        }
        bytes = std::move(stored.Value());
    } else {
        bytes = ToStyledJson(MacroDocument(s, {}));
    }
    if (!ReplaceFileAtomically(destination, bytes)) {
        return Error{"The file " + destination + " could not be written."};
    }
    return Done{};
}

Result<std::string> MacroListModel::ImportMacro(const std::string& source, MacroImportRefusal* why)
{
    MacroImportRefusal ignored = MacroImportRefusal::kNone;
    // refusal writes through to why, or to a local when why is null, so the steps below can set it
    // either way.
    MacroImportRefusal& refusal = why != nullptr ? *why : ignored;
    refusal = MacroImportRefusal::kNone;
    if (source.empty()) {
        refusal = MacroImportRefusal::kNotAMacro;
        return Error{"No file name was given."};
    }
    Result<std::string> bytes = ReadMacroFileBounded(source, &refusal);
    if (!bytes) {
        return Error{bytes.ErrorMessage()};
    }
    if (Status valid = ValidateMacroFile(bytes.Value()); !valid) {
        refusal = MacroImportRefusal::kNotAMacro;
        return Error{valid.ErrorMessage()};
    }
    LoadMacroList();
    if (m_rows.size() >= kMaxMacroCount) {
        refusal = MacroImportRefusal::kListFull;
        return Error{Format("No more macros can be added (at most %zu).", kMaxMacroCount)};
    }
    // The entry is added only after the file has passed the bounds, the validation and the count
    // check.
    const auto name = AddMacro();
    if (!name) {
        refusal = MacroImportRefusal::kNotWritten;
        return Error{"The macro list could not be written."};
    }
    // AddMacro appends at the end and reloads the rows, so the last row is the new macro.
    const int row = static_cast<int>(m_rows.size()) - 1;
    // The imported bytes are stored unchanged, including their own "MacroName" and "Guid". If the
    // write fails, the new entry is deleted again.
    if (!ReplaceFileAtomically(MacroFilePath(row), bytes.Value())) {
        DeleteMacro(row);
        refusal = MacroImportRefusal::kNotWritten;
        return Error{"The macro file could not be written."};
    }
    return *name;
}

// An unusable Guid gives no events. Otherwise the events are whatever ReadJsonFile yields for the
// file.
std::vector<MacroEvent> MacroListModel::LoadEvents(int s) const
{
    const std::string file = MacroFilePath(s);
    if (file.empty()) {
        return {};
    }
    return ReadMacroEvents(JsonMember(ReadJsonFile(file), "Events"));
}

// The whole file is rewritten with the row's current name and Guid.
Status MacroListModel::SaveEvents(int s, const std::vector<MacroEvent>& events)
{
    const std::string file = MacroFilePath(s);
    if (file.empty()) {
        return Error{"This macro's identifier cannot be used as a file name."};
    }
    if (!WriteJsonDocument(file, MacroDocument(s, events))) {
        return Error{"The macro file could not be written."};
    }
    return Done{};
}

} // namespace korvalis
