#pragma once

#include <json/value.h>

#include <cstddef>
#include <string>
#include <string_view>

// Every stored document goes through these functions.
namespace korvalis {

// Largest document we read. Real profiles are a few hundred kilobytes at most.
inline constexpr size_t kMaxJsonFileBytes = 16 * 1024 * 1024;
// Deepest nesting of arrays and objects we accept; stored documents nest four levels.
inline constexpr int kMaxJsonDepth = 256;

// The whole file as bytes; empty when the file cannot be opened, is not a regular file, is larger
// than maxBytes or cannot be read completely.
std::string ReadTextFile(const std::string& path, size_t maxBytes = kMaxJsonFileBytes);

// Parses a document held in memory. Null for anything that is not one valid JSON document in
// UTF-8 without a byte-order mark, within the size and nesting limits; never throws.
// When error is given it receives a reason a user can read.
Json::Value ParseJsonText(std::string_view text, std::string* error = nullptr);

// The parsed document; null when the file is missing, empty or not a valid document.
Json::Value ReadJsonFile(const std::string& path);

// The styled text we store: indented, one member per line, UTF-8 kept as it is, then one line end.
std::string ToStyledJson(const Json::Value& value);

// Replaces the file with the styled text of value. The replacement is atomic and durable: the old
// document stays in place when anything fails. Reports nothing to its caller (always 0), as
// every writer of documents expects; use ReplaceFileAtomically to learn the outcome.
int WriteJsonFile(const std::string& path, const Json::Value& value);

// Writes bytes to a temporary file in the target's folder, flushes it to disk and renames it over
// the target, then syncs the folder. On failure the target is untouched and the temporary file is
// removed; the result tells which happened.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

} // namespace korvalis
