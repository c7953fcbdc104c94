/*
 * Turns the framework's drawing calls into operations on a QPainter that the caller owns and
 * keeps. A stack of clip rectangles starts with the constructor's bounds, narrows on each push and
 * is reapplied to the painter on every push and pop. Images come either from the QtNativeImage the
 * host attached (a raster, or an SVG drawing that is turned into pixels on first need) or from the
 * image's own pixels, converted on each draw; colour keying and tinting work on a copy of the
 * source area. Text gets a QFont whose shaping is switched off when every UTF-16 unit lies in
 * ranges listed as context-free.
 */
#include "ui/qt/QtPainter.h"

#include "ui/UIDefines.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QStringList>
#include <QSvgRenderer>

#include <memory>
#include <utility>

namespace korvalis {

namespace {

QRect ToQRect(const UIRect& r)
{
    // QRect takes a size, not far edges, so the rectangle is rebuilt from left/top plus
    // Width/Height.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

QString ToQString(std::string_view text)
{
    // The length is passed explicitly, so the view needs no terminating zero.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The source image with the colour key made transparent and the tint applied.
QImage Prepared(const QImage& src, const UIImageDraw& how)
{
    // A mask of 0 means no colour key; only the RGB bits are compared, so a pixel matching the key
    // becomes transparent whatever its alpha (mask 0xFFFF00FF gives key 0x00FF00FF, which also
    // matches pixel 0x80FF00FF).
    QImage out = src;
    if (how.mask != 0) {
        // Straight ARGB first: in premultiplied data the RGB is scaled by alpha and a translucent
        // pixel would miss the key.
        out = out.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = how.mask & 0x00FFFFFF;
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                if ((line[x] & 0x00FFFFFF) == key) {
                    line[x] = 0;
                }
            }
        }
        out = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (how.tinted) {
        // A solid fill in the tint colour, then DestinationIn keeps that colour only where the
        // source has alpha: the image becomes a silhouette in the tint colour.
        QImage tinted(out.size(), QImage::Format_ARGB32_Premultiplied);
        // QColor from three channels is opaque; the tint's alpha is applied later as opacity in
        // DrawImage.
        tinted.fill(QColor(ColorR(how.tint), ColorG(how.tint), ColorB(how.tint)));
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, out);
        // The painter is ended before its target image is copied out.
        p.end();
        out = tinted;
    }
    return out;
}

} // namespace

QtPainter::QtPainter(QPainter& painter, const UIRect& bounds) : m_painter(painter)
{
    // These hints are set on the caller's painter and stay set after this object goes.
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Bottom of the clip stack; PopClip never removes it, so ClipRect and ApplyClip always have an
    // entry.
    m_clips.push_back(bounds);
    ApplyClip();
}

QFont QtPainter::ToQFont(const UIFont& font)
{
    QFont f;
    // A face may list fallbacks: "Noto Sans CJK SC,DejaVu Sans".
    QStringList families = ToQString(font.face).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& family : families) {
        family = family.trimmed();
    }
    if (!families.isEmpty()) {
        f.setFamilies(families);
    }
    // Size is in pixels, not points; zero or negative falls back to 12.
    f.setPixelSize(font.size > 0 ? font.size : 12);
    f.setBold(font.bold);
    f.setUnderline(font.underline);
    f.setItalic(font.italic);
    // Glyph outlines are not snapped to the pixel grid.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont QtPainter::ToQFont(const UIFont& font, QStringView text)
{
    QFont f = ToQFont(font);
    // PreferNoShaping is set only when NeedsShaping finds nothing: "Hello" qualifies, while text
    // holding the combining accent U+0301 does not.
    if (!NeedsShaping(text)) {
        f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
    }
    return f;
}

bool QtPainter::NeedsShaping(QStringView text)
{
    // Ranges of UTF-16 units that draw the same glyph whatever stands beside them (first, last).
    static constexpr std::pair<char16_t, char16_t> kPlain[] = {
        {0x0000, 0x02FF}, // Latin, Latin-1, Latin Extended, IPA, spacing modifiers
        {0x0370, 0x0482}, // Greek, Coptic, Cyrillic up to its combining marks
        {0x048A, 0x058F}, // the rest of Cyrillic, Armenian
        {0x1E00, 0x1FFF}, // Latin Extended Additional (Vietnamese), Greek Extended
        {0x2010, 0x2027}, // dashes, quotes, bullets, ellipsis (not the joiners and direction marks)
        {0x2030, 0x205E}, // per mille, primes, other punctuation
        {0x2070, 0x20CF}, // super- and subscripts, currency signs
        {0x2100, 0x2BFF}, // letterlike, number forms, arrows, mathematics, technical, shapes
        {0x3000, 0x3029}, // CJK punctuation (not its combining tone marks)
        {0x3030, 0x3098}, // ... and Hiragana (not the combining sound marks)
        {0x309B, 0x9FFF}, // Katakana, Bopomofo, compatibility Jamo, CJK ideographs
        {0xAC00, 0xD7A3}, // Hangul syllables
        {0xF900, 0xFAFF}, // CJK compatibility ideographs
        {0xFF01, 0xFFEF}, // half- and full-width forms
    };
    // Works unit by unit: surrogate halves (0xD800–0xDFFF) lie in no range, so any character
    // outside the BMP asks for shaping. Empty text returns false.
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bool plain = false;
        for (const auto& [first, last] : kPlain) {
            if (unit >= first && unit <= last) {
                plain = true;
                break;
            }
        }
        // One unit outside every range is enough.
        if (!plain) {
            return true;
        }
    }
    return false;
}

QColor QtPainter::ToQColor(UIColor c)
{
    // Keeps the colour's own alpha, unlike the tint fill in Prepared.
    return QColor(ColorR(c), ColorG(c), ColorB(c), ColorA(c));
}

const QImage& QtNativeImage::Raster()
{
    // Rasterises only once, for a vector image with a non-empty size; from then on raster is
    // non-null, so DrawImage no longer renders this image straight from its drawing.
    if (raster.isNull() && vector && !size.isEmpty()) {
        raster = QImage(size, QImage::Format_ARGB32_Premultiplied);
        raster.fill(Qt::transparent);
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // With no target rectangle the drawing is scaled to the whole device, here the raster of
        // size.
        vector->render(&painter);
    }
    return raster;
}

QImage QtPainter::NativeImage(const UIImage& image)
{
    // Whatever hostData holds is treated as a QtNativeImage.
    if (auto* native = static_cast<QtNativeImage*>(image.hostData.get())) {
        return native->Raster(); // shared, not copied
    }
    // Images the host did not decode (made in memory) are converted on each draw; the copy goes
    // with the draw rather than staying behind as a second copy of the image.
    QImage straight(reinterpret_cast<const uchar*>(image.Pixels().data()), image.Width(), image.Height(),
                    image.Width() * 4, QImage::Format_ARGB32);
    // The QImage above wraps the pixel buffer with a stride of Width*4 and no row padding; the
    // conversion makes the owned copy that is returned.
    return straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void QtPainter::ApplyClip()
{
    // setClipRect replaces the painter's clip, so the stack itself must hold the narrowed
    // rectangle.
    m_painter.setClipRect(ToQRect(m_clips.back()));
}

void QtPainter::PushClip(const UIRect& r)
{
    // Intersecting with the current top means a push can only shrink the clip.
    UIRect clip = m_clips.back().Intersect(r);
    m_clips.push_back(clip);
    ApplyClip();
}

void QtPainter::PopClip()
{
    // Unmatched pops stop at the constructor's bounds.
    if (m_clips.size() > 1) {
        m_clips.pop_back();
        ApplyClip();
    }
}

UIRect QtPainter::ClipRect() const
{
    return m_clips.back();
}

void QtPainter::FillRect(const UIRect& r, UIColor color)
{
    if (r.IsEmpty() || ColorA(color) == 0) {
        return;
    }
    m_painter.fillRect(ToQRect(r), ToQColor(color));
}

void QtPainter::DrawRect(const UIRect& r, int width, UIColor color)
{
    if (r.IsEmpty() || width <= 0 || ColorA(color) == 0) {
        return;
    }
    QColor c = ToQColor(color);
    // The frame is four bands inside r, so corners are not painted twice (which would show with
    // translucent colours); the band is capped near half the short side, e.g. a 10x6 rect with
    // width 5 gives w = min(5, 3+1) = 4.
    int w = std::min(width, std::min(r.Width(), r.Height()) / 2 + 1);
    m_painter.fillRect(QRect(r.left, r.top, r.Width(), w), c);
    m_painter.fillRect(QRect(r.left, r.bottom - w, r.Width(), w), c);
    m_painter.fillRect(QRect(r.left, r.top + w, w, r.Height() - 2 * w), c);
    m_painter.fillRect(QRect(r.right - w, r.top + w, w, r.Height() - 2 * w), c);
}

void QtPainter::FillRoundRect(const UIRect& r, int radius, UIColor color)
{
    if (r.IsEmpty() || ColorA(color) == 0) {
        return;
    }
    QPainterPath path;
    // One radius for both axes, in absolute units.
    path.addRoundedRect(QRectF(r.left, r.top, r.Width(), r.Height()), radius, radius);
    m_painter.fillPath(path, ToQColor(color));
}

void QtPainter::DrawRoundRect(const UIRect& r, int width, int radius, UIColor color)
{
    if (r.IsEmpty() || width <= 0 || ColorA(color) == 0) {
        return;
    }
    // The stroke lies inside r, as DrawRect's frame does.
    double half = width / 2.0;
    // A pen is stroked centred on the path, so insetting by half the width keeps the stroke inside
    // r: width 4, left 10, Width 40 strokes a rectangle starting at 12 and 36 wide, covering 10 to
    // 50.
    QRectF rf(r.left + half, r.top + half, r.Width() - width, r.Height() - width);
    QPen pen(ToQColor(color), width);
    m_painter.save();
    m_painter.setPen(pen);
    m_painter.setBrush(Qt::NoBrush);
    // The radius shrinks by half the width so the stroke's outer edge keeps about the radius asked
    // for; it stops at 0 once width exceeds twice the radius.
    m_painter.drawRoundedRect(rf, std::max(0.0, radius - half), std::max(0.0, radius - half));
    m_painter.restore();
}

void QtPainter::DrawLine(UIPoint from, UIPoint to, int width, UIColor color)
{
    if (width <= 0 || ColorA(color) == 0) {
        return;
    }
    m_painter.save();
    m_painter.setPen(QPen(ToQColor(color), width, Qt::SolidLine, Qt::FlatCap));
    // Half-pixel offsets put the line on pixel centres, so a 1-wide line fills one row instead of
    // blending across two; FlatCap ends it at its endpoints.
    m_painter.drawLine(QPointF(from.x + 0.5, from.y + 0.5), QPointF(to.x + 0.5, to.y + 0.5));
    m_painter.restore();
}

void QtPainter::DrawImage(const UIImage& image, const UIRect& dest, const UIImageDraw& how)
{
    // A fade of 0, or a tint whose alpha is 0, would draw nothing visible.
    if (image.IsNull() || dest.IsEmpty() || how.fade == 0 || (how.tinted && how.tintAlpha == 0)) {
        return;
    }
    auto* vectorSource = static_cast<QtNativeImage*>(image.hostData.get());
    const bool whole = how.source.IsEmpty() && how.mask == 0 && !how.tinted && !how.xtiled && !how.ytiled &&
                       how.corner.left == 0 && how.corner.top == 0 && how.corner.right == 0 &&
                       how.corner.bottom == 0;
    // An SVG not yet rasterised and drawn whole is rendered straight at dest's size; any other
    // draw goes through NativeImage, whose Raster() keeps the pixels from then on.
    if (vectorSource != nullptr && vectorSource->vector && vectorSource->raster.isNull() && whole) {
        m_painter.save();
        // Multiplied so an opacity the caller already set still applies.
        m_painter.setOpacity(m_painter.opacity() * how.fade / 255.0);
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        vectorSource->vector->render(&m_painter, QRectF(ToQRect(dest)));
        m_painter.restore();
        return;
    }
    const QImage native = NativeImage(image);
    // The source is clipped to the image: source (90,0,20,10) on a 100-wide image gives
    // (90,0,10,10).
    QRect src = how.source.IsEmpty() ? native.rect() : ToQRect(how.source).intersected(native.rect());
    if (src.isEmpty()) {
        return;
    }
    QImage prepared;
    const QImage* img = &native;
    if (how.mask != 0 || how.tinted) {
        // Only the source area is keyed and tinted, so the copy starts at 0,0 and src becomes its
        // whole rect.
        prepared = Prepared(native.copy(src), how);
        img = &prepared;
        src = prepared.rect();
    }
    double opacity = how.fade / 255.0;
    if (how.tinted) {
        // Tint alpha multiplies fade: fade 255 with tintAlpha 128 gives opacity about 0.5.
        opacity *= how.tintAlpha / 255.0;
    }
    m_painter.save();
    m_painter.setOpacity(m_painter.opacity() * opacity);
    QRect d = ToQRect(dest);
    if (how.xtiled || how.ytiled) {
        // A tiled axis repeats the tile across dest; an untiled axis stretches it to dest's size.
        // A 16x16 tile into 100x20, tiled only on x, becomes 16x20 and repeats 6.25 times across.
        QPixmap tile = QPixmap::fromImage(img->copy(src));
        int w = how.xtiled ? d.width() : tile.width();
        int h = how.ytiled ? d.height() : tile.height();
        if (!how.xtiled) {
            tile = tile.scaled(d.width(), tile.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            w = d.width();
        }
        if (!how.ytiled) {
            tile = tile.scaled(tile.width(), d.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            h = d.height();
        }
        m_painter.drawTiledPixmap(QRect(d.left(), d.top(), w, h), tile);
    } else if (how.corner.IsEmpty() || (how.corner.left == 0 && how.corner.top == 0 &&
                                        how.corner.right == 0 && how.corner.bottom == 0)) {
        // No corners: the source is stretched over dest.
        m_painter.drawImage(d, *img, src);
    } else {
        // Nine-patch: corners keep their size, edges stretch along one axis, the centre along both.
        int l = std::min(how.corner.left, src.width() / 2);
        // Corners are capped at half the source so opposite ones never overlap: left corner 8 on a
        // 10-wide source gives l = 5.
        int t = std::min(how.corner.top, src.height() / 2);
        int r = std::min(how.corner.right, src.width() / 2);
        int b = std::min(how.corner.bottom, src.height() / 2);
        // Four cuts per axis make three rows and columns; dest uses the same corner widths, so
        // only the middle band of each axis stretches.
        int sx[4] = {src.left(), src.left() + l, src.left() + src.width() - r, src.left() + src.width()};
        int sy[4] = {src.top(), src.top() + t, src.top() + src.height() - b, src.top() + src.height()};
        int dx[4] = {d.left(), d.left() + l, d.left() + d.width() - r, d.left() + d.width()};
        int dy[4] = {d.top(), d.top() + t, d.top() + d.height() - b, d.top() + d.height()};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                // With hole set the centre cell is left unpainted.
                if (how.hole && row == 1 && col == 1) {
                    continue;
                }
                QRect s(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
                QRect t2(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
                // Skips cells of zero size, such as a zero corner or a dest smaller than its two
                // corners.
                if (!s.isEmpty() && !t2.isEmpty()) {
                    m_painter.drawImage(t2, *img, s);
                }
            }
        }
    }
    m_painter.restore();
}

void QtPainter::DrawText(const UIRect& r, std::string_view text, const UIFont& font, UIColor color,
                         uint32_t style)
{
    if (r.IsEmpty() || text.empty() || ColorA(color) == 0) {
        return;
    }
    QString s = ToQString(text);
    const QFont f = ToQFont(font, s);
    m_painter.save();
    m_painter.setFont(f);
    m_painter.setPen(ToQColor(color));
    int flags = 0;
    // Centre wins over right and vertical centre over bottom; the defaults are left and top.
    flags |= (style & DT_CENTER) ? Qt::AlignHCenter : (style & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (style & DT_VCENTER) ? Qt::AlignVCenter : (style & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    QRect rect = ToQRect(r);
    // Wrapping allows several lines; otherwise text is kept to one line and may be elided.
    if (style & DT_WORDBREAK) {
        flags |= Qt::TextWordWrap;
    } else {
        flags |= Qt::TextSingleLine;
        if (style & DT_END_ELLIPSIS) {
            // Measured with the same font f that draws it, so the cut fits rect's width, ending in
            // an ellipsis.
            s = QFontMetrics(f).elidedText(s, Qt::ElideRight, rect.width());
        }
    }
    m_painter.drawText(rect, flags, s);
    m_painter.restore();
}

} // namespace korvalis
