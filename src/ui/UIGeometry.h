#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

// Plain geometry and colour values of the framework. Rectangles are half-open: right and bottom
// are one past the last pixel, so Width() is right - left.
namespace korvalis {

struct UIPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const UIPoint&, const UIPoint&) = default;
};

struct UISize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const UISize&, const UISize&) = default;
};

struct UIRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const UIRect&, const UIRect&) = default;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(UIPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    // The common part; empty (all zero) when the two do not overlap.
    UIRect Intersect(const UIRect& o) const
    {
        UIRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                 std::min(bottom, o.bottom)};
        return r.IsEmpty() ? UIRect{} : r;
    }
    // True when the two share at least one pixel; rectangles that only touch do not intersect.
    bool Intersects(const UIRect& o) const { return !Intersect(o).IsEmpty(); }
    UIRect Union(const UIRect& o) const
    {
        if (IsEmpty()) {
            return o;
        }
        if (o.IsEmpty()) {
            return *this;
        }
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    UIRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // Shrinks by an inset given as a rectangle of four margins.
    UIRect Deflate(const UIRect& m) const
    {
        UIRect r{left + m.left, top + m.top, right - m.right, bottom - m.bottom};
        if (r.right < r.left) {
            r.right = r.left;
        }
        if (r.bottom < r.top) {
            r.bottom = r.top;
        }
        return r;
    }
    static UIRect FromPoints(UIPoint a, UIPoint b)
    {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
};

// 0xAARRGGBB.
using UIColor = uint32_t;
constexpr uint8_t ColorA(UIColor c)
{
    return static_cast<uint8_t>(c >> 24);
}
constexpr uint8_t ColorR(UIColor c)
{
    return static_cast<uint8_t>(c >> 16);
}
constexpr uint8_t ColorG(UIColor c)
{
    return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t ColorB(UIColor c)
{
    return static_cast<uint8_t>(c);
}
constexpr UIColor MakeColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    return (UIColor(a) << 24) | (UIColor(r) << 16) | (UIColor(g) << 8) | UIColor(b);
}

// Attribute value readers of the skin format. Each returns false and leaves out untouched when
// the text is not a valid value; nothing throws.
bool ParseUIInt(std::string_view text, int& out);
bool ParseUIBool(std::string_view text, bool& out);     // "true"/"false"/"1"/"0"
bool ParseUIColor(std::string_view text, UIColor& out); // "#AARRGGBB", "#RRGGBB", "0x…"
bool ParseUIRect(std::string_view text, UIRect& out);   // "l,t,r,b"
bool ParseUISize(std::string_view text, UISize& out);   // "cx,cy"
bool ParseUIPoint(std::string_view text, UIPoint& out); // "x,y"

} // namespace korvalis
