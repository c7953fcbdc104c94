// korvalis-ctl: a command-line look at the connected KORVALIS devices, for users and support.
//   korvalis-ctl [--trace] list
//   korvalis-ctl [--trace] info DEVICE
//   korvalis-ctl [--trace] status DEVICE
// DEVICE is keyboard, mouse, mousepad, headset or an interface path from "list". With --trace
// every command frame and reply is printed as the program's debug dump ("命令" / "返回").
// It talks to real devices through hidraw, or to korvalis-devsim when KORVALIS_SIM_SOCKET is set.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/DeviceProtocol.h"
#include "device_link/HidDevice.h"
#include "device_link/SupportedDevices.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "platform/hid/HidBackendFactory.h"

using namespace korvalis;

namespace {

constexpr const char* kUsage = "usage: korvalis-ctl [--trace] list\n"
                               "       korvalis-ctl [--trace] info DEVICE\n"
                               "       korvalis-ctl [--trace] status DEVICE\n"
                               "DEVICE: keyboard, mouse, mousepad, headset, or an interface path from \"list\".\n";

// The device a user names on the command line; device types that serve it.
struct NamedKind {
    std::string_view name;
    uint16_t cableType;
    uint16_t receiverType; // 0: none
};
constexpr NamedKind kNamedKinds[] = {
    {"keyboard", kDeviceKeyboard, kDeviceKeyboardReceiver},
    {"mouse", kDeviceMouse, kDeviceMouseReceiver},
    {"mousepad", kDeviceMousePad, 0},
    {"headset", kDeviceHeadset, 0},
};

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

std::string ResultText(int result)
{
    switch (result) {
    case kLinkNotDone: return "the device did not answer";
    case kLinkWriteFailed: return "the command could not be sent";
    case kLinkUnreachable: return "the receiver cannot reach its device (switched off or out of range)";
    case kLinkDeviceFailed: return "the device reported an error (status 0xFF)";
    case kLinkDeviceRefused: return "the device refused the command (status 0xFE)";
    default: return Format("result %d", result);
    }
}

// Exit codes, the same for every command.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitDeviceAbsent = 2; // not connected, not reachable, or it did not answer
constexpr int kExitRefused = 3;      // a file or value the command will not use

int Fail(const std::string& message, int code = kExitDeviceAbsent)
{
    std::fprintf(stderr, "korvalis-ctl: %s\n", message.c_str());
    return code;
}

// Every supported interface present, as the program's detection claims them.
struct Claimed {
    InterfaceRecord record;
};

bool Scan(std::vector<Claimed>& claimed, std::string& error)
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
        if (auto slot = IdentifyInterface(scanner, path, slots)) {
            claimed.push_back({slots[*slot]});
        }
    }
    return true;
}

int List()
{
    std::vector<Claimed> claimed;
    std::string error;
    if (!Scan(claimed, error)) {
        return Fail("cannot list HID interfaces: " + error);
    }
    if (claimed.empty()) {
        std::fprintf(stderr, "korvalis-ctl: no supported device is connected\n");
        if (std::getenv("KORVALIS_SIM_SOCKET") == nullptr) {
            std::fprintf(stderr, "korvalis-ctl: a device that is plugged in but not listed may not be readable: "
                                 "are the udev rules of the package installed?\n");
        }
        return 0;
    }
    for (const Claimed& c : claimed) {
        std::printf("%s  %04x:%04x  %-19s  %s\n", c.record.path.c_str(), c.record.vendorId, c.record.productId,
                    std::string(TypeName(c.record.deviceType)).c_str(),
                    c.record.role == kRoleCommand ? "command" : "event");
    }
    return 0;
}

// The command interface the user means: by kind (the cable before the receiver) or by path.
std::optional<InterfaceRecord> FindCommandInterface(const std::string& device, std::string& error)
{
    std::vector<Claimed> claimed;
    if (!Scan(claimed, error)) {
        error = "cannot list HID interfaces: " + error;
        return std::nullopt;
    }
    const NamedKind* kind = nullptr;
    for (const NamedKind& k : kNamedKinds) {
        if (k.name == device) {
            kind = &k;
        }
    }
    if (kind == nullptr) {
        for (const Claimed& c : claimed) {
            if (c.record.path == device) {
                if (c.record.role != kRoleCommand) {
                    error = device + " is the device's event interface; use its command interface";
                    return std::nullopt;
                }
                return c.record;
            }
        }
        error = device + " is not a supported device interface (see korvalis-ctl list)";
        return std::nullopt;
    }
    for (uint16_t type : {kind->cableType, kind->receiverType}) {
        for (const Claimed& c : claimed) {
            if (type != 0 && c.record.deviceType == type && c.record.role == kRoleCommand) {
                return c.record;
            }
        }
    }
    error = "no " + std::string(kind->name) + " is connected";
    return std::nullopt;
}

class Session {
public:
    bool Open(const InterfaceRecord& record, std::string& error)
    {
        m_wireless = IsReceiverType(record.deviceType);
        HidDevice& channel = m_wireless ? m_protocol.WirelessChannel() : m_protocol.WiredChannel();
        if (!channel.Open(record.path, kHidOpenForCommands)) {
            error = "cannot open " + record.path + " (is the device still there, and may you use it?)";
            return false;
        }
        m_version = channel.Attributes().versionNumber;
        m_protocol.SetOpen(true);
        m_protocol.SetLinkMode(m_wireless ? kLinkModeWireless : kLinkModeWired);
        return true;
    }

    DeviceProtocol& Protocol() { return m_protocol; }
    bool Wireless() const { return m_wireless; }
    uint16_t Version() const { return m_version; }

private:
    DeviceProtocol m_protocol;
    bool m_wireless = false;
    uint16_t m_version = 0;
};

std::string Hex(std::span<const uint8_t> bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += Format(i == 0 ? "%02x" : " %02x", bytes[i]);
    }
    return out;
}

int Info(const std::string& device)
{
    std::string error;
    auto record = FindCommandInterface(device, error);
    if (!record) {
        return Fail(error);
    }
    Session session;
    if (!session.Open(*record, error)) {
        return Fail(error);
    }
    DeviceProtocol& p = session.Protocol();
    std::array<uint8_t, kDeviceInfoSize> info{};
    int result = p.BeginTransfer();
    if (result == kLinkOk) {
        result = p.ReadDeviceInfo(info);
    }
    int ended = result == kLinkOk ? p.EndTransfer(1) : kLinkOk;
    if (result != kLinkOk) {
        return Fail("reading the information block failed: " + ResultText(result));
    }
    if (ended != kLinkOk) {
        return Fail("closing the transfer failed: " + ResultText(ended));
    }
    std::printf("device:      %s\n", std::string(TypeName(record->deviceType)).c_str());
    std::printf("interface:   %s\n", record->path.c_str());
    std::printf("usb id:      %04x:%04x\n", record->vendorId, record->productId);
    std::printf("firmware:    V%04x\n", session.Version());
    std::printf("information: %s\n", Hex(std::span(info).first(17)).c_str());
    std::printf("             %s\n", Hex(std::span(info).subspan(17)).c_str());
    const uint16_t type = record->deviceType;
    const DeviceInfoBlock block(info);
    if (type == kDeviceKeyboard || type == kDeviceKeyboardReceiver || type == kDeviceMouse ||
        type == kDeviceMouseReceiver) {
        std::printf("keys:        %u\n", block.KeyCount());
        std::printf("macro bytes: %zu\n", block.MacroMemoryBytes());
    }
    if (type == kDeviceMouse || type == kDeviceMouseReceiver) {
        std::printf("dpi:         %u to %u in steps of %u\n", block.DpiLowest(), block.DpiHighest(),
                    block.DpiStep());
    }
    return 0;
}

int ShowStatus(const std::string& device)
{
    std::string error;
    auto record = FindCommandInterface(device, error);
    if (!record) {
        return Fail(error);
    }
    Session session;
    if (!session.Open(*record, error)) {
        return Fail(error);
    }
    StatusBlock status;
    const LinkResult result = session.Protocol().ReadStatus(status.MutableBytes(), 0);
    if (result != kLinkOk) {
        return Fail("reading the status failed: " + ResultText(result));
    }
    status.SetOnReceiver(session.Wireless()); // the link is the host's to say
    static constexpr const char* kCharge[] = {"discharging", "charging", "full"};
    const uint8_t charge = status.ChargeCode();
    std::printf("device:  %s\n", std::string(TypeName(record->deviceType)).c_str());
    std::printf("battery: %u%%\n", status.BatteryPercent());
    std::printf("charge:  %s\n", charge < 3 ? kCharge[charge] : Format("unknown (%u)", charge).c_str());
    std::printf("link:    %s\n", status.OnReceiver() ? "receiver" : "cable");
    if (record->deviceType == kDeviceMousePad) {
        static constexpr const char* kPhone[] = {"none", "iphone", "samsung", "other"};
        const uint8_t phone = status.PhoneCode();
        std::printf("phone:   %s\n", phone <= 3 ? kPhone[phone] : "none");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool trace = false;
    std::erase_if(args, [&](const std::string& a) {
        if (a == "--trace") {
            trace = true;
            return true;
        }
        return false;
    });
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? kExitUsage : kExitDone;
    }
    if (trace) {
        SetDebugSink([](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        });
    }
    const std::string& verb = args[0];
    if (verb == "list" && args.size() == 1) {
        return List();
    }
    if ((verb == "info" || verb == "status") && args.size() == 2) {
        return verb == "info" ? Info(args[1]) : ShowStatus(args[1]);
    }
    std::fprintf(stderr, "korvalis-ctl: unknown command\n%s", kUsage);
    return kExitUsage;
}
