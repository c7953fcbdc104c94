#pragma once

#include "ui/UIGeometry.h"

#include <string>
#include <string_view>

namespace korvalis {

// A skin's image description: either a bare file name ("common/close.png") or key='value'
// pairs such as "file='power/powered.png' source='0,0,20,20' corner='2,2,2,2' fade='200'".
// The file may name a raster image or an .svg; the host decodes it.
struct UIImageDescription {
    std::string file;
    UIRect source;      // part of the image to draw; empty = the whole image
    UIRect dest;        // where, relative to the control's rectangle; empty = all of it
    UIRect corner;      // nine-patch margins kept unscaled
    uint8_t fade = 255; // overall opacity
    UIColor mask = 0;   // a colour drawn transparent (0 = none)
    bool hole = false;  // nine-patch without its centre
    bool xtiled = false;
    bool ytiled = false;

    bool IsEmpty() const { return file.empty(); }
};

// Parses a description. Unknown keys are ignored (skins may carry keys of other hosts); a value
// that does not parse, an unterminated quote or a missing file give false with a reason.
bool ParseUIImageDescription(std::string_view text, UIImageDescription& out, std::string* error = nullptr);

} // namespace korvalis
