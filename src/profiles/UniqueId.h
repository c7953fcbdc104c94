#pragma once

#include <functional>
#include <string>

namespace korvalis {

// A MakeTimestampId identifier that isUsed rejects: the current time, moved on by a millisecond
// at a time while the identifier is taken. Two profiles or macros made within the same
// millisecond would otherwise share one file.
std::string MakeUniqueTimestampId(const std::function<bool(const std::string&)>& isUsed);

} // namespace korvalis
