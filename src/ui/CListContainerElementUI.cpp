/*
 * Gives a horizontal layout of child controls the behaviour of a list row by calling the static
 * helpers of CListElementUI, passing itself as both control and item and its own m_uButtonState as
 * the hover state. Selecting repaints only on a change, and activating sends itemactivate.
 */
#include "ui/CListContainerElementUI.h"

#include "ui/CListElementUI.h"
#include "ui/UINotify.h"

namespace korvalis {

bool CListContainerElementUI::Select(bool select)
{
    if (m_bSelected != select) {
        m_bSelected = select;
        Invalidate();
    }
    return true;
}

bool CListContainerElementUI::Activate()
{
    if (!CControlUI::Activate()) {
        return false;
    }
    SendNotify(DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event)
{
    // The wheel bypasses the row helpers and the horizontal layout's handler and goes straight to
    // the container's.
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        CContainerUI::DoEvent(event);
        return;
    }
    if (!CListElementUI::HandleRowEvent(this, this, m_uButtonState, event)) {
        CHorizontalLayoutUI::DoEvent(event);
    }
}

void CListContainerElementUI::PaintBkColor(UIPainter& painter)
{
    CHorizontalLayoutUI::PaintBkColor(painter);
    CListElementUI::PaintRowBackground(this, this, m_uButtonState, painter);
}

uint32_t CListContainerElementUI::GetAccessibleState() const
{
    return CHorizontalLayoutUI::GetAccessibleState() | UIACC_SELECTABLE | (IsSelected() ? UIACC_SELECTED : 0);
}

} // namespace korvalis
