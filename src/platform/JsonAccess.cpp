/*
 * Read helpers return references into the value or to one shared static null, so looking up
 * something missing never inserts it. The number readers switch on jsoncpp's value type: JsonInt
 * is lenient and saturates, while JsonWholeNumber accepts only exact integers and feeds the
 * range-checked JsonNumberIn. Writers first coerce a value to the container they need.
 * WriteJsonDocument serialises with ToStyledJson and hands the text to ReplaceFileAtomically.
 */
#include "platform/JsonAccess.h"

#include "platform/DebugLog.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvalis {
namespace {

// Being a function-local static, the shared null outlives every caller, so returned references to
// it stay valid.
const Json::Value& Null()
{
    static const Json::Value null;
    return null;
}

} // namespace

const Json::Value& JsonMember(const Json::Value& value, std::string_view key)
{
    if (!value.isObject()) {
        return Null();
    }
    // Searching by begin and end pointers takes the key by its length, so a string_view without a
    // terminating zero works, and nothing is added to value.
    const Json::Value* member = value.find(key.data(), key.data() + key.size());
    return member ? *member : Null();
}

const Json::Value& JsonElement(const Json::Value& value, Json::ArrayIndex index)
{
    if (!value.isArray() || index >= value.size()) {
        return Null();
    }
    return value[index];
}

bool JsonHasMember(const Json::Value& value, std::string_view key)
{
    return value.isObject() && value.find(key.data(), key.data() + key.size()) != nullptr;
}

Json::ArrayIndex JsonArraySize(const Json::Value& value)
{
    return value.isArray() ? value.size() : 0;
}

int64_t JsonInt(const Json::Value& value, int64_t fallback)
{
    switch (value.type()) {
    case Json::intValue:
        return value.asInt64();
    case Json::uintValue:
        // Values above INT64_MAX saturate: 18446744073709551615 gives 9223372036854775807.
        return value.asUInt64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(value.asUInt64());
    case Json::realValue: {
        const double d = value.asDouble();
        if (std::isnan(d)) {
            return fallback;
        }
        // 9.2e18 lies just below 2^63 (about 9.223e18), which keeps the cast below defined; a
        // double such as 9.21e18 therefore also gives INT64_MAX.
        if (d >= 9.2e18) {
            return std::numeric_limits<int64_t>::max();
        }
        if (d <= -9.2e18) {
            return std::numeric_limits<int64_t>::min();
        }
        // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int64_t>(d);
    }
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    default:
        return fallback;
    }
}

std::optional<int64_t> JsonWholeNumber(const Json::Value& value)
{
    switch (value.type()) {
    case Json::intValue:
        return value.asInt64();
    case Json::uintValue:
        if (value.asUInt64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(value.asUInt64());
    case Json::realValue: {
        // For example, 3.0 gives 3, while 3.5 or 1e19 give nothing.
        const double d = value.asDouble();
        // -2^63 is exact as a double, 2^63 is the first value beyond the range
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0 || std::trunc(d) != d) {
            return std::nullopt;
        }
        return static_cast<int64_t>(d);
    }
    default:
        return std::nullopt;
    }
}

Result<int64_t> JsonNumberIn(const Json::Value& value, std::string_view name, int64_t min, int64_t max,
                             std::optional<int64_t> fallback)
{
    // Only a null value takes the fallback; a member of the wrong type is an error even then, so
    // "3" as a string with fallback 2 fails.
    if (value.isNull() && fallback) {
        return *fallback;
    }
    const std::optional<int64_t> number = JsonWholeNumber(value);
    if (!number || *number < min || *number > max) {
        // For key "speed" with range 0..4 the error reads "speed" must be a whole number from 0 to
        // 4, quotes included.
        return Error{Format("\"%.*s\" must be a whole number from %lld to %lld", static_cast<int>(name.size()),
                            name.data(), static_cast<long long>(min), static_cast<long long>(max))};
    }
    return *number;
}

Result<int64_t> JsonNumberMemberIn(const Json::Value& object, std::string_view key, int64_t min, int64_t max,
                                   std::optional<int64_t> fallback)
{
    return JsonNumberIn(JsonMember(object, key), key, min, max, fallback);
}

int64_t JsonIntMember(const Json::Value& value, std::string_view key, int64_t fallback)
{
    return JsonInt(JsonMember(value, key), fallback);
}

bool JsonFlagMember(const Json::Value& value, std::string_view key)
{
    // Read through JsonInt, so 0.5 truncates to 0 (false), true gives 1, and a string falls back
    // to 0.
    return JsonIntMember(value, key, 0) != 0;
}

std::string JsonString(const Json::Value& value, std::string_view fallback)
{
    if (!value.isString()) {
        return std::string(fallback);
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    // A null begin pointer gives an empty string rather than constructing from null pointers.
    return begin ? std::string(begin, end) : std::string();
}

std::string JsonStringMember(const Json::Value& value, std::string_view key, std::string_view fallback)
{
    return JsonString(JsonMember(value, key), fallback);
}

Json::Value& EnsureJsonObject(Json::Value& value)
{
    if (!value.isObject()) {
        // Any other content, an array included, is discarded.
        value = Json::Value(Json::objectValue);
    }
    return value;
}

Json::Value& EnsureJsonArray(Json::Value& value)
{
    if (!value.isArray()) {
        value = Json::Value(Json::arrayValue);
    }
    return value;
}

Json::Value& JsonObjectMember(Json::Value& value, std::string_view key)
{
    // The non-const operator[] inserts a null member when the key is missing.
    return EnsureJsonObject(value)[std::string(key)];
}

Json::Value& JsonArrayElement(Json::Value& value, Json::ArrayIndex index)
{
    // jsoncpp's non-const operator[] grows the array with nulls up to index, so index 3 on an
    // empty array leaves four elements.
    return EnsureJsonArray(value)[index];
}

std::string ToStorableText(std::string_view text)
{
    return ToValidUtf8(text);
}

bool WriteJsonDocument(const std::string& path, const Json::Value& value, size_t maxBytes)
{
    if (path.empty()) {
        return false;
    }
    const std::string text = ToStyledJson(value);
    // The cap is the smaller of maxBytes and kMaxJsonFileBytes, so a larger maxBytes cannot raise
    // what the reader's limit allows.
    if (text.size() > std::min(maxBytes, kMaxJsonFileBytes)) {
        DebugPrintf("WriteJsonFile refused: %s would be %zu bytes, more than is ever read back", path.c_str(),
                    text.size());
        return false;
    }
    // On failure ReplaceFileAtomically deletes its temporary file before renaming anything, so the
    // document at path stays as it was.
    if (!ReplaceFileAtomically(path, text)) {
        DebugPrintf("WriteJsonFile failed: %s", path.c_str());
        return false;
    }
    return true;
}

int32_t SaturateInt32(int64_t value)
{
    // For example, 3000000000 gives 2147483647 and -3000000000 gives -2147483648.
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

} // namespace korvalis
