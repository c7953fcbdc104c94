#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "devices/DeviceViews.h"
#include "ui/CHorizontalLayoutUI.h"
#include "ui/UINotify.h"

// One device's item in the device strip: its icon option (bound to the device's page in
// "device_switch"), the synchro option that marks it for synchronised lighting, and its name.
// Its timers drive the device: connecting, live light frames, power and the receiver link.
namespace korvalis {

class CHalvorynUSBDevice;
class COptionUI;
class DeviceStrip;

struct DeviceIconSet {
    std::string stem; // "kb", "ms", "hard_mp", …: names the item and its icon files
    std::string normal;
    std::string selected;
    std::string nameTextId;
    std::string synchroSelected;
    std::string synchroNormal;
};

// The icons of a device kind; false for a pad sub-kind that keeps its previous images.
bool IconSetFor(int deviceType, int subKind, DeviceIconSet& icons);

class CDeviceOptionUI : public CHorizontalLayoutUI, public IDeviceStripView, private INotifyUI {
public:
    enum Timer : uint32_t {
        kTimerLightFrame = 1000,
        kTimerConnect = 1001,
        kTimerSynchronise = 1002,
        kTimerPower = 1005,
        kTimerLinkWatch = 1007,
    };

    // When the timers fire, in ms.
    static constexpr uint32_t kLightFrameWiredMs = 5;      // live frames on the cable
    static constexpr uint32_t kLightFrameWirelessMs = 500; // only the page's picture on the receiver
    static constexpr uint32_t kConnectMs = 500;            // after the command link opened
    static constexpr uint32_t kConnectRetryMs = 3000;      // a receiver whose device did not answer
    static constexpr int kConnectRetryWrap = 20;           // the retry counter starts again here
    static constexpr uint32_t kPowerFirstMs = 50;          // the first status read after connecting
    static constexpr uint32_t kPowerRepeatMs = 20000;
    static constexpr uint32_t kLinkWatchFirstMs = 2000;
    static constexpr uint32_t kLinkWatchRepeatMs = 3000;

    CDeviceOptionUI();
    ~CDeviceOptionUI() override;
    std::string_view GetClass() const override { return "DeviceOption"; }

    void DoInit() override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(UIPainter& painter, const UIRect& dirty) override;

    // Starts (or restarts) one of the item's timers. Another thread may call it while it knows
    // the item alive (a page's threads hold the page's list lock, which the item's destructor
    // takes); the start is then carried to the UI thread and dropped if the item is gone by then.
    void StartDeviceTimer(uint32_t id, uint32_t elapseMs);
    void StopDeviceTimer(uint32_t id);
    bool HasDeviceTimer(uint32_t id) const;

    void SetDevice(CHalvorynUSBDevice* device) { m_device = device; }
    void DetachDevice() override { m_device = nullptr; }
    void RequestSynchronise(uint32_t afterMs) override { StartDeviceTimer(kTimerSynchronise, afterMs); }
    // The live frame timer ticks once per change of the lights: at once when the last frame went
    // out at least the link's frame interval ago, else when that interval is over.
    void RequestLightFrames() override;
    void NoteLightFrameSent(uint32_t intervalMs);
    CHalvorynUSBDevice* Device() const { return m_device; }
    void SetStrip(DeviceStrip* strip) { m_strip = strip; }
    void SetKind(int type, int subKind);
    int KindType() const { return m_kindType; }
    int SubKind() const { return m_subKind; }
    void SetPageTabIndex(int index) { m_pageTabIndex = index; }
    int PageTabIndex() const { return m_pageTabIndex; }
    void SetPowerTabIndex(int index) { m_powerTabIndex = index; }
    int PowerTabIndex() const { return m_powerTabIndex; }
    int RetryCount() const { return m_retries; }
    void SetRetryCount(int count) { m_retries = count; }

    // Child controls.
    COptionUI* SelectOption();
    COptionUI* SynchroOption();
    CControlUI* NameLabel();
    bool IsOptionSelected();
    bool IsSynchroSelected();
    void SetSynchroSelected(bool selected);
    void SetOptionGroup(std::string_view group);
    void BindPage(std::string_view tabLayout, int index);
    void SetKindName(std::string_view name);

    const DeviceIconSet& Icons() const { return m_icons; }

private:
    void ApplyIcons();
    void FindChildren();
    // The user's choices: the synchro option swaps the icon pair like SetSynchroSelected; choosing
    // the item selects it in the strip, which also shows its power display.
    void Notify(TNotifyUI& msg) override;
    // The name takes the option's hot text colour while the tile is selected or under the pointer,
    // and its own colour from the layout otherwise.
    void UpdateNameColour();

    CHalvorynUSBDevice* m_device = nullptr;
    DeviceStrip* m_strip = nullptr;
    int m_kindType = 0;
    int m_subKind = 0;
    int m_pageTabIndex = -1;
    int m_powerTabIndex = -1;
    int m_retries = 0;
    // When the next live frame may go out (host clock, ms); set on the UI thread, read by the
    // threads that change the lights.
    std::atomic<uint64_t> m_nextFrameDueMs{0};
    DeviceIconSet m_icons;
    COptionUI* m_select = nullptr;
    COptionUI* m_synchro = nullptr;
    CControlUI* m_name = nullptr;
    bool m_synchroImages = false;
    CPaintManagerUI* m_notifyManager = nullptr;
    UIColor m_restingNameColour = 0;
    bool m_restingNameColourKnown = false;
};

} // namespace korvalis
