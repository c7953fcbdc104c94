/*
 * Stores one text per column and paints each into the rectangle of its header column, taken from
 * the owner's TListInfoUI. Without columns it paints like a one-text label.
 */
#include "ui/CListTextElementUI.h"

#include "ui/CResourceManager.h"

namespace korvalis {

std::string CListTextElementUI::GetText(int column) const
{
    // A row whose text was set only through the base class still shows that text in column 0.
    if (column == 0 && m_texts.empty()) {
        return CListLabelElementUI::GetText();
    }
    if (column < 0 || static_cast<size_t>(column) >= m_texts.size()) {
        return {};
    }
    const std::string& text = m_texts[static_cast<size_t>(column)];
    // With m_bResourceText set, the stored text is a key looked up in the resource manager.
    return m_bResourceText ? CResourceManager::Instance().GetText(text) : text;
}

void CListTextElementUI::SetText(int column, std::string_view text)
{
    // Columns above 255 are ignored, which bounds how far the vector can grow.
    if (column < 0 || column > 255) {
        return;
    }
    if (m_texts.size() <= static_cast<size_t>(column)) {
        m_texts.resize(static_cast<size_t>(column) + 1);
    }
    m_texts[static_cast<size_t>(column)] = text;
    if (column == 0) {
        CListLabelElementUI::SetText(text);
    }
    Invalidate();
}

void CListTextElementUI::PaintText(UIPainter& painter)
{
    TListInfoUI* info = m_pOwner != nullptr ? m_pOwner->GetListInfo() : nullptr;
    if (info == nullptr || info->nColumns == 0) {
        CListLabelElementUI::PaintText(painter);
        return;
    }
    // Stops at the shorter of nColumns and rcColumn, so the count never indexes past the
    // rectangles.
    for (int i = 0; i < info->nColumns && static_cast<size_t>(i) < info->rcColumn.size(); ++i) {
        const UIRect& col = info->rcColumn[static_cast<size_t>(i)];
        PaintRowText(painter, {col.left, m_rcItem.top, col.right, m_rcItem.bottom}, GetText(i));
    }
}

} // namespace korvalis
