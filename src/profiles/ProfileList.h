#pragma once

#include "device_link/DeviceKinds.h"
#include "platform/Result.h"

#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

inline constexpr const char* kProfileListFileName = "ProfileList.ini"; // a JSON document
inline constexpr size_t kMaxAddedProfiles = 50;
// Bounds on the way in. A list the program writes is a few hundred bytes per entry and nests
// three levels; a larger or deeper one is unusable (kept as ".bad"), and a list that would grow
// past the bound is not written. An imported profile is refused above the import bounds (the
// largest shipped default is 264 KB and nests seven levels), which keep an import under a second
// and about a hundred megabytes whatever the file holds.
inline constexpr size_t kMaxProfileListBytes = 2 * 1024 * 1024;
inline constexpr int kMaxProfileListDepth = 8;
inline constexpr size_t kMaxImportedProfileBytes = 1024 * 1024;
inline constexpr int kMaxImportedProfileDepth = 12;

// The editor tabs of the profile bar, numbered 1..8 by SelectTab.
inline constexpr const char* kEditorTabNames[8] = {"deng_Op_tab", "key_Op_tab", "macro_Op_tab",
    "system_Op_tab", "cursor_Op_tab", "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"};
// Tabs hidden and tabs shown when the profile bar is set up for a device kind (a DeviceType).
std::vector<std::string_view> HiddenEditorTabs(int deviceKind);
std::vector<std::string_view> ShownEditorTabs(int deviceKind);

// The profiles of one device model: "ProfileList.ini" in the user device folder and the profile
// documents "<profileUUID>.Json" beside it. The profile bar shows Names() in its drop-down and
// calls the operations with the drop-down's selected index; each operation returns what changed
// so that the drop-down can follow.
//
// Every operation reads the list file again and writes it back at once. Entries that cannot be
// used (not an object, an identifier that is not a plain file name, or an identifier used by an
// earlier entry) are not shown and never touched: they stay in the file as they are, and no file
// is ever named after them.
//
// Interrupted writes: a new profile's document is written before its list entry, so a kill in
// between leaves an orphan document, kept on disk (it may be the user's data) but never listed or
// reused; a rename marks the list ("profilerenaming") until the document carries the new name,
// and the next InitList finishes it. Temporary files of interrupted writes are swept by the first
// read of the folder (ReadJsonFile).
class ProfileListModel {
public:
    enum RenameResult { kRenameNoSelection = -1, kRenameNameUsed = 0, kRenamed = 1, kRenameBlank = 2 };

    void SetDeviceKind(int kind) { m_deviceKind = kind; }
    // folder ends with "/". Until it is set the model reads and writes nothing.
    void SetPaths(const std::string& folder, const std::string& defaultProfilePath);

    // Reads the list, or creates it with "profile1" (and its document from the default profile)
    // when it holds no usable entry; then selects the recorded entry (the first one when the
    // recorded index does not name a shown entry).
    void InitList();

    const std::vector<std::string>& Names() const { return m_names; }
    int GetSelectedIndex() const { return m_selected; }
    const std::string& GetCurrentProfileId() const { return m_currentId; }
    // folder + current identifier + ".Json"; empty before a profile is selected.
    std::string CurrentProfilePath() const;
    std::string ProfilePathOf(const std::string& id) const { return m_folder + id + ".Json"; }
    // The document of shown entry index; empty for an index not shown.
    std::string ProfilePathAt(int index) const;

    // Selects entry index and records it as "profileselect". False for an index not shown.
    bool SelectProfile(int index);

    // Each returns the new entry's name, appended at the end; the selection stays.
    std::optional<std::string> AddProfile(); // none when 50 entries exist
    std::optional<std::string> CopyProfile(int index);
    // The file must be a profile document (a JSON object with "profilename" and "profileUUID");
    // otherwise nothing changes and the error says why.
    Result<std::string> ImportProfile(const std::string& fileName);

    // Removes entry index and its document; returns the entry to select next, which becomes the
    // current one when the deleted entry was. Nothing happens for an index not shown or when it
    // is the only entry.
    std::optional<int> DeleteProfile(int index);
    Status ExportProfile(int index, const std::string& fileName);
    // Replaces the entry's document by the default profile under the same name and identifier;
    // a headset keeps its custom equalisers. Refused when the default profile cannot be read, so
    // that a missing installation file never wipes a profile.
    Status ResetProfile(int index);
    // 1 renamed, 0 another entry has the name (letter case ignored), 2 blank name.
    int RenameProfile(int index, const std::string& name);

private:
    struct Row {
        std::string name;
        std::string id;
        Json::ArrayIndex element;
    };

    Json::Value ReadList();
    bool WriteList(const Json::Value& list);
    void BuildRows(const Json::Value& list);
    void FinishInterruptedRename(Json::Value& list);
    // Makes shown row index the current one and records it in list (as read from the file); the
    // list is written only when the selection it records changes.
    void RecordSelection(int index, Json::Value& list);
    bool IsShown(int index) const { return index >= 0 && static_cast<size_t>(index) < m_rows.size(); }
    bool NameExists(std::string_view name) const;
    std::string NewId(const Json::Value& list) const;
    // Appends an entry to list (as just read) and writes it, then the rows follow; false when the
    // list could not be written.
    bool AppendEntry(Json::Value list, const std::string& name, const std::string& id, bool recordSelection);
    bool WriteProfileDocument(Json::Value doc, const std::string& name, const std::string& id);
    void RemoveDocument(const std::string& id) const;
    static Json::Value MakeEntry(const std::string& name, const std::string& id);

    int m_deviceKind = 0;
    std::string m_folder;
    std::string m_defaultProfilePath;
    std::vector<Row> m_rows;
    std::vector<std::string> m_names;
    int m_selected = -1;
    std::string m_currentId;
};

} // namespace korvalis
