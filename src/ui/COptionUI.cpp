/*
 * Implements an option button whose selection is kept both in m_bSelected and in the
 * UISTATE_SELECTED button-state bit. Group membership lives in the paint manager as a member list
 * per group name. SetManager, SetGroup and the destructor keep that registration in step with the
 * current manager and group name. Selected clears the other members of the group, may notify, and
 * shows the bound tab page. Activate drives Selected from clicks, and arrow keys reach Activate
 * through DoEvent. Painting swaps in the selected colours and images while the option is selected
 * and otherwise leaves it to the button.
 */
#include "ui/COptionUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/UIImageDescription.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

#include <algorithm>
#include <vector>

namespace korvalis {

COptionUI::~COptionUI()
{
    if (m_pManager != nullptr && !m_sGroupName.empty()) {
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    }
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init)
{
    // The option leaves the old manager's group before switching, so that manager keeps no pointer
    // to it.
    if (m_pManager != nullptr && m_pManager != manager && !m_sGroupName.empty()) {
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    }
    CButtonUI::SetManager(manager, parent, init);
    // The option joins only on init. AddOptionGroup ignores a duplicate, so repeated calls list it
    // once.
    if (init && manager != nullptr && !m_sGroupName.empty()) {
        manager->AddOptionGroup(m_sGroupName, this);
    }
}

void COptionUI::SetGroup(std::string_view group)
{
    if (m_sGroupName == group) {
        return;
    }
    if (m_pManager != nullptr && !m_sGroupName.empty()) {
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    }
    m_sGroupName = group;
    if (m_pManager != nullptr && !m_sGroupName.empty()) {
        m_pManager->AddOptionGroup(m_sGroupName, this);
    }
    Selected(m_bSelected, false);
}

void COptionUI::Selected(bool selected, bool triggerEvent)
{
    // Setting the same value does nothing. This also ends the recursion when a member clears its
    // group: members that are already unselected return here.
    if (m_bSelected == selected) {
        return;
    }
    m_bSelected = selected;
    if (selected) {
        m_uButtonState |= UISTATE_SELECTED;
    } else {
        m_uButtonState &= ~UISTATE_SELECTED;
    }
    if (m_pManager != nullptr) {
        if (selected && !m_sGroupName.empty()) {
            // GetOptionGroup returns a copy, so the recursive Selected calls cannot disturb this
            // loop.
            for (CControlUI* other : m_pManager->GetOptionGroup(m_sGroupName)) {
                auto* option = dynamic_cast<COptionUI*>(other);
                if (option != nullptr && option != this) {
                    option->Selected(false, triggerEvent);
                }
            }
        }
        // Without a manager no notification is sent, even when triggerEvent is set.
        if (triggerEvent) {
            SendNotify(DUI_MSGTYPE_SELECTCHANGED);
        }
    }
    if (selected) {
        // Only selecting switches the bound page; deselecting leaves the tab layout as it is.
        SelectBoundTab();
    }
    Invalidate();
    NotifyAccessible(UIAccessibleEvent::kStateChanged);
}

UIAccessibleRole COptionUI::GetAccessibleRole() const
{
    if (m_sGroupName.empty()) {
        return UIAccessibleRole::kCheckBox;
    }
    // A grouped option counts as bound only with both an index of 0 or more and a layout name.
    return m_iBindTabIndex >= 0 && !m_sBindTabLayoutName.empty() ? UIAccessibleRole::kPageTab
                                                                  : UIAccessibleRole::kRadioButton;
}

uint32_t COptionUI::GetAccessibleState() const
{
    uint32_t state = CButtonUI::GetAccessibleState();
    // Page tabs report selectable and selected, while radio buttons and check boxes report
    // checkable and checked.
    if (GetAccessibleRole() == UIAccessibleRole::kPageTab) {
        return state | UIACC_SELECTABLE | (m_bSelected ? UIACC_SELECTED : 0);
    }
    return state | UIACC_CHECKABLE | (m_bSelected ? UIACC_CHECKED : 0);
}

void COptionUI::DoEvent(TEventUI& event)
{
    // Arrows move through a group as through radio buttons: the next usable option takes the
    // focus and is chosen as by a click.
    if (event.Type == UIEVENT_KEYDOWN && !m_sGroupName.empty() && m_pManager != nullptr &&
        (event.chKey == UIKEY_LEFT || event.chKey == UIKEY_RIGHT || event.chKey == UIKEY_UP ||
         event.chKey == UIKEY_DOWN)) {
        std::vector<CControlUI*> group;
        for (CControlUI* member : m_pManager->GetOptionGroup(m_sGroupName)) {
            // This option stays in the list even if it cannot take focus, so that its position can
            // be found. Other members must be visible, enabled and focusable.
            if (member == this || (member->IsVisible() && member->IsEnabled() && member->IsFocusable())) {
                group.push_back(member);
            }
        }
        auto at = std::find(group.begin(), group.end(), static_cast<CControlUI*>(this));
        if (group.size() > 1 && at != group.end()) {
            const bool forward = event.chKey == UIKEY_RIGHT || event.chKey == UIKEY_DOWN;
            size_t i = static_cast<size_t>(at - group.begin());
            // The index wraps around. With 3 members and this option at index 0, Left or Up gives
            // (0+3-1)%3 = 2, and Right or Down gives 1.
            CControlUI* next = group[forward ? (i + 1) % group.size() : (i + group.size() - 1) % group.size()];
            CPaintManagerUI* manager = m_pManager;
            // SetFocus runs focus handlers first. The next option is activated only if it is still
            // registered and actually took the focus.
            next->SetFocus();
            if (manager->IsLive(next) && next->IsFocused()) {
                next->Activate();
            }
        }
        // Arrow keys in a group are consumed even when no other member can take the focus.
        return;
    }
    CButtonUI::DoEvent(event);
}

void COptionUI::BindTabLayout(std::string_view tabLayoutName, int index)
{
    m_sBindTabLayoutName = tabLayoutName;
    m_iBindTabIndex = index;
    if (m_bSelected) {
        SelectBoundTab();
    }
}

void COptionUI::SelectBoundTab()
{
    if (m_pManager == nullptr || m_iBindTabIndex < 0 || m_sBindTabLayoutName.empty()) {
        return;
    }
    if (auto* tab = dynamic_cast<CTabLayoutUI*>(m_pManager->FindControl(m_sBindTabLayoutName))) {
        tab->SelectItem(m_iBindTabIndex);
    }
}

bool COptionUI::Activate()
{
    // If the base class refuses the activation, nothing is sent and the selection stays as it is.
    if (!CControlUI::Activate()) {
        return false;
    }
    // "click" first, then "selectchanged" when the selection changed.
    SendNotify(DUI_MSGTYPE_CLICK);
    if (!m_sGroupName.empty()) {
        // In a group a click only selects, so clicking the selected member changes nothing. Alone,
        // the option toggles.
        Selected(true);
    } else {
        Selected(!m_bSelected);
    }
    return true;
}

void COptionUI::PaintBkColor(UIPainter& painter)
{
    // A colour of 0 is the unset default and falls through to the button's own background.
    if (m_bSelected && m_dwSelectedBkColor != 0) {
        if (m_nBorderRound > 0) {
            // The corner radius is scaled to the DPI before filling.
            painter.FillRoundRect(m_rcItem, Scale(m_nBorderRound), m_dwSelectedBkColor);
        } else {
            painter.FillRect(m_rcItem, m_dwSelectedBkColor);
        }
        return;
    }
    CButtonUI::PaintBkColor(painter);
}

void COptionUI::PaintStatusImage(UIPainter& painter)
{
    if (m_bSelected && IsEnabled()) {
        // The hot image is used only while the option is hovered and the image is set; otherwise
        // the plain selected image is used.
        const std::string& image = ((m_uButtonState & UISTATE_HOT) != 0 && !m_sSelectedHotImage.empty())
                                       ? m_sSelectedHotImage
                                       : m_sSelectedImage;
        // With no selected image, the button's normal state painting runs instead.
        if (!image.empty()) {
            DrawImage(painter, image);
            // A selected fore image replaces the ordinary fore image rather than being drawn on
            // top of it.
            if (!m_sSelectedForeImage.empty()) {
                DrawImage(painter, m_sSelectedForeImage);
            } else if (!m_sForeImage.empty()) {
                DrawImage(painter, m_sForeImage);
            }
            return;
        }
    }
    CButtonUI::PaintStatusImage(painter);
}

void COptionUI::PaintText(UIPainter& painter)
{
    // A disabled selected option keeps the button's text colour.
    if (m_bSelected && m_dwSelectedTextColor != 0 && IsEnabled()) {
        PaintTextIn(painter, GetText(), m_dwSelectedTextColor);
        return;
    }
    CButtonUI::PaintText(painter);
}

AttributeResult COptionUI::SetAttribute(std::string_view name, std::string_view value)
{
    UIImageDescription d;
    UIColor c = 0;
    bool b = false;
    int n = 0;
    if (name == "group") {
        SetGroup(value);
    } else if (name == "selected") {
        // A value that fails to parse leaves the selection unchanged and reports kBadValue.
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        // Selection set from an attribute sends no selectchanged.
        Selected(b, false);
    } else if (name == "selectedimage" || name == "selectedhotimage" || name == "selectedforeimage") {
        // The description is parsed only to check the value; the original text is what gets
        // stored.
        if (!ParseUIImageDescription(value, d)) {
            return AttributeResult::kBadValue;
        }
        (name == "selectedimage"      ? m_sSelectedImage
         : name == "selectedhotimage" ? m_sSelectedHotImage
                                      : m_sSelectedForeImage) = value;
        Invalidate();
    } else if (name == "selectedtextcolor" || name == "selectedbkcolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        (name == "selectedtextcolor" ? m_dwSelectedTextColor : m_dwSelectedBkColor) = c;
        Invalidate();
    } else if (name == "bindtabindex") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        m_iBindTabIndex = n;
    } else if (name == "bindtablayoutname") {
        m_sBindTabLayoutName = value;
    } else {
        return CButtonUI::SetAttribute(name, value);
    }
    return AttributeResult::kApplied;
}

} // namespace korvalis
