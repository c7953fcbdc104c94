#pragma once

#include "ui/UIPainter.h"

#include <vector>

namespace korvalis {

// A painter over an in-memory image, so that tests can look at pixels. Colours blend source-over
// with straight alpha. Text is drawn as one solid block per visible code point in the cells of
// SimpleTextMetrics (with a one-pixel gap on the right and at the bottom), underlined text gets a
// line under the cells.
class BitmapPainter : public UIPainter {
public:
    explicit BitmapPainter(UIImage& target);

    void PushClip(const UIRect& r) override;
    void PopClip() override;
    UIRect ClipRect() const override;

    void FillRect(const UIRect& r, UIColor color) override;
    void DrawRect(const UIRect& r, int width, UIColor color) override;
    void FillRoundRect(const UIRect& r, int radius, UIColor color) override;
    void DrawRoundRect(const UIRect& r, int width, int radius, UIColor color) override;
    void DrawLine(UIPoint from, UIPoint to, int width, UIColor color) override;
    void DrawImage(const UIImage& image, const UIRect& dest, const UIImageDraw& how) override;
    void DrawText(const UIRect& r, std::string_view text, const UIFont& font, UIColor color,
                  uint32_t style) override;

    // Number of drawing calls that touched at least one pixel; repaint tests use it.
    int DrawCalls() const { return m_drawCalls; }

    static UIColor Blend(UIColor dst, UIColor src);

private:
    void Plot(int x, int y, UIColor color);
    void DrawImagePart(const UIImage& image, const UIRect& src, const UIRect& dst, const UIImageDraw& how);

    UIImage& m_target;
    std::vector<UIRect> m_clips;
    int m_drawCalls = 0;
};

} // namespace korvalis
