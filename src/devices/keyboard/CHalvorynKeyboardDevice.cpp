#include "devices/keyboard/CHalvorynKeyboardDevice.h"

#include <algorithm>

#include "controls/CDeviceKeyButtonUI.h"
#include "devices/DevicePageSupport.h"
#include "devices/keyboard/KeyboardDefaultKeys.h"
#include "devices/keyboard/KeyboardKeyGrid.h"
#include "platform/Text.h"
#include "ui/CContainerUI.h"

namespace korvalis {

CHalvorynKeyboardDevice::CHalvorynKeyboardDevice()
{
    SetDeviceType(kDeviceKeyboard);
}

void CHalvorynKeyboardDevice::BuildPage()
{
    auto* panel = dynamic_cast<CContainerUI*>(FindSubControl("device_key_light"));
    if (panel && panel->FindSubControlsByClass("DeviceKeyButton").empty()) {
        // The picture is sized from the grid: its used columns and rows, and the rim.
        int columns = 0;
        int rows = 0;
        for (int key = 0; key < kMaxLights; ++key) {
            const KeyCells cells = CellsOfKey(static_cast<uint8_t>(key));
            columns = std::max(columns, cells.lastColumn + 1);
            rows = std::max(rows, cells.lastRow + 1);
        }
        if (columns > 0) {
            panel->SetFixedWidth(2 * kCaseRim + (columns - 1) * kKeyPitch + kKeySize);
            panel->SetFixedHeight(2 * kCaseRim + (rows - 1) * kKeyPitch + kKeySize);
        }
        // Lights first, keys over them: the key takes the clicks, the light shows the colour.
        for (const char* prefix : {"light_", "key_"}) {
            const bool isKey = prefix[0] == 'k';
            for (int key = 0; key < kMaxLights; ++key) {
                const KeyCells cells = CellsOfKey(static_cast<uint8_t>(key));
                if (!cells.Present()) {
                    continue;
                }
                auto* button = new CDeviceKeyButtonUI();
                button->SetName(Format("%s%d", prefix, key));
                button->SetFloat(true);
                const int left = kCaseRim + cells.firstColumn * kKeyPitch;
                const int top = kCaseRim + cells.firstRow * kKeyPitch;
                const int right = kCaseRim + cells.lastColumn * kKeyPitch + kKeySize;
                const int bottom = kCaseRim + cells.lastRow * kKeyPitch + kKeySize;
                button->SetFloatPos(UIRect{left, top, right, bottom});
                if (isKey) {
                    button->SetText(KeyCapLabel(kDefaultKeyTable[static_cast<size_t>(key)]));
                    // Caps are drawn, not stretched from a picture, so that wide keys keep round
                    // corners; they are see-through enough for the light under them to glow.
                    button->ApplyAttributeList("bkcolor=\"#B31A1E25\" hotbkcolor=\"#D92A303B\" "
                                               "pushedbkcolor=\"#E6343A46\" bordercolor=\"#FF3A404C\" "
                                               "bordersize=\"1\" borderround=\"6\" font=\"8\" "
                                               "textcolor=\"#FFC9CED6\" hottextcolor=\"#FFFF7A45\"");
                } else {
                    button->SetMouseEnabled(false);
                    button->SetAttribute("lightimage", "file='devices/key_light.svg'");
                }
                panel->Add(button);
            }
        }
    }
    BindButtonsOfPanel();
}

void CHalvorynKeyboardDevice::SetPos(const UIRect& rc, bool needInvalidate)
{
    CentrePagePicture(*this, rc);
    CHalvorynUSBDevice::SetPos(rc, needInvalidate);
}

void CHalvorynKeyboardDevice::BindPageControls()
{
    BuildPage();
}

void CHalvorynKeyboardDevice::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

void CHalvorynKeyboardDevice::SetDeviceKeyCount(int count)
{
    std::lock_guard lock(m_listLock);
    m_deviceKeyCount = std::clamp(count, 0, m_keyCount);
}

void CHalvorynKeyboardDevice::SetLightToDeviceKeyMap(const std::map<int, int>& map)
{
    std::lock_guard lock(m_listLock);
    m_lightToDeviceKey = map;
}

void CHalvorynKeyboardDevice::SendLightFrame()
{
    if (!IsHostLighting()) {
        return;
    }
    std::vector<LightRgba> lights;
    uint8_t effect = 0;
    {
        std::lock_guard lock(m_lightLock);
        lights.assign(m_lighting.Lights().begin(), m_lighting.Lights().end());
        effect = m_lighting.Settings()[light_setting::kEffect];
    }
    ShowLightsOnButtons(lights);
    if (effect != kEffectHostFrame) {
        return;
    }
    std::array<uint8_t, kHostFrameSize> frame{};
    size_t length = 0;
    {
        std::lock_guard lock(m_listLock);
        length = 3 * static_cast<size_t>(m_deviceKeyCount);
        for (size_t i = 0; i < lights.size(); ++i) {
            const auto it = m_lightToDeviceKey.find(static_cast<int>(i));
            if (it == m_lightToDeviceKey.end() || it->second < 0 || it->second >= m_deviceKeyCount) {
                continue; // 255 and anything beyond the keyboard's keys
            }
            const size_t at = 3 * static_cast<size_t>(it->second);
            frame[at] = ScaleByAlpha(lights[i].red, lights[i].alpha);
            frame[at + 1] = ScaleByAlpha(lights[i].green, lights[i].alpha);
            frame[at + 2] = ScaleByAlpha(lights[i].blue, lights[i].alpha);
        }
    }
    if (length > 0) {
        SubmitFrame(std::span<const uint8_t>(frame.data(), length));
    }
}

bool CHalvorynKeyboardDevice::IsWirelessLinked()
{
    return QueryReceiverLink(m_protocol);
}

} // namespace korvalis
