// The commands that talk to the running program over its message bus: game-light, sync and
// devices (the diagnostic answer). Each connects, says its name, sends one message that asks for
// an answer and maps the answer to the exit codes.

#include <cstdio>
#include <string>

#include "CtlCommands.h"
#include "platform/MessageBus.h"
#include "platform/Text.h"

namespace korvalis::ctl {
namespace {

// How long each Call below may wait for the program's reply.
constexpr std::chrono::milliseconds kAnswerTimeout(3000);
// What the diagnostic window calls itself; the program sends its answer to that peer.
constexpr std::string_view kDevicesPeer = kWorkToolPeer;
// The name game-light and sync give themselves on the bus; devices connects as kDevicesPeer
// instead, so that the table the program sends to that peer reaches it.
constexpr std::string_view kCtlPeer = "korvalis-ctl";

// A whole number in [low, high] typed by the user; nothing for anything else.
std::optional<int64_t> ParseNumber(const std::string& text, int64_t low, int64_t high)
{
    // At most six digits, so the value stays under 1000000 and the loop cannot overflow int64_t;
    // an empty word is refused too.
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (const char c : text) {
        // Only ASCII digits count, so a sign, a space or a prefix spoils the whole word: "-1" and
        // "12a" both give nothing.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // The range is checked after the whole word is read; for MODE, "300" parses to 300 and is then
    // refused against high 255.
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Connects under the given peer name. On failure the error is printed, exitCode gets Fail's code
// (kExitDeviceAbsent, 2) and nothing is returned; on success exitCode is left as the caller set
// it.
std::optional<BusConnection> ConnectBus(std::string_view name, int& exitCode)
{
    BusConnection bus;
    if (Status connected = bus.Connect(BusSocketPath(), name); !connected) {
        exitCode = Fail(connected.ErrorMessage());
        return std::nullopt;
    }
    return bus;
}

} // namespace

int RunGameLight(const Arguments& args)
{
    // words[0] and words[1] exist because main.cpp checks the word count first; KIND takes only 0,
    // 1 or 2.
    const std::optional<int64_t> kind = ParseNumber(args.words[0], 0, 2);
    if (!kind) {
        return Refuse("KIND must be 0, 1 or 2, not \"" + args.words[0] + "\"");
    }
    const std::optional<int64_t> mode = ParseNumber(args.words[1], 0, 255);
    if (!mode) {
        return Refuse("MODE must be a lighting mode number from 0 to 255, not \"" + args.words[1] + "\"");
    }
    // Starts as kExitDone; ConnectBus overwrites it only when the connection fails.
    int code = kExitDone;
    std::optional<BusConnection> bus = ConnectBus(kCtlPeer, code);
    if (!bus) {
        return code;
    }
    // Game_Start carries KIND and MODE as its two values and waits up to kAnswerTimeout for the
    // reply.
    Result<int64_t> answer = bus->Call(BusFrame::Message("Game_Start", *kind, *mode), kAnswerTimeout);
    if (!answer) {
        return Fail(answer.ErrorMessage());
    }
    // 1 means applied and 0 that no device is shown (exit 2); any other value is read as the shown
    // device lacking that mode (exit 3).
    switch (answer.Value()) {
    case 1:
        return kExitDone;
    case 0:
        return Fail("no device is shown in KORVALIS Control Center");
    default:
        return Refuse(Format("the device shown has no lighting mode %lld", static_cast<long long>(*mode)));
    }
}

int RunSync(const Arguments&)
{
    int code = kExitDone;
    std::optional<BusConnection> bus = ConnectBus(kCtlPeer, code);
    if (!bus) {
        return code;
    }
    // The shared-mode message takes no values, so both are sent as 0.
    Result<int64_t> answer = bus->Call(BusFrame::Message(kSameModeMessage, 0, 0), kAnswerTimeout);
    if (!answer) {
        return Fail(answer.ErrorMessage());
    }
    // 1 is done, 0 means nothing is shown (exit 2) and -1 that the shown mode cannot be shared
    // (exit 3); any other value gives the "cannot share yet" failure, exit 2.
    switch (answer.Value()) {
    case 1:
        return kExitDone;
    case 0:
        return Fail("no device is shown in KORVALIS Control Center");
    case -1:
        return Refuse("the lighting mode of the device shown cannot be shared with the other devices");
    default:
        return Fail("this KORVALIS Control Center cannot share lighting modes yet");
    }
}

int RunDevices(const Arguments& args)
{
    int code = kExitDone;
    std::optional<BusConnection> bus = ConnectBus(kDevicesPeer, code);
    if (!bus) {
        return code;
    }
    // The reply's value is not used; only its arrival matters, since the table frame comes before
    // it.
    Result<int64_t> answer = bus->Call(BusFrame::Message(kWorkToolQueryMessage, 0, 0), kAnswerTimeout);
    if (!answer) {
        return Fail(answer.ErrorMessage());
    }
    // The answer to the query comes before the reply to the message; it is held since.
    std::optional<DeviceTable> table;
    // A zero timeout reads only frames already waiting. Frames of other types or kinds are
    // skipped; running out of frames before the table fails with exit 2, and so does a table that
    // does not decode.
    while (!table) {
        Result<std::optional<BusFrame>> got = bus->Receive(std::chrono::milliseconds(0));
        if (!got) {
            return Fail(got.ErrorMessage());
        }
        if (!got.Value()) {
            return Fail("the program sent no device table");
        }
        if (got.Value()->type == BusFrameType::kCopyData && got.Value()->kind == kCopyDataDeviceTable) {
            Result<DeviceTable> decoded = DecodeDeviceTable(got.Value()->data);
            if (!decoded) {
                return Fail("the program's device table cannot be read: " + decoded.ErrorMessage());
            }
            table = std::move(decoded.Value());
        }
    }
    if (args.json) {
        Json::Value out(Json::objectValue);
        out["connected"] = table->connected;
        // A shown type of 0 means nothing is shown and becomes JSON null; any other value goes
        // through TypeName, so a type it lacks prints "unknown".
        out["shownDevice"] = table->shownDeviceType == 0 ? Json::Value() : Json::Value(std::string(TypeName(static_cast<uint16_t>(table->shownDeviceType))));
        out["lightOwner"] = table->lightOwner;
        Json::Value slots(Json::arrayValue);
        for (const DeviceTableEntry& e : table->entries) {
            Json::Value row(Json::objectValue);
            // Vendor and product as four lowercase hex digits each: 0x1a2b and 0x0c3d give
            // "1a2b:0c3d".
            row["usbId"] = Format("%04x:%04x", e.vendorId, e.productId);
            row["interface"] = e.interfaceNumber;
            row["collection"] = e.collection;
            row["device"] = std::string(TypeName(e.deviceType));
            // Any role other than kRoleCommand is reported as "event".
            row["role"] = e.role == kRoleCommand ? "command" : "event";
            row["present"] = e.present;
            slots.append(row);
        }
        out["slots"] = slots;
        PrintJson(out);
        return kExitDone;
    }
    // The text form gives the same fields as the JSON form: three header lines, then one padded
    // row per slot.
    std::printf("connected devices: %u\nshown: %s\nlighting driven by the program: %s\n", table->connected,
                table->shownDeviceType == 0 ? "none" : std::string(TypeName(static_cast<uint16_t>(table->shownDeviceType))).c_str(),
                table->lightOwner ? "yes" : "no");
    for (const DeviceTableEntry& e : table->entries) {
        std::printf("%04x:%04x  mi %u col %u  %-19s  %-7s  %s\n", e.vendorId, e.productId, e.interfaceNumber,
                    e.collection, std::string(TypeName(e.deviceType)).c_str(),
                    e.role == kRoleCommand ? "command" : "event", e.present ? "present" : "-");
    }
    return kExitDone;
}

} // namespace korvalis::ctl
