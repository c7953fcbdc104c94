// Stored documents are parsed from files a user may have received from anyone.
#include "platform/JsonFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const Json::Value value = korvalis::ParseJsonText(text, &error);
    if (!value.isNull()) {
        // Whatever parses must write out and parse back to the same value.
        const Json::Value again = korvalis::ParseJsonText(korvalis::ToStyledJson(value));
        if (!(again == value)) {
            __builtin_trap();
        }
    }
    return 0;
}
