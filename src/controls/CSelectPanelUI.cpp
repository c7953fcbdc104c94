/*
 * Turns a press, drag and release on the panel into a normalised rectangle. On release it marks
 * each direct DeviceKeyButton child picked or not by overlap, then sends kSelectEnd. A press arms
 * the panel, the first move while armed starts the drag, and a release without any move changes no
 * key.
 */
#include "controls/CSelectPanelUI.h"

#include "controls/CDeviceKeyButtonUI.h"
#include "ui/UINotify.h"

namespace korvalis {

void CSelectPanelUI::DoEvent(TEventUI& event)
{
    // The base layout handles the event before the drag tracking below looks at it.
    CVerticalLayoutUI::DoEvent(event);
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            m_armed = true;
            m_start = event.ptMouse;
        }
        break;
    case UIEVENT_MOUSEMOVE:
        if (m_armed) {
            m_dragging = true;
        }
        if (m_dragging) {
            m_current = event.ptMouse;
            m_selectRect = UIRect::FromPoints(m_start, m_current);
            Invalidate();
        }
        break;
    case UIEVENT_BUTTONUP:
        m_armed = false;
        if (m_dragging) {
            FinishDrag();
        }
        break;
    default:
        break;
    }
}

void CSelectPanelUI::FinishDrag()
{
    m_dragging = false;
    m_start = m_current;
    for (CControlUI* child : m_items) {
        // Only the key buttons themselves: the class name is compared exactly.
        if (child == nullptr || child->GetClass() != CDeviceKeyButtonUI::kClassName) {
            continue;
        }
        // A key outside the rectangle is unmarked, so each drag replaces the previous selection
        // rather than adding to it.
        static_cast<CDeviceKeyButtonUI*>(child)->SetAreaSelected(child->GetPos().Intersects(m_selectRect));
    }
    Invalidate();
    SendNotify(kSelectEnd);
}

} // namespace korvalis
