#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text helpers. Text is UTF-8 in memory and in files; UTF-16 exists only at the few places
// where a stored or device format is defined in UTF-16 code units.
namespace korvalis {

bool IsValidUtf8(std::string_view text);
// The text with every invalid sequence (a stray byte, a cut or overlong sequence, an encoded
// surrogate, which counts as one character) replaced by U+FFFD; valid text comes back unchanged.
std::string ToValidUtf8(std::string_view text);

// Invalid sequences become U+FFFD; nothing throws.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Case-insensitive comparison of names: code points compare by their Unicode simple case folding
// (CaseFoldTable.inc, made by scripts/gen-case-folding.py), so "ПРОФИЛЬ" equals "профиль" and "Ÿ"
// equals "ÿ"; foldings to more than one code point ("ß" against "SS") are not made.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Position of the first ASCII case-insensitive occurrence of needle in haystack, or npos.
size_t FindNoCase(std::string_view haystack, std::string_view needle);

// The leading-number reads the stored formats use, with the meaning of sscanf's "%d" and "%x":
// leading white space is skipped, then an optional sign, then digits ("%x" also takes a "0x"
// prefix). Parsing stops at the first other character. When no digit is found the result is
// fallback. Values out of range saturate instead of being undefined.
int32_t ParseLeadingInt(std::string_view text, int32_t fallback = 0);
uint32_t ParseLeadingHex(std::string_view text, uint32_t fallback = 0);

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Bytes as lower-case hexadecimal without separators ("0102ff"), and back: an odd length or a
// character that is not a hexadecimal digit gives nullopt.
std::string PlainHex(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> ParsePlainHex(std::string_view text);

} // namespace korvalis
