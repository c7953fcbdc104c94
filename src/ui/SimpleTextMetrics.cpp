/*
 * Measures text without a font engine, cell by cell: each UTF-8 code point is one glyph cell and
 * each '\n'-separated line one line height, so the width is the widest line's cell count times the
 * glyph width.
 */
#include "ui/SimpleTextMetrics.h"

#include <algorithm>

namespace korvalis {

int SimpleGlyphWidth(const UIFont& font)
{
    // Size 13 bold gives 6 + 1 = 7; size 1 still gives 1.
    return std::max(1, font.size / 2) + (font.bold ? 1 : 0);
}

int SimpleLineHeight(const UIFont& font)
{
    return std::max(1, font.size);
}

size_t CountCodePoints(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text) {
        // Continuation bytes (10xxxxxx) are skipped, so a two-byte "é" counts once.
        if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

UISize SimpleMeasureText(const UIFont& font, std::string_view text)
{
    // The widest line wins; lines are separated by '\n'.
    size_t widest = 0;
    int lines = 1;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        widest = std::max(
            widest, CountCodePoints(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) {
            break;
        }
        ++lines;
        start = end + 1;
    }
    // "ab\ncde" at size 12 gives 3 × 6 = 18 by 2 × 12 = 24; empty text is 0 wide, one line tall.
    return {static_cast<int>(widest) * SimpleGlyphWidth(font), lines * SimpleLineHeight(font)};
}

} // namespace korvalis
