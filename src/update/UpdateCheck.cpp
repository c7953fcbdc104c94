/*
 * Builds the update question for each updatable item and judges the server's answer.
 * UpdateServerUrl picks and checks the base URL. MakeAppKey and UpdateRequestBody build the form
 * body. CheckUpdate posts that body through HttpRequest into a zeroed buffer, and tells a server
 * that could not be reached from one that replied. DecideUpdate reads the JSON reply into an
 * UpdateInfo, comparing the server's version with the installed one in decimal or hexadecimal as
 * the caller asks. Texts taken from the reply are kept only when short and valid UTF-8.
 */
#include "update/UpdateCheck.h"

#include "BuildConfig.h"
#include "platform/JsonFile.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "update/HttpClient.h"

#include <json/value.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace korvalis {

namespace {

// Texts taken from a server reply are shown in the list: at most this many bytes, valid UTF-8.
constexpr size_t kMaxReplyText = 200;

// Gives the member's text only when it is a JSON string of at most kMaxReplyText bytes and valid
// UTF-8. A missing member, a number or a 201-byte text all give an empty string, so a caller
// cannot tell absence from refusal.
std::string ReplyText(const Json::Value& reply, const char* member)
{
    const Json::Value& v = reply[member];
    if (!v.isString()) {
        return {};
    }
    std::string text = v.asString();
    if (text.size() > kMaxReplyText || !IsValidUtf8(text)) {
        return {};
    }
    return text;
}

// The server's version: its leading digits in the given base, stopping at the first character
// that does not fit; values beyond 32 bits are held at the limit.
int64_t ServerVersion(const std::string& text, bool hexadecimal)
{
    errno = 0;
    char* end = nullptr;
    // strtoll skips leading spaces and takes a sign, and in base 16 also a 0x prefix: "1a2" gives
    // 418 and "0x10" gives 16. In base 10, "12b" gives 12.
    long long value = std::strtoll(text.c_str(), &end, hexadecimal ? 16 : 10);
    // No digit at all, as in "v12", leaves end at the start and gives 0, which never exceeds a
    // non-negative installed version.
    if (end == text.c_str()) {
        return 0;
    }
    // strtoll's own range limits and anything past 32 bits are held at INT32_MIN or INT32_MAX, so
    // the comparison in DecideUpdate stays within int32 values.
    return std::clamp<long long>(value, INT32_MIN, INT32_MAX);
}

bool IsHttpUrl(std::string_view url)
{
    auto starts = [&](std::string_view p) {
        return url.size() > p.size() && FindNoCase(url.substr(0, p.size()), p) == 0;
    };
    return starts("http://") || starts("https://");
}

} // namespace

const std::array<UpdateEntry, kUpdateModelCount>& UpdateModelTable()
{
    static const std::array<UpdateEntry, kUpdateModelCount> table = {{
        {1, 1, 0, kUpdateMakerWord, "QM42R83B", "TX3", "TX3", ""},
        {1, 1, 0, kUpdateMakerWord, "QM42R82B", "TX2", "TX2", ""},
        {2, 1, 0, kUpdateMakerWord, "QM42R75B_1", "R40", "R40", ""},
        {0, 1, 0, kUpdateMakerWord, kAppFirmwareCode, "R40_TX3_TX2", kAppRowName, "V1000.02"},
    }};
    return table;
}

std::string MakeAppKey(const UpdateEntry& entry)
{
    // Every built-in table row has version 0, so its key stays "NULL" until a version is filled
    // in.
    if (entry.version == 0) {
        return "NULL";
    }
    // For example, the first table row with a version filled in gives "KORVALIS_1_QM42R83B_TX3_1".
    return Format("%s_%d_%s_%s_%d", entry.makerWord.c_str(), entry.kind, entry.firmwareCode.c_str(),
                  entry.modelName.c_str(), entry.keyNumber);
}

int32_t VersionNumberFromText(std::string_view text)
{
    std::string digits;
    for (char c : text) {
        if (c == '.') {
            continue;
        }
        if (c < '0' || c > '9') {
            return 0;
        }
        digits.push_back(c);
    }
    // At most nine digits keep the value below 1,000,000,000, inside int32, so strtol cannot
    // overflow. "1..2" gives 12, and "" or "." gives 0.
    if (digits.empty() || digits.size() > 9) {
        return 0;
    }
    return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

int32_t ReadInstalledVersion()
{
    return VersionNumberFromText(KORVALIS_VERSION);
}

std::string ProgramVersionText()
{
    return std::string("V") + KORVALIS_VERSION;
}

std::string InstalledVersionText(int32_t version, bool hexadecimal)
{
    return hexadecimal ? Format("V%04x", static_cast<unsigned>(version)) : Format("V%d", version);
}

std::string UpdateServerUrl()
{
    std::string url;
    // A non-empty environment value wins over the settings store; an empty one counts as unset.
    if (const char* env = std::getenv("KORVALIS_UPDATE_URL"); env != nullptr && *env != '\0') {
        url = env;
    } else {
        url = SettingsStore().GetString("UpdateServer", "");
    }
    if (!IsUpdateServerUrl(url)) {
        return {};
    }
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

bool IsUpdateServerUrl(std::string_view url)
{
    return IsHttpUrl(url) && url.size() <= 1000 && IsValidUtf8(url) &&
           url.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::string UpdateRequestBody(std::string_view appKey, int32_t version, bool hexadecimal)
{
    std::string body = "app_key=" + std::string(appKey);
    // Installed version 258 gives "&version=102" in hexadecimal mode and "&version=258" in decimal
    // mode. A negative version is printed as its unsigned 32-bit pattern in hexadecimal.
    body +=
        hexadecimal ? Format("&version=%x", static_cast<unsigned>(version)) : Format("&version=%d", version);
    return body;
}

UpdateInfo DecideUpdate(std::string_view reply, int32_t version, bool hexadecimal)
{
    UpdateInfo info;
    info.status = kUpdateStatusCurrent;
    Json::Value root = ParseJsonText(reply);
    // A reply that is not a JSON object (empty, broken or an array) means no update, with every
    // text left empty.
    if (!root.isObject()) {
        return info;
    }
    info.downloadPath = ReplyText(root, "path");
    info.name = ReplyText(root, "name");
    info.versionName = ReplyText(root, "version_name");
    const std::string serverText = ReplyText(root, "version");
    int64_t serverVersion = 0;
    if (!serverText.empty()) {
        info.newVersionText = "V" + serverText;
        serverVersion = ServerVersion(serverText, hexadecimal);
    }
    // device_id is taken only when it is a JSON integer; otherwise deviceId keeps 0.
    if (root["device_id"].isInt()) {
        info.deviceId = root["device_id"].asInt();
    }
    info.installedVersionText = InstalledVersionText(version, hexadecimal);
    if (!hexadecimal) {
        // For program versions the shown new version is the server's version_name, which replaces
        // the "V"-prefixed text set above.
        info.newVersionText = info.versionName;
    }
    // Hexadecimal example: installed 0x0102 (258) and server "0103" (259) give Needed, since 259 >
    // 258. A missing version gives 0 and so Current.
    info.status = serverVersion > version ? kUpdateStatusNeeded : kUpdateStatusCurrent;
    return info;
}

UpdateInfo CheckUpdate(std::string_view baseUrl, std::string_view appKey, int32_t version, bool hexadecimal,
                       const std::atomic<bool>* cancel)
{
    const std::string url = std::string(baseUrl) + "/api/updates";
    const std::string body = UpdateRequestBody(appKey, version, hexadecimal);
    // Each check starts from the default settings and a cleared last error, so a proxy or
    // certificate setting left by an earlier caller does not carry over.
    ResetHttpSettings();
    // Zeroed so that a 0-byte result that left the buffer alone can be told apart from one that
    // starts with the NO_LINK_SERVER marker.
    std::vector<uint8_t> reply(kUpdateReplyBytes, 0);
    // The body goes out with its terminating zero byte, as the update server expects it.
    const int n =
        HttpRequest("POST", url, body.c_str(), static_cast<int>(body.size()) + 1, reply, false, cancel);
    std::string_view text(reinterpret_cast<const char*>(reply.data()), n > 0 ? static_cast<size_t>(n) : 0);
    if (n == 0) {
        // With n at 0, the buffer starts either with the marker (server unreachable) or with zeros
        // (request sent, but no reply or cancelled). Only the marker case names the row.
        std::string_view stored(reinterpret_cast<const char*>(reply.data()), kNoLinkServer.size());
        UpdateInfo info;
        info.status = kUpdateStatusCurrent;
        info.name = stored == kNoLinkServer ? std::string(kNoLinkServer) : std::string();
        return info;
    }
    if (n < 0) {
        UpdateInfo info;
        // status keeps its default, Current.
        info.name = std::string(kNoLinkServer); // not even set up: as good as no server
        return info;
    }
    return DecideUpdate(text, version, hexadecimal);
}

} // namespace korvalis
