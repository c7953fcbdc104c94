#pragma once

#include <string>

namespace korvalis {

// One entry of a window's font table. size is the pixel height at 96 DPI; the paint manager
// hands painters fonts already scaled to the window's DPI.
struct UIFont {
    std::string face;
    int size = 12;
    bool bold = false;
    bool underline = false;
    bool italic = false;

    friend bool operator==(const UIFont&, const UIFont&) = default;
};

} // namespace korvalis
