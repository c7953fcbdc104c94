#include "ui/CLabelUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/UIPainter.h"

#include <algorithm>
#include <cstdint>

namespace korvalis {

void CLabelUI::SetText(std::string_view text)
{
    if (text == m_sText) {
        return;
    }
    CControlUI::SetText(text);
    // A label sized by its text makes room for the new one.
    if (m_bAutoCalcWidth || (m_cxyFixed.cy == 0 && (m_uTextStyle & DT_WORDBREAK) != 0)) {
        NeedParentUpdate();
    }
}

UISize CLabelUI::EstimateSize(UISize available)
{
    UISize size = CControlUI::EstimateSize(available);
    if (m_bAutoCalcWidth && size.cx == 0 && m_pManager != nullptr) {
        UIRect pad = GetTextPadding();
        size.cx = m_pManager->MeasureText(m_iFont, GetText()).cx + pad.left + pad.right;
    }
    return size;
}

UIColor CLabelUI::ResolveTextColor(UIColor preferred) const
{
    if (!IsEnabled()) {
        if (m_dwDisabledTextColor != 0) {
            return m_dwDisabledTextColor;
        }
        return m_pManager != nullptr ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
    }
    if (preferred != 0) {
        return preferred;
    }
    if (m_dwTextColor != 0) {
        return m_dwTextColor;
    }
    return m_pManager != nullptr ? m_pManager->GetDefaultFontColor() : 0xFF000000;
}

namespace {

struct ArrowDirection {
    int dx = 0;
    int dy = 0;
};

// "←", "↑", "→" or "↓" (U+2190 to U+2193) as the whole text, as the arrow keys are labelled;
// {0, 0} for any other text.
ArrowDirection LoneArrow(std::string_view text)
{
    if (text.size() != 3 || static_cast<uint8_t>(text[0]) != 0xE2 || static_cast<uint8_t>(text[1]) != 0x86) {
        return {};
    }
    switch (static_cast<uint8_t>(text[2])) {
    case 0x90:
        return {-1, 0};
    case 0x91:
        return {0, -1};
    case 0x92:
        return {1, 0};
    case 0x93:
        return {0, 1};
    default:
        return {};
    }
}

// A lone arrow is drawn as three strokes, a glyph's size, placed as the text style places text.
// The interface's face has no arrows; the face that has them would be mapped (about 250 KB)
// for the four arrow keys of the keyboard picture alone.
void DrawArrow(UIPainter& painter, const UIRect& rc, int em, UIColor color, uint32_t style, ArrowDirection d)
{
    const int half = std::max(3, em * 3 / 8);
    int cx = rc.left + half;
    if ((style & DT_CENTER) != 0) {
        cx = (rc.left + rc.right) / 2;
    } else if ((style & DT_RIGHT) != 0) {
        cx = rc.right - half;
    }
    int cy = rc.top + em / 2;
    if ((style & DT_VCENTER) != 0) {
        cy = (rc.top + rc.bottom) / 2;
    } else if ((style & DT_BOTTOM) != 0) {
        cy = rc.bottom - em / 2;
    }
    const int width = std::max(1, (em + 6) / 12);
    const int head = std::max(2, half * 4 / 5);
    const UIPoint tip{cx + d.dx * half, cy + d.dy * half};
    const UIPoint tail{cx - d.dx * half, cy - d.dy * half};
    // The head's two strokes go back along the shaft and out to either side.
    const UIPoint back{tip.x - d.dx * head, tip.y - d.dy * head};
    painter.DrawLine(tail, tip, width, color);
    painter.DrawLine({back.x + d.dy * head, back.y + d.dx * head}, tip, width, color);
    painter.DrawLine({back.x - d.dy * head, back.y - d.dx * head}, tip, width, color);
}

} // namespace

void CLabelUI::PaintTextIn(UIPainter& painter, const std::string& text, UIColor color) const
{
    if (text.empty()) {
        return;
    }
    UIRect rc = m_rcItem.Deflate(GetTextPadding());
    const UIFont font = GetPaintFont(m_iFont);
    if (const ArrowDirection arrow = LoneArrow(text); arrow.dx != 0 || arrow.dy != 0) {
        DrawArrow(painter, rc, font.size > 0 ? font.size : 12, color, m_uTextStyle, arrow);
        return;
    }
    painter.DrawText(rc, text, font, color, m_uTextStyle);
}

void CLabelUI::PaintText(UIPainter& painter)
{
    PaintTextIn(painter, GetText(), ResolveTextColor(0));
}

AttributeResult CLabelUI::SetAttribute(std::string_view name, std::string_view value)
{
    if (name == "autocalcwidth") {
        bool b = false;
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetAutoCalcWidth(b);
        return AttributeResult::kApplied;
    }
    return CControlUI::SetAttribute(name, value);
}

} // namespace korvalis
