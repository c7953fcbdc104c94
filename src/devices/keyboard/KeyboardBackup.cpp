#include "devices/keyboard/KeyboardBackup.h"

#include <algorithm>
#include <array>
#include <optional>

#include "devices/keyboard/KeyboardRecords.h"
#include "lighting/LightingEngine.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"
#include "profiles/CKeyboardProfiledata.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroList.h"

namespace korvalis {

namespace {

namespace kr = keyboard_record;

constexpr const char* kBackupFormat = "korvalis-ctl backup";
constexpr int kBackupVersion = 2;
constexpr int kFirstBackupVersion = 1; // parameters and key matrix only; still restored

// FNV-1a, continued over each part in file order; catches a backup edited or cut by accident.
void Hash(uint32_t& hash, std::string_view bytes)
{
    for (char c : bytes) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
}

void Hash(uint32_t& hash, std::span<const uint8_t> bytes)
{
    Hash(hash, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

uint32_t Checksum(const KeyboardMemories& m, const KeyboardWrittenMemories* w)
{
    uint32_t hash = 2166136261u;
    Hash(hash, m.parameters);
    Hash(hash, m.matrix);
    if (w != nullptr) {
        // Each text is followed by a zero byte so that moving bytes between parts shows.
        const uint8_t group[] = {w->customGroup};
        Hash(hash, w->macro);
        Hash(hash, group);
        Hash(hash, w->customColours);
        for (const std::string* text : {&w->profile, &w->macroList}) {
            Hash(hash, *text);
            Hash(hash, std::string_view("\0", 1));
        }
        for (const auto& [name, text] : w->macroFiles) {
            Hash(hash, name);
            Hash(hash, std::string_view("\0", 1));
            Hash(hash, text);
            Hash(hash, std::string_view("\0", 1));
        }
    }
    return hash;
}

// A macro file name as the macro list makes it: a plain "<Guid>.mac", never a path.
bool IsMacroFileName(const std::string& name)
{
    const std::string_view ext = kMacroFileExtension;
    return name.size() > ext.size() && name.size() <= 255 && name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos && name[0] != '.';
}

} // namespace

size_t KeyboardParameterBytes(const DeviceInfoBlock& info)
{
    return info.ProfileCount() == 0 ? 0 : (info.ProfileCount() - 1) * kr::kStride + kr::kSize;
}

KeyboardWrittenMemories BuildKeyboardWrittenMemories(const std::string& folder, const std::string& profilePath,
                                                     CKeyboardProfiledata& data, const KeyboardKeyMaps& maps,
                                                     std::span<const uint8_t> currentMatrix, uint8_t macroUnits,
                                                     std::string& error)
{
    KeyboardWrittenMemories w;
    w.profile = ReadTextFile(profilePath);
    if (w.profile.empty()) {
        error = "the current profile " + profilePath + " cannot be read";
        return {};
    }
    MacroListModel macros;
    macros.SetMacroFolder(folder);
    macros.LoadMacroList();
    w.macroList = ReadTextFile(folder + kMacroListFileName);
    for (size_t row = 0; row < macros.Rows().size(); ++row) {
        const std::string path = macros.MacroFilePath(static_cast<int>(row));
        const std::string text = path.empty() ? std::string() : ReadTextFile(path);
        if (!text.empty()) {
            w.macroFiles.emplace_back(path.substr(folder.size()), text);
        }
    }
    // In name order, as the document keeps them, so that the checksum reads back the same.
    std::sort(w.macroFiles.begin(), w.macroFiles.end());
    w.macroFiles.erase(std::unique(w.macroFiles.begin(), w.macroFiles.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       w.macroFiles.end());
    const KeyMatrixPlan plan = BuildKeyMatrix(currentMatrix, maps, data.GetKeyList(), macros.Rows().size());
    const MacroSendPlan macroPlan = PrepareMacroSend(folder, plan.usedMacros, macroUnits);
    if (macroPlan.result != 0) {
        error = macroPlan.result > 0 ? "the profile's macros do not fit in the keyboard's macro memory"
                                     : "the profile's macros cannot be made into a macro block";
        return {};
    }
    w.macro = macroPlan.block;
    w.customGroup = data.GetLightInfo().customGroup;
    const auto page = BuildCustomColourPage(data.GetCustomLightColors(w.customGroup, kMaxLights), maps, true);
    w.customColours.assign(page.begin(), page.begin() + kCustomColourPageUsed);
    error.clear();
    return w;
}

int ReadKeyboardKeyMaps(DeviceProtocol& protocol, std::span<const uint8_t> matrix, KeyboardKeyMaps& maps)
{
    const size_t n = std::min<size_t>(matrix.size() / 3, kKeyboardPageKeys);
    std::array<uint8_t, 512> attributes{};
    if (!protocol.SetBlockLength(static_cast<int>(3 * n))) {
        return kLinkNotDone;
    }
    const int results[] = {protocol.BeginTransfer(), protocol.ReadKeyAttributes(attributes), protocol.EndTransfer()};
    for (int r : results) {
        if (r != kLinkOk) {
            return r;
        }
    }
    maps = BuildKeyMaps(matrix.first(3 * n), std::span(attributes).first(n), static_cast<int>(n));
    return kLinkOk;
}

int WriteKeyboardWrittenMemories(DeviceProtocol& protocol, const KeyboardWrittenMemories& written)
{
    if (!written.macro.empty()) {
        const int results[] = {protocol.BeginTransfer(), protocol.WriteMacroData(written.macro),
                               protocol.EndTransfer()};
        for (int r : results) {
            if (r != kLinkOk) {
                return r;
            }
        }
    }
    return protocol.WriteLightData(written.customColours, written.customGroup, 512);
}

bool RestoreKeyboardFiles(const std::string& folder, const std::string& profilePath,
                          const KeyboardWrittenMemories& written)
{
    // Macro files first: a list that names a file not yet written would show an empty macro.
    bool ok = true;
    for (const auto& [name, text] : written.macroFiles) {
        ok = ReplaceFileAtomically(folder + name, text) && ok;
    }
    if (!written.macroList.empty()) {
        ok = ReplaceFileAtomically(folder + kMacroListFileName, written.macroList) && ok;
    }
    return ReplaceFileAtomically(profilePath, written.profile) && ok;
}

int ReadKeyboardMemories(DeviceProtocol& protocol, const DeviceInfoBlock& info, KeyboardMemories& out)
{
    out.parameters.assign(KeyboardParameterBytes(info), 0);
    out.matrix.assign(3 * size_t{info.KeyCount()}, 0);
    if (out.parameters.empty() || !protocol.SetBlockLength(static_cast<int>(out.matrix.size()))) {
        return kLinkNotDone;
    }
    std::array<uint8_t, 512> matrix{};
    const int results[] = {protocol.BeginTransfer(), protocol.ReadParameters(out.parameters, 0),
                           protocol.ReadKeyMatrix(matrix), protocol.EndTransfer()};
    for (int r : results) {
        if (r != kLinkOk) {
            return r;
        }
    }
    std::copy_n(matrix.begin(), out.matrix.size(), out.matrix.begin());
    return kLinkOk;
}

int WriteKeyboardMemories(DeviceProtocol& protocol, const KeyboardMemories& memories)
{
    if (!protocol.SetBlockLength(static_cast<int>(memories.matrix.size()))) {
        return kLinkNotDone;
    }
    const int results[] = {protocol.BeginTransfer(), protocol.WriteParameters(memories.parameters, 0),
                           protocol.WriteKeyMatrix(memories.matrix, 0), protocol.EndTransfer()};
    for (int r : results) {
        if (r != kLinkOk) {
            return r;
        }
    }
    return kLinkOk;
}

std::string KeyboardBackupText(const KeyboardMemories& memories, const KeyboardWrittenMemories& written,
                               const DeviceInfoBlock& info, const std::string& usbId, const std::string& firmware)
{
    Json::Value doc;
    doc["format"] = kBackupFormat;
    doc["version"] = kBackupVersion;
    doc["device"] = "keyboard";
    doc["usbId"] = usbId;
    doc["firmware"] = firmware;
    doc["profiles"] = info.ProfileCount();
    doc["keys"] = info.KeyCount();
    doc["parameters"] = PlainHex(memories.parameters);
    doc["keyMatrix"] = PlainHex(memories.matrix);
    doc["macroMemory"] = PlainHex(written.macro);
    doc["customGroup"] = written.customGroup;
    doc["customColours"] = PlainHex(written.customColours);
    Json::Value files;
    files["profile"] = written.profile;
    files["macroList"] = written.macroList;
    Json::Value macroFiles(Json::objectValue);
    for (const auto& [name, text] : written.macroFiles) {
        macroFiles[name] = text;
    }
    files["macros"] = macroFiles;
    doc["files"] = files;
    doc["checksum"] = Format("%08x", Checksum(memories, &written));
    return ToStyledJson(doc);
}

KeyboardMemories ParseKeyboardBackup(std::string_view text, const DeviceInfoBlock& info,
                                     std::optional<KeyboardWrittenMemories>& written, std::string& error)
{
    written.reset();
    std::string parseError;
    const Json::Value doc = ParseJsonText(text, &parseError);
    if (!doc.isObject()) {
        error = parseError.empty() ? "it is not a korvalis-ctl backup" : "it is not a backup (" + parseError + ")";
        return {};
    }
    auto textOf = [&](const char* key) -> std::string {
        const Json::Value& v = doc[key];
        return v.isString() ? v.asString() : std::string();
    };
    auto number = [&](const char* key) -> long long {
        const Json::Value& v = doc[key];
        return v.isIntegral() ? static_cast<long long>(v.asInt64()) : -1;
    };
    if (textOf("format") != kBackupFormat) {
        error = "it is not a korvalis-ctl backup";
        return {};
    }
    const long long version = number("version");
    if (version != kBackupVersion && version != kFirstBackupVersion) {
        error = Format("it was written by another version of korvalis-ctl (version %lld)", version);
        return {};
    }
    if (textOf("device") != "keyboard") {
        error = "it is the backup of a " + (textOf("device").empty() ? std::string("different device") : textOf("device"));
        return {};
    }
    if (number("profiles") != info.ProfileCount() || number("keys") != info.KeyCount()) {
        error = Format("it was made of a keyboard with %lld profiles and %lld keys; this one has %u and %u",
                       number("profiles"), number("keys"), info.ProfileCount(), info.KeyCount());
        return {};
    }
    auto parameters = ParsePlainHex(textOf("parameters"));
    auto matrix = ParsePlainHex(textOf("keyMatrix"));
    if (!parameters || !matrix || parameters->size() != KeyboardParameterBytes(info) ||
        matrix->size() != 3 * size_t{info.KeyCount()}) {
        error = "its memories are cut short or not written in hexadecimal";
        return {};
    }
    KeyboardMemories m{std::move(*parameters), std::move(*matrix)};
    KeyboardWrittenMemories w;
    if (version == kBackupVersion) {
        auto macro = ParsePlainHex(textOf("macroMemory"));
        auto colours = ParsePlainHex(textOf("customColours"));
        if (!macro || !colours || colours->size() != kCustomColourPageUsed) {
            error = "its macro memory or per-key colours are cut short or not written in hexadecimal";
            return {};
        }
        if (macro->size() > info.MacroMemoryBytes()) {
            error = Format("its macros take %zu bytes; this keyboard's macro memory holds %zu", macro->size(),
                           info.MacroMemoryBytes());
            return {};
        }
        const long long group = number("customGroup");
        if (group < 0 || group > 0xFF) {
            error = "its per-key colour group is not one a keyboard has";
            return {};
        }
        const Json::Value& files = doc["files"];
        const Json::Value& macroFiles = files["macros"];
        if (!files.isObject() || !files["profile"].isString() || !files["macroList"].isString() ||
            !macroFiles.isObject()) {
            error = "its profile and macro files are missing";
            return {};
        }
        w.macro = std::move(*macro);
        w.customGroup = static_cast<uint8_t>(group);
        w.customColours = std::move(*colours);
        w.profile = files["profile"].asString();
        w.macroList = files["macroList"].asString();
        for (const std::string& name : macroFiles.getMemberNames()) {
            if (!IsMacroFileName(name) || !macroFiles[name].isString()) {
                error = "it holds a macro file named \"" + name + "\", which is not a macro file name";
                return {};
            }
            w.macroFiles.emplace_back(name, macroFiles[name].asString());
        }
    }
    if (textOf("checksum") != Format("%08x", Checksum(m, version == kBackupVersion ? &w : nullptr))) {
        error = "its checksum does not match its memories (the file was changed or damaged)";
        return {};
    }
    if (m.parameters[kr::kActiveProfile] >= info.ProfileCount()) {
        error = "its active profile is not one the keyboard has";
        return {};
    }
    if (version == kBackupVersion) {
        // The files go where the page reads them: each must read back as what it claims to be.
        if (!ParseJsonText(w.profile).isObject()) {
            error = "its profile document is not a profile";
            return {};
        }
        if (!w.macroList.empty() && !ParseJsonText(w.macroList).isObject()) {
            error = "its macro list is not a macro list";
            return {};
        }
        for (const auto& [name, file] : w.macroFiles) {
            if (!ValidateMacroFile(file)) {
                error = "its macro file " + name + " is not a macro";
                return {};
            }
        }
        written = std::move(w);
    }
    error.clear();
    return m;
}

} // namespace korvalis
