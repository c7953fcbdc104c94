// The commands that change what the keyboard page edits, on the page's own models and builders:
// the profile list and documents (ProfileListModel, CKeyboardProfiledata), the mode list of the
// lighting documents, and the keyboard's settings record (BuildKeyboardSettingsRecord). The
// mouse, the pad and the headset are handed to DeviceCommands.cpp.

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "CtlCommands.h"
#include "CtlSettings.h"
#include "app/CtlRequests.h"
#include "device_link/DeviceBlocks.h"
#include "devices/DeviceBackup.h"
#include "devices/keyboard/KeyboardBackup.h"
#include "devices/keyboard/KeyboardEffects.h"
#include "devices/keyboard/KeyboardRecords.h"
#include "lighting/LightingEngine.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/Text.h"
#include "profiles/CKeyboardProfiledata.h"
#include "profiles/DeviceDefaultTables.h"
#include "profiles/KeyNameTable.h"
#include "profiles/LightDocuments.h"
#include "profiles/ProfileList.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroList.h"

namespace korvalis::ctl {

namespace {

namespace kr = keyboard_record;

constexpr int kLevelHighest = 4; // brightness and speed levels 0..4

// Scans kDeviceKinds in order and returns the first row whose deviceType matches, or nullptr when
// no row has that type, so every caller must check the pointer before reading through it.
const DeviceKindRow* KindRow(uint16_t deviceType)
{
    for (const DeviceKindRow& row : kDeviceKinds) {
        if (row.deviceType == deviceType) {
            return &row;
        }
    }
    return nullptr;
}

// The keyboard's profile list and the current profile's document, as the page sets them up.
struct KeyboardFiles {
    // The keyboard's profile list; its current entry decides which document LoadCurrent reads.
    ProfileListModel list;
    // Holds whatever the last Load call read; the constructor fills only the list and names, so
    // this stays unloaded until Load or LoadCurrent runs.
    CKeyboardProfiledata data;
    // Filled by LoadPageConfiguration in the constructor; its modeCodes go to the settings
    // record's parser and builder, and RunLighting checks --effect against its names and
    // modeVisible.
    PageNameLists names;

    // Sets the list's device kind and paths before InitList, then loads the page configuration
    // from the user folder and the default data folder; when kDeviceKinds has no keyboard row,
    // default light index 0 is passed.
    KeyboardFiles()
    {
        const DeviceKindRow* row = KindRow(kDeviceKeyboard);
        const std::string folder = UserDataFolder(kKeyboardFolderWord);
        list.SetDeviceKind(kDeviceKeyboard);
        list.SetPaths(folder, DefaultProfilePath(kKeyboardFolderWord));
        list.InitList();
        LoadPageConfiguration(folder, DefaultDataFolder(), kKeyboardMacroFileName, row ? row->defaultLightIndex : 0,
                              names);
    }

    void LoadCurrent() { Load(list.CurrentProfilePath()); }

    // The default, profile and light-configuration paths are all set before LoadProfile runs, so
    // the document reads from the path given here and not from one left by an earlier call.
    void Load(const std::string& path)
    {
        const std::string folder = UserDataFolder(kKeyboardFolderWord);
        data.SetDefaultPath(DefaultProfilePath(kKeyboardFolderWord));
        data.SetProfilePath(path);
        data.SetLightConfigPath(folder + kLightConfigFileName);
        data.LoadProfile(path);
    }
};

// The keyboard the command names, open, with its information block read.
struct OpenKeyboard {
    InterfaceRecord record;
    Session session;
    // Filled by Connect; later read for the key count, the profile count and the macro-memory byte
    // at device_info::kMacroMemory.
    std::array<uint8_t, kDeviceInfoSize> info{};
};

// Opens the keyboard; on failure returns the exit code (message printed).
int Connect(const std::string& device, OpenKeyboard& keyboard)
{
    std::string error;
    auto record = FindCommandInterface(device, error);
    if (!record) {
        return Fail(error);
    }
    // The keyboard and its receiver type are both accepted; any other device found under the name
    // is refused before a session is opened.
    if (record->deviceType != kDeviceKeyboard && record->deviceType != kDeviceKeyboardReceiver) {
        return Refuse("this command serves the keyboard; the " + std::string(TypeName(record->deviceType)) +
                      "'s settings are not served by korvalis-ctl yet");
    }
    keyboard.record = *record;
    if (!keyboard.session.Open(*record, error)) {
        return Fail(error);
    }
    DeviceProtocol& p = keyboard.session.Protocol();
    // Every call in the braced list runs, left to right, before FirstFailure sees the results, so
    // EndTransfer is reached even when BeginTransfer or the read fails; on success keyboard.info
    // holds the block.
    const int result = FirstFailure({p.BeginTransfer(), p.ReadDeviceInfo(keyboard.info), p.EndTransfer()});
    if (result != kLinkOk) {
        return Fail("reading the keyboard's information block failed: " + ResultText(result));
    }
    return kExitDone;
}

// The settings as the page holds them after reading the keyboard: the profile document's, with
// what the keyboard's record tells taking over (the page's ReadSettings). Returns the record's
// profile in activeProfile.
int ReadKeyboardSettings(OpenKeyboard& keyboard, KeyboardFiles& files, KeyboardSettings& settings,
                         uint8_t& activeProfile)
{
    // The document is loaded first, so fields the record does not carry, such as
    // system.pollingRate, keep the document's values; the copies below replace only the light
    // fields and the three flags.
    files.LoadCurrent();
    settings.light = files.data.GetLightInfo();
    settings.system = files.data.GetKeyboardSystem();
    DeviceProtocol& p = keyboard.session.Protocol();
    std::array<uint8_t, 1> active{};
    KeyboardSettingsRecord record{};
    // Parameter byte 0 holds the active profile number, and that profile's record is read only if
    // the first read succeeded, at its own offset: active profile 2 reads from 2 * kr::kStride.
    int result = FirstFailure({p.BeginTransfer(), p.ReadParameters(active, 0)});
    if (result == kLinkOk) {
        result = p.ReadParameters(record, static_cast<uint16_t>(active[0] * kr::kStride));
    }
    // EndTransfer runs whether or not the reads succeeded; a read failure is reported ahead of a
    // failure to end.
    const int ended = p.EndTransfer();
    if (result != kLinkOk || ended != kLinkOk) {
        return Fail("reading the keyboard's settings failed: " + ResultText(result != kLinkOk ? result : ended));
    }
    // activeProfile is written only after both reads and the end of the transfer succeeded;
    // callers return on any failure before using it.
    activeProfile = active[0];
    const ParsedKeyboardSettings parsed = ParseKeyboardSettingsRecord(record, files.names.modeCodes);
    LightInfoRecord& l = settings.light;
    l.mode = parsed.light.mode;
    l.brightness = parsed.light.brightness;
    l.speed = parsed.light.speed;
    l.direction = parsed.light.direction;
    l.multicolour = parsed.light.multicolour;
    l.red = parsed.light.red;
    l.green = parsed.light.green;
    l.blue = parsed.light.blue;
    l.secondaryMode = parsed.light.secondaryMode;
    l.customGroup = parsed.light.customGroup;
    settings.system.wFlag = parsed.wFlag;
    settings.system.key6Flag = parsed.key6Flag;
    settings.system.winFlag = parsed.winFlag;
    return kExitDone;
}

// Sends the record of the active profile as the page does (never its first byte, which would
// move the keyboard to profile 0), then keeps the settings in the current profile document.
int WriteKeyboardSettings(OpenKeyboard& keyboard, KeyboardFiles& files, const KeyboardSettings& settings,
                          uint8_t activeProfile)
{
    // The device is written before the document is saved, so when the save fails the keyboard
    // already holds the new settings; the message says so and Fail is given kExitRefused.
    const KeyboardSettingsRecord record = BuildKeyboardSettingsRecord(settings, files.names.modeCodes);
    DeviceProtocol& p = keyboard.session.Protocol();
    // The slice and the address both start at kr::kWriteFirst, so each byte lands at its own place
    // inside the active profile's block: with active profile 1 the write begins at kr::kStride +
    // kr::kWriteFirst.
    const auto written = std::span(record).subspan(kr::kWriteFirst, kr::kWriteLength);
    const int result =
        FirstFailure({p.BeginTransfer(), p.WriteParameters(written, static_cast<uint16_t>(activeProfile * kr::kStride + kr::kWriteFirst)),
                      p.EndTransfer()});
    if (result != kLinkOk) {
        return Fail("writing the keyboard's settings failed: " + ResultText(result));
    }
    files.data.SetLightInfo(settings.light);
    files.data.SetKeyboardSystem(settings.system);
    if (!files.data.Save()) {
        return Fail("the keyboard took the settings, but the profile document " + files.list.CurrentProfilePath() +
                        " could not be written",
                    kExitRefused);
    }
    return kExitDone;
}

// Turns a stored polling-rate code back into reports a second by indexing kKeyboardReportRates,
// the table RunReportRate searches to make the code; a code at or past the table's end reads as
// the table's first rate.
int ReportRateOf(uint16_t code)
{
    return code < kKeyboardReportRates.size() ? kKeyboardReportRates[code] : kKeyboardReportRates[0];
}

// The whole current profile written to the keyboard as the page writes it after a profile
// switch: the settings record of the active profile, the key matrix with the profile's
// assignments, the macros those keys use, and the per-key colours when the custom effect plays.
int WriteProfileParts(OpenKeyboard& keyboard, KeyboardFiles& files, bool withSettings);

int WriteWholeProfile(OpenKeyboard& keyboard, KeyboardFiles& files)
{
    return WriteProfileParts(keyboard, files, true);
}

// The key matrix and the macros it uses, from the current profile (a key assignment changed).
int WriteKeyAssignments(OpenKeyboard& keyboard, KeyboardFiles& files)
{
    return WriteProfileParts(keyboard, files, false);
}

int WriteProfileParts(OpenKeyboard& keyboard, KeyboardFiles& files, bool withSettings)
{
    // The document is reread from the list's current profile, so a selection or key list saved
    // just before is what gets sent; the settings here come from the document alone, not from the
    // keyboard's record.
    files.LoadCurrent();
    KeyboardSettings settings;
    settings.light = files.data.GetLightInfo();
    settings.system = files.data.GetKeyboardSystem();
    DeviceProtocol& p = keyboard.session.Protocol();
    const DeviceInfoBlock info(keyboard.info);
    // The information block's key count is capped at kKeyboardPageKeys; the matrix takes three
    // bytes per key and the attributes one, so a 104-key keyboard gives SetBlockLength 312.
    const size_t n = std::min<size_t>(info.KeyCount(), kKeyboardPageKeys);
    if (!p.SetBlockLength(static_cast<int>(3 * n))) {
        return Fail(Format("the keyboard reports %zu keys, more than its key matrix holds", n));
    }
    std::array<uint8_t, 1> active{};
    std::array<uint8_t, 512> matrix{};
    std::array<uint8_t, 512> attributes{};
    // The active profile, matrix and attributes are read in one transfer; as in Connect, every
    // call in the list runs before the first failure is picked out.
    int result = FirstFailure({p.BeginTransfer(), p.ReadParameters(active, 0), p.ReadKeyMatrix(matrix),
                               p.ReadKeyAttributes(attributes), p.EndTransfer()});
    if (result != kLinkOk) {
        return Fail("reading the keyboard's key layout failed: " + ResultText(result));
    }
    // Only the first 3 * n matrix bytes and n attribute bytes are passed on; the rest of the
    // 512-byte buffers stay zero and are ignored.
    const KeyboardKeyMaps maps = BuildKeyMaps(std::span(matrix).first(3 * n), std::span(attributes).first(n),
                                              static_cast<int>(n));
    const std::string folder = UserDataFolder(kKeyboardFolderWord);
    MacroListModel macros;
    macros.SetMacroFolder(folder);
    macros.LoadMacroList();
    // The matrix to send is built from the keyboard's current matrix, the maps and the document's
    // key list, with the folder's macro count passed alongside; plan.usedMacros lists the macros
    // the keys call.
    const KeyMatrixPlan plan = BuildKeyMatrix(std::span(matrix).first(3 * n), maps, files.data.GetKeyList(),
                                              macros.Rows().size());
    const MacroSendPlan macroPlan = PrepareMacroSend(folder, plan.usedMacros, keyboard.info[device_info::kMacroMemory]);
    // Nothing has been written to the keyboard yet when this check refuses: a positive result
    // means the used macros do not fit the size in the macro-memory byte, a negative one that no
    // block could be built.
    if (macroPlan.result != 0) {
        return Refuse(macroPlan.result > 0 ? "the profile's macros do not fit in the keyboard's macro memory; nothing was written"
                                           : "the profile's macros cannot be made into a macro block; nothing was written");
    }
    const KeyboardSettingsRecord record = BuildKeyboardSettingsRecord(settings, files.names.modeCodes);
    const auto written = std::span(record).subspan(kr::kWriteFirst, kr::kWriteLength);
    // The settings go to the same address as in WriteKeyboardSettings, using the active profile
    // just read; when withSettings is false, kLinkOk takes that place in the list, so only the
    // matrix is written in this transfer.
    result = FirstFailure({p.BeginTransfer(),
                           withSettings ? p.WriteParameters(written, static_cast<uint16_t>(active[0] * kr::kStride + kr::kWriteFirst))
                                        : kLinkOk,
                           p.WriteKeyMatrix(plan.matrix, 0), p.EndTransfer()});
    // Macros follow in a transfer of their own, only when the matrix write succeeded and the plan
    // produced a non-empty block.
    if (result == kLinkOk && !macroPlan.block.empty()) {
        result = FirstFailure({p.BeginTransfer(), p.WriteMacroData(macroPlan.block), p.EndTransfer()});
    }
    // Per-key colours are sent only for a whole-profile write whose light mode is the custom
    // effect; the page is built from the document's colours for the chosen custom group, and only
    // its first kCustomColourPageUsed bytes are written.
    if (result == kLinkOk && withSettings && settings.light.mode == keyboard_effect::kCustomColours) {
        const auto page = BuildCustomColourPage(files.data.GetCustomLightColors(settings.light.customGroup, kMaxLights),
                                                maps, true);
        result = p.WriteLightData(std::span(page).first(kCustomColourPageUsed), settings.light.customGroup, 512);
    }
    // One message covers all three write steps; once a step fails the later ones are skipped, but
    // writes that already succeeded stay on the keyboard.
    if (result != kLinkOk) {
        return Fail("writing the profile to the keyboard failed: " + ResultText(result));
    }
    return kExitDone;
}

} // namespace

int RunLighting(const Arguments& args)
{
    if (!args.Has("--effect") && !args.Has("--colour") && !args.Has("--brightness") && !args.Has("--speed")) {
        return UsageError("lighting needs at least one of --effect, --colour, --brightness and --speed");
    }
    // Devices served by DeviceCommands.cpp leave here, before the keyboard's files are read.
    if (ServedByDeviceCommands(args.words[0])) {
        return RunDeviceLighting(args);
    }
    // Building KeyboardFiles loads the page's effect names and visibility, which the --effect
    // check below needs.
    KeyboardFiles files;
    // Every value is checked before the keyboard is touched.
    std::optional<int> mode;
    if (args.Has("--effect")) {
        mode = FindEffect(files.names, args.options.at("--effect"));
        // An effect is refused when its name is unknown, when the page hides it, or when its index
        // is 29 or higher; EffectList is given the same 29 when listing what the keyboard plays.
        if (!mode || files.names.modeVisible[static_cast<size_t>(*mode)] == 0 || *mode >= 29) {
            return Refuse("unknown effect \"" + args.options.at("--effect") + "\"; the keyboard plays " +
                          EffectList(files.names, 29) + " (music and screen colour are drawn by the program)");
        }
    }
    std::optional<std::array<uint8_t, 3>> colour;
    if (args.Has("--colour")) {
        colour = ParseColour(args.options.at("--colour"));
        if (!colour) {
            return Refuse("the colour must be six hexadecimal digits RRGGBB, such as ff8000");
        }
    }
    std::optional<int> brightness;
    std::optional<int> speed;
    // One loop serves both level options: each pair holds the option name and a pointer to its
    // optional, so *value stores the parse and **value is the number. --speed 5 is above
    // kLevelHighest and refused; --speed x leaves the optional empty and is refused too.
    for (auto [option, value] : {std::pair{"--brightness", &brightness}, std::pair{"--speed", &speed}}) {
        if (args.Has(option)) {
            *value = ParseInt(args.options.at(option));
            if (!*value || **value < 0 || **value > kLevelHighest) {
                return Refuse(Format("%s takes a level from 0 to %d", option, kLevelHighest));
            }
        }
    }
    if (args.words[0] == "keyboard") {
        // A colour goes to the running program as six lowercase hex digits, so (255, 128, 0)
        // becomes ff8000; an absent colour is sent as "-" and absent levels as RequestValue writes
        // them.
        const std::string colourWord = colour ? Format("%02x%02x%02x", (*colour)[0], (*colour)[1], (*colour)[2]) : "-";
        // When AskRunningProgram yields an exit code, that code is returned and the keyboard is
        // not opened here; this is tried only when the device word is exactly "keyboard".
        if (auto asked = AskRunningProgram("lighting keyboard " + RequestValue(mode) + " " + RequestValue(brightness) +
                                           " " + RequestValue(speed) + " " + colourWord)) {
            return *asked;
        }
    }
    OpenKeyboard keyboard;
    if (const int code = Connect(args.words[0], keyboard); code != kExitDone) {
        return code;
    }
    // The keyboard's current settings are read first, so only the options given change, and the
    // record goes back to the same active profile.
    KeyboardSettings settings;
    uint8_t active = 0;
    if (const int code = ReadKeyboardSettings(keyboard, files, settings, active); code != kExitDone) {
        return code;
    }
    LightInfoRecord& l = settings.light;
    if (mode) {
        l.mode = static_cast<uint8_t>(*mode);
    }
    if (colour) {
        l.red = (*colour)[0];
        l.green = (*colour)[1];
        l.blue = (*colour)[2];
        l.multicolour = 0; // a colour named is the colour shown
    }
    if (brightness) {
        l.brightness = static_cast<uint8_t>(*brightness);
    }
    if (speed) {
        l.speed = static_cast<uint8_t>(*speed);
    }
    return WriteKeyboardSettings(keyboard, files, settings, active);
}

int RunReportRate(const Arguments& args)
{
    if (ServedByDeviceCommands(args.words[0])) {
        return RunDeviceReportRate(args);
    }
    // args.words[1] must parse as an integer equal to one entry of kKeyboardReportRates; a failed
    // parse is mapped to end(), so both cases meet the same refusal.
    const std::optional<int> hz = ParseInt(args.words[1]);
    const auto at = hz ? std::find(kKeyboardReportRates.begin(), kKeyboardReportRates.end(), *hz)
                       : kKeyboardReportRates.end();
    if (at == kKeyboardReportRates.end()) {
        return Refuse("the report rate is 1000, 500, 250 or 125 (reports a second)");
    }
    // The stored code is the rate's position in the table, the same position ReportRateOf reads
    // back: if 500 were the table's second entry, option would be 1.
    const int option = static_cast<int>(at - kKeyboardReportRates.begin());
    if (args.words[0] == "keyboard") {
        if (auto asked = AskRunningProgram("report-rate keyboard " + std::to_string(option))) {
            return *asked;
        }
    }
    KeyboardFiles files;
    OpenKeyboard keyboard;
    if (const int code = Connect(args.words[0], keyboard); code != kExitDone) {
        return code;
    }
    KeyboardSettings settings;
    uint8_t active = 0;
    if (const int code = ReadKeyboardSettings(keyboard, files, settings, active); code != kExitDone) {
        return code;
    }
    // Only pollingRate changes; the light fields and the flags are written back as they were read.
    settings.system.pollingRate = static_cast<uint16_t>(option);
    return WriteKeyboardSettings(keyboard, files, settings, active);
}

int RunBackup(const Arguments& args)
{
    if (ServedByDeviceCommands(args.words[0])) {
        return RunDeviceBackup(args);
    }
    if (args.words[0] == "keyboard") {
        if (auto asked = AskRunningProgram("backup keyboard " + PathForProgram(args.words[1]))) {
            return *asked;
        }
    }
    OpenKeyboard keyboard;
    if (const int code = Connect(args.words[0], keyboard); code != kExitDone) {
        return code;
    }
    const DeviceInfoBlock info(keyboard.info);
    KeyboardMemories memories;
    // kLinkNotDone with no parameter bytes read is reported as a keyboard whose profile and key
    // counts cannot be backed up; any other failure gets the link's result text.
    if (const int result = ReadKeyboardMemories(keyboard.session.Protocol(), info, memories); result != kLinkOk) {
        return Fail(result == kLinkNotDone && memories.parameters.empty()
                        ? Format("the keyboard reports %u profiles and %u keys; korvalis-ctl cannot back that up",
                                 info.ProfileCount(), info.KeyCount())
                        : "reading the keyboard's memories failed: " + ResultText(result));
    }
    KeyboardKeyMaps maps;
    // The key maps are built from memories.matrix, the matrix just read from this keyboard.
    if (const int result = ReadKeyboardKeyMaps(keyboard.session.Protocol(), memories.matrix, maps); result != kLinkOk) {
        return Fail("reading the keyboard's key layout failed: " + ResultText(result));
    }
    KeyboardFiles files;
    files.LoadCurrent();
    std::string error;
    // The current profile document and the macro folder are turned into the written-memories part,
    // sized against the keyboard's macro-memory byte; a non-empty error stops before the backup
    // file is written.
    const KeyboardWrittenMemories written = BuildKeyboardWrittenMemories(
        UserDataFolder(kKeyboardFolderWord), files.list.CurrentProfilePath(), files.data, maps, memories.matrix,
        keyboard.info[device_info::kMacroMemory], error);
    if (!error.empty()) {
        return Refuse("no backup was made: " + error);
    }
    // The text also records vendor:product as four hex digits each and the session version as four
    // hex digits after a V.
    const std::string text = KeyboardBackupText(memories, written, info,
                                                Format("%04x:%04x", keyboard.record.vendorId, keyboard.record.productId),
                                                Format("V%04x", keyboard.session.Version()));
    if (!WriteBackupFile(args.words[1], text, error)) {
        return Refuse("no backup was made: " + error);
    }
    return kExitDone;
}

int RunRestore(const Arguments& args)
{
    // Reading is capped at kMaxBackupFileBytes, and an empty result stands for a missing, empty or
    // oversized file alike.
    const std::string text = ReadTextFile(args.words[1], kMaxBackupFileBytes);
    if (text.empty()) {
        return Refuse("cannot read " + args.words[1] + " (missing, empty, or larger than a backup can be)");
    }
    std::string parseError;
    // The text must parse as JSON before any device is chosen, so RunDeviceRestore also receives
    // only text that parses.
    if (ParseJsonText(text, &parseError).isNull()) {
        return Refuse(args.words[1] + " is not a backup: " + parseError + "; nothing was written");
    }
    if (ServedByDeviceCommands(args.words[0])) {
        return RunDeviceRestore(args, text);
    }
    if (args.words[0] == "keyboard") {
        // The program checks the whole file against its keyboard before it writes anything.
        if (auto asked = AskRunningProgram("restore keyboard " + PathForProgram(args.words[1]))) {
            return *asked;
        }
    }
    OpenKeyboard keyboard;
    if (const int code = Connect(args.words[0], keyboard); code != kExitDone) {
        return code;
    }
    const DeviceInfoBlock info(keyboard.info);
    std::string error;
    std::optional<KeyboardWrittenMemories> written;
    // The backup is checked against this keyboard's information block; written stays empty unless
    // the parser fills it, and any error refuses before a byte is sent.
    const KeyboardMemories memories = ParseKeyboardBackup(text, info, written, error);
    if (!error.empty()) {
        return Refuse(args.words[1] + " was not restored: " + error + "; nothing was written");
    }
    DeviceProtocol& p = keyboard.session.Protocol();
    // The memories are written first, then the macros and per-key colours; when the second step
    // fails, the first stays on the keyboard.
    if (const int result = WriteKeyboardMemories(p, memories); result != kLinkOk) {
        return Fail("writing the keyboard's memories failed: " + ResultText(result));
    }
    if (written) {
        if (const int result = WriteKeyboardWrittenMemories(p, *written); result != kLinkOk) {
            return Fail("writing the keyboard's macros and per-key colours failed: " + ResultText(result));
        }
    }
    // Everything is read back with the same information block and compared whole with what was
    // sent, so a mismatch fails even when every write reported success.
    KeyboardMemories readBack;
    if (const int result = ReadKeyboardMemories(p, info, readBack); result != kLinkOk) {
        return Fail("reading the restored memories back failed: " + ResultText(result));
    }
    if (readBack != memories) {
        return Fail("the keyboard did not keep the restored memories as written");
    }
    // The profile and macro files on disk are touched only after the read-back matched, and only
    // when the backup carried the written part.
    if (written) {
        KeyboardFiles files;
        if (!RestoreKeyboardFiles(UserDataFolder(kKeyboardFolderWord), files.list.CurrentProfilePath(), *written)) {
            return Fail("the keyboard was restored, but its profile and macro files could not all be written");
        }
    }
    return kExitDone;
}

int RunProfile(const Arguments& args)
{
    // Here words[0] is the action and words[1] the device, unlike the other commands, where the
    // device comes first.
    const std::string& action = args.words[0];
    if (ServedByDeviceCommands(args.words[1])) {
        return RunDeviceProfile(args);
    }
    if (KindOfDevice(args.words[1]) != "keyboard") {
        return Refuse(args.words[1] + " is not a device korvalis-ctl knows (keyboard, mouse, mousepad, headset)");
    }
    KeyboardFiles files;
    // An action that RunProfileListAction handles returns its exit code; show and use fall through
    // to the code below.
    if (const std::optional<int> done = RunProfileListAction(args, files.list, "keyboard")) {
        return *done;
    }
    const std::vector<std::string>& names = files.list.Names();
    if (action == "show" && (args.words.size() == 2 || args.words.size() == 3)) {
        // Without a name, show uses the selected profile; with one, the lookup overwrites index
        // and a missing name is refused; a list with no selection leaves index below zero, which
        // the next check refuses.
        int index = files.list.GetSelectedIndex();
        if (args.words.size() == 3 && (index = ProfileIndexOf(files.list, args.words[2])) < 0) {
            return Refuse("the keyboard has no profile named \"" + args.words[2] + "\"");
        }
        if (index < 0) {
            return Refuse("the keyboard's profile list cannot be read");
        }
        // Load is used rather than LoadCurrent, so showing a named profile leaves the list's
        // selection unchanged.
        files.Load(files.list.ProfilePathAt(index));
        const LightInfoRecord light = files.data.GetLightInfo();
        const KeyboardSystemRecord system = files.data.GetKeyboardSystem();
        Json::Value out;
        out["name"] = names[static_cast<size_t>(index)];
        out["lighting"] = LightJson(files.names, light);
        // The stored polling-rate code is shown in reports a second through ReportRateOf; winLock
        // is true for any nonzero winFlag.
        out["reportRate"] = ReportRateOf(system.pollingRate);
        out["winLock"] = system.winFlag != 0;
        if (args.json) {
            PrintJson(out);
        } else {
            PrintProfileText(out, light);
        }
        return kExitDone;
    }
    if (action == "use" && args.words.size() == 3) {
        const int index = ProfileIndexOf(files.list, args.words[2]);
        if (index < 0) {
            return Refuse("the keyboard has no profile named \"" + args.words[2] + "\"");
        }
        const std::string& name = args.words[2];
        // The profile name is sent to the running program as PlainHex of its raw bytes.
        if (auto asked = AskRunningProgram("profile-use keyboard " +
                                           PlainHex(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size())))) {
            return *asked;
        }
        // The keyboard is opened before the selection changes, so a failed connection leaves the
        // list as it was; after SelectProfile, WriteWholeProfile rereads the newly current
        // document and sends it.
        OpenKeyboard keyboard;
        if (const int code = Connect(args.words[1], keyboard); code != kExitDone) {
            return code;
        }
        if (!files.list.SelectProfile(index)) {
            return Refuse("the keyboard's profile list cannot be written");
        }
        return WriteWholeProfile(keyboard, files);
    }
    return UsageError("profile takes list DEVICE, show DEVICE [NAME], use DEVICE NAME, export DEVICE NAME FILE or import "
                      "DEVICE FILE");
}

int RunKeymap(const Arguments& args)
{
    const std::string kind = KindOfDevice(args.words[0]);
    if (kind == "mouse") {
        return RunMouseKeymap(args);
    }
    if (kind != "keyboard") {
        return Refuse("the " + args.words[0] + " has no keys to assign; the keyboard and the mouse have");
    }
    const int keyRow = KeyRowOf(args.words[1]);
    if (keyRow < 0) {
        return Refuse("unknown key \"" + args.words[1] + "\"; the keys are: " + KeyNames());
    }
    KeyboardFiles files;
    files.LoadCurrent();
    // The profile entry is found by its default code, so a key is still found after it has been
    // reassigned.
    std::vector<KeyAssignmentEntry> keys = files.data.GetKeyList();
    const KeyCode wanted = kKeyNameTable[static_cast<size_t>(keyRow)].code;
    const auto entry = std::find_if(keys.begin(), keys.end(), [&](const KeyAssignmentEntry& k) {
        return KeyCode{k.defaultType, k.defaultHigh, k.defaultLow} == wanted;
    });
    if (entry == keys.end()) {
        return Refuse("the keyboard's profile has no key " + args.words[1]);
    }
    // The action: another key, "default", "disable" or "macro:NAME" (played once).
    const std::string& action = args.words[2];
    // The replacement starts as the key's own default code, which is what "default" keeps.
    KeyCode code{entry->defaultType, entry->defaultHigh, entry->defaultLow};
    if (action == "disable") {
        code = {0x20, 0x00, 0x00};
    } else if (action.rfind("macro:", 0) == 0) {
        MacroListModel macros;
        macros.SetMacroFolder(UserDataFolder(kKeyboardFolderWord));
        macros.LoadMacroList();
        const std::vector<std::string> names = macros.Names();
        // The text after "macro:" must match a name exactly, so "macro:boot" looks up "boot"; the
        // macro's position in the folder's list becomes the code's second byte.
        const auto at = std::find(names.begin(), names.end(), action.substr(6));
        if (at == names.end()) {
            return Refuse("the keyboard has no macro named \"" + action.substr(6) + "\" (see korvalis-ctl macro list keyboard)");
        }
        code = {kAssignMacroEndMode, static_cast<uint8_t>(at - names.begin()), 0};
    } else if (action != "default") {
        const int actionRow = KeyRowOf(action);
        if (actionRow < 0) {
            return Refuse("unknown action \"" + action + "\": default, disable, macro:NAME or one of the keys: " + KeyNames());
        }
        code = kKeyNameTable[static_cast<size_t>(actionRow)].code;
    }
    // The entry's position in the key list is sent with the packed code to the running program.
    const size_t index = static_cast<size_t>(entry - keys.begin());
    if (args.words[0] == "keyboard") {
        if (auto asked = AskRunningProgram(Format("keymap keyboard %zu %u", index, code.Packed()))) {
            return *asked;
        }
    }
    // The keyboard is opened before the document changes, so a failed connection leaves the
    // profile as it was; the document is saved before anything is sent, and a failed save sends
    // nothing.
    OpenKeyboard keyboard;
    if (const int result = Connect(args.words[0], keyboard); result != kExitDone) {
        return result;
    }
    entry->type = code.type;
    entry->high = code.high;
    entry->low = code.low;
    files.data.SetKeyList(keys);
    if (!files.data.Save()) {
        return Refuse("the profile document " + files.list.CurrentProfilePath() + " could not be written; nothing was sent");
    }
    // WriteKeyAssignments rereads the saved document and sends the matrix and the macros it uses,
    // without the settings record.
    return WriteKeyAssignments(keyboard, files);
}

int RunMacro(const Arguments& args)
{
    const std::string& action = args.words[0];
    // The keyboard and the mouse keep macros, each in its own folder; the pad and the headset have
    // no keys to play one.
    const std::string kind = KindOfDevice(args.words[1]);
    if (kind != "keyboard" && kind != "mouse") {
        return Refuse("the " + args.words[1] + " has no macros; the keyboard and the mouse have");
    }
    MacroListModel macros;
    // Each kind keeps its macros in its own user folder, so the names listed, exported or imported
    // belong only to the device named.
    macros.SetMacroFolder(UserDataFolder(kind == "mouse" ? kMouseFolderWord : kKeyboardFolderWord));
    macros.LoadMacroList();
    const std::vector<std::string> names = macros.Names();
    if (action == "list" && args.words.size() == 2) {
        if (args.json) {
            Json::Value out(Json::arrayValue);
            for (const std::string& name : names) {
                Json::Value row;
                row["name"] = name;
                out.append(row);
            }
            PrintJson(out);
        } else {
            for (const std::string& name : names) {
                std::printf("%s\n", name.c_str());
            }
        }
        return kExitDone;
    }
    if (action == "export" && args.words.size() == 4) {
        const auto at = std::find(names.begin(), names.end(), args.words[2]);
        if (at == names.end()) {
            return Refuse("the " + kind + " has no macro named \"" + args.words[2] + "\"");
        }
        // The macro is exported by its position in the Names list, which is the same order
        // ExportMacro indexes.
        const Status done = macros.ExportMacro(static_cast<int>(at - names.begin()), args.words[3]);
        return done ? kExitDone : Refuse("exporting failed: " + done.ErrorMessage());
    }
    if (action == "import" && args.words.size() == 3) {
        const Result<std::string> added = macros.ImportMacro(args.words[2]);
        if (!added) {
            return Refuse(args.words[2] + " was not imported: " + added.ErrorMessage());
        }
        // On success the name the imported macro was given is printed, one line.
        std::printf("%s\n", added.Value().c_str());
        return kExitDone;
    }
    return UsageError("macro takes list DEVICE, export DEVICE NAME FILE or import DEVICE FILE");
}

} // namespace korvalis::ctl
