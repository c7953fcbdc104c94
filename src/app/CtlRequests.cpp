/*
 * Serves requests from the korvalis-ctl tool inside the running program: HandleCtlRequest takes
 * the request's words (the request name, the device kind, then arguments), finds the page of a
 * connected device of that kind, and hands the words to a handler that drives the page as its own
 * editors do. Every answer is a text led by an exit code: "0" alone for success, 1 for an
 * incomplete or unknown keyboard request, 2 when the device or page did not take the change, 3
 * when the request or its data is refused. Keyboards have their own handlers; the mouse, mouse pad
 * and headset share HandleDeviceRequest, where a cast picks out the mouse-only requests. Names and
 * paths arrive hex-encoded and go through FromHexWord.
 */
#include "app/CtlRequests.h"

#include <algorithm>
#include <cstdlib>

#include "devices/DeviceBackup.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/keyboard/KeyboardBackup.h"
#include "devices/keyboard/KeyboardRecords.h"
#include "editors/CShootControlUI.h"
#include "devices/headset/CHalvorynHS6533Device.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "devices/mouse/MouseBackup.h"
#include "devices/mousepad/CHalvorynMousePadDevice.h"
#include "devices/mousepad/PadBackup.h"
#include "discovery/DeviceStrip.h"
#include "editors/CDeviceProfileUI.h"
#include "platform/DebugLog.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"

namespace korvalis {

namespace {


// Example: Answer(2, "x") gives "2 x".
std::string Answer(int exitCode, const std::string& message)
{
    return std::to_string(exitCode) + " " + message;
}

// A word the tool sent in hexadecimal (a name or a path); empty when it is not one.
std::string FromHexWord(const std::string& hex)
{
    std::string out;
    // An odd length or any non-hex character gives an empty result, which each caller treats as a
    // missing name or path. Example: "2f746d70" becomes "/tmp".
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return out;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Safe to parse each pair in base 16 because the check above allowed only hex digits.
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The keyboard page whose keyboard is open; the cable before the receiver as the tool picks.
CHalvorynKeyboardDevice* OpenKeyboardPage(DeviceStrip* strip)
{
    if (strip == nullptr) {
        return nullptr;
    }
    // The first page in KeyboardPages' order whose protocol is open is the one served.
    for (CHalvorynUSBDevice* page : strip->KeyboardPages()) {
        auto* keyboard = dynamic_cast<CHalvorynKeyboardDevice*>(page);
        if (keyboard != nullptr && keyboard->Protocol().IsOpen()) {
            return keyboard;
        }
    }
    return nullptr;
}

// What a failed link result means, for korvalis-ctl's message.
std::string LinkResultText(int result)
{
    switch (result) {
    case kLinkNotDone: return "it did not answer";
    case kLinkWriteFailed: return "the command could not be sent";
    case kLinkUnreachable: return "its receiver cannot reach it";
    case kLinkDeviceFailed: return "it reported an error";
    case kLinkDeviceRefused: return "it refused the command";
    // Any other code is shown by its number.
    default: return Format("result %d", result);
    }
}

std::string SendResult(int result)
{
    return result == kLinkOk ? std::string("0") : Answer(2, "the keyboard did not take the settings");
}

std::string ReportRate(CHalvorynKeyboardDevice& page, const std::vector<std::string>& words)
{
    // The bounds are the indexes of the report rate table; a negative value, which Lighting reads
    // as "leave unchanged", has no meaning for a rate and is refused.
    const auto code = words.size() == 3 ? CtlRequestValue(words[2], 0, kKeyboardReportRates.size() - 1)
                                        : std::nullopt;
    if (!code || *code < 0) {
        return Answer(3, "the program was asked for an unknown report rate");
    }
    return SendResult(page.ChooseReportRate(*code));
}

std::string Lighting(CHalvorynKeyboardDevice& page, const std::vector<std::string>& words)
{
    if (words.size() != 6) {
        return Answer(3, "the program was asked for lighting it does not know");
    }
    // Each of mode, brightness and speed may come back negative, which leaves that field as the
    // page's record holds it; a colour of "-" does the same for the colour.
    const auto mode = CtlRequestValue(words[2], 0, 28);
    const auto brightness = CtlRequestValue(words[3], 0, 4);
    const auto speed = CtlRequestValue(words[4], 0, 4);
    const std::string& colour = words[5];
    // A colour must be exactly six hex digits, or "-".
    const bool colourOk = colour == "-" || (colour.size() == 6 && colour.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos);
    if (!mode || !brightness || !speed || !colourOk) {
        return Answer(3, "the program was asked for lighting it does not know");
    }
    // The record is read whole so that fields the request does not touch (direction, secondary
    // mode, custom group) are packed back as they were; for example mode 3, brightness 4, speed 2,
    // direction 0 pack to 0x00020403 in the first word.
    LightInfoRecord l = page.LightInfo();
    if (*mode >= 0) {
        l.mode = static_cast<uint8_t>(*mode);
    }
    if (*brightness >= 0) {
        l.brightness = static_cast<uint8_t>(*brightness);
    }
    if (*speed >= 0) {
        l.speed = static_cast<uint8_t>(*speed);
    }
    if (colour != "-") {
        // Example: "ff8000" gives red 255, green 128, blue 0; a given colour also sets multicolour
        // to 0.
        const unsigned long rgb = std::strtoul(colour.c_str(), nullptr, 16);
        l.red = static_cast<uint8_t>(rgb >> 16);
        l.green = static_cast<uint8_t>(rgb >> 8);
        l.blue = static_cast<uint8_t>(rgb);
        l.multicolour = 0;
    }
    // The lighting editor's own path: the page's light parameters, the picture, the profile
    // document, the keyboard's record.
    page.SetLightParameters(uint32_t{l.mode} | uint32_t{l.brightness} << 8 | uint32_t{l.speed} << 16 |
                                uint32_t{l.direction} << 24,
                            uint32_t{l.multicolour} | uint32_t{l.red} << 8 | uint32_t{l.green} << 16 |
                                uint32_t{l.blue} << 24,
                            l.secondaryMode, l.customGroup);
    page.ApplyProfile();
    page.SaveProfileFiles();
    // Only the send's result decides between "0" and code 2.
    return SendResult(page.SendSettings(0, 0, 1, 0, 0));
}

// As a choice in the profile bar's drop-down, without its switch delay: the page loads the
// profile, shows it and writes it to the device.
std::string UseProfile(CHalvorynUSBDevice& page, const std::vector<std::string>& words)
{
    CDeviceProfileUI* bar = page.ProfileBar();
    // A wrong word count and a name that is not hex both end up empty and are refused together.
    const std::string name = words.size() == 3 ? FromHexWord(words[2]) : std::string();
    if (bar == nullptr || name.empty()) {
        return Answer(3, "the program was asked for a profile it cannot read");
    }
    // Reads the names afresh on each call, so the second call after InitList sees the refreshed
    // list.
    auto indexOf = [&]() {
        const auto& names = bar->Model().Names();
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    };
    int index = indexOf();
    if (index < 0) {
        bar->InitList(); // a profile imported from outside since the list was read
        index = indexOf();
    }
    // SelectProfile may still refuse an index that was found; that is answered like an unknown
    // name.
    if (index < 0 || !bar->SelectProfile(index)) {
        return Answer(3, "the program's profile list has no profile of that name");
    }
    // The sign decides: negative means the device did not take it (2), positive that the macros
    // did not fit (3), zero success. The device kind from words[1] fills the text, so the same
    // handler serves every kind.
    const int result = page.TakeSelectedProfile();
    return result < 0 ? Answer(2, "the " + words[1] + " did not take the profile")
                      : result > 0 ? Answer(3, "the profile's macros do not fit in the " + words[1] + "'s macro memory")
                                   : std::string("0");
}

// As the key assignment editor's save: the page's assignment, its profile document, the key
// matrix and the macros it uses.
std::string Keymap(CHalvorynKeyboardDevice& page, const std::vector<std::string>& words)
{
    std::vector<KeyAssignmentEntry> keys = page.CurrentAssignments();
    // The index range is the page's current key count, so 100 assignments allow 0..99; the code is
    // three bytes read as type, high, low, e.g. 0x020104 sets type 2, high 1, low 4.
    const auto index = words.size() == 4 ? CtlRequestValue(words[2], 0, static_cast<int>(keys.size()) - 1) : std::nullopt;
    const auto code = words.size() == 4 ? CtlRequestValue(words[3], 0, 0xFFFFFF) : std::nullopt;
    if (!index || *index < 0 || !code || *code < 0) {
        return Answer(3, "the program was asked for a key assignment it does not know");
    }
    KeyAssignmentEntry& k = keys[static_cast<size_t>(*index)];
    k.type = static_cast<uint8_t>(*code >> 16);
    k.high = static_cast<uint8_t>(*code >> 8);
    k.low = static_cast<uint8_t>(*code);
    // The edited copy goes into the page, its profile document and its files before anything is
    // sent, so a failed send still leaves the change saved.
    page.SetCurrentAssignments(keys);
    page.ProfileData().SetKeyList(keys);
    page.SaveProfileFiles();
    const int sent = page.SendCurrentKeyAssignments(0);
    // Macros are sent only after the key matrix was taken; a negative macro result is a failure, a
    // positive one means they did not fit.
    const int macros = sent == kLinkOk ? page.SendMacros(page.CollectUsedMacros()) : 0;
    return sent != kLinkOk || macros < 0 ? Answer(2, "the keyboard did not take the key assignment")
           : macros > 0                  ? Answer(3, "the macros do not fit in the keyboard's macro memory")
                                         : std::string("0");
}

// Backup and restore on the page's own link, so that they never cross the page's transfers;
// after a restore the page reads the keyboard again and shows what it now holds.
std::string Backup(CHalvorynKeyboardDevice& page, const std::vector<std::string>& words)
{
    const std::string path = words.size() == 3 ? FromHexWord(words[2]) : std::string();
    // Only an absolute path, starting with '/', is accepted.
    if (path.empty() || path[0] != '/') {
        return Answer(3, "the program was asked for a backup without a file");
    }
    const DeviceInfoBlock info(page.InfoBlock());
    KeyboardMemories memories;
    if (ReadKeyboardMemories(page.Protocol(), info, memories) != kLinkOk) {
        return Answer(2, "reading the keyboard's memories failed");
    }
    DeviceProtocol& protocol = page.Protocol();
    KeyboardKeyMaps maps;
    // The key layout is read for the matrix found in the memories just read, so this read must
    // follow ReadKeyboardMemories.
    if (ReadKeyboardKeyMaps(protocol, memories.matrix, maps) != kLinkOk) {
        return Answer(2, "reading the keyboard's key layout failed");
    }
    std::string error;
    // Built from the profile and macro files under the user data folder plus the macro memory
    // entry of the information block; any error text stops the backup before a file is written.
    const KeyboardWrittenMemories written =
        BuildKeyboardWrittenMemories(page.UserDataFolder(), page.GetProfilePath(), page.ProfileData(), maps,
                                     memories.matrix, page.InfoBlock()[device_info::kMacroMemory], error);
    if (!error.empty()) {
        return Answer(3, "no backup was made: " + error);
    }
    // The IDs come from the channel in use: the wireless channel's attributes when the protocol is
    // wireless, the wired one's otherwise.
    const HidAttributes& usb =
        (protocol.IsWireless() ? protocol.WirelessChannel() : protocol.WiredChannel()).Attributes();
    // Example: vendor 0x1234 and product 0xab give "1234:00ab".
    const std::string text = KeyboardBackupText(memories, written, info,
                                                Format("%04x:%04x", usb.vendorId, usb.productId),
                                                Format("V%04x", usb.versionNumber));
    return WriteBackupFile(path, text, error) ? std::string("0") : Answer(3, "no backup was made: " + error);
}

// The whole text of the backup file a restore request names (its third word, given in path);
// empty, with the refusal to answer, when it names none or the file cannot be read.
std::string ReadRequestedBackup(const std::vector<std::string>& words, std::string& path, std::string& refusal)
{
    path = words.size() == 3 ? FromHexWord(words[2]) : std::string();
    // The read is bounded by kMaxBackupFileBytes; an empty file is refused just like one that
    // cannot be read.
    std::string text = path.empty() ? std::string() : ReadTextFile(path, kMaxBackupFileBytes);
    if (text.empty()) {
        refusal = Answer(3, "the program cannot read the backup " + path);
    }
    return text;
}

std::string Restore(CHalvorynKeyboardDevice& page, const std::vector<std::string>& words)
{
    std::string path;
    std::string refusal;
    const std::string text = ReadRequestedBackup(words, path, refusal);
    if (text.empty()) {
        return refusal;
    }
    const DeviceInfoBlock info(page.InfoBlock());
    std::string error;
    std::optional<KeyboardWrittenMemories> written;
    // The written memories are optional: when they are left empty, neither they nor the profile
    // files are restored and the page does not reload its profile.
    const KeyboardMemories memories = ParseKeyboardBackup(text, info, written, error);
    if (!error.empty()) {
        // Parsing comes before any write, so a refused backup leaves the keyboard untouched.
        return Answer(3, path + " was not restored: " + error + "; nothing was written");
    }
    if (WriteKeyboardMemories(page.Protocol(), memories) != kLinkOk ||
        (written && WriteKeyboardWrittenMemories(page.Protocol(), *written) != kLinkOk)) {
        return Answer(2, "writing the keyboard's memories failed");
    }
    KeyboardMemories readBack;
    // The read-back is compared whole; a mismatch undoes nothing and only changes the answer.
    const bool kept = ReadKeyboardMemories(page.Protocol(), info, readBack) == kLinkOk && readBack == memories;
    // The page shows the restored profile: its files first, then what the keyboard now holds.
    const bool filed = !written || RestoreKeyboardFiles(page.UserDataFolder(), page.GetProfilePath(), *written);
    if (written) {
        page.LoadProfile();
    }
    // Runs even when the files could not be written, so the page shows the keyboard's state either
    // way; a file failure outranks a read-back mismatch in the answer.
    page.ReadAllFromDevice();
    if (!filed) {
        return Answer(2, "the keyboard was restored, but its profile and macro files could not all be written");
    }
    return kept ? std::string("0") : Answer(2, "the keyboard did not keep the restored memories as written");
}

// --- the mouse, the mouse pad and the headset ---------------------------------------------------

// The page of an open device of the kind; nothing when none is connected.
CHalvorynUSBDevice* OpenPageOfKind(DeviceStrip* strip, const std::string& kind)
{
    if (strip == nullptr) {
        return nullptr;
    }
    // Any other kind has no list and so no page.
    const std::vector<CHalvorynUSBDevice*>* pages = kind == "mouse"      ? &strip->MousePages()
                                                    : kind == "mousepad" ? &strip->MousePadPages()
                                                    : kind == "headset"  ? &strip->HeadsetPages()
                                                                         : nullptr;
    if (pages == nullptr) {
        return nullptr;
    }
    for (CHalvorynUSBDevice* page : *pages) {
        if (page != nullptr && page->Protocol().IsOpen()) {
            return page;
        }
    }
    return nullptr;
}

// As the lighting editor changes a page's lighting: the page stops following the synchronised
// effect, its record and profile document take the change, the picture plays it and the
// device's record is written.
std::string DeviceLighting(CHalvorynUSBDevice& page, const std::vector<std::string>& words)
{
    if (words.size() != 6) {
        return Answer(3, "the program was asked for lighting it does not know");
    }
    // Modes run 0..8 here, against 0..28 on the keyboard; negative values and "-" keep fields as
    // in the page's record, as in Lighting.
    const auto mode = CtlRequestValue(words[2], 0, 8);
    const auto brightness = CtlRequestValue(words[3], 0, 4);
    const auto speed = CtlRequestValue(words[4], 0, 4);
    const std::string& colour = words[5];
    const bool colourOk = colour == "-" || (colour.size() == 6 && colour.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos);
    if (!mode || !brightness || !speed || !colourOk) {
        return Answer(3, "the program was asked for lighting it does not know");
    }
    LightInfoRecord l = page.GetPageLightInfo();
    if (*mode >= 0) {
        l.mode = static_cast<uint8_t>(*mode);
    }
    if (*brightness >= 0) {
        l.brightness = static_cast<uint8_t>(*brightness);
    }
    if (*speed >= 0) {
        l.speed = static_cast<uint8_t>(*speed);
    }
    if (colour != "-") {
        const unsigned long rgb = std::strtoul(colour.c_str(), nullptr, 16);
        l.red = static_cast<uint8_t>(rgb >> 16);
        l.green = static_cast<uint8_t>(rgb >> 8);
        l.blue = static_cast<uint8_t>(rgb);
        l.multicolour = 0;
    }
    page.ClearSyncLighting();
    page.SetPageLightInfo(l);
    page.SaveProfile();
    page.ReloadLighting();
    // The kind from words[1] names the device in the failure text.
    return page.SendSettingsAtScreenSize() == kLinkOk ? std::string("0")
                                                      : Answer(2, "the " + words[1] + " did not take the settings");
}

// The mouse page's own handlers, as a click on the report rate or a DPI typed into a stage's
// edit; both save the profile and write the mouse's record. The answer is the write's: a mouse
// that did not take the record is an error, though the page and the profile keep the value (a
// mouse out of reach of its receiver gets it when it is back).
std::string MouseWriteAnswer(CHalvorynMouseDevice& page, int result, const std::string& what)
{
    if (result == kLinkOk) {
        return "0";
    }
    // Reach is checked only after a failed write, to tell that the value waits in the page rather
    // than being lost.
    if (page.OutOfReach()) {
        return Answer(2, "the mouse is out of reach of its receiver; the page keeps the " + what +
                             " and sends it when the mouse is back");
    }
    return Answer(2, "the mouse did not take the " + what + " (" + LinkResultText(result) +
                         "); the page and the profile keep it");
}

std::string MouseReportRate(CHalvorynMouseDevice& page, const std::vector<std::string>& words)
{
    const auto code = words.size() == 3 ? CtlRequestValue(words[2], 0, kMouseReportRates.size() - 1) : std::nullopt;
    if (!code || *code < 0) {
        return Answer(3, "the program was asked for an unknown report rate");
    }
    const int result = page.OnReportRateOption(*code);
    // Whether the page took the rate is judged from its record, not from the write result; a page
    // can take the rate and still fail the write, which MouseWriteAnswer reports.
    if (page.SystemRecord().reportStage != *code) {
        return Answer(2, "the mouse page did not take the report rate");
    }
    return MouseWriteAnswer(page, result, "report rate");
}

std::string MouseDpi(CHalvorynMouseDevice& page, const std::vector<std::string>& words)
{
    const auto stage = words.size() == 4 ? CtlRequestValue(words[2], 0, mouse_record::kStageCount - 1) : std::nullopt;
    // The DPI must be at least 1; MouseDpiUnitsChecked converts it to device units or fills the
    // refusal text.
    const auto dpi = words.size() == 4 ? CtlRequestValue(words[3], 1, 0xFFFFFF) : std::nullopt;
    if (!stage || *stage < 0 || !dpi || *dpi < 0) {
        return Answer(3, "the program was asked for a DPI stage it does not know");
    }
    std::string refused;
    const std::optional<uint16_t> units = MouseDpiUnitsChecked(page.InfoBlock(), *dpi, refused);
    if (!units) {
        return Answer(3, refused);
    }
    CControlUI* edit = page.FindSubControl(Format("DPI_edit_%d", *stage));
    if (edit == nullptr) {
        return Answer(2, "the mouse page has no DPI stages");
    }
    // The DPI goes through the stage's edit box as if typed, so the page's own edit handler
    // stores, saves and writes it.
    edit->SetText(std::to_string(*dpi));
    const int result = page.OnDpiEditDone(*stage);
    const auto& stages = page.DpiStages();
    // Success is judged by the stage's X value equalling the converted units, not the typed DPI.
    if (static_cast<size_t>(*stage) >= stages.size() || stages[static_cast<size_t>(*stage)].dpiX != *units) {
        return Answer(2, "the mouse page did not take the DPI");
    }
    return MouseWriteAnswer(page, result, "DPI");
}

// As the key assignment editor's save on the mouse page: the assignment stored and saved, the
// key matrix and the macros it uses written.
std::string MouseKeymap(CHalvorynMouseDevice& page, const std::vector<std::string>& words)
{
    std::vector<KeyAssignmentEntry> keys = page.KeyList();
    const auto index = words.size() == 4 ? CtlRequestValue(words[2], 0, static_cast<int>(keys.size()) - 1) : std::nullopt;
    const auto code = words.size() == 4 ? CtlRequestValue(words[3], 0, 0xFFFFFF) : std::nullopt;
    if (!index || *index < 0 || !code || *code < 0) {
        return Answer(3, "the program was asked for a key assignment it does not know");
    }
    // A key the page's map lacks, once the map is read (an unread one is read by the write), is
    // never written: saying "done" would be untrue.
    const MousePageKeyMap& map = page.PageKeyMap();
    // The map counts as read once any entry names a key; a map of only not-found entries is taken
    // as unread and lets any index inside it through to the write.
    const bool mapRead = std::any_of(map.begin(), map.end(), [](uint32_t k) { return k != kMouseKeyNotFound; });
    // An index past the map's size is refused even when the key list is longer.
    if (static_cast<size_t>(*index) >= map.size() || (mapRead && map[static_cast<size_t>(*index)] == kMouseKeyNotFound)) {
        return Answer(3, "the mouse's key matrix holds no key with that key's own function, so the page cannot tell "
                         "which key it is; nothing was written");
    }
    KeyAssignmentEntry entry = keys[static_cast<size_t>(*index)];
    entry.type = static_cast<uint8_t>(*code >> 16);
    entry.high = static_cast<uint8_t>(*code >> 8);
    entry.low = static_cast<uint8_t>(*code);
    if (!page.StoreKeyAssignment(*index, entry)) {
        return Answer(3, "the mouse page has no such key");
    }
    // Same sign rule as the keyboard's: negative is a device failure, positive a macro overflow.
    const int result = page.WriteKeyAssignments();
    return result < 0   ? Answer(2, "the mouse did not take the key assignment")
           : result > 0 ? Answer(3, "the macros do not fit in the mouse's macro memory")
                        : std::string("0");
}

// Backup and restore of the mouse, the pad and the headset on the page's own link, as the
// keyboard's; after a restore the page shows what the device and its files now hold.
std::string UsbIdOf(DeviceProtocol& protocol)
{
    const HidAttributes& usb = (protocol.IsWireless() ? protocol.WirelessChannel() : protocol.WiredChannel()).Attributes();
    return Format("%04x:%04x", usb.vendorId, usb.productId);
}

std::string FirmwareOf(DeviceProtocol& protocol)
{
    const HidAttributes& usb = (protocol.IsWireless() ? protocol.WirelessChannel() : protocol.WiredChannel()).Attributes();
    return Format("V%04x", usb.versionNumber);
}

// The answer when the device cannot be reached: a receiver's device out of reach says so.
std::string Unreachable(DeviceProtocol& protocol, const std::string& kind, const std::string& what)
{
    // Only a wireless protocol whose link query fails gets the out-of-reach text; other failures
    // keep the caller's text.
    if (protocol.IsWireless() && !protocol.QueryWirelessLink()) {
        return Answer(2, "the " + kind + " is paired with its receiver but not in reach");
    }
    return Answer(2, what);
}

bool ReadInfoBlock(DeviceProtocol& protocol, std::array<uint8_t, kDeviceInfoSize>& info)
{
    // EndTransfer runs even when BeginTransfer failed; a failed begin is carried as the read's
    // result so the read is skipped, and both the read and the end must succeed.
    const int begun = protocol.BeginTransfer();
    const int read = begun == kLinkOk ? protocol.ReadDeviceInfo(info) : begun;
    const int ended = protocol.EndTransfer();
    return read == kLinkOk && ended == kLinkOk;
}

std::string DeviceBackup(CHalvorynUSBDevice& page, const std::vector<std::string>& words)
{
    const std::string path = words.size() == 3 ? FromHexWord(words[2]) : std::string();
    if (path.empty() || path[0] != '/') {
        return Answer(3, "the program was asked for a backup without a file");
    }
    const std::string& kind = words[1];
    DeviceProtocol& protocol = page.Protocol();
    std::array<uint8_t, kDeviceInfoSize> infoBytes{};
    // Unlike the keyboard, which uses the page's block, the information block is read from the
    // device here, which also shows whether it can be reached.
    if (!ReadInfoBlock(protocol, infoBytes)) {
        return Unreachable(protocol, kind, "reading the " + kind + "'s information block failed");
    }
    const DeviceInfoBlock info(infoBytes);
    std::string text;
    // The mouse has its own memories; the mouse pad and the headset share the pad backup of
    // parameters plus the profile document.
    if (auto* mouse = dynamic_cast<CHalvorynMouseDevice*>(&page)) {
        MouseMemories memories;
        if (ReadMouseMemories(protocol, info, memories) != kLinkOk) {
            return Answer(2, "reading the mouse's memories failed");
        }
        std::string error;
        const MouseWrittenMemories written =
            BuildMouseWrittenMemories(page.UserDataFolder(), page.GetProfilePath(), mouse->ProfileData(),
                                      memories.matrix, infoBytes[device_info::kMacroMemory], error);
        if (!error.empty()) {
            return Answer(3, "no backup was made: " + error);
        }
        text = MouseBackupText(memories, written, info, UsbIdOf(protocol), FirmwareOf(protocol));
    } else {
        PadBackup backup;
        if (ReadPadParameters(protocol, info, backup.parameters) != kLinkOk) {
            return Answer(2, "reading the " + kind + "'s memories failed");
        }
        // The page's current state is put into its document first, so the file read next holds
        // what the page shows.
        page.ApplyProfile(); // the document as the page holds it
        backup.profile = ReadTextFile(page.GetProfilePath());
        if (backup.profile.empty()) {
            return Answer(3, "no backup was made: the current profile " + page.GetProfilePath() + " cannot be read");
        }
        text = PadBackupText(kind, backup, info, UsbIdOf(protocol), FirmwareOf(protocol));
    }
    std::string error;
    return WriteBackupFile(path, text, error) ? std::string("0") : Answer(3, "no backup was made: " + error);
}

std::string DeviceRestore(CHalvorynUSBDevice& page, const std::vector<std::string>& words)
{
    std::string path;
    std::string refusal;
    const std::string text = ReadRequestedBackup(words, path, refusal);
    if (text.empty()) {
        return refusal;
    }
    const std::string& kind = words[1];
    DeviceProtocol& protocol = page.Protocol();
    std::array<uint8_t, kDeviceInfoSize> infoBytes{};
    if (!ReadInfoBlock(protocol, infoBytes)) {
        return Unreachable(protocol, kind, "reading the " + kind + "'s information block failed");
    }
    const DeviceInfoBlock info(infoBytes);
    std::string error;
    bool kept = false;
    bool filed = false;
    if (auto* mouse = dynamic_cast<CHalvorynMouseDevice*>(&page)) {
        const auto parsed = ParseMouseBackup(text, info, error);
        if (!parsed) {
            return Answer(3, path + " was not restored: " + error + "; nothing was written");
        }
        const auto& [memories, written] = *parsed;
        // Both the memories and the written memories must be taken before anything is read back.
        if (WriteMouseMemories(protocol, memories) != kLinkOk || WriteMouseWrittenMemories(protocol, written) != kLinkOk) {
            return Answer(2, "writing the mouse's memories failed");
        }
        MouseMemories readBack;
        kept = ReadMouseMemories(protocol, info, readBack) == kLinkOk && readBack == memories;
        filed = RestoreMouseFiles(page.UserDataFolder(), page.GetProfilePath(), written);
        mouse->ReadAllFromDevice();
        // Reselecting the current gun and showing its bullet makes the shoot editor redisplay
        // after the device was read again.
        if (CShootControlUI* shoot = mouse->ShootEditor()) {
            shoot->SelectGun(shoot->SelectedGun());
            shoot->ShowBullet();
        }
    } else {
        const std::optional<PadBackup> backup = ParsePadBackup(text, kind, info, error);
        if (!backup) {
            return Answer(3, path + " was not restored: " + error + "; nothing was written");
        }
        if (WritePadParameters(protocol, backup->parameters) != kLinkOk) {
            return Answer(2, "writing the " + kind + "'s memories failed");
        }
        std::vector<uint8_t> readBack;
        kept = ReadPadParameters(protocol, info, readBack) == kLinkOk && readBack == backup->parameters;
        // The profile file is replaced whole with the backup's document.
        filed = ReplaceFileAtomically(page.GetProfilePath(), backup->profile);
        if (auto* headset = dynamic_cast<CHalvorynHS6533Device*>(&page)) {
            // The headset page keeps its document when it loads one: it takes the restored one first.
            headset->ProfileData().LoadProfile(page.GetProfilePath());
            headset->ForgetPadRecord();
            headset->LoadProfile();
            headset->RefreshPage();
        } else {
            page.LoadProfile();
            // Other pages load the restored document and then read the device's settings before
            // redrawing.
            page.ReadSettingsFromDevice();
            page.RefreshPage();
        }
    }
    // A file failure outranks a read-back mismatch in the answer.
    if (!filed) {
        return Answer(2, "the " + kind + " was restored, but its files could not all be written");
    }
    return kept ? std::string("0") : Answer(2, "the " + kind + " did not keep the restored memories as written");
}

std::string HandleDeviceRequest(DeviceStrip* strip, const std::vector<std::string>& words)
{
    CHalvorynUSBDevice* page = OpenPageOfKind(strip, words[1]);
    if (page == nullptr) {
        return Answer(2, "no " + words[1] + " is connected to the running program");
    }
    // Null for the mouse pad and the headset, so their report-rate, dpi and keymap requests fall
    // through to the final refusal.
    auto* mouse = dynamic_cast<CHalvorynMouseDevice*>(page);
    if (words[0] == "lighting") {
        return DeviceLighting(*page, words);
    }
    if (words[0] == "profile-use") {
        return UseProfile(*page, words);
    }
    if (words[0] == "report-rate" && mouse != nullptr) {
        return MouseReportRate(*mouse, words);
    }
    if (words[0] == "dpi" && mouse != nullptr) {
        return MouseDpi(*mouse, words);
    }
    if (words[0] == "keymap" && mouse != nullptr) {
        return MouseKeymap(*mouse, words);
    }
    if (words[0] == "backup") {
        return DeviceBackup(*page, words);
    }
    if (words[0] == "restore") {
        return DeviceRestore(*page, words);
    }
    // Code 3 here, whereas an unknown keyboard request gets code 1.
    return Answer(3, "the program does not serve " + words[0] + " for the " + words[1]);
}

} // namespace

std::string HandleCtlRequest(DeviceStrip* strip, const std::vector<std::string>& words)
{
    // Both the request name and the device kind are read below, so fewer than two words is refused
    // first; handlers check their own further word counts.
    if (words.size() < 2) {
        return Answer(1, "the program was sent an incomplete request");
    }
    DebugLine("korvalis-ctl asks: " + words[0] + " " + words[1]);
    // These three kinds share one dispatcher; the keyboard continues below.
    if (words[1] == "mouse" || words[1] == "mousepad" || words[1] == "headset") {
        return HandleDeviceRequest(strip, words);
    }
    if (words[1] != "keyboard") {
        return Answer(3, "the program does not know the device " + words[1]);
    }
    CHalvorynKeyboardDevice* page = OpenKeyboardPage(strip);
    if (page == nullptr) {
        return Answer(2, "no keyboard is connected to the running program");
    }
    if (words[0] == "report-rate") {
        return ReportRate(*page, words);
    }
    if (words[0] == "lighting") {
        return Lighting(*page, words);
    }
    if (words[0] == "keymap") {
        return Keymap(*page, words);
    }
    if (words[0] == "backup") {
        return Backup(*page, words);
    }
    if (words[0] == "restore") {
        return Restore(*page, words);
    }
    if (words[0] == "profile-use") {
        return UseProfile(*page, words);
    }
    // Reached only for a request name none of the keyboard handlers serves.
    return Answer(1, "the program does not know the request " + words[0]);
}

} // namespace korvalis
