// The read-only commands: list, info, status.

#include <array>
#include <cstdio>
#include <cstdlib>

#include "CtlCommands.h"
#include "device_link/DeviceBlocks.h"
#include "platform/Text.h"

namespace korvalis::ctl {

// Implements the three commands that only read from a device: list enumerates the claimed HID
// interfaces, info reads the device information block inside a transfer, and status reads the
// status block. info and status both resolve the DEVICE word to a command interface and open a
// Session on it before they use its DeviceProtocol. Each command prints either aligned text or,
// with args.json, one JSON value through PrintJson. Failures go through Fail with the link's
// result text.
int RunList(const Arguments& args)
{
    std::vector<InterfaceRecord> claimed;
    std::string error;
    // A failed scan is an error, but an empty result is not; the empty case is handled further
    // down.
    if (!Scan(claimed, error)) {
        return Fail("cannot list HID interfaces: " + error);
    }
    // JSON output comes before the empty check, so with no device this prints an empty array and
    // no hints on stderr.
    if (args.json) {
        Json::Value out(Json::arrayValue);
        for (const InterfaceRecord& c : claimed) {
            Json::Value row;
            row["path"] = c.path;
            row["usbId"] = Format("%04x:%04x", c.vendorId, c.productId);
            row["device"] = std::string(TypeName(c.deviceType));
            row["role"] = c.role == kRoleCommand ? "command" : "event";
            out.append(row);
        }
        PrintJson(out);
        return kExitDone;
    }
    // No device still exits with kExitDone; the messages go to stderr, so stdout stays empty.
    if (claimed.empty()) {
        std::fprintf(stderr, "korvalis-ctl: no supported device is connected\n");
        // The udev hint is skipped whenever KORVALIS_SIM_SOCKET is set.
        if (std::getenv("KORVALIS_SIM_SOCKET") == nullptr) {
            std::fprintf(stderr, "korvalis-ctl: a device that is plugged in but not listed may not be readable: "
                                 "are the udev rules of the package installed?\n");
        }
        return kExitDone;
    }
    for (const InterfaceRecord& c : claimed) {
        std::printf("%s  %04x:%04x  %-19s  %s\n", c.path.c_str(), c.vendorId, c.productId,
                    std::string(TypeName(c.deviceType)).c_str(), c.role == kRoleCommand ? "command" : "event");
    }
    return kExitDone;
}

int RunInfo(const Arguments& args)
{
    std::string error;
    // The dispatch table in main requires exactly one word for info, so words[0] always exists
    // here.
    auto record = FindCommandInterface(args.words[0], error);
    if (!record) {
        return Fail(error);
    }
    Session session;
    if (!session.Open(*record, error)) {
        return Fail(error);
    }
    DeviceProtocol& p = session.Protocol();
    std::array<uint8_t, kDeviceInfoSize> info{};
    // The read runs only after BeginTransfer succeeds, and EndTransfer(1) only after both succeed.
    // A failed begin or read leaves ended at kLinkOk, so only the first failure is reported.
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
    const uint16_t type = record->deviceType;
    const DeviceInfoBlock block(info);
    // Key and macro fields are shown for keyboards, mice and their receivers, and DPI fields only
    // for mice and mouse receivers. Other device types show just the raw block.
    const bool hasKeys = type == kDeviceKeyboard || type == kDeviceKeyboardReceiver || type == kDeviceMouse ||
                         type == kDeviceMouseReceiver;
    const bool hasDpi = type == kDeviceMouse || type == kDeviceMouseReceiver;
    if (args.json) {
        Json::Value out;
        out["device"] = std::string(TypeName(type));
        out["interface"] = record->path;
        out["usbId"] = Format("%04x:%04x", record->vendorId, record->productId);
        out["firmware"] = Format("V%04x", session.Version());
        out["information"] = PlainHex(info);
        if (hasKeys) {
            out["keys"] = block.KeyCount();
            out["macroBytes"] = static_cast<Json::UInt>(block.MacroMemoryBytes());
        }
        if (hasDpi) {
            out["dpiLowest"] = block.DpiLowest();
            out["dpiHighest"] = block.DpiHighest();
            out["dpiStep"] = block.DpiStep();
        }
        PrintJson(out);
        return kExitDone;
    }
    std::printf("device:      %s\n", std::string(TypeName(type)).c_str());
    std::printf("interface:   %s\n", record->path.c_str());
    std::printf("usb id:      %04x:%04x\n", record->vendorId, record->productId);
    std::printf("firmware:    V%04x\n", session.Version());
    // The raw block is split over two lines, the first 17 bytes and then the rest, with the second
    // line aligned under the label.
    std::printf("information: %s\n", SpacedHex(std::span(info).first(17)).c_str());
    std::printf("             %s\n", SpacedHex(std::span(info).subspan(17)).c_str());
    if (hasKeys) {
        std::printf("keys:        %u\n", block.KeyCount());
        std::printf("macro bytes: %zu\n", block.MacroMemoryBytes());
    }
    if (hasDpi) {
        std::printf("dpi:         %u to %u in steps of %u\n", block.DpiLowest(), block.DpiHighest(),
                    block.DpiStep());
    }
    return kExitDone;
}

int RunStatus(const Arguments& args)
{
    std::string error;
    auto record = FindCommandInterface(args.words[0], error);
    if (!record) {
        return Fail(error);
    }
    Session session;
    if (!session.Open(*record, error)) {
        return Fail(error);
    }
    StatusBlock status;
    // ReadStatus fills the StatusBlock's bytes in place.
    const LinkResult result = session.Protocol().ReadStatus(status.MutableBytes(), 0);
    if (result != kLinkOk) {
        return Fail("reading the status failed: " + ResultText(result));
    }
    status.SetOnReceiver(session.Wireless()); // the link is the host's to say
    static constexpr const char* kCharge[] = {"discharging", "charging", "full"};
    static constexpr const char* kPhone[] = {"none", "iphone", "samsung", "other"};
    const uint8_t charge = status.ChargeCode();
    // Codes 0 to 2 index kCharge; any other code, such as 5, prints as "unknown (5)".
    const std::string chargeText = charge < 3 ? kCharge[charge] : Format("unknown (%u)", charge);
    // The phone field is reported only for the mouse pad.
    const bool pad = record->deviceType == kDeviceMousePad;
    const uint8_t phone = status.PhoneCode();
    if (args.json) {
        Json::Value out;
        out["device"] = std::string(TypeName(record->deviceType));
        out["battery"] = status.BatteryPercent();
        out["charge"] = chargeText;
        out["link"] = status.OnReceiver() ? "receiver" : "cable";
        if (pad) {
            // Codes 0 to 3 index kPhone; any larger code falls back to "none".
            out["phone"] = phone <= 3 ? kPhone[phone] : "none";
        }
        PrintJson(out);
        return kExitDone;
    }
    std::printf("device:  %s\n", std::string(TypeName(record->deviceType)).c_str());
    std::printf("battery: %u%%\n", status.BatteryPercent());
    std::printf("charge:  %s\n", chargeText.c_str());
    std::printf("link:    %s\n", status.OnReceiver() ? "receiver" : "cable");
    if (pad) {
        std::printf("phone:   %s\n", phone <= 3 ? kPhone[phone] : "none");
    }
    return kExitDone;
}

} // namespace korvalis::ctl
