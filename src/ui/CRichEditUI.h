#pragma once

#include "ui/CEditUI.h"

namespace korvalis {

// A text field over several lines: Return breaks the line (unless "wantreturn" is off, then it
// sends "return"), the text is top-left aligned and may scroll vertically.
class CRichEditUI : public CEditUI {
public:
    CRichEditUI()
    {
        m_uTextStyle = DT_LEFT | DT_TOP | DT_WORDBREAK;
        m_iMaxChar = 0;
    }
    std::string_view GetClass() const override { return "RichEdit"; }

    void SetWantReturn(bool want) { m_bWantReturn = want; }
    bool IsWantReturn() const { return m_bWantReturn; }
    int GetLineCount() const;

    void DoEvent(TEventUI& event) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

protected:
    bool IsMultiline() const override { return m_bWantReturn; }

    bool m_bWantReturn = true;
};

} // namespace korvalis
