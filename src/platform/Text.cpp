/*
 * Text helpers over UTF-8 and UTF-16. A strict decoder turns each malformed, overlong or surrogate
 * sequence into U+FFFD, and validation, repair, conversion and case-insensitive comparison are
 * built on it and on the matching encoder. Case folding looks code points up in a table of runs by
 * binary search. The rest parses leading decimal or hexadecimal numbers with clamping, builds
 * printf-style strings, and converts bytes to and from plain hexadecimal.
 */
#include "platform/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace korvalis {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[pos]; advances pos. Returns kReplacement for any malformed,
// overlong or surrogate sequence and advances by one byte in that case.
char32_t DecodeUtf8(std::string_view text, size_t& pos, bool* valid = nullptr)
{
    auto fail = [&]() {
        ++pos;
        if (valid) {
            *valid = false;
        }
        return kReplacement;
    };
    // The caller must pass pos < text.size(); each loop in this file checks that before calling.
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte fixes the length, its payload bits and the smallest code point that length may
    // encode; a stray continuation byte (10xxxxxx) or any byte from F8 up fails here.
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return fail();
    }
    if (pos + length > text.size()) {
        return fail();
    }
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            return fail();
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, below the 0x80 minimum of a two-byte form, and fails as overlong; ED A0
    // 80 decodes to 0xD800 and fails as a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return fail();
    }
    pos += length;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // cp must be at most 0x10FFFF; the callers here pass decoded code points or U+FFFD.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One run covers count code points that start at first and lie stride apart, each folding to
// itself plus delta; stride must not be 0, because FoldCase divides by it.
struct FoldRun {
    char32_t first;
    uint16_t count;
    uint8_t stride;
    int32_t delta;
};

// Unicode simple case folding as runs of code points that fold by the same delta.
constexpr FoldRun kFoldRuns[] = {
#include "platform/CaseFoldTable.inc"
};

char32_t FoldCase(char32_t cp)
{
    if (cp < 0x80) {
        return cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
    }
    // upper_bound finds the first run that starts above cp, so the run before it is the last one
    // starting at or below cp; this needs the table sorted by first.
    const auto* run = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), cp,
                                       [](char32_t c, const FoldRun& r) { return c < r.first; });
    if (run == std::begin(kFoldRuns)) {
        return cp;
    }
    --run;
    const char32_t offset = cp - run->first;
    // For a run with first 0x100, stride 2 and count 3, 0x102 is entry 1 and folds, while 0x101
    // (offset 1) and 0x106 (entry 3) stay unchanged.
    if (offset % run->stride != 0 || offset / run->stride >= run->count) {
        return cp;
    }
    return static_cast<char32_t>(static_cast<int32_t>(cp) + run->delta);
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    // Stored documents are mostly ASCII: runs of it are passed eight bytes at a time, which is what
    // keeps checking a whole document before parsing it cheap.
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    bool valid = true;
    for (size_t pos = 0; pos < text.size() && valid;) {
        // Only a whole eight-byte word is tested at once, and the last few bytes go one at a time;
        // memcpy avoids an unaligned read.
        if (pos + sizeof(uint64_t) <= text.size()) {
            uint64_t word = 0;
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & kHighBits) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        // A failed sequence clears valid and ends the loop; a good one advances pos past it.
        DecodeUtf8(text, pos, &valid);
    }
    return valid;
}

std::string ToValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        // An encoded surrogate (what an escaped half of a pair decodes into) is one character
        // that went wrong: one U+FFFD, not one per byte.
        if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xED &&
            (static_cast<unsigned char>(text[pos + 1]) & 0xE0) == 0xA0 &&
            (static_cast<unsigned char>(text[pos + 2]) & 0xC0) == 0x80) {
            AppendUtf8(out, kReplacement);
            pos += 3;
            continue;
        }
        bool valid = true;
        const char32_t cp = DecodeUtf8(text, pos, &valid);
        if (valid) {
            // A valid sequence is copied byte for byte; each failed byte becomes one U+FFFD, so
            // "\xFF\xFE" gives two.
            out.append(text.substr(start, pos - start));
        } else {
            AppendUtf8(out, cp);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Reserving text.size() units is enough, because no UTF-8 sequence yields more UTF-16 units
    // than it has bytes.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = DecodeUtf8(text, pos);
        // Example: U+1F600 gives v = 0xF600, so the pair is D83D DE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate joins only with a low one that follows it; either half alone
            // becomes U+FFFD. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Code points are compared after folding, so the order follows code point values, not a
        // locale; malformed bytes each compare as U+FFFD.
        const char32_t ca = FoldCase(DecodeUtf8(a, i));
        const char32_t cb = FoldCase(DecodeUtf8(b, j));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return CompareNoCase(a, b) == 0;
}

// Only ASCII letters match regardless of case here, byte by byte; all other bytes must be equal,
// and the result is a byte offset. An empty needle matches at 0.
size_t FindNoCase(std::string_view haystack, std::string_view needle)
{
    if (needle.empty()) {
        return 0;
    }
    if (needle.size() > haystack.size()) {
        return std::string_view::npos;
    }
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && AsciiLower(haystack[i + k]) == AsciiLower(needle[k])) {
            ++k;
        }
        if (k == needle.size()) {
            return i;
        }
    }
    return std::string_view::npos;
}

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

int32_t ParseLeadingInt(std::string_view text, int32_t fallback)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return fallback;
    }
    int64_t value = 0;
    // Accumulation is capped at 2^31, so any long number stays in range: "-99999999999" caps at
    // 2147483648 and negates to INT32_MIN, while "99999999999" ends as INT32_MAX.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) {
            value = kLimit;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        value = std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

uint32_t ParseLeadingHex(std::string_view text, uint32_t fallback)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A 0x prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 from its
    // leading zero.
    if (i + 2 < text.size() + 0 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    if (i >= text.size() || HexDigit(text[i]) < 0) {
        return fallback;
    }
    uint64_t value = 0;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
        value = (value << 4) | static_cast<uint64_t>(HexDigit(text[i]));
        if (value > std::numeric_limits<uint32_t>::max()) {
            value = std::numeric_limits<uint32_t>::max();
        }
    }
    auto result = static_cast<uint32_t>(value);
    // A minus sign negates modulo 2^32: "-1" gives 0xFFFFFFFF.
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    // vsnprintf consumes a va_list, so the measuring call uses a copy, and args stays usable for
    // the real write.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        // The size passed includes the terminating NUL, which std::string has room for at
        // text.data()[size()]. A negative length (an encoding error) or a length of 0 gives an
        // empty string.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    return text;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

// Two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff".
std::string PlainHex(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::optional<std::vector<uint8_t>> ParsePlainHex(std::string_view text)
{
    // An odd length or any non-hex character gives nothing, and an empty text gives an empty
    // vector. Letters are accepted in either case.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace korvalis
