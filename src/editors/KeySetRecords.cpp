/*
 * Converts between a key's stored assignment and the fields the key-setting editor shows. The
 * assignment is a type byte plus two data bytes, held as a current half and a default half.
 * BuildKeyRecord turns the editor's fields into a record, starting from the current code so that
 * any part the chosen function does not set keeps its old value. ShowKeyRecord does the reverse
 * and may hand back a cleared current half, and CaptureKeyRecord turns a pressed key into both a
 * record and fields. Numbers typed into edits go through LeadingNumber, which clamps them to the
 * range of each byte.
 */
#include "editors/KeySetRecords.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace korvalis {

namespace f = keyset_function;

namespace {

// The position of a code in an editor list, -1 when it is not there.
template <size_t N> int PositionOf(const std::array<NamedCode, N>& list, uint8_t high, uint8_t low)
{
    // Only the two data bytes are compared; the type of the list entry is not checked.
    for (size_t i = 0; i < N; ++i) {
        if (list[i].code.high == high && list[i].code.low == low) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

template <size_t N> std::optional<KeyCode> RowAt(const std::array<NamedCode, N>& list, int position)
{
    // A negative or too-large position, such as -1 for no selection, yields nothing, and the
    // caller then keeps the old code.
    if (position < 0 || static_cast<size_t>(position) >= N) {
        return std::nullopt;
    }
    return list[static_cast<size_t>(position)].code;
}

uint8_t DelaySpeedByte(const std::string& delay, const std::string& speed)
{
    // The delay goes in the high nibble and the speed in the low nibble, each clamped to 0..15:
    // delay "3" and speed "20" give 0x3F.
    return static_cast<uint8_t>(LeadingNumber(delay, 15) << 4 | LeadingNumber(speed, 15));
}

// The keyboard key row (from row `from` on) of a plain key with this usage; -1 for none.
int PlainKeyRow(uint8_t usage, size_t from)
{
    // Only the coded rows are searched, and only keyboard entries whose modifier byte is 0 match.
    for (size_t r = from; r < kKeyNameCodedRows; ++r) {
        const KeyCode& c = kKeyNameTable[r].code;
        if (c.type == assign::kKeyboard && c.high == 0 && c.low == usage) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

} // namespace

KeyHalfRecord CurrentHalf(const KeyAssignmentEntry& e)
{
    return {e.key, {e.type, e.high, e.low}, 0};
}

KeyHalfRecord DefaultHalf(const KeyAssignmentEntry& e)
{
    return {e.defaultKey, {e.defaultType, e.defaultHigh, e.defaultLow}, 0};
}

KeyAssignmentEntry JoinHalves(const KeyHalfRecord& current, const KeyHalfRecord& defaults)
{
    KeyAssignmentEntry e;
    e.key = current.key;
    e.type = current.code.type;
    e.high = current.code.high;
    e.low = current.code.low;
    e.defaultKey = defaults.key;
    e.defaultType = defaults.code.type;
    e.defaultHigh = defaults.code.high;
    e.defaultLow = defaults.code.low;
    return e;
}

int LeadingNumber(const std::string& text, int max)
{
    size_t i = 0;
    // Leading spaces and tabs are skipped, then one optional sign.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    const bool negative = i < text.size() && text[i] == '-';
    if (negative || (i < text.size() && text[i] == '+')) {
        ++i;
    }
    long long value = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        any = true;
        // The cap keeps the running value from overflowing on long runs of digits before the final
        // clamp to max.
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    }
    // No digits or a minus sign give 0: "" and "-7" both become 0, " +12ms" with max 15 becomes
    // 12, and "300" with max 255 becomes 255.
    if (!any || negative) {
        return 0;
    }
    return static_cast<int>(std::min<long long>(value, max));
}

KeyHalfRecord BuildKeyRecord(const KeySetFields& fields, const KeyHalfRecord& current,
                             const KeyHalfRecord& defaults, int macroCount)
{
    // Because the record starts from the current half, a function whose list position is missing
    // leaves the key's code unchanged.
    KeyHalfRecord r = current;
    KeyCode& c = r.code;
    auto take = [&](std::optional<KeyCode> row) {
        if (row) {
            c = *row;
        }
    };
    switch (fields.function) {
    case f::kMouseButton:
        take(RowAt(kMouseButtonList, fields.mouseButton));
        break;
    case f::kTilt:
        c.type = assign::kTilt;
        c.high = DelaySpeedByte(fields.tiltDelay, fields.tiltSpeed);
        // The count comes from the tilt tab's own edit, the one the user sees beside the
        // direction (not from the rapid-fire count on another tab).
        if (fields.tiltDirection == 1) {
            // The top bit marks direction 1 and the lower seven bits hold the count, so direction
            // 1 with count 5 gives 0x85; any other direction leaves the old low byte in place.
            c.low = static_cast<uint8_t>(LeadingNumber(fields.tiltCount, 127) | 0x80);
        } else if (fields.tiltDirection == 0) {
            c.low = static_cast<uint8_t>(LeadingNumber(fields.tiltCount, 127));
        }
        break;
    case f::kWheel: {
        c.type = assign::kWheel;
        c.high = DelaySpeedByte(fields.wheelDelay, fields.wheelSpeed);
        const int count = LeadingNumber(fields.wheelCount, 127);
        if (fields.wheelDirection == 1) {
            c.low = static_cast<uint8_t>((128 - count) | 0x80); // 3 down is 0xFD; 0 down is 0x80
        } else if (fields.wheelDirection == 0) {
            c.low = static_cast<uint8_t>(count);
        }
        break;
    }
    case f::kDpi:
        take(RowAt(kDpiKeyList, fields.dpiKey));
        break;
    case f::kRapidFire:
        c.type = assign::kRapidFire;
        c.high = static_cast<uint8_t>(LeadingNumber(fields.fireInterval, 255));
        c.low = static_cast<uint8_t>(LeadingNumber(fields.fireCount, 255));
        break;
    case f::kKeyboard: {
        c.type = assign::kKeyboard;
        const int n = fields.modifier;
        // Modifier options 1..4 become the single bits 0x01, 0x02, 0x04 and 0x08; option 0 or -1
        // gives no modifier.
        c.high = n >= 1 && n <= 4 ? static_cast<uint8_t>(1 << (n - 1)) : 0;
        if (fields.keyTextEmpty) {
            c.low = 0; // a modifier alone, or nothing yet: the usage captured last stays otherwise
        }
        break;
    }
    case f::kMedia:
        take(RowAt(kMediaKeyList, fields.media));
        break;
    case f::kSystem:
        take(RowAt(kSystemKeyList, fields.system));
        break;
    case f::kCombination:
        if (fields.combination >= 0 && static_cast<size_t>(fields.combination) < kCombinationKeyList.size()) {
            c = kCombinationKeyList[static_cast<size_t>(fields.combination)];
        }
        break;
    case f::kMacro: {
        // A macro number at or past the current macro count counts as no choice: with 3 macros,
        // macro 3 leaves the old code in place.
        const int m = fields.macro >= macroCount ? -1 : fields.macro;
        if (m < 0 || macroCount <= 0) {
            break; // no macro chosen: the key keeps what it had
        }
        c.high = static_cast<uint8_t>(m);
        if (fields.macroEnd == kMacroEndRepeat) {
            c.type = assign::kMacroRepeat;
            c.low = static_cast<uint8_t>(LeadingNumber(fields.macroRepeat, 255));
        } else {
            c.type = assign::kMacro;
            c.low = static_cast<uint8_t>(std::clamp(fields.macroEnd, 0, 3)); // no end chosen: mode 0
        }
        break;
    }
    case f::kGun:
        if (fields.gun >= 0 && static_cast<size_t>(fields.gun) < kGunKeyNames.size()) {
            // The gun's index goes in the high byte and the low byte is 0.
            c = {assign::kGun, static_cast<uint8_t>(fields.gun), 0};
        }
        break;
    default: // the device default, and numbers no function has
        c = defaults.code;
        break;
    }
    return r;
}

ShownKeyRecord ShowKeyRecord(const KeyHalfRecord& record, const KeyHalfRecord& defaults, KeySetFields shown,
                             int macroCount)
{
    ShownKeyRecord out;
    KeySetFields& s = shown;
    const uint8_t a = record.code.high;
    const uint8_t b = record.code.low;
    // A record equal to its default is looked up as type 0 rather than by its own type byte, so a
    // key left at its default is shown through that case.
    const uint8_t t = record.code == defaults.code ? 0 : record.code.type;
    switch (t) {
    case assign::kOff:
        s.function = f::kDefault;
        break;
    case assign::kMouseButton:
        s.function = f::kMouseButton;
        s.mouseButton = PositionOf(kMouseButtonList, a, b);
        break;
    case assign::kTilt:
        s.function = f::kTilt;
        // This unpacks the byte that DelaySpeedByte packs: 0x3F shows a delay of 3 and a speed of
        // 15.
        s.tiltDelay = std::to_string(a >> 4);
        s.tiltSpeed = std::to_string(a & 0x0F);
        s.tiltDirection = (b & 0x80) != 0 ? 1 : 0;
        s.tiltCount = std::to_string(b & 0x7F);
        break;
    case assign::kWheel:
        s.function = f::kWheel;
        s.wheelDelay = std::to_string(a >> 4);
        s.wheelSpeed = std::to_string(a & 0x0F);
        if ((b & 0x80) != 0) {
            s.wheelDirection = 1;
            // This undoes the packing in BuildKeyRecord: a low byte of 0xFD masks to 0x7D, and 128
            // - 125 shows a count of 3 downward.
            s.wheelCount = std::to_string(128 - (b & 0x7F));
        } else {
            s.wheelDirection = 0;
            s.wheelCount = std::to_string(b);
        }
        break;
    case assign::kDpi:
        s.function = f::kDpi;
        s.dpiKey = PositionOf(kDpiKeyList, a, b);
        break;
    case assign::kRapidFire:
        s.function = f::kRapidFire;
        s.fireInterval = std::to_string(a);
        s.fireCount = std::to_string(b);
        break;
    case assign::kKeyboard:
        if (a == 0) {
            s.function = f::kKeyboard;
            if (const int row = PlainKeyRow(b, 0); row >= 0) {
                s.modifier = 0;
                s.keyTextId = kKeyNameTable[static_cast<size_t>(row)].textId;
                s.keyTextEmpty = false;
            } else {
                s.modifier = -1;
                s.keyTextId.clear();
                s.keyTextEmpty = true;
                // A plain key the table does not name is shown as empty, and the caller gets a
                // current half with both data bytes cleared to store in its place.
                KeyHalfRecord current = record;
                current.code.high = 0;
                current.code.low = 0;
                out.newCurrent = current;
            }
        } else if (a <= 0x80) {
            s.function = f::kKeyboard;
            s.modifier = 0; // more than one modifier bit: shown as none
            for (size_t r = 0; r < kKeyNameModifierRows; ++r) {
                if (kKeyNameTable[r].code.high == a) {
                    s.modifier = ModifierOptionOfRow(r);
                    break;
                }
            }
            // The key part is looked up past the modifier rows, so a modifier row is never shown
            // as the key itself.
            const int row = PlainKeyRow(b, kKeyNameModifierRows);
            s.keyTextId = row >= 0 ? kKeyNameTable[static_cast<size_t>(row)].textId : "";
            s.keyTextEmpty = row < 0;
        } else {
            s.function = f::kCombination;
            s.combination = -1;
            // There is no break, so when two entries match, the later one is shown.
            for (size_t i = 0; i < kCombinationKeyList.size(); ++i) {
                if (kCombinationKeyList[i].high == a && kCombinationKeyList[i].low == b) {
                    s.combination = static_cast<int>(i);
                }
            }
        }
        break;
    case assign::kMedia:
        s.function = f::kMedia;
        s.media = PositionOf(kMediaKeyList, a, b);
        break;
    case assign::kSystem:
        s.function = f::kSystem;
        s.system = PositionOf(kSystemKeyList, a, b);
        break;
    case assign::kMacro:
    case assign::kMacroRepeat: {
        s.function = f::kMacro;
        // A macro number at or above the count is shown with no macro selected and no end mode.
        const bool known = a < macroCount;
        s.macro = known ? a : -1;
        if (t == assign::kMacro) {
            s.macroEnd = known && b <= 3 ? b : -1;
            s.macroRepeatShown = false;
        } else {
            s.macroEnd = known ? kMacroEndRepeat : -1;
            s.macroRepeatShown = known;
            s.macroRepeat = std::to_string(b);
        }
        break;
    }
    case assign::kGun:
        s.function = f::kGun;
        s.gun = a < kGunKeyNames.size() ? a : -1;
        break;
    // This type selects the combination function but leaves the shown combination entry as it was.
    case 0xB0:
        s.function = f::kCombination;
        break;
    default:
        break; // a type the editor does not make: the last function stays
    }
    out.fields = std::move(shown);
    return out;
}

std::optional<CapturedKey> CaptureKeyRecord(uint8_t scanCode, bool extended, const KeySetFields& fields,
                                            const KeyHalfRecord& current, const KeyHalfRecord& defaults,
                                            int macroCount)
{
    // A scan code with no row, or whose row is not a keyboard key, is not captured, and the caller
    // keeps everything as it was.
    const int row = KeyRowOfScanCode(scanCode, extended);
    if (row < 0 || kKeyNameTable[static_cast<size_t>(row)].code.type != assign::kKeyboard) {
        return std::nullopt;
    }
    const KeyNameRow& key = kKeyNameTable[static_cast<size_t>(row)];
    CapturedKey out{current, fields};
    out.fields.function = f::kKeyboard;
    // Rows from kKeyNameModifierRows on are ordinary keys. The rows before them are modifiers,
    // which set the modifier option and clear the key text instead.
    if (static_cast<size_t>(row) >= kKeyNameModifierRows) {
        uint8_t modifier = 0;
        // A modifier option of -1 is reset to 0, so the key is stored with no modifier byte.
        if (fields.modifier == -1) {
            out.fields.modifier = 0;
        } else {
            KeySetFields asKey = out.fields;
            // This reuses the keyboard branch of BuildKeyRecord to turn the chosen modifier option
            // into its bit; for example, option 2 becomes 0x02.
            modifier = BuildKeyRecord(asKey, current, defaults, macroCount).code.high;
        }
        out.current.code = {assign::kKeyboard, modifier, key.code.low};
        out.fields.keyTextId = key.textId;
        out.fields.keyTextEmpty = false;
    } else {
        out.fields.modifier = ModifierOptionOfRow(static_cast<size_t>(row));
        out.fields.keyTextId.clear();
        out.fields.keyTextEmpty = true;
        // A modifier key pressed alone is stored with the table's code for that row.
        out.current.code = key.code;
    }
    return out;
}

bool IsOnlyLeftButton(std::span<const KeyAssignmentEntry> keys, int index)
{
    auto isLeft = [](const KeyAssignmentEntry& e) { return e.type == 0x10 && e.high == 0x01 && e.low == 0x00; };
    if (index < 0 || static_cast<size_t>(index) >= keys.size() || !isLeft(keys[static_cast<size_t>(index)])) {
        return false;
    }
    // The result is true only when the entry at index matches and no other entry in the whole list
    // does, so a single match reports true and two matches report false.
    return std::count_if(keys.begin(), keys.end(), isLeft) == 1;
}

} // namespace korvalis
