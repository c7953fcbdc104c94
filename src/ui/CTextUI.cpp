/*
 * A label that, when the base estimate has no height, asks the paint manager for its text's height
 * plus vertical text padding.
 */
#include "ui/CTextUI.h"

#include "ui/CPaintManagerUI.h"

namespace korvalis {

UISize CTextUI::EstimateSize(UISize available)
{
    UISize size = CLabelUI::EstimateSize(available);
    if (size.cy == 0 && m_pManager != nullptr && !GetText().empty()) {
        UIRect pad = GetTextPadding();
        size.cy = m_pManager->MeasureText(m_iFont, GetText()).cy + pad.top + pad.bottom;
    }
    return size;
}

} // namespace korvalis
