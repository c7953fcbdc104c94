#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/DeviceBlocks.h"
#include "device_link/DeviceProtocol.h"
#include "devices/keyboard/KeyboardRecords.h"

// A keyboard backup. Version 1 holds the memories the keyboard can give back: the parameter
// memory up to the last profile's record (the active profile and every settings record) and the
// key matrix. Version 2 adds what the keyboard takes but cannot give back: the macro memory and
// the per-key colour page of the current profile, built from the user's files exactly as a
// profile write builds them, together with those files (the current profile document, the macro
// list and its macro files) so that a restore leaves the page showing what the keyboard plays.
// The file is a JSON document with the memories in hexadecimal and a checksum over everything;
// korvalis-ctl and the running program (when korvalis-ctl asks it) read and write it with these
// functions, so both produce the same file.
namespace korvalis {

struct KeyboardMemories {
    std::vector<uint8_t> parameters;
    std::vector<uint8_t> matrix;

    bool operator==(const KeyboardMemories&) const = default;
};

// The write-only memories of a version 2 backup and the files they are built from.
struct KeyboardWrittenMemories {
    std::vector<uint8_t> macro;         // the macro block; empty when the profile's keys play no macro
    uint8_t customGroup = 0;            // the light page the colours go to
    std::vector<uint8_t> customColours; // kCustomColourPageUsed bytes
    std::string profile;                // the current profile document
    std::string macroList;              // "macro.config"; empty when the user has none
    std::vector<std::pair<std::string, std::string>> macroFiles; // "<Guid>.mac" and its text

    bool operator==(const KeyboardWrittenMemories&) const = default;
};

class CKeyboardProfiledata;

// Builds the write-only memories from the user's keyboard folder (ends with "/") and the current
// profile, as a profile write does: the macros the profile's keys use, in key matrix order, and
// the colour page of its custom group. currentMatrix is the keyboard's matrix (the key maps find
// keys by it). On a fault (the macros do not fit, a file cannot be read) error says why.
KeyboardWrittenMemories BuildKeyboardWrittenMemories(const std::string& folder, const std::string& profilePath,
                                                     CKeyboardProfiledata& data, const KeyboardKeyMaps& maps,
                                                     std::span<const uint8_t> currentMatrix, uint8_t macroUnits,
                                                     std::string& error);
// The key maps of a keyboard whose matrix was read, from its key attributes (as the page builds them).
int ReadKeyboardKeyMaps(DeviceProtocol& protocol, std::span<const uint8_t> matrix, KeyboardKeyMaps& maps);
// Writes the macro block (when there is one) and the colour page.
int WriteKeyboardWrittenMemories(DeviceProtocol& protocol, const KeyboardWrittenMemories& written);
// Puts the backup's files in place: the profile document at profilePath, the macro list and its
// macro files in folder. False when one of them could not be written.
bool RestoreKeyboardFiles(const std::string& folder, const std::string& profilePath,
                          const KeyboardWrittenMemories& written);

// Bytes of parameter memory a backup of this keyboard holds; 0 when it reports no profiles.
size_t KeyboardParameterBytes(const DeviceInfoBlock& info);

// Reads both memories in one transfer. kLinkNotDone when the keyboard reports sizes a backup
// cannot hold (no profiles, or a key matrix above 512 bytes).
int ReadKeyboardMemories(DeviceProtocol& protocol, const DeviceInfoBlock& info, KeyboardMemories& out);
// Writes both memories in one transfer.
int WriteKeyboardMemories(DeviceProtocol& protocol, const KeyboardMemories& memories);

// The backup document's text (version 2).
std::string KeyboardBackupText(const KeyboardMemories& memories, const KeyboardWrittenMemories& written,
                               const DeviceInfoBlock& info, const std::string& usbId, const std::string& firmware);

// The memories of a backup document, checked completely against the keyboard it is to be
// restored to: format and version, device kind, profile and key counts, lengths, hexadecimal,
// checksum and the active profile; in version 2 also the macro block against the keyboard's macro
// memory, the colour page, the profile document and every macro file. On any fault error says why
// (for "... was not restored: "), and nothing is returned. written is set for version 2 and left
// empty for version 1, which holds none.
KeyboardMemories ParseKeyboardBackup(std::string_view text, const DeviceInfoBlock& info,
                                     std::optional<KeyboardWrittenMemories>& written, std::string& error);

} // namespace korvalis
