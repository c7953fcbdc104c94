#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// What can be updated and the question put to the update server for each: the model table, the
// application key, and one check's decision. No UI here; the settings window shows the results.
namespace korvalis {

// One thing the update server may have a newer version of. Kind 0 is the program itself
// (decimal versions); kinds 1 and 2 are device firmware (16-bit versions, hexadecimal).
struct UpdateEntry {
    int32_t kind = 0;
    int32_t keyNumber = 0;
    int32_t version = 0;
    std::string makerWord;
    std::string firmwareCode;
    std::string modelName;
    std::string displayName;
    std::string extraText;
};

inline constexpr size_t kUpdateModelCount = 4;
inline constexpr const char* kUpdateMakerWord = "KORVALIS";
// The firmware code of the program's own entry, and the name its row shows.
inline constexpr const char* kAppFirmwareCode = "ALL";
inline constexpr const char* kAppRowName = "AP";

// The fixed table, versions 0; the settings window's opener fills them in.
const std::array<UpdateEntry, kUpdateModelCount>& UpdateModelTable();

// Row statuses of the update list.
enum UpdateStatus : int32_t {
    kUpdateStatusLess = 0,
    kUpdateStatusNeeded = 1,
    kUpdateStatusNeeded2 = 2,
    kUpdateStatusWaiting = 3,
    kUpdateStatusDownloading = 4,
    kUpdateStatusDownloaded = 5,
    kUpdateStatusUpdating = 6,
    kUpdateStatusCurrent = 7,
    kUpdateStatusFailed = 8,
};

// The result of one check and the content of one row.
struct UpdateInfo {
    int32_t status = kUpdateStatusCurrent;
    int32_t deviceId = 0;
    std::string name;
    std::string installedVersionText;
    std::string versionName;
    std::string newVersionText;
    std::string downloadPath;
    std::string installerPath;
};

// "NULL" for an entry without a version; otherwise maker word, kind, firmware code, model name
// and key number joined by "_".
std::string MakeAppKey(const UpdateEntry& entry);

// A dotted version text as the installed version: the dots removed, the rest read as a decimal
// number ("1.0.2" gives 102); anything that is not digits and dots gives 0.
int32_t VersionNumberFromText(std::string_view text);
// The program's own version, from the build.
int32_t ReadInstalledVersion();
std::string ProgramVersionText(); // "V" + the dotted version

// "V%04x" of a firmware version, "V%d" of a program version.
std::string InstalledVersionText(int32_t version, bool hexadecimal);

// The update server's base URL: KORVALIS_UPDATE_URL when set, else the settings store's
// "UpdateServer". Empty when neither names an http or https URL: the check is then off.
std::string UpdateServerUrl();
// True for a URL the update server may have: http or https, a host, valid UTF-8, at most 1000
// bytes.
bool IsUpdateServerUrl(std::string_view url);

// The form body of one check: "app_key=<key>&version=<%x or %d>".
std::string UpdateRequestBody(std::string_view appKey, int32_t version, bool hexadecimal);

// One check against baseUrl + "/api/updates". The info's name is "NO_LINK_SERVER" when the
// server could not be reached; status 1 when the server names a greater version, else 7.
UpdateInfo CheckUpdate(std::string_view baseUrl, std::string_view appKey, int32_t version, bool hexadecimal,
                       const std::atomic<bool>* cancel = nullptr);

// The decision of CheckUpdate over a reply already received (reply is the stored body, up to its
// length; the NO_LINK_SERVER case is decided by the caller).
UpdateInfo DecideUpdate(std::string_view reply, int32_t version, bool hexadecimal);

// The largest reply a check keeps.
inline constexpr size_t kUpdateReplyBytes = 102400;

} // namespace korvalis
