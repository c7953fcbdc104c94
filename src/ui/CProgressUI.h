#pragma once

#include "ui/CLabelUI.h"

namespace korvalis {

// A bar that fills from the left (or from the bottom when vertical) in proportion to value
// within [min, max]; the fore image (or fore colour) is drawn over the filled part.
class CProgressUI : public CLabelUI {
public:
    CProgressUI() { m_uTextStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }
    std::string_view GetClass() const override { return "Progress"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kProgressBar; }
    bool GetAccessibleRange(UIAccessibleRange& range) const override;
    std::string GetAccessibleValue() const override { return std::to_string(m_nValue); }

    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool horizontal = true)
    {
        m_bHorizontal = horizontal;
        Invalidate();
    }
    int GetMinValue() const { return m_nMin; }
    int GetMaxValue() const { return m_nMax; }
    // A range whose maximum lies below its minimum is refused.
    bool SetRange(int minValue, int maxValue);
    void SetMinValue(int minValue) { SetRange(minValue, std::max(minValue, m_nMax)); }
    void SetMaxValue(int maxValue) { SetRange(std::min(m_nMin, maxValue), maxValue); }
    int GetValue() const { return m_nValue; }
    // Kept within the range.
    virtual void SetValue(int value);
    void SetForeImage(std::string_view image)
    {
        m_sForeImage = image;
        Invalidate();
    }
    const std::string& GetForeImage() const { return m_sForeImage; }
    void SetForeColor(UIColor c)
    {
        m_dwForeColor = c;
        Invalidate();
    }

    void PaintStatusImage(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

protected:
    // The filled part of the control's rectangle.
    UIRect FilledRect() const;

    bool m_bHorizontal = true;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
    std::string m_sForeImage;
    UIColor m_dwForeColor = 0;
};

} // namespace korvalis
