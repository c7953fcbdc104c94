#include "devices/keyboard/KeyboardBackup.h"

#include <algorithm>
#include <array>
#include <optional>

#include "devices/keyboard/KeyboardRecords.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"

namespace korvalis {

namespace {

namespace kr = keyboard_record;

constexpr const char* kBackupFormat = "korvalis-ctl backup";
constexpr int kBackupVersion = 1;

// FNV-1a over the memories in file order; catches a backup edited or cut by accident.
uint32_t Checksum(const KeyboardMemories& m)
{
    uint32_t hash = 2166136261u;
    for (const std::vector<uint8_t>* part : {&m.parameters, &m.matrix}) {
        for (uint8_t b : *part) {
            hash = (hash ^ b) * 16777619u;
        }
    }
    return hash;
}

} // namespace

size_t KeyboardParameterBytes(const DeviceInfoBlock& info)
{
    return info.ProfileCount() == 0 ? 0 : (info.ProfileCount() - 1) * kr::kStride + kr::kSize;
}

int ReadKeyboardMemories(DeviceProtocol& protocol, const DeviceInfoBlock& info, KeyboardMemories& out)
{
    out.parameters.assign(KeyboardParameterBytes(info), 0);
    out.matrix.assign(3 * size_t{info.KeyCount()}, 0);
    if (out.parameters.empty() || !protocol.SetBlockLength(static_cast<int>(out.matrix.size()))) {
        return kLinkNotDone;
    }
    std::array<uint8_t, 512> matrix{};
    const int results[] = {protocol.BeginTransfer(), protocol.ReadParameters(out.parameters, 0),
                           protocol.ReadKeyMatrix(matrix), protocol.EndTransfer()};
    for (int r : results) {
        if (r != kLinkOk) {
            return r;
        }
    }
    std::copy_n(matrix.begin(), out.matrix.size(), out.matrix.begin());
    return kLinkOk;
}

int WriteKeyboardMemories(DeviceProtocol& protocol, const KeyboardMemories& memories)
{
    if (!protocol.SetBlockLength(static_cast<int>(memories.matrix.size()))) {
        return kLinkNotDone;
    }
    const int results[] = {protocol.BeginTransfer(), protocol.WriteParameters(memories.parameters, 0),
                           protocol.WriteKeyMatrix(memories.matrix, 0), protocol.EndTransfer()};
    for (int r : results) {
        if (r != kLinkOk) {
            return r;
        }
    }
    return kLinkOk;
}

std::string KeyboardBackupText(const KeyboardMemories& memories, const DeviceInfoBlock& info,
                               const std::string& usbId, const std::string& firmware)
{
    Json::Value doc;
    doc["format"] = kBackupFormat;
    doc["version"] = kBackupVersion;
    doc["device"] = "keyboard";
    doc["usbId"] = usbId;
    doc["firmware"] = firmware;
    doc["profiles"] = info.ProfileCount();
    doc["keys"] = info.KeyCount();
    doc["parameters"] = PlainHex(memories.parameters);
    doc["keyMatrix"] = PlainHex(memories.matrix);
    doc["checksum"] = Format("%08x", Checksum(memories));
    return ToStyledJson(doc);
}

KeyboardMemories ParseKeyboardBackup(std::string_view text, const DeviceInfoBlock& info, std::string& error)
{
    std::string parseError;
    const Json::Value doc = ParseJsonText(text, &parseError);
    if (!doc.isObject()) {
        error = parseError.empty() ? "it is not a korvalis-ctl backup" : "it is not a backup (" + parseError + ")";
        return {};
    }
    auto textOf = [&](const char* key) -> std::string {
        const Json::Value& v = doc[key];
        return v.isString() ? v.asString() : std::string();
    };
    auto number = [&](const char* key) -> long long {
        const Json::Value& v = doc[key];
        return v.isIntegral() ? static_cast<long long>(v.asInt64()) : -1;
    };
    if (textOf("format") != kBackupFormat) {
        error = "it is not a korvalis-ctl backup";
        return {};
    }
    if (number("version") != kBackupVersion) {
        error = Format("it was written by another version of korvalis-ctl (version %lld)", number("version"));
        return {};
    }
    if (textOf("device") != "keyboard") {
        error = "it is the backup of a " + (textOf("device").empty() ? std::string("different device") : textOf("device"));
        return {};
    }
    if (number("profiles") != info.ProfileCount() || number("keys") != info.KeyCount()) {
        error = Format("it was made of a keyboard with %lld profiles and %lld keys; this one has %u and %u",
                       number("profiles"), number("keys"), info.ProfileCount(), info.KeyCount());
        return {};
    }
    auto parameters = ParsePlainHex(textOf("parameters"));
    auto matrix = ParsePlainHex(textOf("keyMatrix"));
    if (!parameters || !matrix || parameters->size() != KeyboardParameterBytes(info) ||
        matrix->size() != 3 * size_t{info.KeyCount()}) {
        error = "its memories are cut short or not written in hexadecimal";
        return {};
    }
    KeyboardMemories m{std::move(*parameters), std::move(*matrix)};
    if (textOf("checksum") != Format("%08x", Checksum(m))) {
        error = "its checksum does not match its memories (the file was changed or damaged)";
        return {};
    }
    if (m.parameters[kr::kActiveProfile] >= info.ProfileCount()) {
        error = "its active profile is not one the keyboard has";
        return {};
    }
    error.clear();
    return m;
}

} // namespace korvalis
