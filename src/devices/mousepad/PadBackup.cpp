/*
 * Reads, writes, serialises and checks backups of the pad's parameter memory together with the
 * current profile document. PadParameterBytes sizes that memory from the device's profile count.
 * ReadPadParameters and WritePadParameters each move the memory in one transfer that begins and
 * ends around the read or write. PadBackupText turns a PadBackup into a JSON document carrying the
 * profile count, the hex bytes, the profile text and a checksum over both parts. ParsePadBackup
 * turns such a document back into a PadBackup.
 */
#include "devices/mousepad/PadBackup.h"

#include <algorithm>

#include "devices/mousepad/PadRecords.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"

namespace korvalis {

namespace {

BackupChecksum Checksum(const PadBackup& backup)
{
    // The bytes are added first and the text second. Parsing rebuilds the checksum with this same
    // function, so the order has to stay the same on both sides.
    BackupChecksum checksum;
    checksum.Add(backup.parameters);
    checksum.AddText(backup.profile);
    return checksum;
}

} // namespace

size_t PadParameterBytes(const DeviceInfoBlock& info)
{
    // Zero profiles give zero bytes, and ReadPadParameters turns that into kLinkNotDone.
    if (info.ProfileCount() == 0) {
        return 0;
    }
    const size_t last = info.ProfileCount() - 1;
    // last is the highest profile index. The size is whichever record layout, read or write, ends
    // further out, so the record of every profile fits inside the buffer under both strides.
    return std::max(last * pad_record::kReadStride + pad_record::kReadSize,
                    last * pad_record::kWriteStride + pad_record::kSize);
}

int ReadPadParameters(DeviceProtocol& protocol, const DeviceInfoBlock& info, std::vector<uint8_t>& parameters)
{
    parameters.assign(PadParameterBytes(info), 0);
    // No transfer is attempted for an empty buffer.
    if (parameters.empty()) {
        return kLinkNotDone;
    }
    const int begun = protocol.BeginTransfer();
    const int read = begun == kLinkOk ? protocol.ReadParameters(parameters, 0) : begun;
    const int ended = protocol.EndTransfer();
    // As with the device's info read, a failed read or begin outranks EndTransfer's result.
    return read != kLinkOk ? read : ended;
}

int WritePadParameters(DeviceProtocol& protocol, const std::vector<uint8_t>& parameters)
{
    const int begun = protocol.BeginTransfer();
    const int written = begun == kLinkOk ? protocol.WriteParameters(parameters, 0) : begun;
    const int ended = protocol.EndTransfer();
    return written != kLinkOk ? written : ended;
}

std::string PadBackupText(std::string_view device, const PadBackup& backup, const DeviceInfoBlock& info,
                          const std::string& usbId, const std::string& firmware)
{
    Json::Value doc = NewBackupDocument(device, usbId, firmware);
    doc["profiles"] = info.ProfileCount();
    doc["parameters"] = PlainHex(backup.parameters);
    Json::Value files;
    files["profile"] = backup.profile;
    doc["files"] = files;
    doc["checksum"] = Checksum(backup).Text();
    return ToStyledJson(doc);
}

std::optional<PadBackup> ParsePadBackup(std::string_view text, std::string_view device, const DeviceInfoBlock& info,
                                        std::string& error)
{
    int version = 0;
    const Json::Value doc = OpenBackupDocument(text, device, {kBackupVersion}, version, error);
    if (doc.isNull()) {
        return std::nullopt;
    }
    // The count is checked first because the expected byte length below is derived from it.
    if (BackupNumber(doc, "profiles") != info.ProfileCount()) {
        error = Format("it was made of a %s with %lld profiles; this one has %u", std::string(device).c_str(),
                       BackupNumber(doc, "profiles"), info.ProfileCount());
        return std::nullopt;
    }
    auto parameters = BackupBytes(doc, "parameters");
    // The length must equal exactly what this device's profile count gives; a backup of any other
    // length is refused.
    if (!parameters || parameters->empty() || parameters->size() != PadParameterBytes(info)) {
        error = "its memories are cut short or not written in hexadecimal";
        return std::nullopt;
    }
    const Json::Value& files = doc["files"];
    if (!files.isObject() || !files["profile"].isString()) {
        error = "its profile document is missing";
        return std::nullopt;
    }
    PadBackup backup{std::move(*parameters), files["profile"].asString()};
    // The checksum is recomputed from the parsed bytes and text, so a change to either makes this
    // fail.
    if (!BackupChecksumMatches(doc, Checksum(backup), error)) {
        return std::nullopt;
    }
    // The active-profile byte is an index and has to be below the device's profile count; for
    // example, 3 profiles allow 0, 1 or 2.
    if (backup.parameters[pad_record::kActiveProfile] >= info.ProfileCount()) {
        error = "its active profile is not one the " + std::string(device) + " has";
        return std::nullopt;
    }
    if (!ParseJsonText(backup.profile).isObject()) {
        error = "its profile document is not a profile";
        return std::nullopt;
    }
    // On success error is left empty, so callers do not see a stale message.
    error.clear();
    return backup;
}

} // namespace korvalis
