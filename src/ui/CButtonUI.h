/*
 * Declares a label that keeps a bitmask of button states and, for each state, an image string, a
 * background colour and a text colour. Setters store a value and request a repaint; the event and
 * paint methods in the implementation read these fields by priority. Empty images and zero colours
 * mean "use the fallback".
 */
#pragma once

#include "ui/CLabelUI.h"

namespace korvalis {

// A label that can be clicked: hot while the pointer is over it, pushed while pressed, and
// "click" when the button is released over it (or Space/Return while focused); the second press
// of a double click also sends "dbclick". Each state has
// its own image, background colour and text colour; the fore image is drawn over them.
class CButtonUI : public CLabelUI {
public:
    // Centred, single-line text is the default; a skin can override it.
    CButtonUI() { m_uTextStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }
    std::string_view GetClass() const override { return "Button"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kButton; }

    // This is the raw combination of UISTATE_HOT, UISTATE_PUSHED and UISTATE_CAPTURED bits.
    uint32_t GetButtonState() const { return m_uButtonState; }

    // Unlike SetAttribute, these setters store the string without parsing it as an image
    // description.
    void SetNormalImage(std::string_view image)
    {
        m_sNormalImage = image;
        Invalidate();
    }
    void SetHotImage(std::string_view image)
    {
        m_sHotImage = image;
        Invalidate();
    }
    void SetPushedImage(std::string_view image)
    {
        m_sPushedImage = image;
        Invalidate();
    }
    void SetFocusedImage(std::string_view image)
    {
        m_sFocusedImage = image;
        Invalidate();
    }
    void SetDisabledImage(std::string_view image)
    {
        m_sDisabledImage = image;
        Invalidate();
    }
    void SetForeImage(std::string_view image)
    {
        m_sForeImage = image;
        Invalidate();
    }
    void SetHotForeImage(std::string_view image)
    {
        m_sHotForeImage = image;
        Invalidate();
    }
    const std::string& GetNormalImage() const { return m_sNormalImage; }
    const std::string& GetHotImage() const { return m_sHotImage; }
    const std::string& GetPushedImage() const { return m_sPushedImage; }
    const std::string& GetDisabledImage() const { return m_sDisabledImage; }
    const std::string& GetForeImage() const { return m_sForeImage; }
    void SetHotBkColor(UIColor c)
    {
        m_dwHotBkColor = c;
        Invalidate();
    }
    void SetPushedBkColor(UIColor c)
    {
        m_dwPushedBkColor = c;
        Invalidate();
    }
    void SetDisabledBkColor(UIColor c)
    {
        m_dwDisabledBkColor = c;
        Invalidate();
    }
    void SetHotTextColor(UIColor c)
    {
        m_dwHotTextColor = c;
        Invalidate();
    }
    void SetPushedTextColor(UIColor c)
    {
        m_dwPushedTextColor = c;
        Invalidate();
    }
    UIColor GetHotBkColor() const { return m_dwHotBkColor; }
    UIColor GetHotTextColor() const { return m_dwHotTextColor; }

    bool Activate() override;
    void SetEnabled(bool enabled = true) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkColor(UIPainter& painter) override;
    void PaintStatusImage(UIPainter& painter) override;
    void PaintText(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

protected:
    // 0 is idle. CAPTURED is set only between a press inside the button and its release.
    uint32_t m_uButtonState = 0;
    // An empty image means this state has none, and PaintStatusImage falls back to the normal
    // image.
    SparseText m_sNormalImage;
    SparseText m_sHotImage;
    SparseText m_sPushedImage;
    SparseText m_sFocusedImage;
    SparseText m_sDisabledImage;
    SparseText m_sForeImage;
    SparseText m_sHotForeImage;
    // 0 marks a state colour as unset, so the paint methods never use a fully transparent black
    // state colour.
    UIColor m_dwHotBkColor = 0;
    UIColor m_dwPushedBkColor = 0;
    UIColor m_dwDisabledBkColor = 0;
    UIColor m_dwHotTextColor = 0;
    UIColor m_dwPushedTextColor = 0;
};

} // namespace korvalis
