#pragma once

#include "device_link/CommandFrame.h" // ReadLe16
#include "profiles/macro/MacroEvent.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The event block the keyboard and mouse keep in their macro memory, and the mouse in its shoot
// memory (multi-byte fields little-endian):
//   0  u16  signature 0x55AA (bytes AA 55)
//   2  u16  total length L
//   4  u16  number of event lists n
//   6  10   reserved, zero
//   16 2n   offset of each list's record from the start of the block
//   ..      the records back to back: u16 event count m, u16 reserved, m encoded events
namespace korvalis {

namespace event_block {
inline constexpr uint16_t kSignature = 0x55AA;
inline constexpr size_t kSignatureOffset = 0;
inline constexpr size_t kLengthOffset = 2;
inline constexpr size_t kCountOffset = 4;
inline constexpr size_t kReservedOffset = 6;
inline constexpr size_t kHeaderSize = 16; // the offset table starts here
inline constexpr size_t kRecordHeaderSize = 4;
inline constexpr size_t kEventSize = 4;
inline constexpr size_t kMaxLength = 0xFFFF; // the length field is 16 bits
} // namespace event_block

using EventLists = std::vector<std::vector<MacroEvent>>;

// 16 + 2n + (4 + 4m) per list.
size_t EventBlockLength(const EventLists& lists);
// The block; none when it would not fit its own 16-bit length field.
std::optional<std::vector<uint8_t>> BuildEventBlock(const EventLists& lists);


// The macros of a device folder's "macro.config", by macro number, read once for both the size
// check and the block. A number without a macro, a macro whose Guid is not a plain file name and
// a macro without a file count as macros without events.
struct MacroBlockPlan {
    EventLists macros;
    size_t length = 0;
};
// None when "macro.config" cannot be read or no number is given: nothing is to be sent.
std::optional<MacroBlockPlan> PlanMacroBlock(const std::string& folder, const std::vector<int>& numbers);
std::optional<std::vector<uint8_t>> BuildMacroBlock(const std::string& folder, const std::vector<int>& numbers);

// The device's macro memory: information byte 6 in 128-byte units.
inline constexpr size_t MacroCapacity(uint8_t infoByte6) { return static_cast<size_t>(infoByte6) * 128; }

// What SendMacros decides before it sends: result 0 with a block to send, 0 with nothing to send
// (no macro document or no macros), a positive count (L - capacity) / 4 + 1 when the block does
// not fit, or -1 when no block can be made.
struct MacroSendPlan {
    int result = 0;
    std::vector<uint8_t> block;
};
MacroSendPlan PrepareMacroSend(const std::string& folder, const std::vector<int>& numbers, uint8_t infoByte6);

} // namespace korvalis
