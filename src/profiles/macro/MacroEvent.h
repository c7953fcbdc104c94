#pragma once

#include <json/value.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Macro events as macro files ("<Guid>.mac") and shoot pattern files keep them, and their
// 4-byte device encoding.
namespace korvalis {

// Event types ("Type").
enum MacroEventType : int {
    kMacroMouseButton = 1,
    kMacroMoveHorizontal = 4, // "down" = to the left, "up" = to the right
    kMacroMoveVertical = 5,   // "down" = upwards, "up" = downwards
    kMacroModifierKey = 9,
    kMacroKey = 10, // "Button" is the HID keyboard usage
};

struct MacroEvent {
    std::string action; // "down" or "up"; any other text counts as "up"
    int32_t button = 0;  // mask, distance or usage; only the low byte reaches the device
    int32_t type = 0;
    int64_t delay = 0; // milliseconds after this event; only the low 16 bits reach the device

    bool IsDown() const { return action == "down"; }
    bool operator==(const MacroEvent&) const = default;
};

// Reads one element of "Events". "Delay" is decimal text in macro files and a number in pattern
// files; both are accepted. Missing or mistyped members read as 0 or empty text.
MacroEvent ReadMacroEvent(const Json::Value& value);
std::vector<MacroEvent> ReadMacroEvents(const Json::Value& events);

enum class DelayFormat { kText, kNumber };
// Macro files store "Delay" as text ("50"); pattern files as a number.
Json::Value MacroEventToJson(const MacroEvent& event, DelayFormat format);

// The delay as the editor shows it: 65535 for anything at or above 65535, and for negatives.
int DisplayDelay(int64_t delay);

// Delay low byte, delay high byte, type (bits 0-6) with bit 7 set for "down", button.
std::array<uint8_t, 4> EncodeMacroEvent(const MacroEvent& event);

// One row of the mouse event table of the recorder and the action list.
struct MouseEventRow {
    uint16_t message;  // platform mouse message, or the move type for the move rows
    uint8_t button;    // "Button"
    uint8_t typeByte;  // "Type" + 0x80 for a press (for moves: for "down")
    const char* textId; // language text key
};

inline constexpr std::array<MouseEventRow, 15> MouseEventTable = {{
    {0x0201, 0x01, 0x81, "mouse_key_left"},
    {0x0202, 0x01, 0x01, "mouse_key_left"},
    {0x0204, 0x02, 0x81, "mouse_key_right"},
    {0x0205, 0x02, 0x01, "mouse_key_right"},
    {0x0207, 0x04, 0x81, "mouse_key_middle"},
    {0x0208, 0x04, 0x01, "mouse_key_middle"},
    {0x020B, 0x10, 0x81, "mouse_key_forward"}, // extra button 2
    {0x020C, 0x10, 0x01, "mouse_key_forward"},
    {0x020B, 0x08, 0x81, "mouse_key_back"}, // extra button 1
    {0x020C, 0x08, 0x01, "mouse_key_back"},
    {0x0004, 0x00, 0x84, "mouse_move_to_left_text"},
    {0x0004, 0x00, 0x04, "mouse_move_to_right_text"},
    {0x0005, 0x00, 0x85, "mouse_move_to_up_text"},
    {0x0005, 0x00, 0x05, "mouse_move_to_down_text"},
    {0x020A, 0x00, 0x00, "mouse_cursor_text"}, // wheel; never part of a macro
}};

} // namespace korvalis
