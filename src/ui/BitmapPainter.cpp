/*
 * Paints into an image held by reference, through a stack of clip rectangles whose base is the
 * whole image. Each push intersects the new rectangle with the current top, so a clip can only
 * shrink, and pops never remove the base. Every primitive first intersects its area with the top
 * clip. Pixels are then combined with Blend, either one at a time through Plot/SetPixel or, in
 * FillRect, row by row. Calls that reach the drawing stage increase m_drawCalls once each.
 */
#include "ui/BitmapPainter.h"

#include "ui/SimpleTextMetrics.h"
#include "ui/UIDefines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvalis {

BitmapPainter::BitmapPainter(UIImage& target) : m_target(target)
{
    // This base entry is never popped, so m_clips.back() is always valid.
    m_clips.push_back({0, 0, target.Width(), target.Height()});
}

void BitmapPainter::PushClip(const UIRect& r)
{
    m_clips.push_back(m_clips.back().Intersect(r));
}

void BitmapPainter::PopClip()
{
    // An unbalanced PopClip is a no-op rather than removing the full-image clip.
    if (m_clips.size() > 1) {
        m_clips.pop_back();
    }
}

UIRect BitmapPainter::ClipRect() const
{
    return m_clips.back();
}

// Straight-alpha source-over. For example, red at alpha 128 over opaque blue gives outA = 128 +
// 255*127/255 = 255, R = 255*128/255 = 128 and B = (255*255*127/255)/255 = 127, so the result is
// (255, 128, 0, 127).
UIColor BitmapPainter::Blend(UIColor dst, UIColor src)
{
    uint32_t sa = ColorA(src);
    if (sa == 255) {
        return src;
    }
    if (sa == 0) {
        return dst;
    }
    uint32_t da = ColorA(dst);
    uint32_t outA = sa + da * (255 - sa) / 255;
    if (outA == 0) {
        return 0;
    }
    auto channel = [&](uint8_t s, uint8_t d) {
        return static_cast<uint8_t>((s * sa + d * da * (255 - sa) / 255) / outA);
    };
    return MakeColor(static_cast<uint8_t>(outA), channel(ColorR(src), ColorR(dst)),
                     channel(ColorG(src), ColorG(dst)), channel(ColorB(src), ColorB(dst)));
}

void BitmapPainter::Plot(int x, int y, UIColor color)
{
    // Only the clip is tested; the clip lies inside the image, so this also keeps (x, y) in
    // bounds.
    if (!m_clips.back().Contains({x, y})) {
        return;
    }
    m_target.SetPixel(x, y, Blend(m_target.Pixel(x, y), color));
}

void BitmapPainter::FillRect(const UIRect& r, UIColor color)
{
    UIRect area = r.Intersect(m_clips.back());
    // A zero-alpha or fully clipped fill returns before the call is counted.
    if (area.IsEmpty() || ColorA(color) == 0) {
        return;
    }
    // Counted even when the target has no pixel buffer.
    ++m_drawCalls;
    if (!m_target.HasPixels()) {
        return;
    }
    // Row by row in place: the clip already lies within the image, the bounds are kept anyway.
    const int left = std::max(area.left, 0);
    const int right = std::min(area.right, m_target.Width());
    const int top = std::max(area.top, 0);
    const int bottom = std::min(area.bottom, m_target.Height());
    // Blend would return an opaque source unchanged anyway, so opaque rows are filled directly.
    const bool opaque = ColorA(color) == 255;
    for (int y = top; y < bottom; ++y) {
        // Rows are laid out one after another, Width() pixels each.
        UIColor* row = m_target.Pixels().data() + static_cast<size_t>(y) * static_cast<size_t>(m_target.Width());
        if (opaque) {
            std::fill(row + left, row + right, color);
            continue;
        }
        for (int x = left; x < right; ++x) {
            row[x] = Blend(row[x], color);
        }
    }
}

void BitmapPainter::DrawRect(const UIRect& r, int width, UIColor color)
{
    // The top and bottom strips span the full width, and the side strips only the rows between
    // them. Corners are therefore painted once, which matters for translucent colours. With r =
    // {0,0,10,10} and width 2, the strips cover rows 0–1 and 8–9, and the sides cover rows 2–7.
    if (width <= 0 || r.IsEmpty()) {
        return;
    }
    FillRect({r.left, r.top, r.right, r.top + width}, color);
    FillRect({r.left, r.bottom - width, r.right, r.bottom}, color);
    FillRect({r.left, r.top + width, r.left + width, r.bottom - width}, color);
    FillRect({r.right - width, r.top + width, r.right, r.bottom - width}, color);
}

namespace {

// True when pixel (x, y) of r lies inside the rounded outline of radius.
bool InsideRounded(const UIRect& r, int radius, int x, int y)
{
    // The radius is clamped to half the shorter side: a 10×6 rectangle with radius 5 uses 3.
    radius = std::min(radius, std::min(r.Width(), r.Height()) / 2);
    if (radius <= 0) {
        return true;
    }
    // The pixel is compared with the nearest point of r shrunk by the radius. For r = {0,0,10,10},
    // radius 3 and pixel (0,0), the centre is (3,3) and 9+9 > 9, so the pixel is outside. For
    // pixel (9,0) the centre is (6,3).
    int cx = x < r.left + radius ? r.left + radius : (x >= r.right - radius ? r.right - radius - 1 : x);
    int cy = y < r.top + radius ? r.top + radius : (y >= r.bottom - radius ? r.bottom - radius - 1 : y);
    int dx = x - cx;
    int dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

} // namespace

void BitmapPainter::FillRoundRect(const UIRect& r, int radius, UIColor color)
{
    UIRect area = r.Intersect(m_clips.back());
    if (area.IsEmpty()) {
        return;
    }
    ++m_drawCalls;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (InsideRounded(r, radius, x, y)) {
                m_target.SetPixel(x, y, Blend(m_target.Pixel(x, y), color));
            }
        }
    }
}

void BitmapPainter::DrawRoundRect(const UIRect& r, int width, int radius, UIColor color)
{
    UIRect area = r.Intersect(m_clips.back());
    if (area.IsEmpty() || width <= 0) {
        return;
    }
    ++m_drawCalls;
    // The inner outline shrinks by the stroke width on each side, and its radius shrinks with it,
    // so the ring keeps about the same thickness through the corners.
    UIRect inner = r.Deflate({width, width, width, width});
    const int innerRadius = std::max(0, radius - width);
    auto paintSpan = [&](int y, int from, int to) {
        for (int x = from; x < to; ++x) {
            bool outer = InsideRounded(r, radius, x, y);
            // A pixel belongs to the ring when it is inside the outer outline and not inside the
            // inner one.
            bool in = !inner.IsEmpty() && inner.Contains({x, y}) && InsideRounded(inner, innerRadius, x, y);
            if (outer && !in) {
                m_target.SetPixel(x, y, Blend(m_target.Pixel(x, y), color));
            }
        }
    };
    // Where a row crosses the inner outline between its rounded corners, every pixel lies inside
    // it and is left alone: only the outline's two sides of the row are tested pixel by pixel.
    const int straight = inner.IsEmpty() ? 0 : std::min(innerRadius, std::min(inner.Width(), inner.Height()) / 2);
    for (int y = area.top; y < area.bottom; ++y) {
        // For example, inner = {4,4,40,20} with straight = 6 skips x = 10..33 on rows 4..19.
        const int skipFrom = inner.left + straight;
        const int skipTo = inner.right - straight;
        // Rows above or below the inner rectangle, or an inner shape with no straight middle, are
        // tested across the whole span.
        if (inner.IsEmpty() || y < inner.top || y >= inner.bottom || skipFrom >= skipTo) {
            paintSpan(y, area.left, area.right);
            continue;
        }
        paintSpan(y, area.left, std::min(area.right, skipFrom));
        paintSpan(y, std::max(area.left, skipTo), area.right);
    }
}

void BitmapPainter::DrawLine(UIPoint from, UIPoint to, int width, UIColor color)
{
    if (width <= 0) {
        return;
    }
    ++m_drawCalls;
    // Bresenham's stepping, with dy kept negative so that err = dx + dy. At each step a
    // width×width square is stamped: half = (width-1)/2, so width 3 gives offsets -1..1 and width
    // 2 gives 0..1.
    int dx = std::abs(to.x - from.x);
    int dy = -std::abs(to.y - from.y);
    int sx = from.x < to.x ? 1 : -1;
    int sy = from.y < to.y ? 1 : -1;
    int err = dx + dy;
    int x = from.x;
    int y = from.y;
    int half = (width - 1) / 2;
    // The loop stops after at most 2^20 stamps, however far apart the endpoints are.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        for (int oy = -half; oy < width - half; ++oy) {
            for (int ox = -half; ox < width - half; ++ox) {
                Plot(x + ox, y + oy, color);
            }
        }
        // The end test comes after stamping, so both endpoints are drawn; when from equals to, a
        // single square is drawn.
        if (x == to.x && y == to.y) {
            break;
        }
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void BitmapPainter::DrawImagePart(const UIImage& image, const UIRect& src, const UIRect& dst,
                                  const UIImageDraw& how)
{
    if (src.IsEmpty() || dst.IsEmpty()) {
        return;
    }
    UIRect area = dst.Intersect(m_clips.back());
    for (int y = area.top; y < area.bottom; ++y) {
        // Tiled rows repeat src by modulo. Stretched rows scale: dst height 20 over src height 10
        // maps row offset 15 to 15*10/20 = 7. The product is done in 64 bits.
        int sy = how.ytiled ? src.top + (y - dst.top) % src.Height()
                            : src.top + static_cast<int>(int64_t(y - dst.top) * src.Height() / dst.Height());
        for (int x = area.left; x < area.right; ++x) {
            int sx = how.xtiled
                         ? src.left + (x - dst.left) % src.Width()
                         : src.left + static_cast<int>(int64_t(x - dst.left) * src.Width() / dst.Width());
            UIColor p = image.Pixel(sx, sy);
            // A non-zero mask acts as a colour key on RGB only; pixels whose RGB matches are
            // skipped whatever their alpha.
            if (how.mask != 0 && (p & 0x00FFFFFF) == (how.mask & 0x00FFFFFF)) {
                continue;
            }
            // Fade scales the pixel's alpha, for example 200*128/255 = 100. A tint then replaces
            // the RGB while keeping that alpha, scaled again by tintAlpha.
            uint32_t alpha = ColorA(p) * how.fade / 255;
            if (how.tinted) {
                alpha = alpha * how.tintAlpha / 255;
                p = how.tint;
            }
            p = (p & 0x00FFFFFF) | (alpha << 24);
            m_target.SetPixel(x, y, Blend(m_target.Pixel(x, y), p));
        }
    }
}

void BitmapPainter::DrawImage(const UIImage& image, const UIRect& dest, const UIImageDraw& how)
{
    if (image.IsNull() || dest.IsEmpty() || !dest.Intersects(m_clips.back())) {
        return;
    }
    // An empty source means the whole image; otherwise the source is cut to the image bounds.
    UIRect src = how.source.IsEmpty() ? UIRect{0, 0, image.Width(), image.Height()}
                                      : how.source.Intersect({0, 0, image.Width(), image.Height()});
    if (src.IsEmpty()) {
        return;
    }
    ++m_drawCalls;
    const UIRect& c = how.corner;
    // All-zero corners mean one plain stretch or tile with no nine-patch split.
    if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
        DrawImagePart(image, src, dest, how);
        return;
    }
    // Nine patch: corners keep their size, edges stretch in one direction, the centre in both.
    int sx[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
    int sy[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
    int dx[4] = {dest.left, dest.left + c.left, dest.right - c.right, dest.right};
    int dy[4] = {dest.top, dest.top + c.top, dest.bottom - c.bottom, dest.bottom};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (how.hole && row == 1 && col == 1) {
                continue;
            }
            DrawImagePart(image, {sx[col], sy[row], sx[col + 1], sy[row + 1]},
                          {dx[col], dy[row], dx[col + 1], dy[row + 1]}, how);
        }
    }
}

void BitmapPainter::DrawText(const UIRect& r, std::string_view text, const UIFont& font, UIColor color,
                             uint32_t style)
{
    if (text.empty() || r.IsEmpty() || !r.Intersects(m_clips.back())) {
        return;
    }
    ++m_drawCalls;
    // Clipping to r cuts off text that overflows; PopClip at the end restores the caller's clip.
    PushClip(r);
    const int glyph = SimpleGlyphWidth(font);
    const int lineHeight = SimpleLineHeight(font);
    // Lines: explicit '\n' always; DT_SINGLELINE joins them.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        // With DT_SINGLELINE, find is never called, so the whole text is one line and any '\n'
        // stays in it as a character.
        size_t end = (style & DT_SINGLELINE) ? std::string_view::npos : text.find('\n', start);
        lines.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    int total = static_cast<int>(lines.size()) * lineHeight;
    int y = r.top;
    if (style & DT_VCENTER) {
        // For example, r height 40 with two lines of height 12 gives total 24 and y = top + 8.
        // Taller text starts above r and is clipped.
        y = r.top + (r.Height() - total) / 2;
    } else if (style & DT_BOTTOM) {
        y = r.bottom - total;
    }
    for (std::string_view line : lines) {
        // The width is counted in code points, so a multi-byte character takes one cell like an
        // ASCII one.
        int width = static_cast<int>(CountCodePoints(line)) * glyph;
        int x = r.left;
        if (style & DT_CENTER) {
            x = r.left + (r.Width() - width) / 2;
        } else if (style & DT_RIGHT) {
            x = r.right - width;
        }
        size_t i = 0;
        while (i < line.size()) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            // The byte length comes from the UTF-8 lead byte: below 0x80 one byte, 110xxxxx two,
            // 1110xxxx three, and anything else four.
            size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            if (c != ' ' && c != '\t') {
                for (int py = y; py < y + lineHeight - 1; ++py) {
                    for (int px = x; px < x + glyph - 1; ++px) {
                        Plot(px, py, color);
                    }
                }
            }
            x += glyph;
            i += len;
        }
        if (font.underline) {
            // After the loop x is one cell past the last character, so the underline runs back
            // over the measured width on the cell's gap row.
            for (int px = x - width; px < x; ++px) {
                Plot(px, y + lineHeight - 1, color);
            }
        }
        y += lineHeight;
    }
    PopClip();
}

} // namespace korvalis
