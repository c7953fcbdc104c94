#pragma once

#include "ui/CControlUI.h"

namespace korvalis {

// One line of text in the control's font, colour and alignment, inside the text padding.
class CLabelUI : public CControlUI {
public:
    std::string_view GetClass() const override { return "Label"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kLabel; }

    // With auto width, a label without a fixed width asks for the width of its text.
    void SetAutoCalcWidth(bool autoCalc)
    {
        m_bAutoCalcWidth = autoCalc;
        NeedParentUpdate();
    }
    bool IsAutoCalcWidth() const { return m_bAutoCalcWidth; }

    void SetText(std::string_view text) override;
    UISize EstimateSize(UISize available) override;
    void PaintText(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

protected:
    // The colour text is painted in: the disabled colour for a disabled control, else the given
    // colour, else the window's default.
    UIColor ResolveTextColor(UIColor preferred) const;
    void PaintTextIn(UIPainter& painter, const std::string& text, UIColor color) const;

    bool m_bAutoCalcWidth = false;
};

} // namespace korvalis
