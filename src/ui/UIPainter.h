#pragma once

#include "ui/UIFont.h"
#include "ui/UIGeometry.h"
#include "ui/UIImage.h"

#include <string_view>

namespace korvalis {

// How an image is placed: the part of the source to take, the nine-patch corners that keep their
// size, opacity, an optional colour key, an optional tint, and tiling.
struct UIImageDraw {
    UIRect source; // empty = the whole image
    UIRect corner; // nine-patch margins, in source pixels and in destination pixels
    uint8_t fade = 255;
    UIColor mask = 0; // pixels of exactly this colour (alpha ignored) are skipped; 0 = none
    // Tint: every drawn pixel takes the tint's RGB and keeps its own alpha times tintAlpha/255.
    bool tinted = false;
    UIColor tint = 0;
    uint8_t tintAlpha = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
};

// Everything controls draw goes through a painter. Coordinates are window client pixels. The Qt
// host implements it over QPainter; BitmapPainter paints into a UIImage for tests.
class UIPainter {
public:
    virtual ~UIPainter() = default;

    // Clipping: PushClip narrows the current clip to its intersection with r; PopClip undoes the
    // last PushClip.
    virtual void PushClip(const UIRect& r) = 0;
    virtual void PopClip() = 0;
    virtual UIRect ClipRect() const = 0;

    virtual void FillRect(const UIRect& r, UIColor color) = 0;
    // A frame of the given width drawn inside r.
    virtual void DrawRect(const UIRect& r, int width, UIColor color) = 0;
    virtual void FillRoundRect(const UIRect& r, int radius, UIColor color) = 0;
    virtual void DrawRoundRect(const UIRect& r, int width, int radius, UIColor color) = 0;
    virtual void DrawLine(UIPoint from, UIPoint to, int width, UIColor color) = 0;
    virtual void DrawImage(const UIImage& image, const UIRect& dest, const UIImageDraw& how) = 0;
    // style: DT_ alignment flags. Text is UTF-8.
    virtual void DrawText(const UIRect& r, std::string_view text, const UIFont& font, UIColor color,
                          uint32_t style) = 0;
};

} // namespace korvalis
