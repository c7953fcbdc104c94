/*
 * Reads, writes, serialises and checks keyboard backups. ReadKeyboardMemories and
 * ReadKeyboardKeyMaps pull the parameter memory, key matrix and key attributes over the device
 * protocol, and BuildKeyboardWrittenMemories turns the user's files into the write-only macro
 * block and colour page. KeyboardBackupText puts all of these into a JSON document with a
 * checksum, and ParseKeyboardBackup checks such a document against the keyboard before handing the
 * memories back. Both the writer and the parser use the one private Checksum, so the two always
 * agree on which fields it covers and in what order.
 */
#include "devices/keyboard/KeyboardBackup.h"

#include <algorithm>
#include <array>
#include <optional>

#include "devices/DeviceBackup.h"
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

// OpenBackupDocument accepts this version alongside kBackupVersion. Such documents carry no
// written memories, so the parse leaves written empty for them.
constexpr int kFirstBackupVersion = 1; // parameters and key matrix only; still restored

BackupProfileFiles FilesOf(const KeyboardWrittenMemories& w)
{
    return {w.profile, w.macroList, w.macroFiles};
}

// Parameters and matrix are always covered, and the written-memory fields only when w is given.
// The parser passes w only for kBackupVersion documents. The order of the Add calls defines the
// result, so a reordering here breaks every existing backup.
BackupChecksum Checksum(const KeyboardMemories& m, const KeyboardWrittenMemories* w)
{
    BackupChecksum checksum;
    checksum.Add(m.parameters);
    checksum.Add(m.matrix);
    if (w != nullptr) {
        // The single group byte is wrapped in a one-element array so it is added the same way as
        // the byte vectors.
        const uint8_t group[] = {w->customGroup};
        checksum.Add(w->macro);
        checksum.Add(group);
        checksum.Add(w->customColours);
        AddToChecksum(checksum, FilesOf(*w));
    }
    return checksum;
}

} // namespace

size_t KeyboardParameterBytes(const DeviceInfoBlock& info)
{
    // The bytes run from the start up to the end of the last profile's record. For example, with 3
    // profiles this is 2 * kStride + kSize. No profiles gives 0, which ReadKeyboardMemories turns
    // into kLinkNotDone.
    return info.ProfileCount() == 0 ? 0 : (info.ProfileCount() - 1) * kr::kStride + kr::kSize;
}

KeyboardWrittenMemories BuildKeyboardWrittenMemories(const std::string& folder, const std::string& profilePath,
                                                     CKeyboardProfiledata& data, const KeyboardKeyMaps& maps,
                                                     std::span<const uint8_t> currentMatrix, uint8_t macroUnits,
                                                     std::string& error)
{
    KeyboardWrittenMemories w;
    BackupProfileFiles files;
    // On a read failure the result is empty, with error set by the reader.
    if (!ReadBackupProfileFiles(folder, profilePath, true, files, error)) {
        return {};
    }
    w.profile = std::move(files.profile);
    w.macroList = std::move(files.macroList);
    w.macroFiles = std::move(files.macroFiles);
    MacroListModel macros;
    macros.SetMacroFolder(folder);
    macros.LoadMacroList();
    // The size of the user's macro list goes into the matrix plan. plan.usedMacros then names the
    // macros, in matrix order, that PrepareMacroSend packs into macroUnits.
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
    // Only the first kCustomColourPageUsed bytes of the page are kept; ParseKeyboardBackup demands
    // exactly this length.
    w.customColours.assign(page.begin(), page.begin() + kCustomColourPageUsed);
    error.clear();
    return w;
}

int ReadKeyboardKeyMaps(DeviceProtocol& protocol, std::span<const uint8_t> matrix, KeyboardKeyMaps& maps)
{
    // Each key takes three matrix bytes, and the count is capped at kKeyboardPageKeys; only the
    // first n attributes are used for the maps.
    const size_t n = std::min<size_t>(matrix.size() / 3, kKeyboardPageKeys);
    std::array<uint8_t, 512> attributes{};
    if (!protocol.SetBlockLength(static_cast<int>(3 * n))) {
        return kLinkNotDone;
    }
    // The array runs all three calls in order before any result is looked at, so EndTransfer is
    // issued even after a failed step. The first result that is not kLinkOk is returned.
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
    // With an empty macro block the macro transfer is skipped, but the colour page is still
    // written.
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
    return RestoreBackupProfileFiles(folder, profilePath, FilesOf(written));
}

int ReadKeyboardMemories(DeviceProtocol& protocol, const DeviceInfoBlock& info, KeyboardMemories& out)
{
    // The buffers are sized from info before anything else, so the caller sees the keyboard's
    // sizes (zero-filled) even when the read fails. With empty parameters nothing is sent.
    out.parameters.assign(KeyboardParameterBytes(info), 0);
    out.matrix.assign(3 * size_t{info.KeyCount()}, 0);
    if (out.parameters.empty() || !protocol.SetBlockLength(static_cast<int>(out.matrix.size()))) {
        return kLinkNotDone;
    }
    // The matrix arrives in a fixed 512-byte buffer, and only 3 * KeyCount bytes of it are copied
    // out.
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
    Json::Value doc = NewBackupDocument("keyboard", usbId, firmware);
    doc["profiles"] = info.ProfileCount();
    doc["keys"] = info.KeyCount();
    doc["parameters"] = PlainHex(memories.parameters);
    doc["keyMatrix"] = PlainHex(memories.matrix);
    doc["macroMemory"] = PlainHex(written.macro);
    doc["customGroup"] = written.customGroup;
    doc["customColours"] = PlainHex(written.customColours);
    doc["files"] = BackupProfileFilesJson(FilesOf(written));
    doc["checksum"] = Checksum(memories, &written).Text();
    return ToStyledJson(doc);
}

KeyboardMemories ParseKeyboardBackup(std::string_view text, const DeviceInfoBlock& info,
                                     std::optional<KeyboardWrittenMemories>& written, std::string& error)
{
    // Cleared first so every early return leaves written empty.
    written.reset();
    int version = 0;
    const Json::Value doc = OpenBackupDocument(text, "keyboard", {kBackupVersion, kFirstBackupVersion}, version, error);
    if (doc.isNull()) {
        return {};
    }
    // The counts are compared before any bytes are decoded, so a backup from a different keyboard
    // fails with both sets of counts in the message.
    if (BackupNumber(doc, "profiles") != info.ProfileCount() || BackupNumber(doc, "keys") != info.KeyCount()) {
        error = Format("it was made of a keyboard with %lld profiles and %lld keys; this one has %u and %u",
                       BackupNumber(doc, "profiles"), BackupNumber(doc, "keys"), info.ProfileCount(), info.KeyCount());
        return {};
    }
    auto parameters = BackupBytes(doc, "parameters");
    auto matrix = BackupBytes(doc, "keyMatrix");
    // The lengths must equal what this keyboard's memories hold, so a restore writes back exactly
    // the sizes a read gives.
    if (!parameters || !matrix || parameters->size() != KeyboardParameterBytes(info) ||
        matrix->size() != 3 * size_t{info.KeyCount()}) {
        error = "its memories are cut short or not written in hexadecimal";
        return {};
    }
    KeyboardMemories m{std::move(*parameters), std::move(*matrix)};
    KeyboardWrittenMemories w;
    BackupProfileFiles files;
    // Version 1 skips this block, so w stays default and the checksum below is taken without it.
    if (version == kBackupVersion) {
        auto macro = BackupBytes(doc, "macroMemory");
        auto colours = BackupBytes(doc, "customColours");
        if (!macro || !colours || colours->size() != kCustomColourPageUsed) {
            error = "its macro memory or per-key colours are cut short or not written in hexadecimal";
            return {};
        }
        // An empty macro block always passes; a larger one must fit MacroMemoryBytes.
        if (macro->size() > info.MacroMemoryBytes()) {
            error = Format("its macros take %zu bytes; this keyboard's macro memory holds %zu", macro->size(),
                           info.MacroMemoryBytes());
            return {};
        }
        const long long group = BackupNumber(doc, "customGroup");
        // The group is stored as one byte, so for example 256 or -1 is refused.
        if (group < 0 || group > 0xFF) {
            error = "its per-key colour group is not one a keyboard has";
            return {};
        }
        if (!ReadBackupProfileFilesJson(doc["files"], files, error)) {
            return {};
        }
        w.macro = std::move(*macro);
        w.customGroup = static_cast<uint8_t>(group);
        w.customColours = std::move(*colours);
        w.profile = files.profile;
        w.macroList = files.macroList;
        w.macroFiles = files.macroFiles;
    }
    // The checksum is checked only after every field is decoded, and it covers the same fields as
    // KeyboardBackupText.
    if (!BackupChecksumMatches(doc, Checksum(m, version == kBackupVersion ? &w : nullptr), error)) {
        return {};
    }
    // The active profile byte must name one of this keyboard's profiles; with 4 profiles, only 0
    // to 3 pass.
    if (m.parameters[kr::kActiveProfile] >= info.ProfileCount()) {
        error = "its active profile is not one the keyboard has";
        return {};
    }
    // The profile files are checked last, and written is set only after every check has passed.
    if (version == kBackupVersion) {
        if (!CheckBackupProfileFiles(files, error)) {
            return {};
        }
        written = std::move(w);
    }
    error.clear();
    return m;
}

} // namespace korvalis
