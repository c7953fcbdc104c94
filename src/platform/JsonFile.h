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

// Bounds a caller puts on one kind of document, tighter than the defaults: lists and imported
// files have sizes the program itself never comes near, and a bound on the way in keeps a hostile
// file from costing seconds and gigabytes.
struct JsonLimits {
    size_t maxBytes = kMaxJsonFileBytes;
    int maxDepth = kMaxJsonDepth;
};

// The whole file as bytes; empty when the file cannot be opened, is not a regular file, is larger
// than maxBytes or cannot be read completely. A FIFO or device node is refused without waiting.
std::string ReadTextFile(const std::string& path, size_t maxBytes = kMaxJsonFileBytes);

// Parses a document held in memory. Null for anything that is not one valid JSON document in
// UTF-8 without a byte-order mark, within the size and nesting limits; never throws.
// When error is given it receives a reason a user can read. Every string and member name of the
// result is valid UTF-8: what an escape decodes into that is not (a lone surrogate half such as
// "\udc80") becomes U+FFFD, so that writing the value back gives a document this reads again.
Json::Value ParseJsonText(std::string_view text, std::string* error = nullptr, const JsonLimits& limits = {});

// The parsed document; null when the file is missing, empty or not a valid document. The first
// read in a folder sweeps it of the temporary files that interrupted writes left
// (SweepTemporaryFiles).
Json::Value ReadJsonFile(const std::string& path, const JsonLimits& limits = {});

// True when something other than a folder is at path (a document that may not be readable).
bool FileIsPresent(const std::string& path);
// Moves whatever is at path (not a folder) to path + ".bad", replacing an older one, so that a
// fresh document can be written there without losing what a user or a hand edit left. Used for
// any unusable file: invalid, too large, not a regular file.
bool KeepAsBad(const std::string& path);

// Removes the temporary files of writes that were interrupted (".<name>.tmp-XXXXXX") from folder,
// except those a write of this process is still using. Done by ReadJsonFile once per folder;
// returns how many were removed.
size_t SweepTemporaryFiles(const std::string& folder);

// One line of JSON without indentation, UTF-8 kept as it is (replies, and values kept as text).
std::string ToCompactJson(const Json::Value& value);

// The styled text we store: indented, one member per line, UTF-8 kept as it is, then one line end.
// Invalid UTF-8 in a string or member name is written as U+FFFD.
std::string ToStyledJson(const Json::Value& value);

// Replaces the file with the styled text of value. The replacement is atomic and durable: the old
// document stays in place when anything fails, and when the text would be larger than the reader
// accepts (kMaxJsonFileBytes): a file we cannot read back is never written. Reports nothing to its caller (always 0), as
// every writer of documents expects; use ReplaceFileAtomically to learn the outcome.
int WriteJsonFile(const std::string& path, const Json::Value& value);

// Writes bytes to a temporary file in the target's folder, flushes it to disk and renames it over
// the target, then syncs the folder. On failure the target is untouched and the temporary file is
// removed; the result tells which happened.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

} // namespace korvalis
