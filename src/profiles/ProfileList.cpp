/*
 * Keeps a profile list file (entry names, ids and the selected entry) together with one document
 * per profile id, and mirrors the list as rows and a name list for display. Each operation
 * re-reads the list, rebuilds the rows, then writes documents and list in an order that, if
 * interrupted, leaves only an orphan document or a rename marker, never a listed profile without
 * its document; InitList repairs both on start. Rows remember their entry's element index in the
 * file, and deletion and renaming check that entry's id before changing it. SetPaths must come
 * before InitList; with an empty folder the list is neither read nor written and no document is
 * written.
 */
#include "profiles/ProfileList.h"

#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/JsonAccess.h"
#include "profiles/UniqueId.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace korvalis {
namespace {

bool FileExists(const std::string& path)
{
    struct stat st {};
    // Any successful stat counts, directories included.
    return ::stat(path.c_str(), &st) == 0;
}

bool IsBlank(std::string_view text)
{
    // An empty string counts as blank, since all_of over nothing is true.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

void SetNames(Json::Value& doc, const std::string& name, const std::string& id)
{
    // A document that is not an object, such as the null from an unreadable default, becomes an
    // object holding only the two names.
    EnsureJsonObject(doc);
    doc["profilename"] = name;
    doc["profileUUID"] = id;
}

} // namespace

std::vector<std::string_view> HiddenEditorTabs(int deviceKind)
{
    // Each device kind gets its own tabs to hide; other kinds hide none.
    switch (deviceKind) {
    case kDeviceKeyboard:
        return {"cursor_Op_tab"};
    case kDeviceMousePad:
    case kDeviceHeadset:
        return {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"};
    default:
        return {};
    }
}

std::vector<std::string_view> ShownEditorTabs(int deviceKind)
{
    if (deviceKind == kDeviceHeadset) {
        return {"6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"};
    }
    return {};
}

void ProfileListModel::SetPaths(const std::string& folder, const std::string& defaultProfilePath)
{
    m_folder = folder;
    m_defaultProfilePath = defaultProfilePath;
}

std::string ProfileListModel::CurrentProfilePath() const
{
    return m_currentId.empty() ? std::string() : ProfilePathOf(m_currentId);
}

std::string ProfileListModel::ProfilePathAt(int index) const
{
    return IsShown(index) ? ProfilePathOf(m_rows[static_cast<size_t>(index)].id) : std::string();
}

// Without a folder nothing is read or written: relative names would land in the working folder.
Json::Value ProfileListModel::ReadList()
{
    return m_folder.empty() ? Json::Value()
                            : ReadJsonFile(m_folder + kProfileListFileName, {kMaxProfileListBytes, kMaxProfileListDepth});
}

bool ProfileListModel::WriteList(const Json::Value& list)
{
    return !m_folder.empty() && WriteJsonDocument(m_folder + kProfileListFileName, list, kMaxProfileListBytes);
}

void ProfileListModel::BuildRows(const Json::Value& list)
{
    // Entries whose id is not a string, not a plain file name, or repeats an earlier id are
    // skipped. Example: ids A, B, A give two rows with elements 0 and 1, and the third entry is
    // not shown; row index and element therefore differ after a skip.
    m_rows.clear();
    m_names.clear();
    std::set<std::string> seen;
    const Json::Value& entries = JsonMember(list, "profilelist");
    for (Json::ArrayIndex i = 0; i < JsonArraySize(entries); ++i) {
        const Json::Value& e = entries[i];
        const Json::Value& id = JsonMember(e, "profileUUID");
        if (!id.isString() || !IsPlainFileName(id.asString()) || !seen.insert(id.asString()).second) {
            continue;
        }
        m_rows.push_back({JsonStringMember(e, "profilename"), id.asString(), i});
        m_names.push_back(m_rows.back().name);
    }
}

bool ProfileListModel::NameExists(std::string_view name) const
{
    // Case-insensitive, so "Profile1" collides with "profile1".
    return std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& r) { return EqualsNoCase(r.name, name); });
}

std::string ProfileListModel::NewId(const Json::Value& list) const
{
    const Json::Value& entries = JsonMember(list, "profilelist");
    // An id is taken only if no entry names it and no file exists for it, so a new profile never
    // overwrites an orphan document.
    return MakeUniqueTimestampId([&](const std::string& id) {
        for (Json::ArrayIndex i = 0; i < JsonArraySize(entries); ++i) {
            if (JsonStringMember(entries[i], "profileUUID") == id) {
                return true;
            }
        }
        return FileExists(ProfilePathOf(id));
    });
}

Json::Value ProfileListModel::MakeEntry(const std::string& name, const std::string& id)
{
    Json::Value e(Json::objectValue);
    e["profilename"] = name;
    e["profileUUID"] = id;
    e["profileislink"] = 0;
    e["profilelinkmame"] = "";
    return e;
}

bool ProfileListModel::AppendEntry(Json::Value list, const std::string& name, const std::string& id,
                                   bool recordSelection)
{
    // The list comes by value, so the caller's copy is untouched; values of the wrong kind are
    // replaced before the append.
    EnsureJsonObject(list);
    Json::Value& entries = EnsureJsonArray(list["profilelist"]);
    entries.append(MakeEntry(name, id));
    if (recordSelection) {
        // The new entry's element: with 3 entries before the append this records 3.
        list["profileselect"] = entries.size() - 1;
    }
    if (!WriteList(list)) {
        return false;
    }
    // The rows are rebuilt only after a successful write, so they always reflect what is on disk.
    BuildRows(list);
    return true;
}

void ProfileListModel::RemoveDocument(const std::string& id) const
{
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, and the failure is ignored.
    std::filesystem::remove(ProfilePathOf(id), ec);
}

bool ProfileListModel::WriteProfileDocument(Json::Value doc, const std::string& name, const std::string& id)
{
    // The document receives the same name and id as its list entry.
    SetNames(doc, name, id);
    return !m_folder.empty() && WriteJsonDocument(ProfilePathOf(id), doc);
}

void ProfileListModel::InitList()
{
    const std::string listPath = m_folder + kProfileListFileName;
    if (!m_folder.empty()) {
        SweepTemporaryFiles(m_folder); // what writes stopped by a crash or a kill left behind
    }
    Json::Value list = ReadList();
    BuildRows(list);
    if (m_folder.empty()) {
        return;
    }
    if (m_rows.empty()) {
        // Nothing usable: start again with "profile1", keeping whatever the file held (also one
        // too large or too deep to read, or no regular file at all).
        const bool unusable = !list.isObject() || (list.isMember("profilelist") && !list["profilelist"].isArray());
        if (unusable) {
            // The old file is set aside before anything overwrites it.
            KeepAsBad(listPath);
        }
        if (unusable) {
            list = Json::Value(Json::objectValue);
        }
        Json::Value& entries = EnsureJsonArray(list["profilelist"]);
        const std::string id = NewId(list);
        // Neither this write nor the list write below is checked; if they fail, the rows stay
        // empty and no selection is made.
        WriteProfileDocument(ReadJsonFile(m_defaultProfilePath), "profile1", id); // before its entry
        entries.append(MakeEntry("profile1", id));
        list["profileselect"] = entries.size() - 1;
        WriteList(list);
        BuildRows(list);
    }
    FinishInterruptedRename(list);
    // "profileselect" holds a file element index; the loop finds the row for it, and when no row
    // has that element, row 0 is selected.
    const int64_t recorded = JsonIntMember(list, "profileselect", 0);
    int select = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (static_cast<int64_t>(m_rows[r].element) == recorded) {
            select = static_cast<int>(r);
        }
    }
    // Row 0 exists unless there are no rows at all.
    if (IsShown(select)) {
        RecordSelection(select, list); // the list just read (and repaired): not read again
    }
}

// A rename writes the list (with the marker), then the document, then the list without the
// marker. A marker found here means the program stopped in between: the list's name goes into the
// document.
void ProfileListModel::FinishInterruptedRename(Json::Value& list)
{
    if (!JsonHasMember(list, "profilerenaming")) {
        return;
    }
    const std::string id = JsonStringMember(list, "profilerenaming");
    // Only the marked row's document is updated; an id without a row just has its marker cleared.
    for (const Row& row : m_rows) {
        if (row.id != id) {
            continue;
        }
        const std::string path = ProfilePathOf(id);
        Json::Value doc = ReadJsonFile(path);
        // A document that cannot be read as an object is left alone, and the marker is removed as
        // well.
        if (doc.isObject() && JsonStringMember(doc, "profilename") != row.name) {
            doc["profilename"] = row.name;
            if (!WriteJsonDocument(path, doc)) {
                return; // the marker stays for the next start
            }
        }
    }
    list.removeMember("profilerenaming");
    WriteList(list);
}

bool ProfileListModel::SelectProfile(int index)
{
    if (!IsShown(index)) {
        return false;
    }
    // The selection is written to the current file contents, not to a stale copy.
    Json::Value list = ReadList();
    RecordSelection(index, list);
    return true;
}

void ProfileListModel::RecordSelection(int index, Json::Value& list)
{
    m_selected = index;
    m_currentId = m_rows[static_cast<size_t>(index)].id;
    const Json::ArrayIndex element = m_rows[static_cast<size_t>(index)].element;
    // Every start selects the recorded entry again; a list that already records it stays as it is.
    if (list.isObject() && JsonWholeNumber(JsonMember(list, "profileselect")) != static_cast<int64_t>(element)) {
        list["profileselect"] = element;
        WriteList(list);
    }
}

std::optional<std::string> ProfileListModel::AddProfile()
{
    const Json::Value list = ReadList(); // once per operation: nothing else writes it meanwhile
    BuildRows(list);
    // The limit counts shown rows, not file entries.
    if (m_rows.size() >= kMaxAddedProfiles) {
        return std::nullopt;
    }
    std::string name;
    // The first free number: with profile1 and profile2 taken, the new name is profile3.
    for (int n = 1;; ++n) {
        name = Format("profile%d", n);
        if (!NameExists(name)) {
            break;
        }
    }
    const std::string id = NewId(list);
    // The document first: stopped in between, an orphan document is left, never a listed profile
    // without one.
    if (!WriteProfileDocument(ReadJsonFile(m_defaultProfilePath), name, id)) {
        return std::nullopt;
    }
    if (!AppendEntry(list, name, id, true)) {
        // The document written just before is removed, so a failed add leaves no orphan behind.
        RemoveDocument(id);
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> ProfileListModel::CopyProfile(int index)
{
    if (!IsShown(index)) {
        return std::nullopt;
    }
    // The source row is copied before BuildRows replaces m_rows; index refers to the rows as they
    // were before this re-read.
    const Row source = m_rows[static_cast<size_t>(index)];
    const Json::Value list = ReadList();
    BuildRows(list);
    std::string name = source.name + " copy";
    // "A" with "A copy" already taken becomes "A copy copy".
    while (NameExists(name)) {
        name += " copy";
    }
    const std::string id = NewId(list);
    if (!WriteProfileDocument(ReadJsonFile(ProfilePathOf(source.id)), name, id)) {
        return std::nullopt;
    }
    if (!AppendEntry(list, name, id, false)) {
        RemoveDocument(id);
        return std::nullopt;
    }
    return name;
}

Result<std::string> ProfileListModel::ImportProfile(const std::string& fileName)
{
    struct stat st {};
    // The early size check applies only to regular files that stat succeeds on; any other file
    // reaches ReadTextFile, which has the same limit.
    if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > kMaxImportedProfileBytes) {
        return Error{Format("The file is too large to be a profile (more than %zu bytes).", kMaxImportedProfileBytes)};
    }
    const std::string text = ReadTextFile(fileName, kMaxImportedProfileBytes);
    if (text.empty()) {
        return Error{"The file cannot be read or is empty."};
    }
    std::string reason;
    Json::Value doc = ParseJsonText(text, &reason, {kMaxImportedProfileBytes, kMaxImportedProfileDepth});
    if (doc.isNull()) {
        return Error{"The file is not a profile: " + reason};
    }
    // Both keys must exist; their values are replaced by SetNames below.
    if (!doc.isObject() || !doc.isMember("profilename") || !doc.isMember("profileUUID")) {
        return Error{"The file is not a profile: \"profilename\" or \"profileUUID\" is missing."};
    }
    const Json::Value& devices = JsonMember(doc, "Device");
    if (!devices.isNull()) {
        // "Device" may be absent or null; if present, it must be an array whose items are objects
        // or nulls.
        const bool sections = devices.isArray() && std::all_of(devices.begin(), devices.end(), [](const Json::Value& d) {
            return d.isNull() || d.isObject();
        });
        if (!sections) {
            return Error{"The file is not a profile: \"Device\" is not a list of device settings."};
        }
    }

    std::string name = ToStorableText(std::filesystem::path(fileName).stem().string());
    if (name.empty()) {
        name = "profile";
    }
    const Json::Value list = ReadList();
    BuildRows(list);
    // Suffixes accumulate: with "x" and "x(1)" taken, "x" becomes "x(1)" and then "x(1)(2)".
    for (int k = 1; NameExists(name); ++k) {
        name += Format("(%d)", k);
    }
    const std::string id = NewId(list);
    SetNames(doc, name, id);
    // The size is checked after the names are set, because that is the text that gets written.
    if (ToStyledJson(doc).size() > kMaxJsonFileBytes) {
        return Error{"The profile is too large to be stored."};
    }
    if (!WriteProfileDocument(doc, name, id)) {
        return Error{"The profile could not be written to " + ProfilePathOf(id) + "."};
    }
    if (!AppendEntry(list, name, id, false)) {
        RemoveDocument(id);
        return Error{"The profile list could not be written."};
    }
    return name;
}

std::optional<int> ProfileListModel::DeleteProfile(int index)
{
    Json::Value list = ReadList();
    BuildRows(list);
    // The last remaining profile cannot be deleted.
    if (!IsShown(index) || m_rows.size() < 2) {
        return std::nullopt;
    }
    const Row victim = m_rows[static_cast<size_t>(index)];
    // next indexes the rows after the removal: deleting row 2 selects row 1, and deleting row 0
    // selects the former row 1, now row 0.
    const int next = index == 0 ? 0 : index - 1;
    // The file's entry at this element must still carry the row's id, or the file changed since
    // the rows were built.
    if (JsonStringMember(JsonElement(JsonMember(list, "profilelist"), victim.element), "profileUUID") != victim.id) {
        return std::nullopt;
    }
    Json::Value removed;
    // removeIndex shifts the later elements down, so the rows are rebuilt before the new
    // selection's element is read from them.
    list["profilelist"].removeIndex(victim.element, &removed);
    BuildRows(list);
    list["profileselect"] = m_rows[static_cast<size_t>(next)].element;
    if (!WriteList(list)) {
        // On failure the rows are rebuilt from the file, so the removal done in memory is dropped.
        BuildRows(ReadList());
        return std::nullopt;
    }
    // A hand-edited list may name the same document twice; it stays while an entry uses it.
    const Json::Value& rest = list["profilelist"];
    const bool shared = std::any_of(rest.begin(), rest.end(), [&](const Json::Value& e) {
        return JsonStringMember(e, "profileUUID") == victim.id;
    });
    if (!shared) {
        std::error_code ec;
        std::filesystem::remove(ProfilePathOf(victim.id), ec);
    }
    // The entry selected next is current from now on: a save of the deleted one must not bring
    // its document back.
    if (m_selected == index) {
        m_selected = next;
        m_currentId = m_rows[static_cast<size_t>(next)].id;
    } else if (m_selected > index) {
        // A selection below the deleted row moves up one place.
        --m_selected;
    }
    return next;
}

Status ProfileListModel::ExportProfile(int index, const std::string& fileName)
{
    if (!IsShown(index)) {
        return Error{"No profile is selected."};
    }
    const Json::Value doc = ReadJsonFile(ProfilePathOf(m_rows[static_cast<size_t>(index)].id));
    if (doc.isNull()) {
        return Error{"The profile document cannot be read."};
    }
    // An empty file name is reported as a write failure without anything being written.
    if (fileName.empty() || !WriteJsonDocument(fileName, doc)) {
        return Error{"The file " + fileName + " could not be written."};
    }
    return Done{};
}

Status ProfileListModel::ResetProfile(int index)
{
    if (!IsShown(index)) {
        return Error{"No profile is selected."};
    }
    const Row row = m_rows[static_cast<size_t>(index)];
    Json::Value fresh = ReadJsonFile(m_defaultProfilePath);
    if (!fresh.isObject()) {
        return Error{"The default profile " + m_defaultProfilePath + " cannot be read."};
    }
    // For headsets the custom EQ keys of the current document's first device section are carried
    // into the fresh one, creating Device[0] if it is missing.
    if (m_deviceKind == kDeviceHeadset) {
        const Json::Value current = ReadJsonFile(ProfilePathOf(row.id));
        const Json::Value& section = JsonElement(JsonMember(current, "Device"), 0);
        for (const char* key : {"CustomEQNameInfo", "CustomEQHzValueInfo"}) {
            if (JsonHasMember(section, key)) {
                JsonObjectMember(JsonArrayElement(JsonObjectMember(fresh, "Device"), 0), key) = section[key];
            }
        }
    }
    if (!WriteProfileDocument(fresh, row.name, row.id)) {
        return Error{"The profile document could not be written."};
    }
    return Done{};
}

int ProfileListModel::RenameProfile(int index, const std::string& newName)
{
    if (!IsShown(index)) {
        return kRenameNoSelection;
    }
    // A blank name, the empty one included, is refused before any file is read.
    if (IsBlank(newName)) {
        return kRenameBlank;
    }
    const std::string name = ToStorableText(newName);
    // The comparison uses the normalised name and skips the row itself, so a rename that only
    // changes letter case is allowed.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (static_cast<int>(i) != index && EqualsNoCase(m_rows[i].name, name)) {
            return kRenameNameUsed;
        }
    }
    Row& row = m_rows[static_cast<size_t>(index)];
    Json::Value list = ReadList();
    if (JsonStringMember(JsonElement(JsonMember(list, "profilelist"), row.element), "profileUUID") != row.id) {
        return kRenameNoSelection; // the file changed under us; the caller re-reads
    }
    list["profilelist"][row.element]["profilename"] = name;
    // The new name and the marker go to disk in a single list write.
    list["profilerenaming"] = row.id;
    if (!WriteList(list)) {
        return kRenameNoSelection;
    }
    row.name = name;
    m_names[static_cast<size_t>(index)] = name;
    Json::Value doc = ReadJsonFile(ProfilePathOf(row.id));
    // A document that cannot be read as an object is not written; the marker is still removed
    // below.
    if (doc.isObject()) {
        doc["profilename"] = name;
        if (!WriteJsonDocument(ProfilePathOf(row.id), doc)) {
            return kRenamed; // the marker stays: the next start finishes the rename
        }
    }
    list.removeMember("profilerenaming");
    WriteList(list);
    return kRenamed;
}

} // namespace korvalis
