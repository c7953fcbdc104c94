/*
 * Moves a mouse's memories between the device, the user's files and a JSON backup document.
 * ReadMouseMemories and WriteMouseMemories carry the parameter memory and the key matrix in one
 * transfer each. BuildMouseWrittenMemories rebuilds the macro and shoot blocks from the macro list
 * and pattern files, which the mouse cannot give back. MouseBackupText stores everything with a
 * checksum, and ParseMouseBackup reverses it, checking each part against the mouse before anything
 * is returned. Both paths use the same Checksum and ShootBlockOf, so a document written by one is
 * accepted by the other.
 */
#include "devices/mouse/MouseBackup.h"

#include <algorithm>
#include <array>

#include "devices/mouse/MouseRecords.h"
#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"
#include "profiles/CMouseProfiledata.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroEvent.h"
#include "profiles/macro/MacroList.h"
#include "profiles/shoot/ShootPatterns.h"

namespace korvalis {

namespace {

// Device kind written into every new backup document and required by OpenBackupDocument when one
// is parsed.
constexpr const char* kDevice = "mouse";

// Covers the read-back memories and every write-only part, including profile and pattern texts.
// MouseBackupText stores it, and ParseMouseBackup recomputes it from the rebuilt structs, so the
// two sides match only while the fields are added in this same order.
BackupChecksum Checksum(const MouseMemories& m, const MouseWrittenMemories& w)
{
    BackupChecksum checksum;
    checksum.Add(m.parameters);
    checksum.Add(m.matrix);
    checksum.Add(w.macro);
    checksum.Add(w.shoot);
    AddToChecksum(checksum, w.files);
    checksum.AddFiles(w.patterns);
    return checksum;
}

// The gun of a pattern file name; -1 for a name that is not one of the four.
int GunOfPatternFile(const std::string& name)
{
    for (int gun = 0; gun < kGunCount; ++gun) {
        if (name == PatternFileName(gun)) {
            return gun;
        }
    }
    return -1;
}

// The shoot block as the page sends it, from the pattern files' texts (a gun without a file
// plays no events).
std::optional<std::vector<uint8_t>> ShootBlockOf(const BackupFileList& patterns)
{
    // One list per gun, indexed by gun number; names that are not pattern files are skipped.
    EventLists events(kGunCount);
    for (const auto& [name, text] : patterns) {
        const int gun = GunOfPatternFile(name);
        if (gun >= 0) {
            // No error sink is passed here. In ParseMouseBackup every text has already passed
            // ValidatePatternFile before it reaches this point.
            const Json::Value doc = ParseJsonText(text, nullptr, JsonLimits{kMaxPatternFileBytes});
            events[static_cast<size_t>(gun)] = ReadMacroEvents(JsonMember(doc, "Events"));
        }
    }
    // Callers treat an empty optional as patterns that do not fit the shoot memory.
    return BuildShootBlock(events);
}

// Every argument in the braced list is evaluated, left to right, before the loop runs. EndTransfer
// therefore still runs after an earlier call fails, and the first failure is the one returned.
int AllOk(std::initializer_list<int> results)
{
    for (int r : results) {
        if (r != kLinkOk) {
            return r;
        }
    }
    return kLinkOk;
}

} // namespace

size_t MouseParameterBytes(const DeviceInfoBlock& info)
{
    // Covers every record up to the end of the last one. For example, 3 profiles give 2 × 128 + 71
    // = 327 bytes. The zero test keeps ProfileCount() - 1 from wrapping.
    return info.ProfileCount() == 0 ? 0 : (info.ProfileCount() - 1) * mouse_record::kStride + mouse_record::kSize;
}

int ReadMouseMemories(DeviceProtocol& protocol, const DeviceInfoBlock& info, MouseMemories& out)
{
    out.parameters.assign(MouseParameterBytes(info), 0);
    // The key matrix holds three bytes per key.
    out.matrix.assign(3 * size_t{info.KeyCount()}, 0);
    if (out.parameters.empty() || out.matrix.empty() || !protocol.SetBlockLength(static_cast<int>(out.matrix.size()))) {
        return kLinkNotDone;
    }
    // The mouse answers with a whole page; only the first 3 × KeyCount bytes are copied out at the
    // end.
    std::array<uint8_t, kKeyMatrixPageSize> matrix{};
    const int result = AllOk({protocol.BeginTransfer(), protocol.ReadParameters(out.parameters, 0),
                              protocol.ReadKeyMatrix(matrix), protocol.EndTransfer()});
    if (result != kLinkOk) {
        return result;
    }
    std::copy_n(matrix.begin(), out.matrix.size(), out.matrix.begin());
    return kLinkOk;
}

int WriteMouseMemories(DeviceProtocol& protocol, const MouseMemories& memories)
{
    // The block length is set to the key matrix size before the transfer, as in the read. The
    // parameters are written from offset 0.
    if (!protocol.SetBlockLength(static_cast<int>(memories.matrix.size()))) {
        return kLinkNotDone;
    }
    return AllOk({protocol.BeginTransfer(), protocol.WriteParameters(memories.parameters, 0),
                  protocol.WriteKeyMatrix(memories.matrix, 0), protocol.EndTransfer()});
}

MouseWrittenMemories BuildMouseWrittenMemories(const std::string& folder, const std::string& profilePath,
                                               CMouseProfiledata& data, std::span<const uint8_t> currentMatrix,
                                               uint8_t macroUnits, std::string& error)
{
    MouseWrittenMemories w;
    // On failure, error is left as ReadBackupProfileFiles set it, and an empty struct is returned.
    if (!ReadBackupProfileFiles(folder, profilePath, true, w.files, error)) {
        return {};
    }
    // The macros as the page's key assignment write collects them.
    MacroListModel macros;
    macros.SetMacroFolder(folder);
    macros.LoadMacroList();
    // Three bytes per key, as in ReadMouseMemories.
    const int keyCount = static_cast<int>(currentMatrix.size() / 3);
    const MousePageKeyMap map = BuildMousePageKeyMap(currentMatrix, keyCount);
    // Only usedMacros is kept from this plan: the macros the keys use, in first-use order. Macro
    // numbers at or past the list's length fall back to default codes, so they never reach the
    // macro block.
    const MouseKeyMatrixPlan plan = BuildMouseKeyMatrix(currentMatrix, map, data.GetKeyList(), macros.Rows().size());
    const MacroSendPlan macroPlan = PrepareMacroSend(folder, plan.usedMacros, macroUnits);
    // A positive result means the macros do not fit; a negative one means the block cannot be
    // built.
    if (macroPlan.result != 0) {
        error = macroPlan.result > 0 ? "the profile's macros do not fit in the mouse's macro memory"
                                     : "the profile's macros cannot be made into a macro block";
        return {};
    }
    w.macro = macroPlan.block;
    // The patterns as the recoil editor's download sends them.
    ShootPatternStore store;
    store.SetUserFolder(folder);
    for (int gun = 0; gun < kGunCount; ++gun) {
        // A missing or unreadable pattern file is simply left out, and that gun then plays no
        // events.
        if (Result<std::string> text = ReadPatternFile(store.PatternPath(gun))) {
            w.patterns.emplace_back(PatternFileName(gun), text.Value());
        }
    }
    // Sorting by name gives the order that the checksum, the equality operator and a parsed
    // document's member list share.
    std::sort(w.patterns.begin(), w.patterns.end());
    std::optional<std::vector<uint8_t>> shoot = ShootBlockOf(w.patterns);
    if (!shoot) {
        error = "the four recoil patterns do not fit the mouse's shoot memory";
        return {};
    }
    w.shoot = std::move(*shoot);
    // Success leaves error empty.
    error.clear();
    return w;
}

int WriteMouseWrittenMemories(DeviceProtocol& protocol, const MouseWrittenMemories& written)
{
    // The macro block is sent only when a key plays a macro; the shoot block is always sent. A
    // failed macro transfer returns before the shoot transfer starts.
    if (!written.macro.empty()) {
        if (const int r = AllOk({protocol.BeginTransfer(), protocol.WriteMacroData(written.macro), protocol.EndTransfer()});
            r != kLinkOk) {
            return r;
        }
    }
    return AllOk({protocol.BeginTransfer(), protocol.WriteShootData(written.shoot), protocol.EndTransfer()});
}

bool RestoreMouseFiles(const std::string& folder, const std::string& profilePath, const MouseWrittenMemories& written)
{
    bool ok = true;
    for (const auto& [name, text] : written.patterns) {
        // The call comes before && ok, so every file is still attempted after one fails.
        ok = ReplaceFileAtomically(folder + name, text) && ok;
    }
    return RestoreBackupProfileFiles(folder, profilePath, written.files) && ok;
}

std::string MouseBackupText(const MouseMemories& memories, const MouseWrittenMemories& written,
                            const DeviceInfoBlock& info, const std::string& usbId, const std::string& firmware)
{
    Json::Value doc = NewBackupDocument(kDevice, usbId, firmware);
    // The counts let ParseMouseBackup refuse a backup taken from a mouse of another size.
    doc["profiles"] = info.ProfileCount();
    doc["keys"] = info.KeyCount();
    doc["parameters"] = PlainHex(memories.parameters);
    doc["keyMatrix"] = PlainHex(memories.matrix);
    doc["macroMemory"] = PlainHex(written.macro);
    doc["shootMemory"] = PlainHex(written.shoot);
    Json::Value files = BackupProfileFilesJson(written.files);
    Json::Value patterns(Json::objectValue);
    for (const auto& [name, text] : written.patterns) {
        patterns[name] = text;
    }
    // Pattern texts sit inside the files object, where ParseMouseBackup looks for them.
    files["patterns"] = patterns;
    doc["files"] = files;
    // The checksum is computed from the structs, not from the JSON text.
    doc["checksum"] = Checksum(memories, written).Text();
    return ToStyledJson(doc);
}

std::optional<std::pair<MouseMemories, MouseWrittenMemories>> ParseMouseBackup(std::string_view text,
                                                                               const DeviceInfoBlock& info,
                                                                               std::string& error)
{
    int version = 0;
    const Json::Value doc = OpenBackupDocument(text, kDevice, {kBackupVersion}, version, error);
    if (doc.isNull()) {
        return std::nullopt;
    }
    // BackupNumber yields the long long values printed with %lld below.
    if (BackupNumber(doc, "profiles") != info.ProfileCount() || BackupNumber(doc, "keys") != info.KeyCount()) {
        error = Format("it was made of a mouse with %lld profiles and %lld keys; this one has %u and %u",
                       BackupNumber(doc, "profiles"), BackupNumber(doc, "keys"), info.ProfileCount(), info.KeyCount());
        return std::nullopt;
    }
    auto parameters = BackupBytes(doc, "parameters");
    auto matrix = BackupBytes(doc, "keyMatrix");
    auto macro = BackupBytes(doc, "macroMemory");
    auto shoot = BackupBytes(doc, "shootMemory");
    // The two read-back memories must be exactly as long as ReadMouseMemories would read from this
    // mouse. The macro and shoot blocks may be any length here; they are checked further on.
    if (!parameters || !matrix || !macro || !shoot || parameters->size() != MouseParameterBytes(info) ||
        parameters->empty() || matrix->size() != 3 * size_t{info.KeyCount()} || matrix->empty()) {
        error = "its memories are cut short or not written in hexadecimal";
        return std::nullopt;
    }
    // The macro memory size reported by the mouse bounds the macro block.
    if (macro->size() > info.MacroMemoryBytes()) {
        error = Format("its macros take %zu bytes; this mouse's macro memory holds %zu", macro->size(),
                       info.MacroMemoryBytes());
        return std::nullopt;
    }
    MouseMemories m{std::move(*parameters), std::move(*matrix)};
    MouseWrittenMemories w;
    w.macro = std::move(*macro);
    w.shoot = std::move(*shoot);
    const Json::Value& files = doc["files"];
    if (!ReadBackupProfileFilesJson(files, w.files, error)) {
        return std::nullopt;
    }
    const Json::Value& patterns = files["patterns"];
    if (!patterns.isObject()) {
        error = "its recoil pattern files are missing";
        return std::nullopt;
    }
    // Each member must be a known pattern name holding a string. Guns with no member are allowed
    // and play no events.
    for (const std::string& name : patterns.getMemberNames()) {
        if (GunOfPatternFile(name) < 0 || !patterns[name].isString()) {
            error = "it holds a pattern file named \"" + name + "\", which is not one of the mouse's four";
            return std::nullopt;
        }
        w.patterns.emplace_back(name, patterns[name].asString());
    }
    // The checksum is checked before any content check, so a document edited by hand is refused
    // early.
    if (!BackupChecksumMatches(doc, Checksum(m, w), error)) {
        return std::nullopt;
    }
    // Byte 0 of the first record is read back as the active profile. With 3 profiles, only 0 to 2
    // pass.
    if (m.parameters[mouse_record::kFirstByte] >= info.ProfileCount()) {
        error = "its active profile is not one the mouse has";
        return std::nullopt;
    }
    if (!CheckBackupProfileFiles(w.files, error)) {
        return std::nullopt;
    }
    for (const auto& [name, file] : w.patterns) {
        if (!ValidatePatternFile(file)) {
            error = "its pattern file " + name + " is not a recoil pattern";
            return std::nullopt;
        }
    }
    // The shoot memory is what its pattern files make, so that the page shows what the mouse plays.
    if (ShootBlockOf(w.patterns) != w.shoot) {
        error = "its shoot memory is not the one its recoil pattern files make";
        return std::nullopt;
    }
    error.clear();
    return std::pair{std::move(m), std::move(w)};
}

} // namespace korvalis
