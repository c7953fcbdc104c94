#pragma once

#include "devices/CHalvorynUSBDevice.h"

// The keyboard's page and device object, on its cable (type 1) and on its receiver (type 9).
namespace korvalis {

class CHalvorynKeyboardDevice : public CHalvorynUSBDevice {
public:
    CHalvorynKeyboardDevice();
    ~CHalvorynKeyboardDevice() override { StopWorkers(); }
    std::string_view GetClass() const override { return "HalvorynKeyboardDevice"; }

    void BindPageControls() override;
    // Keeps the picture centred in the page.
    void SetPos(const UIRect& rc, bool needInvalidate = true) override;
    void RefreshPowerStatus() override;
    bool IsWirelessLinked() override;
    // The keyboard takes host frames only in its host-frame effect, each light at the place of
    // its key in the keyboard's own order.
    void SendLightFrame() override;

    // The key count the keyboard reports, kept within the page's keys; sizes the host frame.
    void SetDeviceKeyCount(int count);
    int DeviceKeyCount() const { return m_deviceKeyCount; }
    // Page light index -> keyboard key index (255: the keyboard has no such key).
    void SetLightToDeviceKeyMap(const std::map<int, int>& map);

    static constexpr uint8_t kEffectHostFrame = 29;

    // Places the key and light buttons of the picture from the key grid (when the layout has not
    // placed them) and binds them.
    virtual void BuildPage();

    // Size and pitch of one key cell of the picture, and the case's rim around the keys, in skin
    // pixels. The picture in the layout is as large as the grid's used columns and rows plus the rim.
    static constexpr int kKeyPitch = 40;
    static constexpr int kKeySize = 36;
    static constexpr int kCaseRim = 16;

protected:
    int m_deviceKeyCount = 0;
    const char* LightThreadExitLine() const override { return "KB灯光线程设定退出"; }
};

} // namespace korvalis
