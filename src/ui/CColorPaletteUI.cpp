/*
 * A colour picker whose state is three integers: hue 0–359, saturation 0–100 and brightness 0–100.
 * A hue/saturation field fills the item above an optional brightness bar. A press picks which area
 * is being dragged, moves update the values, and the release sends a colour-changed notify; arrow
 * and page keys step by 5 and notify on each change. Painting rebuilds a small cached field image
 * only when its size or the brightness changes, and converts HSB to RGB on demand.
 */
#include "ui/CColorPaletteUI.h"

#include "ui/UINotify.h"
#include "ui/UIPainter.h"

#include <algorithm>
#include <cmath>

namespace korvalis {

UIColor CColorPaletteUI::HsbToRgb(int hue, int saturation, int brightness)
{
    // Hue wraps even when negative: -30 gives (-30 + 360) % 360 = 330, so h = 5.5 in sector 5.
    double h = ((hue % 360) + 360) % 360 / 60.0;
    double s = std::clamp(saturation, 0, 100) / 100.0;
    double v = std::clamp(brightness, 0, 100) / 100.0;
    int sector = static_cast<int>(h);
    double f = h - sector;
    double p = v * (1 - s);
    double q = v * (1 - s * f);
    double t = v * (1 - s * (1 - f));
    double r = v;
    double g = t;
    double b = p;
    // The default case is sector 0. For example, hue 120 with full saturation and brightness gives
    // sector 2 and f = 0, so p = t = 0 and the result is (0, 255, 0).
    switch (sector) {
    case 1:
        r = q;
        g = v;
        b = p;
        break;
    case 2:
        r = p;
        g = v;
        b = t;
        break;
    case 3:
        r = p;
        g = q;
        b = v;
        break;
    case 4:
        r = t;
        g = p;
        b = v;
        break;
    case 5:
        r = v;
        g = p;
        b = q;
        break;
    default:
        break;
    }
    auto byte = [](double x) { return static_cast<uint8_t>(std::lround(x * 255)); };
    return MakeColor(255, byte(r), byte(g), byte(b));
}

UIColor CColorPaletteUI::GetSelectColor() const
{
    return HsbToRgb(m_nHue, m_nSaturation, m_nBrightness);
}

void CColorPaletteUI::SetSelectColor(UIColor color)
{
    // This is the inverse conversion; alpha is ignored. For (255,128,0), max is r, delta = 1, hue
    // = 60*0.502 ≈ 30, saturation 100 and brightness 100. Rounding can shift a round trip by one
    // unit.
    double r = ColorR(color) / 255.0;
    double g = ColorG(color) / 255.0;
    double b = ColorB(color) / 255.0;
    double maxC = std::max({r, g, b});
    double minC = std::min({r, g, b});
    double delta = maxC - minC;
    double hue = 0;
    if (delta > 0) {
        if (maxC == r) {
            hue = 60 * std::fmod((g - b) / delta, 6.0);
        } else if (maxC == g) {
            hue = 60 * ((b - r) / delta + 2);
        } else {
            hue = 60 * ((r - g) / delta + 4);
        }
    }
    // fmod keeps the sign, so when g < b the hue comes out negative: magenta gives 60*(-1) = -60,
    // which becomes 300.
    if (hue < 0) {
        hue += 360;
    }
    // The % 360 folds a hue that rounds up to 360 back to 0.
    m_nHue = static_cast<int>(std::lround(hue)) % 360;
    m_nSaturation = maxC > 0 ? static_cast<int>(std::lround(delta / maxC * 100)) : 0;
    m_nBrightness = static_cast<int>(std::lround(maxC * 100));
    Invalidate();
}

UIRect CColorPaletteUI::GetPaletteRect() const
{
    UIRect rc = m_rcItem;
    // The field takes the item minus the bar and a scaled 2-pixel gap when a bar exists; max keeps
    // its height from going negative.
    rc.bottom = std::max(rc.top, rc.bottom - Scale(m_nBarHeight) - (m_nBarHeight > 0 ? Scale(2) : 0));
    return rc;
}

UIRect CColorPaletteUI::GetBarRect() const
{
    UIRect rc = m_rcItem;
    rc.top = std::max(rc.top, rc.bottom - Scale(m_nBarHeight));
    // A bar height of 0 gives an empty rectangle, so the bar is neither painted nor hit.
    return m_nBarHeight > 0 ? rc : UIRect{};
}

void CColorPaletteUI::PickAt(UIPoint pt)
{
    if (m_drag == Drag::kPalette) {
        UIRect rc = GetPaletteRect();
        if (rc.IsEmpty()) {
            return;
        }
        // The point is clamped into the field, so dragging past an edge pins there. x maps
        // 0..width-1 to hue 0..359, and y maps top to bottom as saturation 100..0.
        int x = std::clamp(pt.x, rc.left, rc.right - 1) - rc.left;
        int y = std::clamp(pt.y, rc.top, rc.bottom - 1) - rc.top;
        m_nHue = rc.Width() > 1 ? x * 359 / (rc.Width() - 1) : 0;
        m_nSaturation = rc.Height() > 1 ? 100 - y * 100 / (rc.Height() - 1) : 100;
    } else if (m_drag == Drag::kBar) {
        UIRect rc = GetBarRect();
        if (rc.IsEmpty()) {
            return;
        }
        int x = std::clamp(pt.x, rc.left, rc.right - 1) - rc.left;
        // Brightness runs from 0 at the left edge of the bar to 100 at the right.
        m_nBrightness = rc.Width() > 1 ? x * 100 / (rc.Width() - 1) : 100;
    }
    Invalidate();
}

std::string CColorPaletteUI::GetAccessibleValue() const
{
    // RGB is written as two upper-case hex digits each, for example hue 0 at full saturation and
    // brightness gives "#FF0000".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const UIColor c = GetSelectColor();
    std::string text = "#";
    for (uint8_t byte : {ColorR(c), ColorG(c), ColorB(c)}) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

void CColorPaletteUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_KEYDOWN: {
        if (!IsEnabled()) {
            break;
        }
        constexpr int kStep = 5;
        // These snapshots make a key at a limit, such as Up at saturation 100, send no notify.
        const int hue = m_nHue;
        const int saturation = m_nSaturation;
        const int brightness = m_nBrightness;
        switch (event.chKey) {
        case UIKEY_LEFT:
            // Adding 360 keeps the value non-negative: hue 2 with Left gives 357.
            m_nHue = (m_nHue + 360 - kStep) % 360;
            break;
        case UIKEY_RIGHT:
            m_nHue = (m_nHue + kStep) % 360;
            break;
        case UIKEY_UP:
            m_nSaturation = std::min(100, m_nSaturation + kStep);
            break;
        case UIKEY_DOWN:
            m_nSaturation = std::max(0, m_nSaturation - kStep);
            break;
        case UIKEY_PRIOR:
            m_nBrightness = std::min(100, m_nBrightness + kStep);
            break;
        case UIKEY_NEXT:
            m_nBrightness = std::max(0, m_nBrightness - kStep);
            break;
        default:
            // Other keys go to the base control and send no colour notify.
            CControlUI::DoEvent(event);
            return;
        }
        if (hue != m_nHue || saturation != m_nSaturation || brightness != m_nBrightness) {
            Invalidate();
            SendNotify(DUI_MSGTYPE_COLORCHANGED, GetSelectColor());
        }
        return;
    }
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            // The area is fixed at the press. A press outside both gives kNone, and PickAt then
            // only invalidates.
            m_drag = GetPaletteRect().Contains(event.ptMouse) ? Drag::kPalette
                     : GetBarRect().Contains(event.ptMouse)   ? Drag::kBar
                                                              : Drag::kNone;
            PickAt(event.ptMouse);
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_drag != Drag::kNone) {
            PickAt(event.ptMouse);
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_drag != Drag::kNone) {
            PickAt(event.ptMouse);
            m_drag = Drag::kNone;
            // Drags notify once, on release, while each key step notifies on its own.
            SendNotify(DUI_MSGTYPE_COLORCHANGED, GetSelectColor());
        }
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CColorPaletteUI::PaintStatusImage(UIPainter& painter)
{
    UIRect field = GetPaletteRect();
    if (!field.IsEmpty()) {
        // The field changes smoothly in both directions: it is kept at a quarter of its size on
        // each side (a sixteenth of the memory; 16 KB instead of 260 KB at 1.5 x) and drawn
        // scaled up, which interpolates between the samples.
        const int width = std::max(2, (field.Width() + kFieldStep - 1) / kFieldStep);
        const int height = std::max(2, (field.Height() + kFieldStep - 1) / kFieldStep);
        // Changing only hue or saturation reuses the cached image, since neither affects it.
        if (!m_field || m_field->Width() != width || m_field->Height() != height ||
            m_fieldBrightness != m_nBrightness) {
            m_field = std::make_shared<UIImage>(width, height);
            for (int y = 0; y < height; ++y) {
                // Saturation and hue use the same mapping as PickAt, so the drawn colours match
                // what a pick selects.
                const int s = 100 - y * 100 / (height - 1);
                for (int x = 0; x < width; ++x) {
                    m_field->SetPixel(x, y, HsbToRgb(x * 359 / (width - 1), s, m_nBrightness));
                }
            }
            m_fieldBrightness = m_nBrightness;
        }
        painter.DrawImage(*m_field, field, {});
        // The picked point.
        int x = field.left + (field.Width() > 1 ? m_nHue * (field.Width() - 1) / 359 : 0);
        int y = field.top + (field.Height() > 1 ? (100 - m_nSaturation) * (field.Height() - 1) / 100 : 0);
        painter.DrawRect({x - 3, y - 3, x + 4, y + 4}, 1, 0xFFFFFFFF);
    }
    UIRect bar = GetBarRect();
    if (!bar.IsEmpty()) {
        for (int x = bar.left; x < bar.right; ++x) {
            int v = bar.Width() > 1 ? (x - bar.left) * 100 / (bar.Width() - 1) : 100;
            // Each column of the bar is filled with the current hue and saturation at its own
            // brightness.
            painter.FillRect({x, bar.top, x + 1, bar.bottom}, HsbToRgb(m_nHue, m_nSaturation, v));
        }
        int x = bar.left + (bar.Width() > 1 ? m_nBrightness * (bar.Width() - 1) / 100 : 0);
        // The brightness marker is a 3-pixel-wide white bar.
        painter.FillRect({x - 1, bar.top, x + 2, bar.bottom}, 0xFFFFFFFF);
    }
}

AttributeResult CColorPaletteUI::SetAttribute(std::string_view name, std::string_view value)
{
    int n = 0;
    UIColor c = 0;
    if (name == "barheight" || name == "palletheight") {
        // A negative or unparsable height is rejected.
        if (!ParseUIInt(value, n) || n < 0) {
            return AttributeResult::kBadValue;
        }
        if (name == "barheight") {
            SetBarHeight(n);
        }
        return AttributeResult::kApplied;
    }
    if (name == "selectcolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        // The colour passes through SetSelectColor, so only its HSB form is kept and its alpha is
        // dropped.
        SetSelectColor(c);
        return AttributeResult::kApplied;
    }
    return CControlUI::SetAttribute(name, value);
}

} // namespace korvalis
