#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "profiles/KeyAssignmentTables.h"
#include "profiles/ProfileRecords.h"

// The key assignment editor's rules without its controls: what the editor's fields say
// (KeySetFields), the 3-byte code they build (BuildKeyRecord), the fields a code shows
// (ShowKeyRecord) and what a captured key press makes (CaptureKeyRecord). CKeySetControlUI moves
// the fields between these functions and its controls; tests and tools call them directly.
namespace korvalis {

// Half of a KeyAssignmentEntry: the key position, its code and a spare byte. A key has a current
// half and a default half.
struct KeyHalfRecord {
    uint16_t key = 0;
    KeyCode code{0, 0, 0};
    uint8_t spare = 0;

    bool operator==(const KeyHalfRecord&) const = default;
};

KeyHalfRecord CurrentHalf(const KeyAssignmentEntry& entry);
KeyHalfRecord DefaultHalf(const KeyAssignmentEntry& entry);
// The entry made of a current and a default half.
KeyAssignmentEntry JoinHalves(const KeyHalfRecord& current, const KeyHalfRecord& defaults);

// Function numbers of "keyset_function_combo" (the item's user data); the tab shown is the number.
namespace keyset_function {
inline constexpr int kDefault = 0;
inline constexpr int kMouseButton = 1;
inline constexpr int kTilt = 2;
inline constexpr int kWheel = 3;
inline constexpr int kDpi = 4;
inline constexpr int kRapidFire = 5;
inline constexpr int kKeyboard = 6;
inline constexpr int kMedia = 7;
inline constexpr int kSystem = 8;
inline constexpr int kMacro = 9;
inline constexpr int kGun = 10;
inline constexpr int kCombination = 11;
inline constexpr int kCount = 12;
} // namespace keyset_function

// The macro end mode that repeats the macro a counted number of times (type 0x71).
inline constexpr int kMacroEndRepeat = 4;

// What the editor's controls hold. List positions are -1 when nothing is selected; number edits
// keep their text as typed.
struct KeySetFields {
    int function = keyset_function::kDefault; // the chosen function number, -1 for none
    int mouseButton = -1;                     // "keyset_mousekey_combo"
    int tiltDirection = -1;                   // "keyset_mouseswing_combo": 0 left, 1 right
    std::string tiltCount;                    // "keyset_mouseswing_num_edit"
    std::string tiltDelay, tiltSpeed;         // "keyset_mouseswing_delay_edit", "…_speed_edit"
    int wheelDirection = -1;                  // "keyset_mousewheel_combo": 0 up, 1 down
    std::string wheelCount, wheelDelay, wheelSpeed;
    int dpiKey = -1;                    // "keyset_mousedpi_combo"
    std::string fireInterval;           // "keyset_mousefire_interval_edit"
    std::string fireCount;              // "keyset_mousefire_num_edit"
    int modifier = -1;                  // "key_ComBox_check_" n selected, -1 none
    std::string keyTextId;              // the key name shown in "keyset_keyboard_text_edit"
    bool keyTextEmpty = true;           // whether that edit is empty
    int media = -1, system = -1;        // "keyset_media_combo", "keyset_system_combo"
    int macro = -1;                     // "keyset_macro_combo"
    int macroEnd = -1;                  // "keyset_macro_over_combo"
    bool macroRepeatShown = false;      // "keyset_macro_cycle_layout"
    std::string macroRepeat;            // "keyset_macro_cycle_edit"
    int gun = -1;                       // "keyset_gunkey_combo"
    int combination = -1;               // "keyset_combokey_combo"
};

// The leading decimal number of an edit's text; 0 when the text does not start with one. Values
// are kept within 0..max (a typed "-3" or "99999" does not wrap into another code).
int LeadingNumber(const std::string& text, int max);

// The code the fields build, by the chosen function. Bytes a function does not set keep their
// values from current (the key position and the spare byte always). macroCount is the number of
// items of the macro list.
KeyHalfRecord BuildKeyRecord(const KeySetFields& fields, const KeyHalfRecord& current,
                             const KeyHalfRecord& defaults, int macroCount);

// The fields that show record (a code equal to the default's shows the device default). Fields
// the code does not concern keep their values from shown. When the shown code is a keyboard key
// without a name, the current half becomes that code with both bytes 0; newCurrent says so.
struct ShownKeyRecord {
    KeySetFields fields;
    std::optional<KeyHalfRecord> newCurrent;
};
ShownKeyRecord ShowKeyRecord(const KeyHalfRecord& record, const KeyHalfRecord& defaults, KeySetFields shown,
                             int macroCount);

// A key press captured for the editor: the set-1 scan code and its extended flag. Keys outside
// the scan-code rows, and rows that are not keyboard keys, give nothing. An ordinary key takes
// the modifier the fields build (option 0 when none is selected) and shows its name; a modifier
// key selects its option, clears the key name and gives its own row's code.
struct CapturedKey {
    KeyHalfRecord current; // what the editor stores as current before it saves
    KeySetFields fields;   // the fields afterwards
};
std::optional<CapturedKey> CaptureKeyRecord(uint8_t scanCode, bool extended, const KeySetFields& fields,
                                            const KeyHalfRecord& current, const KeyHalfRecord& defaults,
                                            int macroCount);

// Whether key index of a mouse's key list is its only left button (10 01 00): that key cannot
// be given another function, or the mouse would have no left button.
bool IsOnlyLeftButton(std::span<const KeyAssignmentEntry> keys, int index);

} // namespace korvalis
