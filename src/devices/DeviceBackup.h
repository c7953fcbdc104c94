#pragma once

#include <json/value.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/JsonFile.h"

// What every device backup shares, whatever device it is of: the JSON document with its header
// ("format", "version", "device", "usbId", "firmware"), memories in hexadecimal, the user's files
// a write-only memory is built from, and a checksum over everything. The bytes of each memory are
// read and built by the device's own backup code (keyboard/KeyboardBackup, mouse/MouseBackup,
// mousepad/PadBackup); only the framing lives here.
namespace korvalis {

inline constexpr const char* kBackupFormat = "korvalis-ctl backup";
// The current version of the document for every device (the keyboard also reads its version 1).
inline constexpr int kBackupVersion = 2;
// Largest backup file read (the largest JSON document the program reads). A backup that would be
// larger is not written (WriteBackupFile), so that every backup written can be restored.
inline constexpr size_t kMaxBackupFileBytes = kMaxJsonFileBytes;

// Files a backup carries by name ("<Guid>.mac", "ShootData_0.Shoot"), in name order.
using BackupFileList = std::vector<std::pair<std::string, std::string>>;

// FNV-1a, continued over each part in file order; catches a backup edited or cut by accident.
class BackupChecksum {
public:
    void Add(std::span<const uint8_t> bytes);
    void Add(std::string_view bytes);
    // A text followed by a zero byte, so that moving bytes between texts shows.
    void AddText(std::string_view text);
    // Each name and text of the list, as AddText.
    void AddFiles(const BackupFileList& files);
    std::string Text() const; // eight hexadecimal digits

private:
    uint32_t m_hash = 2166136261u;
};

// The files of a profile and its macros: the current profile document, the macro list
// ("macro.config", empty when the user has none) and the macro files it names.
struct BackupProfileFiles {
    std::string profile;
    std::string macroList;
    BackupFileList macroFiles;

    bool operator==(const BackupProfileFiles&) const = default;
};

// Reads the profile document at profilePath and, when withMacros, the macro list and macro files
// of folder (ends with "/"). False, with error saying why, when the profile cannot be read.
bool ReadBackupProfileFiles(const std::string& folder, const std::string& profilePath, bool withMacros,
                            BackupProfileFiles& files, std::string& error);
// profile, macroList (each as AddText), then the macro files.
void AddToChecksum(BackupChecksum& checksum, const BackupProfileFiles& files);
// {"profile": …, "macroList": …, "macros": {name: text}}
Json::Value BackupProfileFilesJson(const BackupProfileFiles& files);
// The files of a document's "files" member; the structure and names only (CheckBackupProfileFiles
// checks the texts once the checksum holds). False, with error, when they are missing or a macro
// file has a name that is not one.
bool ReadBackupProfileFilesJson(const Json::Value& files, BackupProfileFiles& out, std::string& error);
// Each text reads back as what it claims to be: the profile a JSON object, the macro list (when
// present) a JSON object, every macro file a macro.
bool CheckBackupProfileFiles(const BackupProfileFiles& files, std::string& error);
// Puts the files in place: macro files first (a list that names a file not yet written would
// show an empty macro), then the macro list, then the profile at profilePath. False when one of
// them could not be written.
bool RestoreBackupProfileFiles(const std::string& folder, const std::string& profilePath,
                               const BackupProfileFiles& files);

// A plain file name ending in extension: no folder, no hidden file, no zero byte.
bool IsBackupFileName(const std::string& name, std::string_view extension);

// A new document with the header filled in.
Json::Value NewBackupDocument(std::string_view device, const std::string& usbId, const std::string& firmware);

// The document of a backup text, checked for format, version (one of versions, returned in
// version) and device. Null, with error saying why (for "... was not restored: "), when it is
// not a backup of this kind of device in a version that is read.
Json::Value OpenBackupDocument(std::string_view text, std::string_view device, std::initializer_list<int> versions,
                               int& version, std::string& error);

// Members of a backup document: a string (empty when it is not one), a whole number (-1 when it
// is not one), hexadecimal bytes (nothing when they are not).
std::string BackupString(const Json::Value& doc, const char* key);
long long BackupNumber(const Json::Value& doc, const char* key);
std::optional<std::vector<uint8_t>> BackupBytes(const Json::Value& doc, const char* key);

// Writes the backup's text to path, replacing the file as a whole. Refused, with error saying why
// and nothing written, when the text is larger than a restore reads or the file cannot be written.
bool WriteBackupFile(const std::string& path, const std::string& text, std::string& error);

// The document's checksum against the one computed over what was read from it.
bool BackupChecksumMatches(const Json::Value& doc, const BackupChecksum& checksum, std::string& error);

} // namespace korvalis
