#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_link/HidDevice.h"
#include "device_link/SupportedDevices.h"
#include "platform/WorkerThread.h"

// The main window's picture of the connected devices: the slot list of supported interfaces,
// the detection thread that claims and frees slots, the device pages by kind with their strip
// items and power displays, and the moves of a pairable device between its cable and its
// receiver. The main window owns one DeviceStrip, routes messages 3090, 3091 and 3331 to
// HandleMessage and gives it the few things of its own the strip calls (Hooks).
//
// The detection thread never touches a page: it claims or frees slots and hands 3090 and 3091
// to the UI thread, waiting until each is handled, so all page work runs on the UI thread in
// order.
namespace korvalis {

class CControlUI;
class DeviceProtocol;
class CDeviceOptionUI;
class CHalvorynUSBDevice;
class CMpDevicePowerUI;
class CPaintManagerUI;

inline constexpr uint32_t kMsgInterfaceClaimed = 3090; // slot index, 0
inline constexpr uint32_t kMsgInterfaceLost = 3091;    // slot index, 0
inline constexpr uint32_t kMsgStripItem = 3331;        // strip index, 0 hide / 1 show

// How often and how far apart a switch to the receiver asks it for its device.
inline constexpr int kLinkPollAttempts = 26;
inline constexpr std::chrono::milliseconds kLinkPollPause{50};

// The strip item and power display the strip made for a page (null before it made them).
CDeviceOptionUI* StripItemOf(const CHalvorynUSBDevice* page);
CMpDevicePowerUI* PowerDisplayOf(const CHalvorynUSBDevice* page);

class DeviceStrip {
public:
    struct Hooks {
        // Delivers 3090/3091 to the UI thread and returns when handled. Unset: the strip posts
        // to the framework host's UI thread itself and waits.
        std::function<void(uint32_t message, size_t slot)> sendToUi;
        // Posted once after the first scan (the registered "VESPRAN TKL" message).
        std::function<void()> firstScanDone;
        // The main window's own parts the strip calls at the points of its algorithms.
        std::function<void()> paintCommonColour;
        std::function<void()> closeSubWindows;
        std::function<void()> stopMacroRecording;
        std::function<void(bool moreThanOne)> tellLightingEditors;
        // Where the detection hears of interfaces coming and going. Unset: ChooseHotplugMonitor
        // (the backend's own, udev, or the scan every kScanPeriod).
        std::function<std::unique_ptr<HotplugMonitor>()> makeHotplugMonitor;
    };

    // The scan where nothing reports hot-plug.
    static constexpr std::chrono::milliseconds kScanPeriod{100};

    // The main window's controls the strip works in are found through manager by name:
    // "device_switch", "device_power_switch", "device_select_layout" and "No_device_Link".
    // backend null: the process default (hidraw, or the simulator socket).
    DeviceStrip(CPaintManagerUI& manager, std::shared_ptr<HidBackend> backend, Hooks hooks);
    ~DeviceStrip();
    DeviceStrip(const DeviceStrip&) = delete;
    DeviceStrip& operator=(const DeviceStrip&) = delete;

    // Start-up: pre-creates the mouse and keyboard pages (their items hidden) and starts the
    // detection thread.
    void Start();
    void PreCreatePages();
    void StartDetection();
    void StopDetection();
    bool IsDetectionRunning() const { return m_detection.IsRunning(); }
    // Detection passes run so far, and the name of the monitor that starts them.
    uint64_t DetectionPasses() const { return m_detection.Passes(); }
    std::string HotplugSource() const;

    // One pass of the detection thread: scan when a slot is free, then the presence check.
    // False when the enumeration failed (the thread then ends).
    bool DetectionPass();

    // Messages 3090, 3091 and 3331; true when the message was one of them.
    bool HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    void OnInterfaceAdded(size_t slot);
    void OnInterfaceRemoved(size_t slot);
    void SwitchLink(size_t slot);
    CHalvorynUSBDevice* CreateDevicePage(size_t slot, int subKind);

    void ShowItem(int index, bool visible, bool select);
    void HideItem(int index);
    CHalvorynUSBDevice* SelectedDevice() const;

    // The strip item timers and message 3331.
    void OnItemTimer(CDeviceOptionUI& item, uint32_t id);
    void OnStripItemMessage(int index, bool show);

    // Host lighting and window state for every page.
    void SetHostLighting(bool on);
    void SetWindowShown(bool shown);
    void SetPointerOverWindow(bool over);

    // What the main window and tests look at.
    const std::vector<CDeviceOptionUI*>& Items() const { return m_items; }
    int ItemIndex(const CDeviceOptionUI* item) const;
    const std::vector<CHalvorynUSBDevice*>& KeyboardPages() const { return m_keyboardPages; }
    const std::vector<CHalvorynUSBDevice*>& MousePages() const { return m_mousePages; }
    const std::vector<CHalvorynUSBDevice*>& MousePadPages() const { return m_padPages; }
    const std::vector<CHalvorynUSBDevice*>& HeadsetPages() const { return m_headsetPages; }
    const std::vector<CMpDevicePowerUI*>& PowerDisplays() const { return m_powerDisplays; }
    std::vector<CHalvorynUSBDevice*> AllPages() const;
    InterfaceRecord SlotRecord(size_t slot) const;
    size_t SlotCount() const;
    // The page serving a slot (by its device kind), or null.
    CHalvorynUSBDevice* PageForSlot(size_t slot) const;

private:
    std::vector<CHalvorynUSBDevice*>* PagesOfType(int deviceType);
    const std::vector<CHalvorynUSBDevice*>* PagesOfType(int deviceType) const;
    int ShownCount() const;
    // "No_device_Link", the first tabs when nothing is shown, the lighting editors and the
    // synchro marks after the set of shown items changed.
    void UpdateShownState();
    void SendToUi(uint32_t message, size_t slot);
    void OpenCommandLink(CHalvorynUSBDevice& page, const InterfaceRecord& record);
    // Clears the open flag and closes both command channels, ending a transfer that waits on one.
    void CloseCommandLink(DeviceProtocol& protocol);
    // Asks the item's device on its device thread whether the receiver reaches it, and hands the
    // answer to then on the UI thread while the item and its receiver link are still the same.
    void AskWirelessLink(CDeviceOptionUI& item, std::function<void(CDeviceOptionUI&, bool linked)> then);
    // The connect and link-watch timers once the receiver's answer is known (always linked on the
    // cable).
    void Connect(CDeviceOptionUI& item, bool linked);
    void WatchLink(CDeviceOptionUI& item, bool linked);
    HidBackend& Backend();

    CPaintManagerUI& m_manager;
    std::shared_ptr<HidBackend> m_backend;
    Hooks m_hooks;

    mutable std::mutex m_slotLock; // the slot list between the detection and the UI thread
    SlotList m_slots;
    HidDevice m_scanner;
    bool m_firstScanDone = false;
    WorkerThread m_detection;
    mutable std::mutex m_monitorLock;
    std::shared_ptr<HotplugMonitor> m_monitor; // the detection thread's, while it runs
    std::atomic<bool> m_stopping{false}; // the UI thread waits for the detection thread to end
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    bool m_windowShown = true;        // what new pages start with
    bool m_pointerOverWindow = false;
    std::vector<CHalvorynUSBDevice*> m_keyboardPages;
    std::vector<CHalvorynUSBDevice*> m_mousePages;
    std::vector<CHalvorynUSBDevice*> m_padPages;
    std::vector<CHalvorynUSBDevice*> m_headsetPages;
    std::vector<CMpDevicePowerUI*> m_powerDisplays;
    std::vector<CDeviceOptionUI*> m_items;
};

// Registers the strip item and the power display with the control factory.
void RegisterDiscoveryControls();

} // namespace korvalis
