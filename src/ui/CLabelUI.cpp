#include "ui/CLabelUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/UIPainter.h"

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

void CLabelUI::PaintTextIn(UIPainter& painter, const std::string& text, UIColor color) const
{
    if (text.empty()) {
        return;
    }
    UIRect rc = m_rcItem.Deflate(GetTextPadding());
    painter.DrawText(rc, text, GetPaintFont(m_iFont), color, m_uTextStyle);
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
