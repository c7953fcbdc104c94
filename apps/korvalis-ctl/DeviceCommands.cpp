// The settings of the mouse, the mouse pad and the headset, on the pages' own models and
// builders: the profile list and documents (ProfileListModel, CMouseProfiledata,
// CHs6533Profiledata), the mode list of the lighting documents, the mouse's settings record
// (BuildMouseSettingsRecord with ReadMouseRecord / WriteMouseRecord) and the record the pad and
// the headset share (DecodePadRecord, SendPadRecord); the mouse's key matrix and macros
// (BuildMouseKeyMatrix, PrepareMacroSend); the backups of the three (devices/mouse/MouseBackup,
// devices/mousepad/PadBackup). When the program runs, the request goes to its page instead
// (app/CtlRequests.cpp).

#include <algorithm>
#include <cstdio>
#include <memory>

#include "CtlCommands.h"
#include "CtlSettings.h"
#include "device_link/DeviceBlocks.h"
#include "devices/DevicePageSupport.h"
#include "devices/mouse/MouseBackup.h"
#include "devices/mouse/MouseRecords.h"
#include "devices/mousepad/PadBackup.h"
#include "devices/mousepad/PadRecords.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "profiles/CHs6533Profiledata.h"
#include "profiles/CMouseProfiledata.h"
#include "profiles/DeviceDefaultTables.h"
#include "profiles/LightDocuments.h"
#include "profiles/ProfileList.h"
#include "profiles/KeyAssignmentTables.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroList.h"
#include "profiles/shoot/ShootPatterns.h"

namespace korvalis::ctl {

namespace {

// Brightness and speed are taken only as levels 0 to 4.
constexpr int kLevelHighest = 4; // brightness and speed levels 0..4
// Mode list positions from here on are the program's own custom effects, which the device
// cannot play without it.
constexpr int kDeviceModes = mouse_record::kFirstCustomMode;

// What each kind's page uses: its folder, its macro file, its row of the default lighting
// document.
struct KindRow {
    std::string_view name;
    uint16_t deviceType;
    const char* folderWord;
    const char* macroFile;
};
// One row per kind these commands serve; FindKind looks names up here, and KindOf falls back to
// the first row.
constexpr KindRow kKinds[] = {
    {"mouse", kDeviceMouse, kMouseFolderWord, kKeyboardMacroFileName},
    {"mousepad", kDeviceMousePad, kMousePadFolderWord, kOtherMacroFileName},
    {"headset", kDeviceHeadset, kHeadsetFolderWord, kOtherMacroFileName},
};

// An exact name match; a kind these commands do not serve, such as "keyboard", gives null.
const KindRow* FindKind(const std::string& kind)
{
    for (const KindRow& k : kKinds) {
        if (k.name == kind) {
            return &k;
        }
    }
    return nullptr;
}

// The kind's row in kDeviceKinds, or 0 when the type has none there.
int DefaultLightIndexOf(uint16_t deviceType)
{
    for (const DeviceKindRow& row : kDeviceKinds) {
        if (row.deviceType == deviceType) {
            return row.defaultLightIndex;
        }
    }
    return 0;
}

// The kind's profile list and a profile document, as its page sets them up.
struct KindFiles {
    explicit KindFiles(const KindRow& row) : kind(row)
    {
        const std::string folder = UserDataFolder(kind.folderWord);
        list.SetDeviceKind(kind.deviceType);
        list.SetPaths(folder, DefaultProfilePath(kind.folderWord));
        // The list needs its kind and paths before InitList reads it.
        list.InitList();
        // Fills names with the mode names, codes and visibility as the page loads them, using the
        // kind's default lighting row.
        LoadPageConfiguration(folder, DefaultDataFolder(), kind.macroFile, DefaultLightIndexOf(kind.deviceType),
                              names);
        // The document class follows the device type: the mouse and the headset have their own and
        // the pad uses the basic one, so Mouse() and Headset() give null for the pad.
        if (kind.deviceType == kDeviceMouse) {
            data = std::make_unique<CMouseProfiledata>();
        } else if (kind.deviceType == kDeviceHeadset) {
            data = std::make_unique<CHs6533Profiledata>();
        } else {
            data = std::make_unique<CBasicProfiledata>();
        }
    }

    // The document of the profile the list has selected.
    void LoadCurrent() { Load(list.CurrentProfilePath()); }
    void Load(const std::string& path)
    {
        const std::string folder = UserDataFolder(kind.folderWord);
        // The default and light configuration paths are set before LoadProfile, which reads with
        // them.
        data->SetDefaultPath(DefaultProfilePath(kind.folderWord));
        data->SetProfilePath(path);
        data->SetLightConfigPath(folder + kLightConfigFileName);
        data->LoadProfile(path);
    }
    // dynamic_cast gives null when the document is not of that class.
    CMouseProfiledata* Mouse() { return dynamic_cast<CMouseProfiledata*>(data.get()); }
    CHs6533Profiledata* Headset() { return dynamic_cast<CHs6533Profiledata*>(data.get()); }

    // Refers to a row of kKinds, a static table that outlives every KindFiles.
    const KindRow& kind;
    ProfileListModel list;
    PageNameLists names;
    std::unique_ptr<CBasicProfiledata> data;
};

// The device the command names, open.
struct OpenDevice {
    InterfaceRecord record;
    Session session;
};

// Finds the command interface for the word the user gave (a kind name or a path) and opens it; for
// a receiver it also checks that the device answers. Every failure prints and returns exit 2.
int Connect(const std::string& device, const KindRow& kind, OpenDevice& open)
{
    std::string error;
    auto record = FindCommandInterface(device, error);
    if (!record) {
        return Fail(error);
    }
    open.record = *record;
    if (!open.session.Open(*record, error)) {
        return Fail(error);
    }
    // A receiver opens even while its device is off or out of range; QueryWirelessLink tells the
    // two apart.
    if (open.session.Wireless() && !open.session.Protocol().QueryWirelessLink()) {
        return Fail("the " + std::string(kind.name) + " is paired with its receiver but not in reach");
    }
    return kExitDone;
}

// The lighting as the page holds it after reading the device: the profile document's, with
// what the device's record tells taking over (the pages' ReadSettings). The mouse's record comes
// back in mouseRecord, the pad's and headset's in padRecord.
struct DeviceState {
    // Held so that WriteDeviceState can carry the mouse's screen bytes back unchanged.
    MouseSettingsRecord mouseRecord{};
    // Kept so that SendPadRecord can keep the record's own bytes.
    PadSettingsRecord padRecord{};
    LightInfoRecord light;
};

int ReadDeviceState(OpenDevice& open, KindFiles& files, DeviceState& state)
{
    // The document is loaded first, so fields the device record lacks keep the document's values.
    files.LoadCurrent();
    state.light = files.data->GetLightInfo();
    DeviceProtocol& p = open.session.Protocol();
    if (files.kind.deviceType == kDeviceMouse) {
        if (!ReadMouseRecord(p, state.mouseRecord)) {
            return Fail("reading the mouse's settings failed");
        }
        const ParsedMouseSettings parsed = ParseMouseSettingsRecord(state.mouseRecord, files.names.modeCodes);
        LightInfoRecord& l = state.light;
        // The parsed effect is an int; clamping keeps it in 0..255 before it narrows to uint8_t,
        // so -1 becomes 0 and not 255.
        l.mode = static_cast<uint8_t>(std::clamp(parsed.effect, 0, 255));
        l.brightness = parsed.brightness;
        l.speed = parsed.speed;
        l.multicolour = parsed.colourful;
        l.red = parsed.red;
        l.green = parsed.green;
        l.blue = parsed.blue;
        if (CMouseProfiledata* mouse = files.Mouse()) {
            // The active stage goes into the document, so the write below sends the stage the
            // mouse is on.
            mouse->SetActiveDpiStage(parsed.activeStage);
        }
        return kExitDone;
    }
    if (!ReadPadRecord(p, state.padRecord)) {
        return Fail("reading the " + std::string(files.kind.name) + "'s settings failed");
    }
    // The document's lighting is passed in and the pad record is decoded over it.
    state.light = DecodePadRecord(state.padRecord, files.names.modeCodes, state.light);
    return kExitDone;
}

// Keeps the lighting (and what else the caller set on the document) in the current profile
// document, then writes the device's record as the page does: the mouse's at profile 0 with the
// screen size it holds, the pad's and headset's with their own bytes kept.
int WriteDeviceState(OpenDevice& open, KindFiles& files, DeviceState& state)
{
    files.data->SetLightInfo(state.light);
    // The document is saved before anything is sent; if saving fails the command exits 3 and the
    // device is untouched.
    if (!files.data->Save()) {
        return Refuse("the profile document " + files.list.CurrentProfilePath() + " could not be written; nothing was sent");
    }
    DeviceProtocol& p = open.session.Protocol();
    int result = kLinkOk;
    if (CMouseProfiledata* mouse = files.Mouse()) {
        const MouseSettingsRecord& held = state.mouseRecord;
        MouseSettings settings;
        settings.light = state.light;
        settings.stages = mouse->GetDpiStages();
        settings.activeStage = mouse->GetActiveDpiStage();
        settings.system = mouse->GetMouseSystem();
        settings.presets = mouse->GetCorrectPresets();
        settings.screenFlag = held[mouse_record::kScreenFlag];
        // Two bytes, low byte first: 0x80 and 0x07 give 0x0780, which is 1920.
        settings.screenWidth = held[mouse_record::kScreenWidth] | held[mouse_record::kScreenWidth + 1] << 8;
        settings.screenHeight = held[mouse_record::kScreenHeight] | held[mouse_record::kScreenHeight + 1] << 8;
        // Written at profile 0, built with the page's mode codes.
        result = WriteMouseRecord(p, 0, BuildMouseSettingsRecord(settings, files.names.modeCodes));
    } else {
        // ReadDeviceState read the pad record just before, so it is passed as known.
        bool known = true; // just read
        result = SendPadRecord(p, 0, state.light, files.names.modeCodes, state.padRecord, known);
    }
    if (result != kLinkOk) {
        return Fail("writing the " + std::string(files.kind.name) + "'s settings failed: " + ResultText(result));
    }
    return kExitDone;
}

// The information block of the open device; on failure the exit code (message printed).
int ReadInfo(OpenDevice& open, const KindRow& kind, std::array<uint8_t, kDeviceInfoSize>& info)
{
    DeviceProtocol& p = open.session.Protocol();
    // All three calls run, because the list is built before FirstFailure is called, so EndTransfer
    // runs even after a failed read.
    if (const int r = FirstFailure({p.BeginTransfer(), p.ReadDeviceInfo(info), p.EndTransfer()}); r != kLinkOk) {
        return Fail("reading the " + std::string(kind.name) + "'s information block failed: " + ResultText(r));
    }
    return kExitDone;
}

std::string UsbIdOf(const OpenDevice& open)
{
    // The same form as the "devices" output, for example "1a2b:0c3d".
    return Format("%04x:%04x", open.record.vendorId, open.record.productId);
}

// The mouse's backup text: its memories, and the macro and shoot blocks built from its files as
// the page builds them (the pattern files first put in place as the recoil editor does).
int MouseBackupOf(OpenDevice& open, KindFiles& files, const DeviceInfoBlock& info, uint8_t macroUnits,
                  std::string& text)
{
    DeviceProtocol& p = open.session.Protocol();
    MouseMemories memories;
    if (const int r = ReadMouseMemories(p, info, memories); r != kLinkOk) {
        // kLinkNotDone with no parameters read is taken as a layout korvalis-ctl cannot back up,
        // and the message gives the profile and key counts the mouse reports; any other failure
        // gives the link reason.
        return Fail(r == kLinkNotDone && memories.parameters.empty()
                        ? Format("the mouse reports %u profiles and %u keys; korvalis-ctl cannot back that up",
                                 info.ProfileCount(), info.KeyCount())
                        : "reading the mouse's memories failed: " + ResultText(r));
    }
    const std::string folder = UserDataFolder(kMouseFolderWord);
    ShootPatternStore store;
    store.SetUserFolder(folder);
    store.SetDefaultFolder(DefaultDataFolder());
    store.EnsurePatterns();
    files.LoadCurrent();
    std::string error;
    // Builds the macro and shoot blocks from the current profile's files against the key matrix
    // read above; any error stops with exit 3 before a file is written.
    const MouseWrittenMemories written = BuildMouseWrittenMemories(folder, files.list.CurrentProfilePath(),
                                                                   *files.Mouse(), memories.matrix, macroUnits, error);
    if (!error.empty()) {
        return Refuse("no backup was made: " + error);
    }
    // The version is the interface's version number as four hex digits, so 0x0102 gives "V0102".
    text = MouseBackupText(memories, written, info, UsbIdOf(open), Format("V%04x", open.session.Version()));
    return kExitDone;
}

int PadBackupOf(OpenDevice& open, KindFiles& files, const DeviceInfoBlock& info, std::string& text)
{
    PadBackup backup;
    if (const int r = ReadPadParameters(open.session.Protocol(), info, backup.parameters); r != kLinkOk) {
        // The same rule as for the mouse: not done with nothing read means the device reports no
        // profiles.
        return Fail(r == kLinkNotDone && backup.parameters.empty()
                        ? Format("the %s reports no profiles; korvalis-ctl cannot back it up", std::string(files.kind.name).c_str())
                        : "reading the " + std::string(files.kind.name) + "'s memories failed: " + ResultText(r));
    }
    // The profile document's text goes into the backup; an empty read counts as unreadable.
    backup.profile = ReadTextFile(files.list.CurrentProfilePath());
    if (backup.profile.empty()) {
        return Refuse("no backup was made: the current profile " + files.list.CurrentProfilePath() + " cannot be read");
    }
    text = PadBackupText(files.kind.name, backup, info, UsbIdOf(open), Format("V%04x", open.session.Version()));
    return kExitDone;
}

int RestoreMouse(OpenDevice& open, KindFiles& files, const DeviceInfoBlock& info, const std::string& text,
                 const std::string& path)
{
    std::string error;
    // The whole file is parsed and checked against this mouse's information block before any
    // write.
    const auto parsed = ParseMouseBackup(text, info, error);
    if (!parsed) {
        return Refuse(path + " was not restored: " + error + "; nothing was written");
    }
    const auto& [memories, written] = *parsed;
    DeviceProtocol& p = open.session.Protocol();
    // Memories first, then the macros and patterns; a failure in either stops with exit 2.
    if (const int r = WriteMouseMemories(p, memories); r != kLinkOk) {
        return Fail("writing the mouse's memories failed: " + ResultText(r));
    }
    if (const int r = WriteMouseWrittenMemories(p, written); r != kLinkOk) {
        return Fail("writing the mouse's macros and recoil patterns failed: " + ResultText(r));
    }
    // The memories are read back and compared with what was written, so data the mouse did not
    // keep is reported rather than taken as done.
    MouseMemories readBack;
    if (const int r = ReadMouseMemories(p, info, readBack); r != kLinkOk) {
        return Fail("reading the restored memories back failed: " + ResultText(r));
    }
    if (readBack != memories) {
        return Fail("the mouse did not keep the restored memories as written");
    }
    // The local files are written only after the device has passed the read-back check.
    if (!RestoreMouseFiles(UserDataFolder(kMouseFolderWord), files.list.CurrentProfilePath(), written)) {
        return Fail("the mouse was restored, but its profile, macro and pattern files could not all be written");
    }
    return kExitDone;
}

int RestorePad(OpenDevice& open, KindFiles& files, const DeviceInfoBlock& info, const std::string& text,
               const std::string& path)
{
    const std::string name(files.kind.name);
    std::string error;
    // The backup is checked against the kind name and the information block before any write.
    const std::optional<PadBackup> backup = ParsePadBackup(text, name, info, error);
    if (!backup) {
        return Refuse(path + " was not restored: " + error + "; nothing was written");
    }
    DeviceProtocol& p = open.session.Protocol();
    if (const int r = WritePadParameters(p, backup->parameters); r != kLinkOk) {
        return Fail("writing the " + name + "'s memories failed: " + ResultText(r));
    }
    std::vector<uint8_t> readBack;
    if (const int r = ReadPadParameters(p, info, readBack); r != kLinkOk) {
        return Fail("reading the restored memories back failed: " + ResultText(r));
    }
    // As for the mouse, the parameters must read back identically before the profile document is
    // replaced.
    if (readBack != backup->parameters) {
        return Fail("the " + name + " did not keep the restored memories as written");
    }
    // The profile document from the backup replaces the current one last.
    if (!ReplaceFileAtomically(files.list.CurrentProfilePath(), backup->profile)) {
        return Fail("the " + name + " was restored, but its profile document could not be written");
    }
    return kExitDone;
}

// The mouse's page keys by the names korvalis-ctl takes, in page key order (the order of
// kMouseDefaultKeyTable: the three buttons, forward and back, the DPI keys, game mode, DPI shift).
constexpr std::array<std::string_view, kMousePageKeyCount> kMouseKeyNames = {
    "left", "right", "middle", "forward", "back", "dpi-up", "dpi-down", "dpi-cycle", "game-mode", "dpi-shift"};
// What "disable" gives a mouse key: the function list's "off".
constexpr KeyCode kMouseKeyOff{assign::kSpecial, 0x00, 0x00};

// A lookup that ignores case; the index is also the row in kMouseDefaultKeyTable, so "DPI-Up"
// gives 5.
int MouseKeyOf(const std::string& name)
{
    for (size_t i = 0; i < kMouseKeyNames.size(); ++i) {
        if (EqualsNoCase(kMouseKeyNames[i], name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The names joined by single spaces, for the messages about unknown keys and actions.
std::string MouseKeyNames()
{
    std::string out;
    for (std::string_view name : kMouseKeyNames) {
        out += (out.empty() ? "" : " ") + std::string(name);
    }
    return out;
}

// Callers have checked ServedByDeviceCommands.
const KindRow& KindOf(const std::string& device)
{
    // Unknown words fall back to the first row, the mouse; callers check ServedByDeviceCommands
    // before they get here.
    const KindRow* row = FindKind(KindOfDevice(device));
    return row != nullptr ? *row : kKinds[0];
}

} // namespace

bool ServedByDeviceCommands(const std::string& device)
{
    // True only for kinds in kKinds, so a keyboard's name or path gives false.
    return FindKind(KindOfDevice(device)) != nullptr;
}

int RunDeviceLighting(const Arguments& args)
{
    const KindRow& kind = KindOf(args.words[0]);
    // The files are read first because the effect names come from the page configuration.
    KindFiles files(kind);
    // Every value is checked before the device is touched.
    std::optional<int> mode;
    if (args.Has("--effect")) {
        mode = FindEffect(files.names, args.options.at("--effect"));
        // The effect must be a device mode (below kDeviceModes) and visible; the custom effects
        // past that point are refused with the list of playable ones.
        if (!mode || *mode >= kDeviceModes || files.names.modeVisible[static_cast<size_t>(*mode)] == 0) {
            return Refuse("unknown effect \"" + args.options.at("--effect") + "\"; the " + std::string(kind.name) +
                          " plays " + EffectList(files.names, kDeviceModes));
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
    // Both options share one check through a pointer: "--brightness 5" is refused and
    // "--brightness 4" is kept.
    for (auto [option, value] : {std::pair{"--brightness", &brightness}, std::pair{"--speed", &speed}}) {
        if (args.Has(option)) {
            *value = ParseInt(args.options.at(option));
            if (!*value || **value < 0 || **value > kLevelHighest) {
                return Refuse(Format("%s takes a level from 0 to %d", option, kLevelHighest));
            }
        }
    }
    // Unset values go as "-": effect 3, speed 2 and a colour give "lighting mouse 3 - 2 ff8000".
    const std::string colourWord = colour ? Format("%02x%02x%02x", (*colour)[0], (*colour)[1], (*colour)[2]) : "-";
    // When the program answers, its exit code is final and the device is not opened here.
    if (auto asked = AskRunningProgram("lighting " + std::string(kind.name) + " " + RequestValue(mode) + " " +
                                       RequestValue(brightness) + " " + RequestValue(speed) + " " + colourWord)) {
        return *asked;
    }
    OpenDevice open;
    if (const int code = Connect(args.words[0], kind, open); code != kExitDone) {
        return code;
    }
    // Reading first gives the current lighting, so only the options given change.
    DeviceState state;
    if (const int code = ReadDeviceState(open, files, state); code != kExitDone) {
        return code;
    }
    LightInfoRecord& l = state.light;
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
    return WriteDeviceState(open, files, state);
}

int RunDeviceReportRate(const Arguments& args)
{
    const KindRow& kind = KindOf(args.words[0]);
    // Only the mouse has a report rate.
    if (kind.deviceType != kDeviceMouse) {
        return Refuse("the " + std::string(kind.name) + " has no report rate to set");
    }
    const std::optional<int> hz = ParseInt(args.words[1]);
    // A failed parse gives end(), so "abc" and an unlisted rate such as 300 are refused alike.
    const auto at = hz ? std::find(kMouseReportRates.begin(), kMouseReportRates.end(), *hz) : kMouseReportRates.end();
    if (at == kMouseReportRates.end()) {
        return Refuse("the mouse's report rate is 2000, 1000, 500, 250 or 125 (reports a second)");
    }
    // The index into kMouseReportRates, not the rate itself, is what the request and the mouse
    // system record hold.
    const int option = static_cast<int>(at - kMouseReportRates.begin());
    if (auto asked = AskRunningProgram("report-rate mouse " + std::to_string(option))) {
        return *asked;
    }
    // The files are loaded only when no program took the request.
    KindFiles files(kind);
    OpenDevice open;
    if (const int code = Connect(args.words[0], kind, open); code != kExitDone) {
        return code;
    }
    DeviceState state;
    if (const int code = ReadDeviceState(open, files, state); code != kExitDone) {
        return code;
    }
    CMouseProfiledata* mouse = files.Mouse();
    // Only reportStage changes; WriteDeviceState then saves the document and sends the record
    // built from it.
    MouseSystemRecord system = mouse->GetMouseSystem();
    system.reportStage = static_cast<uint16_t>(option);
    mouse->SetMouseSystem(system);
    return WriteDeviceState(open, files, state);
}

int RunDpi(const Arguments& args)
{
    // The kind comes from the name or the path, so a mouse path from "list" is accepted too.
    if (KindOfDevice(args.words[0]) != "mouse") {
        return Refuse("only the mouse has DPI stages");
    }
    if (!args.Has("--stage") || !args.Has("--value")) {
        return UsageError("dpi needs --stage N (1 to 5) and --value DPI");
    }
    const std::optional<int> stage = ParseInt(args.options.at("--stage"));
    // The user numbers stages from 1; the index used below is stage - 1.
    if (!stage || *stage < 1 || *stage > static_cast<int>(mouse_record::kStageCount)) {
        return Refuse(Format("--stage takes a stage from 1 to %zu", mouse_record::kStageCount));
    }
    const std::optional<int> dpi = ParseInt(args.options.at("--value"));
    // Only a positive whole number passes here; whether the mouse takes the value is checked later
    // against its information block.
    if (!dpi || *dpi <= 0) {
        return Refuse("--value takes the DPI as a whole number, such as 1600");
    }
    const int index = *stage - 1;
    // The running program checks the value against the mouse's information block itself.
    if (auto asked = AskRunningProgram(Format("dpi mouse %d %d", index, *dpi))) {
        return *asked;
    }
    const KindRow& kind = KindOf(args.words[0]);
    OpenDevice open;
    if (const int code = Connect(args.words[0], kind, open); code != kExitDone) {
        return code;
    }
    std::array<uint8_t, kDeviceInfoSize> infoBytes{};
    DeviceProtocol& p = open.session.Protocol();
    // The information block is needed to turn the DPI into the mouse's units.
    if (const int r = FirstFailure({p.BeginTransfer(), p.ReadDeviceInfo(infoBytes), p.EndTransfer()}); r != kLinkOk) {
        return Fail("reading the mouse's information block failed: " + ResultText(r));
    }
    std::string refused;
    // Gives nothing, and fills refused with the reason, when the mouse cannot take this DPI.
    const std::optional<uint16_t> units = MouseDpiUnitsChecked(infoBytes, *dpi, refused);
    if (!units) {
        return Refuse(refused);
    }
    KindFiles files(kind);
    DeviceState state;
    if (const int code = ReadDeviceState(open, files, state); code != kExitDone) {
        return code;
    }
    // As the page's DPI edit: the stage takes the value (the stages between come in all zero).
    CMouseProfiledata* mouse = files.Mouse();
    std::vector<DpiStage> stages = mouse->GetDpiStages();
    // Grows the list when the index is past its end: index 4 in a three-stage list adds indices 3
    // and 4.
    if (static_cast<size_t>(index) >= stages.size()) {
        stages.resize(static_cast<size_t>(index) + 1);
    }
    // Only dpiX is set; the rest of the stage keeps its value.
    stages[static_cast<size_t>(index)].dpiX = *units;
    mouse->SetDpiStages(stages);
    return WriteDeviceState(open, files, state);
}

int RunMouseKeymap(const Arguments& args)
{
    // The kind is fixed, because keymap is handed here only for the mouse.
    const KindRow& kind = *FindKind("mouse");
    const int key = MouseKeyOf(args.words[1]);
    if (key < 0) {
        return Refuse("unknown mouse key \"" + args.words[1] + "\"; the mouse's keys are: " + MouseKeyNames());
    }
    KindFiles files(kind);
    // The document gives the key list and each key's default code.
    files.LoadCurrent();
    CMouseProfiledata* mouse = files.Mouse();
    std::vector<KeyAssignmentEntry> keys = mouse->GetKeyList();
    // The document may hold fewer keys than the page names.
    if (static_cast<size_t>(key) >= keys.size()) {
        return Refuse("the mouse's profile has no key " + args.words[1]);
    }
    // The action: a mouse key's function, a keyboard key, "default", "disable" or "macro:NAME"
    // (played once).
    const std::string folder = UserDataFolder(kMouseFolderWord);
    MacroListModel macros;
    macros.SetMacroFolder(folder);
    // A "macro:NAME" action stores the macro's position in this list.
    macros.LoadMacroList();
    const std::string& action = args.words[2];
    KeyAssignmentEntry& entry = keys[static_cast<size_t>(key)];
    // Starts as the key's default, which is what "default" leaves in place.
    KeyCode code{entry.defaultType, entry.defaultHigh, entry.defaultLow};
    if (action == "disable") {
        code = kMouseKeyOff;
    } else if (action.rfind("macro:", 0) == 0) {
        const std::vector<std::string> names = macros.Names();
        const auto at = std::find(names.begin(), names.end(), action.substr(6));
        if (at == names.end()) {
            return Refuse("the mouse has no macro named \"" + action.substr(6) + "\" (see korvalis-ctl macro list mouse)");
        }
        // The second byte is the macro's position in the list, so the third macro is 2.
        code = {kAssignMacroEndMode, static_cast<uint8_t>(at - names.begin()), 0};
    } else if (const int function = MouseKeyOf(action); function >= 0) {
        code = kMouseDefaultKeyTable[static_cast<size_t>(function)];
    } else if (const int row = KeyRowOf(action); row >= 0) {
        code = kKeyNameTable[static_cast<size_t>(row)].code;
    } else if (action != "default") {
        return Refuse("unknown action \"" + action + "\": default, disable, macro:NAME, a mouse key (" + MouseKeyNames() +
                      ") or a keyboard key: " + KeyNames());
    }
    // The packed code is sent so that the program applies the same assignment.
    if (auto asked = AskRunningProgram(Format("keymap mouse %d %u", key, code.Packed()))) {
        return *asked;
    }
    OpenDevice open;
    std::array<uint8_t, kDeviceInfoSize> info{};
    if (const int result = Connect(args.words[0], kind, open); result != kExitDone) {
        return result;
    }
    if (const int result = ReadInfo(open, kind, info); result != kExitDone) {
        return result;
    }
    // As the page: the mouse's own matrix with the page's keys replaced, so that keys the page
    // does not know are never overwritten, and the macros those keys use.
    DeviceProtocol& p = open.session.Protocol();
    // The key count from the information block; each key takes 3 bytes in the matrix, so 10 keys
    // read 30 bytes.
    const size_t n = info[device_info::kKeyCount];
    std::array<uint8_t, kKeyMatrixPageSize> matrix{};
    // SetBlockLength fails for a length the matrix page cannot hold, which gives exit 2.
    if (!p.SetBlockLength(static_cast<int>(3 * n))) {
        return Fail(Format("the mouse reports %zu keys, more than its key matrix holds", n));
    }
    if (const int r = FirstFailure({p.BeginTransfer(), p.ReadKeyMatrix(matrix), p.EndTransfer()}); r != kLinkOk) {
        return Fail("reading the mouse's key matrix failed: " + ResultText(r));
    }
    // Set after the matrix is read, in the local list only; the document is saved further down.
    entry.type = code.type;
    entry.high = code.high;
    entry.low = code.low;
    const auto current = std::span(matrix).first(3 * n);
    // Maps each page key to its position in the mouse's matrix by the factory code it carries.
    const MousePageKeyMap map = BuildMousePageKeyMap(current, static_cast<int>(n));
    // A key is found by the code it carries from the factory; one the mouse no longer carries
    // anywhere cannot be written, and saying "done" would be untrue.
    if (map[static_cast<size_t>(key)] == kMouseKeyNotFound) {
        return Refuse("the mouse's key matrix holds no key with the " + std::string(kMouseKeyNames[static_cast<size_t>(key)]) +
                      " key's own function, so korvalis-ctl cannot tell which key it is; nothing was written");
    }
    // The plan gives the new matrix and, in usedMacros, the macros the assigned keys need.
    const MouseKeyMatrixPlan plan = BuildMouseKeyMatrix(current, map, keys, macros.Rows().size());
    // Those macros are built into one block against the macro memory size from the information
    // block.
    const MacroSendPlan macroPlan = PrepareMacroSend(folder, plan.usedMacros, info[device_info::kMacroMemory]);
    // A positive result means too large and a negative one that the block cannot be built; either
    // way the command refuses before the document or the device changes.
    if (macroPlan.result != 0) {
        return Refuse(macroPlan.result > 0 ? "the profile's macros do not fit in the mouse's macro memory; nothing was written"
                                           : "the profile's macros cannot be made into a macro block; nothing was written");
    }
    // The document is saved before the device is written, so a failed save sends nothing.
    mouse->SetKeyList(keys);
    if (!mouse->Save()) {
        return Refuse("the profile document " + files.list.CurrentProfilePath() + " could not be written; nothing was sent");
    }
    // The key matrix goes first; the macro block follows only if that succeeded and there are
    // macros.
    int result = FirstFailure({p.BeginTransfer(), p.WriteKeyMatrix(plan.matrix, 0), p.EndTransfer()});
    if (result == kLinkOk && !macroPlan.block.empty()) {
        result = FirstFailure({p.BeginTransfer(), p.WriteMacroData(macroPlan.block), p.EndTransfer()});
    }
    if (result != kLinkOk) {
        return Fail("writing the key assignment to the mouse failed: " + ResultText(result));
    }
    return kExitDone;
}

namespace {

// Opens the device the command names and reads its information block.
int ConnectAndReadInfo(const Arguments& args, const KindRow& kind, OpenDevice& open,
                       std::array<uint8_t, kDeviceInfoSize>& infoBytes)
{
    // Stops at the first failure with its exit code.
    if (const int code = Connect(args.words[0], kind, open); code != kExitDone) {
        return code;
    }
    return ReadInfo(open, kind, infoBytes);
}

} // namespace

int RunDeviceBackup(const Arguments& args)
{
    const KindRow& kind = KindOf(args.words[0]);
    const std::string& path = args.words[1];
    // The program receives the path as an absolute path in hex.
    if (auto asked = AskRunningProgram("backup " + std::string(kind.name) + " " + PathForProgram(path))) {
        return *asked;
    }
    OpenDevice open;
    std::array<uint8_t, kDeviceInfoSize> infoBytes{};
    if (const int code = ConnectAndReadInfo(args, kind, open, infoBytes); code != kExitDone) {
        return code;
    }
    const DeviceInfoBlock info(infoBytes);
    KindFiles files(kind);
    std::string text;
    // The mouse also needs its macro memory size to build its macro block.
    const int made = kind.deviceType == kDeviceMouse
                         ? MouseBackupOf(open, files, info, infoBytes[device_info::kMacroMemory], text)
                         : PadBackupOf(open, files, info, text);
    if (made != kExitDone) {
        return made;
    }
    std::string error;
    // The file is written only after the whole backup text was built.
    if (!WriteBackupFile(path, text, error)) {
        return Refuse("no backup was made: " + error);
    }
    return kExitDone;
}

int RunDeviceRestore(const Arguments& args, const std::string& text)
{
    const KindRow& kind = KindOf(args.words[0]);
    const std::string& path = args.words[1];
    // The program checks the whole file against its device before it writes anything.
    if (auto asked = AskRunningProgram("restore " + std::string(kind.name) + " " + PathForProgram(path))) {
        return *asked;
    }
    OpenDevice open;
    std::array<uint8_t, kDeviceInfoSize> infoBytes{};
    if (const int code = ConnectAndReadInfo(args, kind, open, infoBytes); code != kExitDone) {
        return code;
    }
    const DeviceInfoBlock info(infoBytes);
    KindFiles files(kind);
    // text has already been read, and found to be JSON, by the caller.
    return kind.deviceType == kDeviceMouse ? RestoreMouse(open, files, info, text, path)
                                           : RestorePad(open, files, info, text, path);
}

int RunDeviceProfile(const Arguments& args)
{
    // Unlike the other commands, words[0] is the action and words[1] the device.
    const std::string& action = args.words[0];
    const KindRow& kind = KindOf(args.words[1]);
    KindFiles files(kind);
    const std::string kindName(kind.name);
    // list, export and import end here.
    if (const std::optional<int> done = RunProfileListAction(args, files.list, kindName)) {
        return *done;
    }
    const std::vector<std::string>& names = files.list.Names();
    if (action == "show" && (args.words.size() == 2 || args.words.size() == 3)) {
        // Without a name, the selected profile; with one, the profile of that name.
        int index = files.list.GetSelectedIndex();
        if (args.words.size() == 3 && (index = ProfileIndexOf(files.list, args.words[2])) < 0) {
            return Refuse("the " + kindName + " has no profile named \"" + args.words[2] + "\"");
        }
        // A list with no selected profile gives -1 here.
        if (index < 0) {
            return Refuse("the " + kindName + "'s profile list cannot be read");
        }
        // Loading by path shows a profile without selecting it.
        files.Load(files.list.ProfilePathAt(index));
        const LightInfoRecord light = files.data->GetLightInfo();
        Json::Value out;
        out["name"] = names[static_cast<size_t>(index)];
        out["lighting"] = LightJson(files.names, light);
        if (CMouseProfiledata* mouse = files.Mouse()) {
            const uint16_t stage = mouse->GetMouseSystem().reportStage;
            // A stage outside the table shows as the first rate.
            out["reportRate"] = stage < kMouseReportRates.size() ? kMouseReportRates[stage] : kMouseReportRates[0];
            Json::Value stages(Json::arrayValue);
            for (const DpiStage& s : mouse->GetDpiStages()) {
                Json::Value row;
                row["enabled"] = s.enabled != 0;
                // The units are the mouse's stored DPI units, not the DPI.
                row["units"] = s.dpiX;
                stages.append(row);
            }
            out["dpiStages"] = stages;
        }
        if (CHs6533Profiledata* headset = files.Headset()) {
            const HeadsetSettingsRecord h = headset->GetHeadsetSettings();
            out["equaliser"] = h.eqType;
            out["microphone"] = h.micInSelect != 0;
            out["microphoneLevel"] = h.micInValue;
            out["monitoring"] = h.micMonitorSelect != 0;
            out["monitoringLevel"] = h.micMonitorValue;
            // The voice effect shows 0 when it is turned off, whatever type is stored.
            out["voiceEffect"] = h.magicEnable != 0 ? h.magicType : 0;
        }
        if (args.json) {
            PrintJson(out);
            return kExitDone;
        }
        PrintProfileText(out, light);
        return kExitDone;
    }
    if (action == "use" && args.words.size() == 3) {
        const int index = ProfileIndexOf(files.list, args.words[2]);
        if (index < 0) {
            return Refuse("the " + kindName + " has no profile named \"" + args.words[2] + "\"");
        }
        // The profile name goes in hex, so a name with spaces stays one word.
        if (auto asked = AskRunningProgram("profile-use " + kindName + " " + HexWord(args.words[2]))) {
            return *asked;
        }
        OpenDevice open;
        if (const int code = Connect(args.words[1], kind, open); code != kExitDone) {
            return code;
        }
        // The selection is written to the list before the device, so the LoadCurrent in
        // ReadDeviceState loads the new profile.
        if (!files.list.SelectProfile(index)) {
            return Refuse("the " + kindName + "'s profile list cannot be written");
        }
        // As the page after a profile switch: the new profile's settings record; the device's
        // own record tells only what the document does not hold (the mouse's active stage).
        DeviceState state;
        if (const int code = ReadDeviceState(open, files, state); code != kExitDone) {
            return code;
        }
        state.light = files.data->GetLightInfo();
        return WriteDeviceState(open, files, state);
    }
    // Reached by any action or word count not handled above.
    return UsageError("profile takes list DEVICE, show DEVICE [NAME], use DEVICE NAME, export DEVICE NAME FILE or import "
                      "DEVICE FILE");
}

} // namespace korvalis::ctl
