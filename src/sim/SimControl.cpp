/*
 * Turns one JSON control command into a change to a SimWorld and a JSON answer.
 * ExecuteSimControlText parses the text and passes the value to ExecuteSimControl, which reads the
 * "command" name and handles "dump" and "timing" without a device. It then requires a valid
 * "device" before it dispatches every other name to a world call. The helpers above it read the
 * device, the link and bounded numbers, and turn a bad member into an Error whose text goes back
 * to the caller unchanged. Answer maps the world's Status to {"ok":true} or to that error.
 */
#include "sim/SimControl.h"

#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"

namespace korvalis::sim {

namespace {

// An absent "device" reads as null, which is not a string, so it gets the same error as an unknown
// name. kind is only valid when ParseDeviceKind succeeds.
Result<DeviceKind> DeviceOf(const Json::Value& command)
{
    const Json::Value& v = command["device"];
    DeviceKind kind{};
    if (!v.isString() || !ParseDeviceKind(v.asString(), kind)) {
        return Error{"\"device\" must be keyboard, mouse, mousepad or headset"};
    }
    return kind;
}

Result<SimLink> LinkOf(const Json::Value& command)
{
    const Json::Value& v = command["link"];
    // A missing "link" (or an explicit null) means the cable. A value that is present but is not a
    // known link name is an error.
    if (v.isNull()) {
        return SimLink::Cable;
    }
    SimLink link{};
    if (!v.isString() || !ParseSimLink(v.asString(), link)) {
        return Error{"\"link\" must be cable or receiver"};
    }
    return link;
}

// An unsigned member within [0, max], or the fallback when it is absent.
Result<uint32_t> NumberOf(const Json::Value& command, const char* name, uint32_t max, uint32_t fallback)
{
    // The error is copied into a new Error because this Result holds a different value type.
    auto number = JsonNumberMemberIn(command, name, 0, max, fallback);
    if (!number) {
        return Error{number.ErrorMessage()};
    }
    return static_cast<uint32_t>(number.Value());
}

// Wraps a world call's Status: failure keeps its message, and success carries no data beyond "ok".
Result<Json::Value> Answer(const Status& status)
{
    if (!status) {
        return Error{status.ErrorMessage()};
    }
    Json::Value ok(Json::objectValue);
    ok["ok"] = true;
    return ok;
}

} // namespace

Result<Json::Value> ExecuteSimControl(SimWorld& world, const Json::Value& command)
{
    // isObject is tested first, so the member lookups below only run on an object.
    if (!command.isObject() || !command["command"].isString()) {
        return Error{"a command is a JSON object with a \"command\" text"};
    }
    const std::string name = command["command"].asString();

    if (name == "dump") {
        // "wire" is 200 when absent and is capped at 1000000. It is passed straight to Dump.
        auto wire = NumberOf(command, "wire", 1000000, 200);
        if (!wire) {
            return Error{wire.ErrorMessage()};
        }
        Json::Value ok(Json::objectValue);
        ok["ok"] = true;
        ok["dump"] = world.Dump(wire.Value());
        return ok;
    }
    if (name == "timing") {
        // Only a JSON boolean is accepted here: 1 or "true" are refused.
        if (!command["on"].isBool()) {
            return Error{"\"on\" must be true or false"};
        }
        world.SetTimingModel(command["on"].asBool());
        return Answer(Done{});
    }

    // The device is read before the remaining names are compared. An unknown command with a
    // missing or bad "device" therefore reports the device error, not "unknown command".
    auto kind = DeviceOf(command);
    if (!kind) {
        return Error{kind.ErrorMessage()};
    }
    if (name == "plug" || name == "unplug") {
        auto link = LinkOf(command);
        if (!link) {
            return Error{link.ErrorMessage()};
        }
        return Answer(name == "plug" ? world.Plug(kind.Value(), link.Value())
                                     : world.Unplug(kind.Value(), link.Value()));
    }
    if (name == "link" || name == "unlink") {
        // The same call serves both names: "link" passes true and "unlink" passes false. No "link"
        // member is read.
        return Answer(world.SetLinked(kind.Value(), name == "link"));
    }
    if (name == "notify") {
        // The default code is 0x401. The range 0..0xFFFF keeps the value intact through the
        // uint16_t cast.
        auto code = NumberOf(command, "code", 0xFFFF, 0x401);
        if (!code) {
            return Error{code.ErrorMessage()};
        }
        return Answer(world.Notify(kind.Value(), static_cast<uint16_t>(code.Value())));
    }
    if (name == "status") {
        // Each number lies in 0..255, so the uint8_t casts keep it. All three are checked before
        // SetStatus, so one bad member changes nothing.
        auto battery = NumberOf(command, "battery", 255, 100);
        auto charge = NumberOf(command, "charge", 255, 0);
        auto phone = NumberOf(command, "phone", 255, 0);
        for (const auto* r : {&battery, &charge, &phone}) {
            if (!*r) {
                return Error{r->ErrorMessage()};
            }
        }
        world.Firmware(kind.Value())
            ->SetStatus(static_cast<uint8_t>(battery.Value()), static_cast<uint8_t>(charge.Value()),
                        static_cast<uint8_t>(phone.Value()));
        return Answer(Done{});
    }
    if (name == "fault") {
        auto link = LinkOf(command);
        if (!link) {
            return Error{link.ErrorMessage()};
        }
        const Json::Value& kindText = command["kind"];
        // "clear" is not a fault kind in ParseFaultKind's table, so it is handled first. It
        // ignores code, count and delayMs.
        if (kindText.isString() && kindText.asString() == "clear") {
            return Answer(world.ClearFaults(kind.Value(), link.Value()));
        }
        SimFault fault;
        if (!kindText.isString() || !ParseFaultKind(kindText.asString(), fault.kind)) {
            return Error{"\"kind\" must be no-reply, stray-reply, wrong-code, status-ff, status-fe, slow or clear"};
        }
        // A code of 0 is stored as given; SimUsbDevice::AnswerCommand treats a fault code of 0 as
        // matching every command. count defaults to 1, and delayMs (default 200, at most 60000)
        // only matters for "slow".
        auto code = NumberOf(command, "code", 255, 0);
        auto count = NumberOf(command, "count", 1000000, 1);
        auto delay = NumberOf(command, "delayMs", 60000, 200);
        for (const auto* r : {&code, &count, &delay}) {
            if (!*r) {
                return Error{r->ErrorMessage()};
            }
        }
        fault.code = static_cast<uint8_t>(code.Value());
        fault.count = count.Value();
        fault.delayMs = delay.Value();
        return Answer(world.AddFault(kind.Value(), link.Value(), fault));
    }
    return Error{"unknown command \"" + name + "\""};
}

Result<Json::Value> ExecuteSimControlText(SimWorld& world, const std::string& jsonText)
{
    std::string why;
    Json::Value command = ParseJsonText(jsonText, &why);
    // A null result from ParseJsonText is taken as a parse failure, with the reason left in why.
    if (command.isNull()) {
        return Error{"the command is not JSON: " + why};
    }
    return ExecuteSimControl(world, command);
}

} // namespace korvalis::sim
