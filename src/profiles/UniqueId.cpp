#include "profiles/UniqueId.h"

#include "platform/Timestamp.h"

#include <chrono>

namespace korvalis {

std::string MakeUniqueTimestampId(const std::function<bool(const std::string&)>& isUsed)
{
    const auto now = std::chrono::system_clock::now();
    // A folder holds at most a few hundred identifiers; the bound only guards against a
    // predicate that rejects everything.
    constexpr int kMaxTries = 1000000;
    std::string id;
    for (int k = 0; k < kMaxTries; ++k) {
        id = MakeTimestampId(now + std::chrono::milliseconds(k));
        if (!isUsed(id)) {
            break;
        }
    }
    return id;
}

} // namespace korvalis
