/*
 * A multi-line edit that intercepts Return before CEditUI sees it. With wantreturn set, Return
 * inserts a line break; otherwise it sends "return". All other events go to CEditUI.
 */
#include "ui/CRichEditUI.h"

#include "ui/UINotify.h"

#include <algorithm>

namespace korvalis {

int CRichEditUI::GetLineCount() const
{
    // One more than the number of '\n', so empty text counts as one line.
    return 1 + static_cast<int>(std::count(m_sText.begin(), m_sText.end(), '\n'));
}

void CRichEditUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_KEYDOWN && event.chKey == UIKEY_RETURN) {
        if (m_bWantReturn) {
            // Return is consumed even when read-only or disabled; it just inserts nothing.
            if (!m_bReadOnly && IsEnabled()) {
                InsertChar('\n');
            }
        } else {
            SendNotify(DUI_MSGTYPE_RETURN);
        }
        return;
    }
    // CR and LF character events are dropped so the base edit never gets them.
    if (event.Type == UIEVENT_CHAR && (event.chKey == '\r' || event.chKey == '\n')) {
        return; // Return is handled as a key above
    }
    CEditUI::DoEvent(event);
}

AttributeResult CRichEditUI::SetAttribute(std::string_view name, std::string_view value)
{
    if (name == "wantreturn" || name == "multiline") {
        bool b = false;
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetWantReturn(b);
        return AttributeResult::kApplied;
    }
    return CEditUI::SetAttribute(name, value);
}

} // namespace korvalis
