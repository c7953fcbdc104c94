#include "ui/CListHeaderUI.h"

#include "ui/CPaintManagerUI.h"

#include <algorithm>

namespace korvalis {

UISize CListHeaderUI::EstimateSize(UISize available)
{
    UISize size = CHorizontalLayoutUI::EstimateSize(available);
    if (size.cy == 0) {
        // As tall as the tallest item, or one line of text.
        for (CControlUI* item : m_items) {
            size.cy = std::max(size.cy, item->EstimateSize(available).cy);
        }
        if (size.cy == 0 && m_pManager != nullptr) {
            size.cy = m_pManager->MeasureText(m_iFont, "X").cy + Scale(8);
        }
    }
    return size;
}

} // namespace korvalis
