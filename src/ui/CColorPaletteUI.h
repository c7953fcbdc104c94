#pragma once

#include "ui/CControlUI.h"
#include "ui/UIImage.h"

#include <memory>

namespace korvalis {

// A colour picker: a field of hue (left to right) and saturation (top to bottom) over a bar of
// brightness. Picking in either part sends "colorchanged" when the button is released. From the
// keyboard: Left/Right move the hue, Up/Down the saturation, Page Up/Page Down the brightness,
// each step sending "colorchanged"; screen readers hear the colour as #RRGGBB.
class CColorPaletteUI : public CControlUI {
public:
    std::string_view GetClass() const override { return "ColorPalette"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kGraphic; }
    std::string GetAccessibleValue() const override;
    bool IsFocusable() const override { return IsKeyboardEnabled() && IsEnabled(); }

    // 0xFFRRGGBB.
    UIColor GetSelectColor() const;
    void SetSelectColor(UIColor color);
    int GetHue() const { return m_nHue; }               // 0..359
    int GetSaturation() const { return m_nSaturation; } // 0..100
    int GetBrightness() const { return m_nBrightness; } // 0..100
    void SetBarHeight(int height)
    {
        m_nBarHeight = height < 0 ? 0 : height;
        NeedUpdate();
    }
    UIRect GetPaletteRect() const;
    UIRect GetBarRect() const;

    static UIColor HsbToRgb(int hue, int saturation, int brightness);

    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

private:
    void PickAt(UIPoint pt);

    int m_nHue = 0;
    int m_nSaturation = 100;
    int m_nBrightness = 100;
    int m_nBarHeight = 10;
    enum class Drag { kNone, kPalette, kBar } m_drag = Drag::kNone;
    static constexpr int kFieldStep = 4; // field pixels per stored sample, each way
    std::shared_ptr<UIImage> m_field;
    int m_fieldBrightness = -1;
};

} // namespace korvalis
