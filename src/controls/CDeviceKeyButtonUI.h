#pragma once

#include "ui/CButtonUI.h"

namespace korvalis {

// One key, button or light zone of a device picture. Over the button's own images it draws the
// key's light (the "lightimage" tinted with the light colour at the light alpha) and, when the
// key carries a changed assignment, the "keysetimage" mark. A selection panel marks it as picked
// after a rubber-band drag.
class CDeviceKeyButtonUI : public CButtonUI {
public:
    static constexpr const char* kClassName = "DeviceKeyButton";

    std::string_view GetClass() const override { return kClassName; }

    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

    void SetLightImage(std::string_view image);
    const std::string& GetLightImage() const { return m_sLightImage; }
    // Without a light image ("lightimage") the light is drawn as a rounded rectangle of this
    // corner radius ("lightround", in layout pixels); -1 (the default): no light is drawn.
    void SetLightRound(int radius);
    int GetLightRound() const { return m_lightRound; }
    void SetKeySetImage(std::string_view image);
    const std::string& GetKeySetImage() const { return m_sKeySetImage; }

    // colour is 0xRRGGBB; alpha 0..255 (0 makes the light invisible).
    void SetLight(uint32_t colour, uint32_t alpha, bool shown);
    uint32_t GetLightColour() const { return m_lightColour; }
    uint32_t GetLightAlpha() const { return m_lightAlpha; }
    bool IsLightShown() const { return m_lightShown; }

    void SetKeySetMarkHidden(bool hidden);
    bool IsKeySetMarkHidden() const { return m_keySetMarkHidden; }

    void SetAreaSelected(bool selected);
    bool IsAreaSelected() const { return m_areaSelected; }

    void PaintStatusImage(UIPainter& painter) override;
    void DoEvent(TEventUI& event) override;

    // A key is a button; a light zone (takes no pointer input) a picture.
    UIAccessibleRole GetAccessibleRole() const override;
    // "accname" when given; else "Key <its text or number>" for "key_<n>" and "Light <n>" for
    // "light_<n>" through the language texts "acc_key_name" and "acc_light_name".
    std::string GetAccessibleName() const override;
    // A picture's keys are one stop of the Tab key: the focused key, else the first one shown;
    // the arrow keys move between them.
    bool IsFocusable() const override;
    // The shown key nearest to this one in the direction of an arrow key; null when none.
    CDeviceKeyButtonUI* NeighbourKey(uint32_t arrowKey) const;

private:
    std::string m_sLightImage;
    int m_lightRound = -1;
    std::string m_sKeySetImage;
    bool m_keySetMarkHidden = true;
    bool m_lightShown = false;
    uint32_t m_lightColour = 255;
    uint32_t m_lightAlpha = 200;
    bool m_areaSelected = false;
};

} // namespace korvalis
