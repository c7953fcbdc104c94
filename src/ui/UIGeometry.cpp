/*
 * Reads the skin's attribute values from text. Each reader trims spaces, tabs and line breaks,
 * parses into locals and writes out only when the whole text parsed. Rectangles, sizes and points
 * share one comma-list reader that demands exactly the expected count of integers.
 */
#include "ui/UIGeometry.h"

#include <charconv>
#include <vector>

namespace korvalis {

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits on commas and parses each trimmed part as an integer. With count 4, "1,2,3,4" fills all
// four, while "1,2" stops at two and gives false. "1,2,3,4,5" and "1,2,3,4," both meet a comma
// after the fourth value and also give false. out may be partly written on failure, so callers
// parse into a scratch array.
bool ParseIntList(std::string_view text, int* out, size_t count)
{
    size_t filled = 0;
    while (filled < count) {
        size_t comma = text.find(',');
        std::string_view part = Trim(text.substr(0, comma));
        int value = 0;
        if (!ParseUIInt(part, value)) {
            return false;
        }
        out[filled++] = value;
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
        if (filled == count) {
            return false; // more numbers than expected
        }
    }
    return filled == count;
}

} // namespace

bool ParseUIInt(std::string_view text, int& out)
{
    text = Trim(text);
    // One leading plus sign is dropped because from_chars accepts only a minus. The end-pointer
    // check below rejects trailing text such as "12px", and an out-of-range number comes back as
    // an error code and fails.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

bool ParseUIBool(std::string_view text, bool& out)
{
    text = Trim(text);
    if (text == "true" || text == "1") {
        out = true;
        return true;
    }
    if (text == "false" || text == "0") {
        out = false;
        return true;
    }
    return false;
}

bool ParseUIColor(std::string_view text, UIColor& out)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    } else {
        return false;
    }
    // Only the RRGGBB and AARRGGBB lengths pass, so "#FFF" is rejected.
    if (text.size() != 6 && text.size() != 8) {
        return false;
    }
    uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return false;
    }
    // Six digits get an opaque alpha: "#336699" becomes 0xFF336699, while "#80336699" is kept as
    // written.
    out = text.size() == 6 ? (0xFF000000u | value) : value;
    return true;
}

bool ParseUIRect(std::string_view text, UIRect& out)
{
    int v[4];
    if (!ParseIntList(text, v, 4)) {
        return false;
    }
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

bool ParseUISize(std::string_view text, UISize& out)
{
    int v[2];
    if (!ParseIntList(text, v, 2)) {
        return false;
    }
    out = {v[0], v[1]};
    return true;
}

bool ParseUIPoint(std::string_view text, UIPoint& out)
{
    int v[2];
    if (!ParseIntList(text, v, 2)) {
        return false;
    }
    out = {v[0], v[1]};
    return true;
}

} // namespace korvalis
