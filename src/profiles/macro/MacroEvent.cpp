/*
 * Converts macro events between their JSON form in macro and pattern files, the delay the editor
 * shows, and the 4-byte device encoding. Reading accepts either delay form, while writing picks
 * one per file kind through DelayFormat.
 */
#include "profiles/macro/MacroEvent.h"

#include "platform/Text.h"
#include "platform/JsonAccess.h"

namespace korvalis {

MacroEvent ReadMacroEvent(const Json::Value& value)
{
    MacroEvent e;
    e.action = JsonStringMember(value, "Action");
    // The member values are read through SaturateInt32 so that they land in the int32 fields.
    e.button = SaturateInt32(JsonIntMember(value, "Button"));
    e.type = SaturateInt32(JsonIntMember(value, "Type"));
    const Json::Value& delay = JsonMember(value, "Delay");
    // A text delay is parsed from its leading digits, with 0 as the fallback ("50" gives 50). A
    // numeric delay is read as it is.
    e.delay = delay.isString() ? ParseLeadingInt(JsonString(delay), 0) : JsonInt(delay, 0);
    return e;
}

std::vector<MacroEvent> ReadMacroEvents(const Json::Value& events)
{
    std::vector<MacroEvent> list;
    list.reserve(JsonArraySize(events));
    for (Json::ArrayIndex i = 0; i < JsonArraySize(events); ++i) {
        list.push_back(ReadMacroEvent(events[i]));
    }
    return list;
}

Json::Value MacroEventToJson(const MacroEvent& event, DelayFormat format)
{
    Json::Value v(Json::objectValue);
    v["Action"] = event.action;
    v["Button"] = event.button;
    if (format == DelayFormat::kText) {
        v["Delay"] = std::to_string(event.delay);
    } else {
        v["Delay"] = static_cast<Json::Int64>(event.delay);
    }
    v["Type"] = event.type;
    return v;
}

int DisplayDelay(int64_t delay)
{
    return delay < 0 || delay >= 65535 ? 65535 : static_cast<int>(delay);
}

std::array<uint8_t, 4> EncodeMacroEvent(const MacroEvent& event)
{
    // Only the low 16 bits are sent: a delay of 70000 (0x11170) encodes as 0x1170, that is 4464,
    // bytes 0x70 0x11. A key press of type 10 gives the type byte 0x8A.
    const auto delay = static_cast<uint16_t>(event.delay & 0xFFFF);
    return {static_cast<uint8_t>(delay & 0xFF), static_cast<uint8_t>(delay >> 8),
            static_cast<uint8_t>((event.type & 0x7F) | (event.IsDown() ? 0x80 : 0)),
            static_cast<uint8_t>(event.button & 0xFF)};
}

} // namespace korvalis
