/*
 * Holds what every command uses: messages and exit codes, names for devices and link results, and
 * the path from a word the user types to an open command channel. Scan runs the program's own
 * interface detection over every HID interface. FindCommandInterface and KindOfDevice search what
 * it finds, either by kind name through kNamedKinds or by interface path. Session then opens the
 * chosen record on the protocol's wired or wireless channel. Fail, Refuse and UsageError print one
 * line to standard error and return the exit code, so a command can return their result directly.
 */
#include "CtlSupport.h"

#include <cstdio>

#include "device_link/HidDevice.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"
#include "platform/hid/HidBackendFactory.h"

namespace korvalis::ctl {

namespace {

// The device a user names on the command line; device types that serve it.
struct NamedKind {
    std::string_view name;
    uint16_t cableType;
    uint16_t receiverType; // 0: none
};
// The cable type is listed before the receiver type; FindCommandInterface tries them in that order
// and never matches a receiverType of 0.
constexpr NamedKind kNamedKinds[] = {
    {"keyboard", kDeviceKeyboard, kDeviceKeyboardReceiver},
    {"mouse", kDeviceMouse, kDeviceMouseReceiver},
    {"mousepad", kDeviceMousePad, 0},
    {"headset", kDeviceHeadset, 0},
};

} // namespace

int Fail(const std::string& message, int code)
{
    // Every message goes to standard error with the "korvalis-ctl: " prefix, which leaves standard
    // output to answers and JSON.
    std::fprintf(stderr, "korvalis-ctl: %s\n", message.c_str());
    return code;
}

int Refuse(const std::string& message)
{
    return Fail(message, kExitRefused);
}

int UsageError(const std::string& message)
{
    // The same prefix plus a pointer to --help; always exit 1.
    std::fprintf(stderr, "korvalis-ctl: %s (see korvalis-ctl --help)\n", message.c_str());
    return kExitUsage;
}

std::string ResultText(int result)
{
    switch (result) {
    case kLinkNotDone: return "the device did not answer";
    case kLinkWriteFailed: return "the command could not be sent";
    case kLinkUnreachable: return "the receiver cannot reach its device (switched off or out of range)";
    case kLinkDeviceFailed: return "the device reported an error (status 0xFF)";
    case kLinkDeviceRefused: return "the device refused the command (status 0xFE)";
    // Any code not named here prints as its number, for example "result -7".
    default: return Format("result %d", result);
    }
}

std::string_view TypeName(uint16_t type)
{
    switch (type) {
    case kDeviceKeyboard: return "keyboard";
    case kDeviceKeyboardReceiver: return "keyboard (receiver)";
    case kDeviceMouse: return "mouse";
    case kDeviceMouseReceiver: return "mouse (receiver)";
    case kDeviceMousePad: return "mousepad";
    case kDeviceHeadset: return "headset";
    default: return "unknown";
    }
}

std::string SpacedHex(std::span<const uint8_t> bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A space goes before every byte but the first: {0x01, 0x02, 0xff} gives "01 02 ff".
        out += Format(i == 0 ? "%02x" : " %02x", bytes[i]);
    }
    return out;
}

void PrintJson(const Json::Value& value)
{
    const std::string text = ToStyledJson(value);
    // Written with fwrite as raw bytes, so the text reaches the output unchanged.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool Scan(std::vector<InterfaceRecord>& claimed, std::string& error)
{
    auto backend = DefaultHidBackend();
    auto paths = backend->EnumerateInterfaces();
    if (!paths) {
        error = paths.ErrorMessage();
        return false;
    }
    SlotList slots;
    HidDevice scanner(backend);
    for (const std::string& path : paths.Value()) {
        // One SlotList collects the claims of every path; each claimed interface is copied out of
        // it by the slot index returned, and unclaimed paths are dropped.
        if (auto slot = IdentifyInterface(scanner, path, slots)) {
            claimed.push_back(slots[*slot]);
        }
    }
    return true;
}

std::optional<InterfaceRecord> FindCommandInterface(const std::string& device, std::string& error)
{
    std::vector<InterfaceRecord> claimed;
    if (!Scan(claimed, error)) {
        error = "cannot list HID interfaces: " + error;
        return std::nullopt;
    }
    const NamedKind* kind = nullptr;
    // Kind names must match exactly; a word that is no kind name is taken as an interface path.
    for (const NamedKind& k : kNamedKinds) {
        if (k.name == device) {
            kind = &k;
        }
    }
    if (kind == nullptr) {
        for (const InterfaceRecord& c : claimed) {
            if (c.path == device) {
                // A path that is present but is an event interface is refused by name rather than
                // opened.
                if (c.role != kRoleCommand) {
                    error = device + " is the device's event interface; use its command interface";
                    return std::nullopt;
                }
                return c;
            }
        }
        error = device + " is not a supported device interface (see korvalis-ctl list)";
        return std::nullopt;
    }
    // Cable type first, then receiver, so a keyboard on its cable is chosen over one reached
    // through its receiver; a receiverType of 0 is skipped.
    for (uint16_t type : {kind->cableType, kind->receiverType}) {
        for (const InterfaceRecord& c : claimed) {
            if (type != 0 && c.deviceType == type && c.role == kRoleCommand) {
                return c;
            }
        }
    }
    error = "no " + std::string(kind->name) + " is connected";
    return std::nullopt;
}

std::string KindOfDevice(const std::string& device)
{
    for (const NamedKind& k : kNamedKinds) {
        if (k.name == device) {
            return std::string(k.name);
        }
    }
    // An interface path from "list": the kind of the device behind it.
    std::vector<InterfaceRecord> claimed;
    std::string error;
    // A word with no '/' is not looked up as a path, and a failed scan also gives the empty
    // answer.
    if (device.find('/') == std::string::npos || !Scan(claimed, error)) {
        return {};
    }
    for (const InterfaceRecord& c : claimed) {
        if (c.path != device) {
            continue;
        }
        for (const NamedKind& k : kNamedKinds) {
            // Mapped back through kNamedKinds, so a receiver's path gives the same kind word as
            // its cable: a keyboard receiver gives "keyboard".
            if (c.deviceType == k.cableType || (k.receiverType != 0 && c.deviceType == k.receiverType)) {
                return std::string(k.name);
            }
        }
    }
    return {};
}

bool Session::Open(const InterfaceRecord& record, std::string& error)
{
    // Receiver types use the protocol's wireless channel and others the wired one; the link mode
    // set below follows the same choice.
    m_wireless = IsReceiverType(record.deviceType);
    HidDevice& channel = m_wireless ? m_protocol.WirelessChannel() : m_protocol.WiredChannel();
    if (!channel.Open(record.path, kHidOpenForCommands)) {
        error = "cannot open " + record.path + " (is the device still there, and may you use it?)";
        return false;
    }
    // The interface's version number, which the backups print as "V" and four hex digits.
    m_version = channel.Attributes().versionNumber;
    // The protocol is marked open only once the channel has opened; a failed open leaves that
    // state unchanged.
    m_protocol.SetOpen(true);
    m_protocol.SetLinkMode(m_wireless ? kLinkModeWireless : kLinkModeWired);
    return true;
}

int FirstFailure(std::initializer_list<int> results)
{
    // The results already exist when this runs. A braced list is evaluated left to right, so in
    // FirstFailure({Begin, Read, End}) all three calls run even if Begin fails, and the first
    // failure is the one reported.
    for (int r : results) {
        if (r != kLinkOk) {
            return r;
        }
    }
    return kLinkOk;
}

} // namespace korvalis::ctl
