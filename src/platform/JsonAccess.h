#pragma once

#include <json/value.h>

#include "platform/JsonFile.h"
#include "platform/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Typed access to documents we did not necessarily write ourselves. jsoncpp's asInt() and friends
// throw on a member of another type, and operator[] throws on a value that is neither null nor
// of the expected container kind; these helpers never do. A member of an unexpected type reads
// as the caller's default, and the writers turn a value of the wrong kind into an empty
// container first.
namespace korvalis {

// The member, or a null value when value is not an object or has no such member.
const Json::Value& JsonMember(const Json::Value& value, std::string_view key);
// Element index, or a null value when value is not an array or is shorter.
const Json::Value& JsonElement(const Json::Value& value, Json::ArrayIndex index);

bool JsonHasMember(const Json::Value& value, std::string_view key);
// Number of elements of an array; 0 for anything else.
Json::ArrayIndex JsonArraySize(const Json::Value& value);

// An integer from a number (fractions are cut, out-of-range values saturate) or a JSON truth
// value; fallback for strings, containers and null.
int64_t JsonInt(const Json::Value& value, int64_t fallback = 0);
int64_t JsonIntMember(const Json::Value& value, std::string_view key, int64_t fallback = 0);
// The one reader of numbers for documents, settings and commands whose value must be exact: a
// whole number from an integer member, or from a real one without a fraction, that fits int64.
// Anything else (another type, a fraction, a value beyond int64, infinity) gives nothing; jsoncpp's
// own asInt64() would throw Json::LogicError on the last two.
std::optional<int64_t> JsonWholeNumber(const Json::Value& value);
// A whole number within [min, max]; the error names the member and the range. A missing (null)
// member gives fallback when there is one, else an error.
Result<int64_t> JsonNumberIn(const Json::Value& value, std::string_view name, int64_t min, int64_t max,
                             std::optional<int64_t> fallback = std::nullopt);
Result<int64_t> JsonNumberMemberIn(const Json::Value& object, std::string_view key, int64_t min, int64_t max,
                                   std::optional<int64_t> fallback = std::nullopt);
// A truth value read from any number (non-zero is true) or a JSON boolean.
bool JsonFlagMember(const Json::Value& value, std::string_view key);
// Text of a string; fallback for anything else.
std::string JsonString(const Json::Value& value, std::string_view fallback = {});
std::string JsonStringMember(const Json::Value& value, std::string_view key, std::string_view fallback = {});

// Writers: make value an object (or array) when it is not one, then give the member (element).
Json::Value& JsonObjectMember(Json::Value& value, std::string_view key);
Json::Value& JsonArrayElement(Json::Value& value, Json::ArrayIndex index);
Json::Value& EnsureJsonObject(Json::Value& value);
Json::Value& EnsureJsonArray(Json::Value& value);

// Text that is safe to store: invalid UTF-8 sequences become U+FFFD, so that a name taken from a
// file name or the keyboard cannot make the document it is written into unreadable.
std::string ToStorableText(std::string_view text);

} // namespace korvalis

namespace korvalis {

// Writes value as the whole document at path (atomic replace, as WriteJsonFile) and tells whether
// it worked; a failure also gives a debug line. A text larger than maxBytes (at most what the reader
// accepts) is refused: nothing is written that would not be read back.
bool WriteJsonDocument(const std::string& path, const Json::Value& value, size_t maxBytes = kMaxJsonFileBytes);

// Narrowing of stored integers: the low bits, as the stored formats define for byte and 16-bit
// fields, or saturated for the signed 32-bit fields.
inline uint8_t LowByte(int64_t value) { return static_cast<uint8_t>(value & 0xFF); }
inline uint16_t Low16(int64_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
int32_t SaturateInt32(int64_t value);

} // namespace korvalis
