/*
 * Drives one update list row through its sub-controls, each looked up by name in the row's layout
 * whenever it is needed, so a control the layout lacks is skipped without error. SetStatus maps a
 * status number through a fixed table to the status text key, the progress and done visibility and
 * the check box's enabled state and colours, caching the number to skip repeats. DoEvent tracks
 * hovering and decides whether a right click raises a menu notification; PaintBorder then adds a
 * one-pixel frame around a hovered, unchecked row, coloured by the owning list's line colour when
 * it has one.
 */
#include "app/CUpdateInfoListItemUI.h"

#include "ui/COptionUI.h"
#include "ui/IListUI.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

#include <array>

namespace korvalis {

namespace {

// One entry per status; the text key is a resource name, shown with resource text turned on.
struct StatusRow {
    const char* textKey;
    bool progress;
    bool done;
    // Whether the user may tick the row's check box in this status.
    bool optionEnabled;
    UIColor textColor;     // the check box's selected text colour
    UIColor disabledColor; // and its disabled text colour
};

// Row statuses 0..8, in order.
constexpr std::array<StatusRow, 9> kStatusRows = {{
    {"LessUpdateText", false, false, false, 0xFFFFFFFF, 0xFF666666},
    {"NeedUpdateText", false, false, true, 0xFF0099FF, 0xFF0078C8},
    {"NeedUpdateText", false, false, true, 0xFF0099FF, 0xFF0078C8},
    {"DownloadWaitText", false, false, false, 0xFF0099FF, 0xFF0078C8},
    {"DownloadIngText", true, false, false, 0xFF0099FF, 0xFF0078C8},
    {"DownloadOkText", false, true, false, 0xFF0099FF, 0xFF0078C8},
    {"UpdateIngText", true, false, false, 0xFF0099FF, 0xFF0078C8},
    {"UpdateOkText", false, false, false, 0xFFFFFFFF, 0xFF666666},
    {"UpdateFailText", false, false, true, 0xFF0099FF, 0xFF0078C8},
}};

// Used when the owning list has no list info or its line colour is zero.
constexpr UIColor kDefaultFrameColor = 0xFF3A414F;

} // namespace

CControlUI* CUpdateInfoListItemUI::Sub(std::string_view name)
{
    return FindSubControl(name);
}

COptionUI* CUpdateInfoListItemUI::Check()
{
    return dynamic_cast<COptionUI*>(Sub("check_name_select"));
}

void CUpdateInfoListItemUI::SetName(std::string_view name)
{
    if (COptionUI* check = Check()) {
        // The entry name is shown as given, not looked up as a resource key as the status text is.
        check->SetResourceText(false);
        check->SetText(name);
    }
}

void CUpdateInfoListItemUI::SetNewVersion(std::string_view text)
{
    if (CControlUI* label = Sub("updateRev")) {
        label->SetText(text);
        label->SetVisible(!text.empty());
    }
}

std::string CUpdateInfoListItemUI::GetNewVersion()
{
    CControlUI* label = Sub("updateRev");
    return label != nullptr ? label->GetText() : std::string();
}

void CUpdateInfoListItemUI::SetInstalledVersion(std::string_view text)
{
    if (CControlUI* label = Sub("OldRev")) {
        label->SetText(text);
    }
}

void CUpdateInfoListItemUI::ShowProgress(bool shown)
{
    for (const char* name : {"update_status_ing", "update_progress_value"}) {
        if (CControlUI* c = Sub(name)) {
            c->SetVisible(shown);
        }
    }
    // Every show or hide restarts the shown percentage at 0%, so entering a progress status starts
    // from zero.
    if (CControlUI* value = Sub("update_progress_value")) {
        value->SetText("0%");
    }
}

void CUpdateInfoListItemUI::SetStatus(int status)
{
    // The comparison comes before the range check, so a repeated out-of-range value also returns
    // here; the first call always differs from the initial -1.
    if (status == m_status) {
        return;
    }
    m_status = status;
    // Example: SetStatus(9) stores 9, so GetStatus returns 9, but with rows for 0..8 only the
    // controls keep what the previous status set.
    if (status < 0 || static_cast<size_t>(status) >= kStatusRows.size()) {
        return;
    }
    const StatusRow& row = kStatusRows[static_cast<size_t>(status)];
    if (CControlUI* text = Sub("update_status_text")) {
        text->SetResourceText(true);
        text->SetText(row.textKey);
    }
    // Called for every status in range, so moving from a progress status to another hides the
    // progress and resets it.
    ShowProgress(row.progress);
    if (CControlUI* done = Sub("update_status_ok")) {
        done->SetVisible(row.done);
    }
    if (COptionUI* check = Check()) {
        check->SetEnabled(row.optionEnabled);
        check->SetSelectedTextColor(row.textColor);
        check->SetDisabledTextColor(row.disabledColor);
    }
}

void CUpdateInfoListItemUI::SetChecked(bool checked)
{
    if (COptionUI* check = Check()) {
        check->Selected(checked, true);
    }
}

bool CUpdateInfoListItemUI::IsChecked()
{
    COptionUI* check = Check();
    return check != nullptr && check->IsSelected();
}

void CUpdateInfoListItemUI::SetCheckEnabled(bool enabled)
{
    if (COptionUI* check = Check()) {
        check->SetEnabled(enabled);
    }
}

void CUpdateInfoListItemUI::SetProgress(int percent)
{
    if (CControlUI* value = Sub("update_progress_value")) {
        // No clamping: 150 shows as "150%".
        value->SetText(std::to_string(percent) + "%");
    }
}

void CUpdateInfoListItemUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_MOUSEENTER) {
        // A disabled row never becomes hovered, so it never gets the hover frame.
        if (IsEnabled()) {
            m_hover = true;
            Invalidate();
        }
    } else if (event.Type == UIEVENT_MOUSELEAVE) {
        // Repaints only when the hover state actually changes.
        if (m_hover) {
            m_hover = false;
            Invalidate();
        }
    } else if (event.Type == UIEVENT_CONTEXTMENU) {
        if (m_contextMenu) {
            SendNotify(DUI_MSGTYPE_MENU, event.ptMouse.x, event.ptMouse.y);
        }
        // The context menu event ends here and never reaches the base class, even when no menu is
        // sent.
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

void CUpdateInfoListItemUI::PaintBorder(UIPainter& painter)
{
    CListContainerElementUI::PaintBorder(painter);
    // A checked row keeps only the base border; the frame marks hovered rows that are not checked.
    if (!m_hover || IsChecked()) {
        return;
    }
    UIColor color = kDefaultFrameColor;
    if (m_pOwner != nullptr && m_pOwner->GetListInfo() != nullptr &&
        m_pOwner->GetListInfo()->dwLineColor != 0) {
        color = m_pOwner->GetListInfo()->dwLineColor;
    }
    // A one-pixel frame over the row's whole position, drawn after the base border so it lies on
    // top of it.
    painter.DrawRect(GetPos(), 1, color);
}

} // namespace korvalis
