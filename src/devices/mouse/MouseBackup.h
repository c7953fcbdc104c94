#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/DeviceBlocks.h"
#include "device_link/DeviceProtocol.h"
#include "devices/DeviceBackup.h"

// A mouse backup (the frame of every backup is devices/DeviceBackup). It holds the memories the
// mouse can give back: the parameter memory up to the last profile's settings record and the key
// matrix; and what the mouse takes but cannot give back, built from the user's files exactly as
// the page builds it: the macro memory (the macros the profile's keys use, in key matrix order)
// and the shoot memory (the four recoil patterns), together with those files (the current profile
// document, the macro list and its macro files, the pattern files) so that a restore leaves the
// page showing what the mouse plays. korvalis-ctl and the running program (when korvalis-ctl asks
// it) read and write it with these functions, so both produce the same file.
namespace korvalis {

class CMouseProfiledata;

struct MouseMemories {
    std::vector<uint8_t> parameters;
    std::vector<uint8_t> matrix;

    bool operator==(const MouseMemories&) const = default;
};

struct MouseWrittenMemories {
    std::vector<uint8_t> macro; // the macro block; empty when the profile's keys play no macro
    std::vector<uint8_t> shoot; // the shoot block of the four patterns
    BackupProfileFiles files;
    BackupFileList patterns; // "ShootData_<gun>.Shoot" and its text, in name order

    bool operator==(const MouseWrittenMemories&) const = default;
};

// Bytes of parameter memory a backup of this mouse holds; 0 when it reports no profiles.
size_t MouseParameterBytes(const DeviceInfoBlock& info);

// Reads both memories in one transfer. kLinkNotDone when the mouse reports sizes a backup cannot
// hold (no profiles, or a key matrix above 512 bytes).
int ReadMouseMemories(DeviceProtocol& protocol, const DeviceInfoBlock& info, MouseMemories& out);
// Writes both memories in one transfer.
int WriteMouseMemories(DeviceProtocol& protocol, const MouseMemories& memories);

// Builds the write-only memories from the user's mouse folder (ends with "/"), the current
// profile and the mouse's key matrix (the page key map finds keys by it). The pattern files are
// read as they are (the caller puts factory copies in place first, as the page does). On a fault
// (the macros do not fit, a file cannot be read) error says why.
MouseWrittenMemories BuildMouseWrittenMemories(const std::string& folder, const std::string& profilePath,
                                               CMouseProfiledata& data, std::span<const uint8_t> currentMatrix,
                                               uint8_t macroUnits, std::string& error);
// Writes the macro block (when there is one) and the shoot block.
int WriteMouseWrittenMemories(DeviceProtocol& protocol, const MouseWrittenMemories& written);
// Puts the backup's files in place: the pattern files and macro files in folder, the macro list,
// the profile document at profilePath. False when one of them could not be written.
bool RestoreMouseFiles(const std::string& folder, const std::string& profilePath, const MouseWrittenMemories& written);

std::string MouseBackupText(const MouseMemories& memories, const MouseWrittenMemories& written,
                            const DeviceInfoBlock& info, const std::string& usbId, const std::string& firmware);

// The memories of a backup document, checked completely against the mouse it is to be restored
// to: format and version, device kind, profile and key counts, lengths, hexadecimal, checksum,
// the active profile, the macro block against the macro memory, the shoot block against the
// pattern files it is built from, the profile document and every macro and pattern file. On any
// fault error says why (for "... was not restored: ") and nothing is returned.
std::optional<std::pair<MouseMemories, MouseWrittenMemories>> ParseMouseBackup(std::string_view text,
                                                                               const DeviceInfoBlock& info,
                                                                               std::string& error);

} // namespace korvalis
