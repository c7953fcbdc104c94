#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/DeviceBlocks.h"
#include "device_link/DeviceProtocol.h"
#include "devices/DeviceBackup.h"

// A backup of the mouse pad or the headset, which share their settings record (the frame of every
// backup is devices/DeviceBackup). The program writes nothing to them but that record, so the
// backup holds their parameter memory as far as any profile's record reaches (read at p * 25,
// written at p * 64), and the current profile document, so that a restore leaves the page showing
// the lighting the device plays. device is "mousepad" or "headset".
namespace korvalis {

struct PadBackup {
    std::vector<uint8_t> parameters;
    std::string profile; // the current profile document

    bool operator==(const PadBackup&) const = default;
};

// Bytes of parameter memory a backup of this device holds; 0 when it reports no profiles.
size_t PadParameterBytes(const DeviceInfoBlock& info);

// Reads the parameter memory in one transfer; kLinkNotDone when the device reports no profiles.
int ReadPadParameters(DeviceProtocol& protocol, const DeviceInfoBlock& info, std::vector<uint8_t>& parameters);
// Writes it in one transfer.
int WritePadParameters(DeviceProtocol& protocol, const std::vector<uint8_t>& parameters);

std::string PadBackupText(std::string_view device, const PadBackup& backup, const DeviceInfoBlock& info,
                          const std::string& usbId, const std::string& firmware);

// The backup of a document, checked completely against the device it is to be restored to:
// format, version, device kind, profile count, length, hexadecimal, checksum, the active profile
// and the profile document. On any fault error says why (for "... was not restored: ").
std::optional<PadBackup> ParsePadBackup(std::string_view text, std::string_view device, const DeviceInfoBlock& info,
                                        std::string& error);

} // namespace korvalis
