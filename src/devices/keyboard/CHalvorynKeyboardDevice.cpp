#include "devices/keyboard/CHalvorynKeyboardDevice.h"

#include "controls/CDeviceKeyButtonUI.h"
#include "devices/DevicePageSupport.h"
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
                const int left = cells.firstColumn * kKeyPitch;
                const int top = cells.firstRow * kKeyPitch;
                const int right = cells.lastColumn * kKeyPitch + kKeySize;
                const int bottom = cells.lastRow * kKeyPitch + kKeySize;
                button->SetFloatPos(UIRect{left, top, right, bottom});
                if (isKey) {
                    button->ApplyAttributeList(
                        "normalimage=\"file='devices/key_normal.svg'\" hotimage=\"file='devices/key_hot.svg'\"");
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

void CHalvorynKeyboardDevice::BindPageControls()
{
    BuildPage();
}

void CHalvorynKeyboardDevice::RefreshPowerStatus()
{
    ReadPowerStatusIntoDisplay();
}

bool CHalvorynKeyboardDevice::IsWirelessLinked()
{
    return QueryReceiverLink(m_protocol);
}

} // namespace korvalis
