#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/DeviceBlocks.h"
#include "device_link/DeviceProtocol.h"

// A keyboard backup: the memories the keyboard can give back, that is the parameter memory up to
// the last profile's record (the active profile and every settings record) and the key matrix.
// The macro memory and the per-key colour pages can be written but not read, so no backup holds
// them. The file is a JSON document with the memories in hexadecimal and a checksum; korvalis-ctl
// and the running program (when korvalis-ctl asks it) read and write it with these functions.
namespace korvalis {

struct KeyboardMemories {
    std::vector<uint8_t> parameters;
    std::vector<uint8_t> matrix;

    bool operator==(const KeyboardMemories&) const = default;
};

// Bytes of parameter memory a backup of this keyboard holds; 0 when it reports no profiles.
size_t KeyboardParameterBytes(const DeviceInfoBlock& info);

// Reads both memories in one transfer. kLinkNotDone when the keyboard reports sizes a backup
// cannot hold (no profiles, or a key matrix above 512 bytes).
int ReadKeyboardMemories(DeviceProtocol& protocol, const DeviceInfoBlock& info, KeyboardMemories& out);
// Writes both memories in one transfer.
int WriteKeyboardMemories(DeviceProtocol& protocol, const KeyboardMemories& memories);

// The backup document's text.
std::string KeyboardBackupText(const KeyboardMemories& memories, const DeviceInfoBlock& info,
                               const std::string& usbId, const std::string& firmware);

// The memories of a backup document, checked completely against the keyboard it is to be
// restored to: format and version, device kind, profile and key counts, lengths, hexadecimal,
// checksum and the active profile. On any fault error says why (for "... was not restored: "),
// and nothing is returned.
KeyboardMemories ParseKeyboardBackup(std::string_view text, const DeviceInfoBlock& info, std::string& error);

} // namespace korvalis
