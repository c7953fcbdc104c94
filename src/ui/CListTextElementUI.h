#pragma once

#include "ui/CListLabelElementUI.h"

#include <vector>

namespace korvalis {

// A row with one text per column of the list's header.
class CListTextElementUI : public CListLabelElementUI {
public:
    std::string_view GetClass() const override { return "ListTextElement"; }

    // Column texts; column 0 is also the row's text.
    std::string GetText(int column) const;
    void SetText(int column, std::string_view text);
    using CListLabelElementUI::GetText;
    using CListLabelElementUI::SetText;

    void PaintText(UIPainter& painter) override;

private:
    std::vector<std::string> m_texts;
};

} // namespace korvalis
