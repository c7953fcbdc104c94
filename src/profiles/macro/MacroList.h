#pragma once

#include "platform/Result.h"
#include "profiles/ProfileRecords.h"
#include "profiles/macro/MacroEvent.h"

#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

namespace korvalis {

inline constexpr const char* kMacroListFileName = "macro.config";
inline constexpr const char* kMacroFileExtension = ".mac";
inline constexpr int kMacroFileVersion = 64;
inline constexpr size_t kMaxMacroCount = 50;
// Largest macro file we import or export: a recording stops at 4000 actions, about 400 KB as
// stored, so anything larger is not one of ours and is refused before it is read.
inline constexpr size_t kMaxMacroFileBytes = 1024 * 1024;
// A macro file nests three levels (document, "Events", event).
inline constexpr int kMaxMacroFileDepth = 8;

// Why an import was refused, for the message the user sees.
enum class MacroImportRefusal { kNone, kTooLarge, kNotAMacro, kListFull, kNotWritten };

// Key assignment types that run a macro; the high byte is the macro number.
inline constexpr uint8_t kAssignMacroEndMode = 0x70; // 'p': low byte = end mode 0..3
inline constexpr uint8_t kAssignMacroRepeat = 0x71;  // 'q': low byte = repeat count

// True when a key runs macro k.
bool KeysUseMacro(const std::vector<KeyAssignmentEntry>& keys, int k);
// Follows the deletion of macro k: keys on k go back to their default assignment, keys on a
// later macro move down by one. True when anything changed.
bool RepairMacroKeys(std::vector<KeyAssignmentEntry>& keys, int k);
// Keys on a macro number at or above macroCount (a macro that no longer exists) go back to their
// default assignment. True when anything changed.
bool ResetKeysOnMissingMacros(std::vector<KeyAssignmentEntry>& keys, size_t macroCount);

// The macros of one device model: "macro.config" ("MacroInfo": [{"MacroName", "Guid"}]) in the
// user device folder and one "<Guid>.mac" per saved macro. Rows mirror "MacroInfo" one to one;
// the row index is the macro number that key assignments use. A row whose Guid is not a plain
// file name is shown but never used as a file name: it has no events, cannot be exported, and
// deleting it removes only the list entry.
class MacroListModel {
public:
    struct Row {
        std::string name;
        std::string guid;
    };
    enum class RenameResult { kRenamed, kIgnored, kNameUsed };

    // folder ends with "/".
    void SetMacroFolder(const std::string& folder) { m_folder = folder; }
    const std::string& Folder() const { return m_folder; }
    void LoadMacroList();

    const std::vector<Row>& Rows() const { return m_rows; }
    std::vector<std::string> Names() const;
    // folder + Guid + ".mac"; empty for an unusable Guid or a row that does not exist.
    std::string MacroFilePath(int row) const;

    // Appends "macro_<n>" (the first n no row uses, letter case ignored) and returns its name;
    // none at 50 macros.
    std::optional<std::string> AddMacro();
    // Removes row s, its entry and its file; returns s, or -1 for a row that does not exist.
    int DeleteMacro(int s);
    // Refused (kNameUsed) when any row, row s included, has the name in any letter case;
    // kIgnored for an empty text or a row that does not exist.
    RenameResult RenameMacro(int s, const std::string& text);
    // Copies the macro file to destination; a macro never saved is exported as a macro without
    // events, so that the file can be imported again.
    Status ExportMacro(int s, const std::string& destination);
    // Checks that source is a macro file (its size first: nothing larger than kMaxMacroFileBytes
    // is read), adds a macro and copies the file in unchanged. why, when given, says what refused
    // it; nothing stored changes then.
    Result<std::string> ImportMacro(const std::string& source, MacroImportRefusal* why = nullptr);

    // The macro's events; none for a macro without a file.
    std::vector<MacroEvent> LoadEvents(int s) const;
    // Writes the macro file: "MacroName", "Guid", "Events" (delays as text), "Version" 64.
    Status SaveEvents(int s, const std::vector<MacroEvent>& events);

private:
    Json::Value ReadDocumentForUpdate();
    bool IsRow(int s) const { return s >= 0 && static_cast<size_t>(s) < m_rows.size(); }
    Json::Value MacroDocument(int s, const std::vector<MacroEvent>& events) const;

    std::string m_folder;
    std::vector<Row> m_rows;
};

// Checks that bytes are a macro file: a JSON object whose "Events" is a list of event objects,
// within the size and nesting of a macro file.
Status ValidateMacroFile(const std::string& bytes);
// Reads a macro file of at most kMaxMacroFileBytes: the bytes, or an error that says whether the
// file is too large, missing or unreadable. The size is looked at before anything is read.
Result<std::string> ReadMacroFileBounded(const std::string& path, MacroImportRefusal* why = nullptr);

} // namespace korvalis
