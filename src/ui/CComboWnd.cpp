/*
 * Builds the pop-up of a CComboUI from a skin whose root is a scrolling vertical layout.
 * InitWindow fills that layout with one CListLabelElementUI per visible list item. Open sizes the
 * window and places it under or over the combo. The window is the rows' list owner, and
 * m_comboIndex turns a row number into the combo's item position. Once Dismiss or OnFinalMessage
 * clears m_pCombo, the window stops touching the combo.
 */
#include "ui/CComboWnd.h"

#include "ui/CComboUI.h"
#include "ui/CListLabelElementUI.h"
#include "ui/CVerticalLayoutUI.h"

#include <algorithm>

namespace korvalis {

CComboWnd::CComboWnd(CComboUI* combo) : m_pCombo(combo)
{
}

std::string CComboWnd::GetSkinXml()
{
    return "<Window><VerticalLayout vscrollbar=\"true\" bkcolor=\"#FFFFFFFF\" bordersize=\"1\" "
           "bordercolor=\"#FF808080\" inset=\"1,1,1,1\"/></Window>";
}

bool CComboWnd::Open()
{
    CPaintManagerUI* manager = m_pCombo->GetManager();
    HostWindow* ownerWindow = manager->GetWindow();
    UIRect ownerGeometry = ownerWindow->Geometry();
    // The combo's rectangle is relative to the owner window, so it is shifted by the owner's
    // origin to match the window geometry.
    UIRect comboRect = m_pCombo->GetPos().Offset(ownerGeometry.left, ownerGeometry.top);
    if (!Create(nullptr, "combo", HostWindowKind::kPopup,
                {comboRect.left, comboRect.bottom, comboRect.right, comboRect.bottom + 1}, ownerWindow)) {
        return false;
    }
    m_PaintManager.SetDPI(manager->GetDPI());
    // The rows' height decides the pop-up's height unless the skin fixes it.
    auto* body = dynamic_cast<CVerticalLayoutUI*>(m_PaintManager.GetRoot());
    // Starts at 2 to cover the skin's one-pixel inset at the top and bottom.
    int rowsHeight = 2;
    for (int i = 0; i < body->GetCount(); ++i) {
        rowsHeight += body->GetItemAt(i)->EstimateSize({comboRect.Width(), 9999}).cy;
    }
    UISize box = m_pCombo->GetDropBoxSize();
    int width = box.cx > 0 ? manager->ScaleValue(box.cx) : comboRect.Width();
    // A positive box height only caps the height, so a short list is never padded out.
    int height = box.cy > 0 ? std::min(rowsHeight, manager->ScaleValue(box.cy)) : rowsHeight;
    UIRect screen = GetHostWindow()->ScreenWorkArea();
    int top = comboRect.bottom;
    // Flips above the combo only when the list would pass the work area's bottom and there is room
    // above.
    if (top + height > screen.bottom && comboRect.top - height >= screen.top) {
        top = comboRect.top - height;
    }
    MoveWindow({comboRect.left, top, comboRect.left + width, top + height});
    ShowWindow(true, true);
    if (m_iCurSel >= 0) {
        body->EnsureVisible(body->GetItemAt(m_iCurSel));
    }
    return true;
}

void CComboWnd::InitWindow()
{
    auto* body = dynamic_cast<CVerticalLayoutUI*>(m_PaintManager.GetRoot());
    if (body == nullptr) {
        return;
    }
    for (int i = 0; i < m_pCombo->GetCount(); ++i) {
        CControlUI* source = m_pCombo->GetItemAt(i);
        // Hidden and non-list children get no row, so rows and item positions can differ. For
        // example, with item 0 hidden, row 0 is item 1.
        if (!source->IsOwnVisible() || dynamic_cast<IListItemUI*>(source) == nullptr) {
            continue;
        }
        auto* row = new CListLabelElementUI;
        row->SetText(source->GetText());
        row->SetUserData(source->GetUserData());
        row->SetFixedHeight(source->GetFixedHeight() > 0 ? source->GetFixedHeight() : 0);
        row->SetEnabled(source->IsEnabled());
        row->SetOwner(this);
        row->SetIndex(static_cast<int>(m_comboIndex.size()));
        if (i == m_pCombo->GetCurSel()) {
            row->Select(true);
            m_iCurSel = static_cast<int>(m_comboIndex.size());
        }
        m_comboIndex.push_back(i);
        body->Add(row);
    }
}

void CComboWnd::Dismiss()
{
    // Cleared first so that OnFinalMessage, run by DestroyWindow, does not reach back into the
    // combo.
    m_pCombo = nullptr;
    if (IsWindow()) {
        DestroyWindow(); // deletes this
    } else {
        delete this;
    }
}

TListInfoUI* CComboWnd::GetListInfo()
{
    // After dismissal, the rows still get list info from the window's own default.
    return m_pCombo != nullptr ? m_pCombo->GetListInfo() : &m_fallbackInfo;
}

int CComboWnd::GetCurSel() const
{
    return m_iCurSel;
}

bool CComboWnd::SelectItem(int index, bool, bool)
{
    if (m_pCombo == nullptr || index < 0 || static_cast<size_t>(index) >= m_comboIndex.size()) {
        return false;
    }
    // Copied to locals because CloseDropDown deletes this.
    CComboUI* combo = m_pCombo;
    int comboIndex = m_comboIndex[static_cast<size_t>(index)];
    // Close first: the selection's listeners may open windows of their own.
    combo->CloseDropDown(); // deletes this
    combo->SelectItem(comboIndex, false, true);
    return true;
}

CControlUI* CComboWnd::GetOwnerControl()
{
    return m_pCombo;
}

void CComboWnd::OnHostActivate(bool active)
{
    WindowImplBase::OnHostActivate(active);
    // Losing activation closes the pop-up through the combo, which also clears its pointer.
    if (!active && m_pCombo != nullptr) {
        m_pCombo->CloseDropDown();
    }
}

void CComboWnd::OnHostKey(const HostKeyEvent& event)
{
    if (event.kind == HostKeyEvent::kDown && event.key == UIKEY_ESCAPE && m_pCombo != nullptr) {
        m_pCombo->CloseDropDown();
        return;
    }
    WindowImplBase::OnHostKey(event);
}

// Closing from the window side ends here. The combo's link is cut only if Dismiss has not already
// done it.
void CComboWnd::OnFinalMessage()
{
    if (m_pCombo != nullptr) {
        // Closed from the window side: the combo must not keep a pointer to it.
        m_pCombo->m_pWindow = nullptr;
        m_pCombo = nullptr;
    }
    delete this;
}

} // namespace korvalis
