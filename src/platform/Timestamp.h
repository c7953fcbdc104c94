#pragma once

#include <chrono>
#include <string>

namespace korvalis {

// The identifier of profiles and macros: local time as "2021_07_30_09_05_03_042"
// (year, month, day, hour, minute, second, millisecond).
std::string MakeTimestampId();
std::string MakeTimestampId(std::chrono::system_clock::time_point when);

} // namespace korvalis
