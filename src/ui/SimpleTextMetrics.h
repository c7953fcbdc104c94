#pragma once

#include "ui/UIFont.h"
#include "ui/UIGeometry.h"

#include <string_view>

// Text metrics without a font engine: every code point is a cell half the font size wide (bold
// one pixel wider) and the line is the font size tall. HeadlessHost measures with it and
// BitmapPainter draws one block per visible code point in these cells, so layouts and pixels in
// tests are exact and independent of installed fonts.
namespace korvalis {

int SimpleGlyphWidth(const UIFont& font);
int SimpleLineHeight(const UIFont& font);
size_t CountCodePoints(std::string_view text);
UISize SimpleMeasureText(const UIFont& font, std::string_view text);

} // namespace korvalis
