/*
 * Frames a device backup as a JSON document with a header, memories in hexadecimal, the profile
 * and macro files as text, and an FNV-1a checksum over all of it. When a backup is made,
 * ReadBackupProfileFiles gathers the files, AddToChecksum folds them into a BackupChecksum and
 * BackupProfileFilesJson stores them. When a backup is restored, OpenBackupDocument checks the
 * header and ReadBackupProfileFilesJson takes the files back. The same AddToChecksum then feeds
 * BackupChecksumMatches, and CheckBackupProfileFiles and RestoreBackupProfileFiles work on the
 * result. The checksum only compares equal when the parts are added in the same order on both
 * sides, so the macro files are kept sorted by name.
 */
#include "devices/DeviceBackup.h"

#include <algorithm>

#include "platform/JsonFile.h"
#include "platform/Text.h"
#include "profiles/macro/MacroList.h"

namespace korvalis {

void BackupChecksum::Add(std::string_view bytes)
{
    // Each byte is XORed into the hash, which is then multiplied by the FNV prime with uint32_t
    // wraparound. Byte order changes the result, so writer and reader must add the parts in the
    // same sequence.
    for (char c : bytes) {
        m_hash = (m_hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
}

void BackupChecksum::Add(std::span<const uint8_t> bytes)
{
    // Both overloads feed the same bytes through one loop. The cast back to uint8_t in that loop
    // keeps chars above 127 from sign-extending.
    Add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void BackupChecksum::AddText(std::string_view text)
{
    Add(text);
    // The explicit length 1 is needed because a plain "\0" literal would make an empty view. With
    // the separator, "ab" then "c" hashes differently from "a" then "bc".
    Add(std::string_view("\0", 1));
}

void BackupChecksum::AddFiles(const BackupFileList& files)
{
    for (const auto& [name, text] : files) {
        // The name goes before the text, and each ends with a zero byte. Renaming a file, or
        // moving bytes between a name and its text, therefore changes the checksum.
        AddText(name);
        AddText(text);
    }
}

std::string BackupChecksum::Text() const
{
    // The hash is zero-padded to eight digits, so 0x1a2b gives "00001a2b" and the string
    // comparison in BackupChecksumMatches is exact.
    return Format("%08x", m_hash);
}

bool IsBackupFileName(const std::string& name, std::string_view extension)
{
    // The first test guarantees at least one character before the extension, so name[0] is in
    // range. With ".mac", the name ".mac" alone is refused, "a.mac" passes, and "x/a.mac" and
    // ".a.mac" are refused.
    return name.size() > extension.size() && name.size() <= 255 &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0 &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos && name[0] != '.';
}

bool ReadBackupProfileFiles(const std::string& folder, const std::string& profilePath, bool withMacros,
                            BackupProfileFiles& files, std::string& error)
{
    // The output is reset first, so a failed read leaves empty fields rather than those of an
    // earlier call.
    files = {};
    files.profile = ReadTextFile(profilePath);
    // An empty result counts as unreadable, so an empty profile file is refused as well.
    if (files.profile.empty()) {
        error = "the current profile " + profilePath + " cannot be read";
        return false;
    }
    if (withMacros) {
        MacroListModel macros;
        macros.SetMacroFolder(folder);
        macros.LoadMacroList();
        // The macro list is stored as read. An empty text is what CheckBackupProfileFiles and
        // RestoreBackupProfileFiles treat as having no list.
        files.macroList = ReadTextFile(folder + kMacroListFileName);
        for (size_t row = 0; row < macros.Rows().size(); ++row) {
            const std::string path = macros.MacroFilePath(static_cast<int>(row));
            // Rows without a path and files that read back empty are left out, so only macro files
            // with content are carried.
            const std::string text = path.empty() ? std::string() : ReadTextFile(path);
            if (!text.empty()) {
                // The name keeps what follows the first folder.size() characters of the path, so a
                // path under folder becomes a name relative to it.
                files.macroFiles.emplace_back(path.substr(folder.size()), text);
            }
        }
        // In name order, as the document keeps them, so that the checksum reads back the same.
        std::sort(files.macroFiles.begin(), files.macroFiles.end());
        // After sorting, equal names sit next to each other. std::unique keeps the first pair of
        // each run, which is the one with the smaller text, so two rows naming one file store it
        // once.
        files.macroFiles.erase(std::unique(files.macroFiles.begin(), files.macroFiles.end(),
                                           [](const auto& a, const auto& b) { return a.first == b.first; }),
                               files.macroFiles.end());
    }
    error.clear();
    return true;
}

void AddToChecksum(BackupChecksum& checksum, const BackupProfileFiles& files)
{
    // An empty profile or macro list still adds its zero byte, so the boundary before the macro
    // files stays in the hash.
    checksum.AddText(files.profile);
    checksum.AddText(files.macroList);
    checksum.AddFiles(files.macroFiles);
}

Json::Value BackupProfileFilesJson(const BackupProfileFiles& files)
{
    Json::Value out;
    out["profile"] = files.profile;
    out["macroList"] = files.macroList;
    Json::Value macroFiles(Json::objectValue);
    for (const auto& [name, text] : files.macroFiles) {
        // The macro files become an object keyed by name, where a repeated name would overwrite.
        // The duplicate removal in ReadBackupProfileFiles keeps the object's member count equal to
        // the list's.
        macroFiles[name] = text;
    }
    out["macros"] = macroFiles;
    return out;
}

bool ReadBackupProfileFilesJson(const Json::Value& files, BackupProfileFiles& out, std::string& error)
{
    // All structural checks run before out is touched, so a refused document leaves out unchanged.
    if (!files.isObject() || !files["profile"].isString() || !files["macroList"].isString() ||
        !files["macros"].isObject()) {
        error = "its profile and macro files are missing";
        return false;
    }
    const Json::Value& macroFiles = files["macros"];
    out.profile = files["profile"].asString();
    out.macroList = files["macroList"].asString();
    out.macroFiles.clear();
    // getMemberNames gives the names in order, as the checksum was taken.
    for (const std::string& name : macroFiles.getMemberNames()) {
        // A bad name stops the read partway. out then holds the profile, the list and the macro
        // files accepted so far.
        if (!IsBackupFileName(name, kMacroFileExtension) || !macroFiles[name].isString()) {
            error = "it holds a macro file named \"" + name + "\", which is not a macro file name";
            return false;
        }
        out.macroFiles.emplace_back(name, macroFiles[name].asString());
    }
    return true;
}

bool CheckBackupProfileFiles(const BackupProfileFiles& files, std::string& error)
{
    // The files go where the page reads them: each must read back as what it claims to be.
    if (!ParseJsonText(files.profile).isObject()) {
        error = "its profile document is not a profile";
        return false;
    }
    // An empty macro list passes, matching a backup made without one. Any text that is present
    // must parse to a JSON object.
    if (!files.macroList.empty() && !ParseJsonText(files.macroList).isObject()) {
        error = "its macro list is not a macro list";
        return false;
    }
    for (const auto& [name, text] : files.macroFiles) {
        if (!ValidateMacroFile(text)) {
            error = "its macro file " + name + " is not a macro";
            return false;
        }
    }
    return true;
}

bool RestoreBackupProfileFiles(const std::string& folder, const std::string& profilePath,
                               const BackupProfileFiles& files)
{
    bool ok = true;
    for (const auto& [name, text] : files.macroFiles) {
        // The write comes before && ok, so every file is still attempted after one fails, while ok
        // keeps the failure.
        ok = ReplaceFileAtomically(folder + name, text) && ok;
    }
    if (!files.macroList.empty()) {
        ok = ReplaceFileAtomically(folder + kMacroListFileName, files.macroList) && ok;
    }
    // The profile goes last, after the files it may name, and it is attempted whatever happened
    // before.
    return ReplaceFileAtomically(profilePath, files.profile) && ok;
}

Json::Value NewBackupDocument(std::string_view device, const std::string& usbId, const std::string& firmware)
{
    Json::Value doc;
    doc["format"] = kBackupFormat;
    doc["version"] = kBackupVersion;
    doc["device"] = std::string(device);
    doc["usbId"] = usbId;
    doc["firmware"] = firmware;
    return doc;
}

std::string BackupString(const Json::Value& doc, const char* key)
{
    const Json::Value& v = doc[key];
    // A missing member reads as a null value, which is not a string. Absent members and members of
    // the wrong type both come back empty.
    return v.isString() ? v.asString() : std::string();
}

long long BackupNumber(const Json::Value& doc, const char* key)
{
    const Json::Value& v = doc[key];
    // A missing or non-whole version gives -1, which OpenBackupDocument refuses unless -1 is among
    // the accepted versions.
    return v.isIntegral() ? static_cast<long long>(v.asInt64()) : -1;
}

std::optional<std::vector<uint8_t>> BackupBytes(const Json::Value& doc, const char* key)
{
    return ParsePlainHex(BackupString(doc, key));
}

Json::Value OpenBackupDocument(std::string_view text, std::string_view device, std::initializer_list<int> versions,
                               int& version, std::string& error)
{
    std::string parseError;
    Json::Value doc = ParseJsonText(text, &parseError);
    if (!doc.isObject()) {
        // The parser's message is appended when there is one. Otherwise any non-object, such as a
        // JSON array, gets the generic message.
        error = parseError.empty() ? "it is not a korvalis-ctl backup" : "it is not a backup (" + parseError + ")";
        return Json::Value();
    }
    if (BackupString(doc, "format") != kBackupFormat) {
        error = "it is not a korvalis-ctl backup";
        return Json::Value();
    }
    const long long number = BackupNumber(doc, "version");
    // Example: with versions {1, 2}, a document at version 3 is refused with 3 in the message, and
    // a missing version shows -1.
    if (std::find(versions.begin(), versions.end(), number) == versions.end()) {
        error = Format("it was written by another version of korvalis-ctl (version %lld)", number);
        return Json::Value();
    }
    const std::string kind = BackupString(doc, "device");
    if (kind != device) {
        // When the device member is missing, the message falls back to "different device" rather
        // than an empty name.
        error = "it is the backup of a " + (kind.empty() ? std::string("different device") : kind);
        return Json::Value();
    }
    // version is written only on success. Every failure returns a null value and leaves version
    // unchanged.
    version = static_cast<int>(number);
    return doc;
}

bool WriteBackupFile(const std::string& path, const std::string& text, std::string& error)
{
    // The size test comes first, so an oversized backup leaves any existing file at path
    // untouched.
    if (text.size() > kMaxBackupFileBytes) {
        error = Format("the backup would take %zu bytes, more than a restore reads (%zu); its macro or pattern files "
                       "are too large",
                       text.size(), kMaxBackupFileBytes);
        return false;
    }
    if (!ReplaceFileAtomically(path, text)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool BackupChecksumMatches(const Json::Value& doc, const BackupChecksum& checksum, std::string& error)
{
    // The checksums are compared as text. A missing member reads as empty, which never equals the
    // eight digits of Text.
    if (BackupString(doc, "checksum") != checksum.Text()) {
        error = "its checksum does not match its memories (the file was changed or damaged)";
        return false;
    }
    return true;
}

} // namespace korvalis
