#pragma once

#include "ui/qt/QtWarnings.h"

#include "ui/UIPainter.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

class QSvgRenderer;

namespace korvalis {

// What the Qt host hangs on a decoded UIImage (hostData): the picture as QPainter draws it. A
// large vector source (a device picture spanning the page) keeps its drawing instead of pixels:
// drawn whole it is drawn straight from the vector data, and it becomes pixels only for a draw
// that needs them (a part of it, a nine-patch, a tint, tiles).
struct QtNativeImage {
    QImage raster; // premultiplied ARGB; null for a vector source until a draw needs pixels
    std::shared_ptr<QSvgRenderer> vector;
    QSize size;

    const QImage& Raster();
};

// The framework's painter over a QPainter: antialiased shapes and text, images through a cached
// QImage copy hung on the UIImage.
class QtPainter : public UIPainter {
public:
    explicit QtPainter(QPainter& painter, const UIRect& bounds);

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

    // Shared with the host's text measuring so that layout and painting agree. Given the text
    // the font is for, a text that needs no shaping (see NeedsShaping) is laid out straight from
    // the font's character map, without the shaping pass.
    static QFont ToQFont(const UIFont& font);
    static QFont ToQFont(const UIFont& font, QStringView text);
    // Whether a text holds a character whose look depends on its neighbours: a script that joins
    // or reorders its letters (Arabic, Thai, the Indic scripts), a combining mark, a joiner, or
    // anything outside the Basic Multilingual Plane. Latin, Greek, Cyrillic, the CJK scripts,
    // Hangul syllables, punctuation and symbols look the same shaped or not; for them the shaping
    // pass only adds its cost (at rest, the layout tables of each face, about 200 kB, and the
    // shaper's code).
    static bool NeedsShaping(QStringView text);
    static QColor ToQColor(UIColor color);
    // The QImage of a framework image (premultiplied ARGB), made once and kept on the image.
    static QImage NativeImage(const UIImage& image);

private:
    void ApplyClip();

    QPainter& m_painter;
    std::vector<UIRect> m_clips;
};

} // namespace korvalis
