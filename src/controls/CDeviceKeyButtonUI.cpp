#include "controls/CDeviceKeyButtonUI.h"

#include "platform/Text.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

namespace korvalis {

AttributeResult CDeviceKeyButtonUI::SetAttribute(std::string_view name, std::string_view value)
{
    if (EqualsNoCase(name, "lightimage")) {
        SetLightImage(value);
        return AttributeResult::kApplied;
    }
    if (EqualsNoCase(name, "keysetimage")) {
        SetKeySetImage(value);
        return AttributeResult::kApplied;
    }
    return CButtonUI::SetAttribute(name, value);
}

void CDeviceKeyButtonUI::SetLightImage(std::string_view image)
{
    m_sLightImage = image;
    Invalidate();
}

void CDeviceKeyButtonUI::SetKeySetImage(std::string_view image)
{
    m_sKeySetImage = image;
    Invalidate();
}

void CDeviceKeyButtonUI::SetLight(uint32_t colour, uint32_t alpha, bool shown)
{
    colour &= 0xFFFFFF;
    alpha = alpha > 255 ? 255 : alpha;
    // The live light frame sets every button many times a second; only a change is repainted.
    if (colour == m_lightColour && alpha == m_lightAlpha && shown == m_lightShown) {
        return;
    }
    m_lightColour = colour;
    m_lightAlpha = alpha;
    m_lightShown = shown;
    Invalidate();
}

void CDeviceKeyButtonUI::SetKeySetMarkHidden(bool hidden)
{
    if (hidden == m_keySetMarkHidden) {
        return;
    }
    m_keySetMarkHidden = hidden;
    Invalidate();
}

void CDeviceKeyButtonUI::SetAreaSelected(bool selected)
{
    if (selected == m_areaSelected) {
        return;
    }
    m_areaSelected = selected;
    Invalidate();
}

void CDeviceKeyButtonUI::PaintStatusImage(UIPainter& painter)
{
    CButtonUI::PaintStatusImage(painter);
    if (m_lightShown && !m_sLightImage.empty() && m_lightAlpha != 0) {
        UIImageDraw tint;
        tint.tinted = true;
        tint.tint = 0xFF000000 | m_lightColour;
        tint.tintAlpha = static_cast<uint8_t>(m_lightAlpha);
        DrawImage(painter, m_sLightImage, nullptr, &tint);
    }
    if (!m_keySetMarkHidden && !m_sKeySetImage.empty()) {
        DrawImage(painter, m_sKeySetImage);
    }
}

void CDeviceKeyButtonUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_DBLCLICK) {
        if (IsEnabled() && m_rcItem.Contains(event.ptMouse)) {
            // Pressed and captured as by a button press, so the release that follows still clicks.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            SendNotify(DUI_MSGTYPE_DBCLICK);
            Invalidate();
        }
        return;
    }
    CButtonUI::DoEvent(event);
}

} // namespace korvalis
