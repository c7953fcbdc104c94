/*
 * Builds the profile and macro identifier from one clock reading: the whole seconds go through
 * localtime_r, and the milliseconds are what remains past that whole second.
 */
#include "platform/Timestamp.h"

#include "platform/Text.h"

#include <ctime>

namespace korvalis {

std::string MakeTimestampId()
{
    return MakeTimestampId(std::chrono::system_clock::now());
}

std::string MakeTimestampId(std::chrono::system_clock::time_point when)
{
    const auto since = when.time_since_epoch();
    // floor, not truncation, keeps the millisecond remainder between 0 and 999 even for times
    // before the epoch.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&t, &local);
    return Format("%d_%02d_%02d_%02d_%02d_%02d_%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
}

} // namespace korvalis
