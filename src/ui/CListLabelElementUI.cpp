/*
 * Sizes and draws a single-text list row. Whenever the row has an owner with list info, that info
 * is preferred over the row's own font, padding, style and colour. PaintRowText is the shared
 * drawing step, and CListTextElementUI reuses it once per column.
 */
#include "ui/CListLabelElementUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/UIPainter.h"

namespace korvalis {

UISize CListLabelElementUI::EstimateSize(UISize available)
{
    UISize size = CControlUI::EstimateSize(available);
    if (size.cy == 0 && m_pManager != nullptr) {
        TListInfoUI* info = m_pOwner != nullptr ? m_pOwner->GetListInfo() : nullptr;
        int font = info != nullptr ? info->nFont : m_iFont;
        UIRect pad = info != nullptr ? ScaleRect(info->rcTextPadding) : UIRect{};
        // For example, a text height of 16, scaled padding of 2 top and 2 bottom, and Scale(8)
        // returning 8 give 28.
        size.cy = m_pManager->MeasureText(font, "X").cy + pad.top + pad.bottom + Scale(8);
    }
    return size;
}

// Precedence runs disabled, selected, hot, then the row's own colour, the list's text colour and
// finally the manager default. A zero list colour is skipped at each step.
UIColor CListLabelElementUI::RowTextColor() const
{
    TListInfoUI* info = m_pOwner != nullptr ? m_pOwner->GetListInfo() : nullptr;
    UIColor color = m_dwTextColor;
    if (info != nullptr) {
        if (!IsEnabled() && info->dwDisabledTextColor != 0) {
            return info->dwDisabledTextColor;
        }
        if (m_bSelected && info->dwSelectedTextColor != 0) {
            return info->dwSelectedTextColor;
        }
        if (IsHot() && info->dwHotTextColor != 0) {
            return info->dwHotTextColor;
        }
        if (color == 0) {
            color = info->dwTextColor;
        }
    }
    if (color == 0 && m_pManager != nullptr) {
        color = m_pManager->GetDefaultFontColor();
    }
    return color;
}

void CListLabelElementUI::PaintRowText(UIPainter& painter, const UIRect& rc, const std::string& text) const
{
    if (text.empty()) {
        return;
    }
    TListInfoUI* info = m_pOwner != nullptr ? m_pOwner->GetListInfo() : nullptr;
    // The row's font wins when it is set (non-negative), while the list's style and padding always
    // win when the list has info.
    int font = info != nullptr && m_iFont < 0 ? info->nFont : m_iFont;
    uint32_t style = info != nullptr ? info->uTextStyle : m_uTextStyle;
    UIRect pad = info != nullptr ? ScaleRect(info->rcTextPadding) : GetTextPadding();
    painter.DrawText(rc.Deflate(pad), text, GetPaintFont(font), RowTextColor(), style);
}

void CListLabelElementUI::PaintText(UIPainter& painter)
{
    PaintRowText(painter, m_rcItem, GetText());
}

} // namespace korvalis
