#include "profiles/UniqueId.h"

#include "platform/Timestamp.h"

#include <chrono>

namespace korvalis {

std::string MakeUniqueTimestampId(const std::function<bool(const std::string&)>& isUsed)
{
    const auto now = std::chrono::system_clock::now();
    for (int k = 0;; ++k) {
        std::string id = MakeTimestampId(now + std::chrono::milliseconds(k));
        if (!isUsed(id)) {
            return id;
        }
    }
}

} // namespace korvalis
