#pragma once

#include "ui/CProgressUI.h"

namespace korvalis {

// A progress bar with a thumb the user drags. While dragging, every change of value sends
// "movevaluechanged"; releasing the thumb sends "valuechanged" (also after a click on the track
// or a key or wheel step). SetValue from code sends nothing.
class CSliderUI : public CProgressUI {
public:
    std::string_view GetClass() const override { return "Slider"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kSlider; }
    bool GetAccessibleRange(UIAccessibleRange& range) const override;
    // As the user's dragging does: the value, then "valuechanged".
    bool SetAccessibleRangeValue(int value) override;

    int GetChangeStep() const { return m_nStep; }
    void SetChangeStep(int step) { m_nStep = step > 0 ? step : 1; }
    UISize GetThumbSize() const;
    void SetThumbSize(UISize size)
    {
        m_szThumb = size;
        Invalidate();
    }
    // The thumb's rectangle for the current value.
    UIRect GetThumbRect() const;
    void SetThumbImage(std::string_view image)
    {
        m_sThumbImage = image;
        Invalidate();
    }
    bool IsDragging() const { return (m_uButtonState & UISTATE_CAPTURED) != 0; }

    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

protected:
    int ValueAt(UIPoint pt) const;

    int m_nStep = 1;
    UISize m_szThumb{10, 10};
    uint32_t m_uButtonState = 0;
    std::string m_sThumbImage;
    std::string m_sThumbHotImage;
    std::string m_sThumbPushedImage;
    UIColor m_dwThumbColor = 0;
    int m_nValueAtPress = 0;
};

} // namespace korvalis
