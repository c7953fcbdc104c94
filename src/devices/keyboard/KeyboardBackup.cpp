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

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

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
    doc["parameters"] = Hex(memories.parameters);
    doc["keyMatrix"] = Hex(memories.matrix);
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
    auto parameters = FromHex(textOf("parameters"));
    auto matrix = FromHex(textOf("keyMatrix"));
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
