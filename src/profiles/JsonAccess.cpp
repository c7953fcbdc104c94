/*
 * Read-side helpers look things up without throwing and without inserting members: anything
 * missing or of the wrong kind yields one shared static null value, which the typed converters
 * then turn into the caller's fallback. Write-side helpers first replace a value of the wrong kind
 * with an empty object or array, so a chained write always builds its path. JsonInt clamps to the
 * int64 range instead of wrapping, and SaturateInt32 narrows to int32 the same way. Text is stored
 * as valid UTF-8, and documents are written by replacing the file atomically.
 */
#include "profiles/JsonAccess.h"

#include "platform/DebugLog.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"

#include <cmath>
#include <limits>

namespace korvalis {
namespace {

// Every failed lookup returns this one null by reference, so callers can chain lookups such as
// JsonMember(JsonMember(doc, "a"), "b") without copies and without the insertion that the
// non-const operator[] performs.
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
    // find takes a pointer range with the key's exact length, so the string_view does not need a
    // terminating null.
    const Json::Value* member = value.find(key.data(), key.data() + key.size());
    return member ? *member : Null();
}

const Json::Value& JsonElement(const Json::Value& value, Json::ArrayIndex index)
{
    // A non-array or an index past the end gives null, where the const operator[] would not.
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
        // Unsigned values above INT64_MAX clamp: 2^64-1 gives INT64_MAX.
        return value.asUInt64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(value.asUInt64());
    case Json::realValue: {
        const double d = value.asDouble();
        if (std::isnan(d)) {
            return fallback;
        }
        // 9.2e18 lies just below INT64_MAX (about 9.223e18), so the cast below cannot overflow;
        // 1e19 gives INT64_MAX, and -3.7 truncates toward zero to -3.
        if (d >= 9.2e18) {
            return std::numeric_limits<int64_t>::max();
        }
        if (d <= -9.2e18) {
            return std::numeric_limits<int64_t>::min();
        }
        return static_cast<int64_t>(d);
    }
    case Json::booleanValue:
        // Booleans count as 1 and 0, so JsonFlagMember accepts true as well as any nonzero number.
        return value.asBool() ? 1 : 0;
    default:
        // Null, strings, arrays and objects give the fallback; a numeric string such as "5" is not
        // parsed.
        return fallback;
    }
}

int64_t JsonIntMember(const Json::Value& value, std::string_view key, int64_t fallback)
{
    return JsonInt(JsonMember(value, key), fallback);
}

bool JsonFlagMember(const Json::Value& value, std::string_view key)
{
    return JsonIntMember(value, key, 0) != 0;
}

std::string JsonString(const Json::Value& value, std::string_view fallback)
{
    if (!value.isString()) {
        return std::string(fallback);
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    // The raw range keeps embedded null characters; a null begin gives an empty string.
    value.getString(&begin, &end);
    return begin ? std::string(begin, end) : std::string();
}

std::string JsonStringMember(const Json::Value& value, std::string_view key, std::string_view fallback)
{
    return JsonString(JsonMember(value, key), fallback);
}

Json::Value& EnsureJsonObject(Json::Value& value)
{
    if (!value.isObject()) {
        // Whatever the value held before is dropped: the number 5 becomes {}.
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
    return EnsureJsonObject(value)[std::string(key)];
}

Json::Value& JsonArrayElement(Json::Value& value, Json::ArrayIndex index)
{
    // On an array, the non-const operator[] grows it with nulls up to the index.
    return EnsureJsonArray(value)[index];
}

std::string ToStorableText(std::string_view text)
{
    if (IsValidUtf8(text)) {
        return std::string(text);
    }
    // Invalid UTF-8 is stored as whatever the round trip through UTF-16 makes of its bytes.
    return Utf16ToUtf8(Utf8ToUtf16(text));
}

bool WriteJsonDocument(const std::string& path, const Json::Value& value)
{
    // An empty path fails at once, without touching any file or logging.
    if (path.empty()) {
        return false;
    }
    if (!ReplaceFileAtomically(path, ToStyledJson(value))) {
        DebugPrintf("WriteJsonFile failed: %s", path.c_str());
        return false;
    }
    return true;
}

int32_t SaturateInt32(int64_t value)
{
    // Example: 3000000000 gives 2147483647.
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

} // namespace korvalis
