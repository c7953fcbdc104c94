#pragma once

#include "ui/CListElementUI.h"

namespace korvalis {

// A row with one text: the items of combo boxes and simple lists. Without a fixed height it asks
// for the height of its font plus the list's text padding.
class CListLabelElementUI : public CListElementUI {
public:
    std::string_view GetClass() const override { return "ListLabelElement"; }

    UISize EstimateSize(UISize available) override;
    void PaintText(UIPainter& painter) override;

protected:
    UIColor RowTextColor() const;
    void PaintRowText(UIPainter& painter, const UIRect& rc, const std::string& text) const;
};

} // namespace korvalis
