/*
 * Runs device discovery and the strip of device items. A detection thread enumerates HID
 * interfaces and claims slots in a shared slot list under m_slotLock. It reports claimed and lost
 * slots to the UI thread as messages. On the UI thread, each claim creates or reuses a device page
 * with its strip item and power display, opens the cable or receiver command link, and starts the
 * item's timers. Timer ticks come back through OnItemTimer to drive connecting, light frames,
 * power reads and receiver link checks. Slow device queries run as page device jobs, and their
 * results apply only if the asked item is still current.
 */
#include "discovery/DeviceStrip.h"

#include <future>
#include <thread>

#include "discovery/CDeviceOptionUI.h"
#include "devices/CHalvorynUSBDevice.h"
#include "discovery/CMpDevicePowerUI.h"
#include "discovery/UdevHotplugMonitor.h"
#include "platform/DebugLog.h"
#include "platform/hid/HidBackendFactory.h"
#include "ui/CContainerUI.h"
#include "ui/CControlFactory.h"
#include "ui/CDialogBuilder.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CTabLayoutUI.h"

namespace korvalis {
namespace {

// After switching to the receiver, how often and how far apart its link is asked for.

} // namespace

// The strip is the only one that links items and displays to pages, so the views a page holds are
// always the strip's own classes.
CDeviceOptionUI* StripItemOf(const CHalvorynUSBDevice* page)
{
    return page ? static_cast<CDeviceOptionUI*>(page->StripItem()) : nullptr;
}

CMpDevicePowerUI* PowerDisplayOf(const CHalvorynUSBDevice* page)
{
    return page ? static_cast<CMpDevicePowerUI*>(page->PowerDisplay()) : nullptr;
}

void RegisterDiscoveryControls()
{
    CControlFactory& factory = CControlFactory::Instance();
    // Lets layout files name the two controls by class, so the dialog builder can create them.
    factory.RegisterControl("CDeviceOptionUI", [] { return new CDeviceOptionUI(); });
    factory.RegisterControl("CMpDevicePowerUI", [] { return new CMpDevicePowerUI(); });
}

// A null backend is replaced by the default one, and the scanner shares whichever backend the
// strip ends up with.
DeviceStrip::DeviceStrip(CPaintManagerUI& manager, std::shared_ptr<HidBackend> backend, Hooks hooks)
    : m_manager(manager), m_backend(backend ? std::move(backend) : DefaultHidBackend()),
      m_hooks(std::move(hooks)), m_scanner(m_backend)
{
    RegisterDiscoveryControls();
}

DeviceStrip::~DeviceStrip()
{
    *m_alive = false;
    // m_alive is cleared first, so callbacks already posted to the UI thread or queued as device
    // jobs find the strip gone and do nothing. Detection is then stopped before any page is
    // touched.
    StopDetection();
    // Device jobs the strip queued call into the pages; they end before the pages can go, and
    // closing the links ends one that waits for a reply.
    for (CHalvorynUSBDevice* page : AllPages()) {
        // Pages and items the manager has already destroyed are skipped.
        if (m_manager.IsLive(page)) {
            CloseCommandLink(page->Protocol());
            page->StopDeviceJobs();
        }
    }
    for (CDeviceOptionUI* item : m_items) {
        if (m_manager.IsLive(item)) {
            item->SetStrip(nullptr);
        }
    }
}

HidBackend& DeviceStrip::Backend()
{
    return *m_backend;
}

void DeviceStrip::Start()
{
    // The pages come first, so the hidden mouse and keyboard pages exist before the first
    // detection pass claims their slots.
    PreCreatePages();
    StartDetection();
}

void DeviceStrip::PreCreatePages()
{
    // Mouse and keyboard pages exist from the start, hidden until their device arrives.
    for (uint16_t type : {kDeviceMouse, kDeviceKeyboard}) {
        // Returns the command-role slot of that type, or -1 when the slot list has none.
        const int slot = [&] {
            std::lock_guard lock(m_slotLock);
            for (size_t i = 0; i < m_slots.Size(); ++i) {
                if (m_slots[i].deviceType == type && m_slots[i].role == kRoleCommand) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        }();
        // A slot that already has a page is left alone, so no duplicate page is made.
        if (slot >= 0 && !PageForSlot(static_cast<size_t>(slot))) {
            CreateDevicePage(static_cast<size_t>(slot), 0);
        }
    }
    UpdateShownState(); // nothing is attached yet: "No_device_Link"
}

// --- detection thread --------------------------------------------------------------------------

void DeviceStrip::StartDetection()
{
    // Restarting first stops any running thread and drops its monitor.
    StopDetection();
    m_firstScanDone = false;
    // A hook may supply the monitor; otherwise one is chosen for the backend, and a periodic scan
    // is the fallback when none can be made.
    std::unique_ptr<HotplugMonitor> monitor =
        m_hooks.makeHotplugMonitor ? m_hooks.makeHotplugMonitor() : ChooseHotplugMonitor(Backend(), kScanPeriod);
    if (!monitor) {
        monitor = std::make_unique<PeriodicScanMonitor>(kScanPeriod);
    }
    DebugLine("hot-plug: " + std::string(monitor->Name()));
    {
        std::lock_guard lock(m_monitorLock);
        m_monitor = std::move(monitor);
    }
    // One pass at start-up, then one after each change the monitor reports; nothing runs while
    // nothing changes.
    m_detection.Start(
        [this, first = true](Event& stop) mutable {
            std::shared_ptr<HotplugMonitor> current;
            {
                std::lock_guard lock(m_monitorLock);
                current = m_monitor;
            }
            // WaitForChange returning false means no change arrived. Either a stop interrupted the
            // wait, which parks the thread, or the notifications failed.
            if (!first && current && !current->WaitForChange(HotplugMonitor::kForever)) {
                if (stop.IsSet() || m_stopping.load()) {
                    return WorkerThread::kUntilWoken;
                }
                // The notifications broke off (the simulator went away): scan from now on.
                DebugLine("hot-plug: scan");
                std::lock_guard lock(m_monitorLock);
                m_monitor = std::make_shared<PeriodicScanMonitor>(kScanPeriod);
                // Returning 0 loops straight back into waiting, now on the periodic monitor.
                return std::chrono::milliseconds(0);
            }
            first = false;
            if (!DetectionPass()) {
                stop.Set(); // no more hot-plug until restart
            }
            return std::chrono::milliseconds(0);
        },
        "抓取设备线程设定退出");
}

void DeviceStrip::StopDetection()
{
    // m_stopping tells a waiting SendToUi and the worker's wait to give up. It is reset only after
    // the thread has ended, so a later start runs normally.
    m_stopping = true;
    // Interrupt wakes a monitor blocked in WaitForChange, so the worker can notice the stop.
    m_detection.Stop([this] {
        std::lock_guard lock(m_monitorLock);
        if (m_monitor) {
            m_monitor->Interrupt();
        }
    });
    {
        std::lock_guard lock(m_monitorLock);
        m_monitor.reset();
    }
    m_stopping = false;
}

std::string DeviceStrip::HotplugSource() const
{
    std::lock_guard lock(m_monitorLock);
    return m_monitor ? std::string(m_monitor->Name()) : std::string();
}

void DeviceStrip::SendToUi(uint32_t message, size_t slot)
{
    if (m_hooks.sendToUi) {
        m_hooks.sendToUi(message, slot);
        return;
    }
    // On the UI thread, or with no host, the message is handled directly and synchronously.
    Host* host = CPaintManagerUI::GetHost();
    if (!host || host->IsUiThread()) {
        HandleMessage(message, slot, 0);
        return;
    }
    // Wait until the UI thread has handled it, but give up when the strip is being stopped:
    // the UI thread may be the one waiting for this thread to end.
    auto done = std::make_shared<Event>();
    // The task holds its own copy of the alive flag, so it never calls into a destroyed strip.
    // done is set either way, which releases the waiting thread.
    host->PostToUiThread([this, alive = m_alive, done, message, slot] {
        if (alive->load()) {
            HandleMessage(message, slot, 0);
        }
        done->Set();
    });
    // Polls every 20 ms, so a stop or the strip's end frees the detection thread even when the UI
    // thread never runs the task.
    while (!done->WaitFor(std::chrono::milliseconds(20))) {
        if (m_stopping.load() || !m_alive->load()) {
            return;
        }
    }
}

bool DeviceStrip::DetectionPass()
{
    bool scan = false;
    {
        std::lock_guard lock(m_slotLock);
        // When every slot is taken, enumeration is skipped and only the presence check below runs.
        scan = m_slots.HasFreeSlot();
    }
    if (scan) {
        if (!m_scanner.EnumerateInterfaces()) {
            return false;
        }
        // The probe opens nodes, which may take long; it works on a copy of the slots so that the
        // UI thread, which reads them under the slot lock, never waits for it. Only this thread
        // claims and frees slots, so the copy stays true while the pass runs.
        SlotList scratch;
        {
            std::lock_guard lock(m_slotLock);
            scratch = m_slots;
        }
        while (const std::string* path = m_scanner.NextPath()) {
            const std::string current = *path;
            HidDevice probe(m_backend);
            // A record identified in the scratch copy is then claimed in the shared list under the
            // lock, which may still refuse it. Only a claim that holds is sent to the UI.
            std::optional<size_t> claimed = IdentifyInterface(probe, current, scratch);
            if (claimed) {
                InterfaceRecord record = scratch[*claimed];
                std::lock_guard lock(m_slotLock);
                claimed = m_slots.ClaimSlot(record);
            }
            if (claimed) {
                SendToUi(kMsgInterfaceClaimed, *claimed);
            }
        }
        // The hook fires once, after the first full enumeration, and not after later ones.
        if (!m_firstScanDone) {
            m_firstScanDone = true;
            if (m_hooks.firstScanDone) {
                m_hooks.firstScanDone();
            }
        }
        m_scanner.FreePathList();
    }
    // Presence check: a claimed interface that cannot be opened any more is gone.
    const size_t count = SlotCount();
    for (size_t slot = 0; slot < count; ++slot) {
        std::string path;
        {
            std::lock_guard lock(m_slotLock);
            if (!m_slots[slot].present) {
                continue;
            }
            path = m_slots[slot].path;
        }
        // Opened with no read, write or exclusive access, only to test whether the path can still
        // be opened.
        const HidOpenFlags probe{.read = false, .write = false, .overlapped = false, .exclusive = false};
        Result<std::shared_ptr<HidConnection>> opened = Backend().Open(path, probe);
        if (opened && opened.Value()) {
            continue;
        }
        {
            std::lock_guard lock(m_slotLock);
            // The slot is released before the UI is told, so a later pass may claim it again.
            m_slots.ReleaseSlot(slot);
        }
        SendToUi(kMsgInterfaceLost, slot);
    }
    return true;
}

// --- messages ----------------------------------------------------------------------------------

bool DeviceStrip::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case kMsgInterfaceClaimed:
        OnInterfaceAdded(wParam);
        return true;
    case kMsgInterfaceLost:
        OnInterfaceRemoved(wParam);
        return true;
    case kMsgStripItem:
        OnStripItemMessage(static_cast<int>(wParam), lParam != 0);
        return true;
    default:
        return false;
    }
}

InterfaceRecord DeviceStrip::SlotRecord(size_t slot) const
{
    std::lock_guard lock(m_slotLock);
    // An out-of-range slot gives a default-constructed record rather than failing.
    return slot < m_slots.Size() ? m_slots[slot] : InterfaceRecord{};
}

size_t DeviceStrip::SlotCount() const
{
    std::lock_guard lock(m_slotLock);
    return m_slots.Size();
}

std::vector<CHalvorynUSBDevice*>* DeviceStrip::PagesOfType(int deviceType)
{
    // The type goes through CableTypeOf before the switch, so only the four cable types select a
    // list; any other result gives null.
    switch (CableTypeOf(deviceType)) {
    case kDeviceKeyboard:
        return &m_keyboardPages;
    case kDeviceMouse:
        return &m_mousePages;
    case kDeviceMousePad:
        return &m_padPages;
    case kDeviceHeadset:
        return &m_headsetPages;
    default:
        return nullptr;
    }
}

const std::vector<CHalvorynUSBDevice*>* DeviceStrip::PagesOfType(int deviceType) const
{
    // Reuses the non-const lookup; the cast serves only to return the pointer as const.
    return const_cast<DeviceStrip*>(this)->PagesOfType(deviceType);
}

std::vector<CHalvorynUSBDevice*> DeviceStrip::AllPages() const
{
    std::vector<CHalvorynUSBDevice*> all;
    // The order is mouse, keyboard, pad, then headset.
    for (const auto* list : {&m_mousePages, &m_keyboardPages, &m_padPages, &m_headsetPages}) {
        all.insert(all.end(), list->begin(), list->end());
    }
    return all;
}

CHalvorynUSBDevice* DeviceStrip::PageForSlot(size_t slot) const
{
    const InterfaceRecord record = SlotRecord(slot);
    const auto* pages = PagesOfType(record.deviceType);
    if (!pages) {
        return nullptr;
    }
    // A page serves the interfaces of its device kind on both links; the receiver rows find the
    // kind through their cable partner.
    const InterfaceRecord cable = IsReceiverType(record.deviceType) ? SlotRecord(record.partner) : record;
    // The kind row is looked up with sub-kind 0.
    const int kind = FindKindRow(cable.vendorId, cable.productId, cable.deviceType, 0);
    for (CHalvorynUSBDevice* page : *pages) {
        // A negative row, where the identity matched no kind, takes the first page of the type.
        // Otherwise the page whose row equals it is returned.
        if (page->KindRow() == kind || kind < 0) {
            return page;
        }
    }
    return nullptr;
}

int DeviceStrip::ItemIndex(const CDeviceOptionUI* item) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i] == item) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// --- pages -------------------------------------------------------------------------------------

CHalvorynUSBDevice* DeviceStrip::CreateDevicePage(size_t slot, int subKind)
{
    const InterfaceRecord record = SlotRecord(slot);
    // A receiver slot takes vendor, product and type from its cable partner, so both links resolve
    // to the same kind row.
    const InterfaceRecord cable = IsReceiverType(record.deviceType) ? SlotRecord(record.partner) : record;
    const int kindRow =
        FindKindRow(cable.vendorId, cable.productId, cable.deviceType, static_cast<uint16_t>(subKind));
    if (kindRow < 0) {
        return nullptr;
    }
    const DeviceKindRow& kind = kDeviceKinds[static_cast<size_t>(kindRow)];
    const PageRow& pageRow = kDevicePages[static_cast<size_t>(kindRow)];

    auto build = [](std::string_view file) {
        CDialogBuilder builder;
        CControlUI* control = builder.Create(file);
        // Build errors are only logged; a missing control is caught by the casts below.
        if (builder.HasErrors()) {
            DebugPrintf("%s\n", builder.GetErrorText().c_str());
        }
        return control;
    };
    CControlUI* powerControl = build("XML/CustomControlXML/MpDevicePower.xml");
    CControlUI* pageControl = build(pageRow.pageLayout);
    CControlUI* itemControl = build(kind.stripLayout);
    auto* power = dynamic_cast<CMpDevicePowerUI*>(powerControl);
    auto* page = dynamic_cast<CHalvorynUSBDevice*>(pageControl);
    auto* item = dynamic_cast<CDeviceOptionUI*>(itemControl);
    auto* powerSwitch = dynamic_cast<CContainerUI*>(m_manager.FindControl("device_power_switch"));
    auto* pageSwitch = dynamic_cast<CContainerUI*>(m_manager.FindControl("device_switch"));
    auto* itemLayout = dynamic_cast<CContainerUI*>(m_manager.FindControl("device_select_layout"));
    // If any built part or any of the three host containers is missing, all three built controls
    // are deleted and no page is made, so nothing half-built is added.
    if (!power || !page || !item || !powerSwitch || !pageSwitch || !itemLayout) {
        DebugPrintf("device page of kind %d could not be built\n", kindRow);
        delete powerControl;
        delete pageControl;
        delete itemControl;
        return nullptr;
    }

    powerSwitch->Add(power);
    power->SetKind(kind.deviceType, kind.subKind);
    m_powerDisplays.push_back(power);

    page->SetBackend(m_backend);
    page->SetDeviceType(kind.deviceType);
    page->SetCounts(pageRow.keyCount, pageRow.lightCount);
    page->SetKindRow(kindRow);
    page->SetPowerDisplay(power);
    page->SetShowsPowerLayout(pageRow.showsPowerLayout);
    page->SetDeviceName(std::string(kind.kindName));
    page->SetFolderWord(std::string(kind.kindName));
    page->SetIdentity(cable);
    page->SetDeviceKindIndex(kind.defaultLightIndex);
    page->SetLightingWord(std::string(pageRow.lightingWord));
    page->SetWindowShown(m_windowShown); // a page made while the window is hidden starts hidden
    page->SetPointerOverWindow(m_pointerOverWindow);
    // The page joins device_switch before BindPageControls runs and before its tab index is read
    // for the item below.
    pageSwitch->Add(page);
    page->BindPageControls();
    if (auto* pages = PagesOfType(kind.deviceType)) {
        pages->push_back(page);
    }

    itemLayout->Add(item);
    item->SetStrip(this);
    item->SetSynchroSelected(false);
    item->SetOptionGroup(kind.tabHeader);
    // The option is tied to the page's index in device_switch, so choosing the option shows that
    // page.
    item->BindPage("device_switch", pageSwitch->GetItemIndex(page));
    item->SetPowerTabIndex(powerSwitch->GetItemIndex(power));
    item->SetKind(kind.deviceType, kind.subKind);
    // New items start hidden. They are shown when a cable interface is added or a receiver link is
    // found.
    item->SetVisible(false);
    item->SetKindName(kind.kindName);
    item->SetDevice(page);
    page->SetStripItem(item);
    m_items.push_back(item);

    // The light thread starts only after page, item and power display are all linked to each
    // other.
    page->StartLightThread();
    return page;
}

void DeviceStrip::OpenCommandLink(CHalvorynUSBDevice& page, const InterfaceRecord& record)
{
    DeviceProtocol& protocol = page.Protocol();
    const bool wireless = IsReceiverType(record.deviceType);
    bool opened = false;
    {
        // The I/O lock covers only the open, so no transaction runs on a half-opened channel.
        std::lock_guard lock(protocol.IoLock());
        HidDevice& channel = wireless ? protocol.WirelessChannel() : protocol.WiredChannel();
        opened = channel.Open(record.path, kHidOpenForCommands);
        if (opened) {
            protocol.SetOpen(true);
        }
    }
    // On failure nothing else changes: the link mode, the identity and the light thread stay as
    // they were.
    if (opened) {
        protocol.SetLinkMode(wireless ? kLinkModeWireless : kLinkModeWired);
        page.SetIdentity(record);
        page.WakeLightThread();
    }
}

void DeviceStrip::CloseCommandLink(DeviceProtocol& protocol)
{
    // Without the I/O lock: a transaction of another thread may hold it while it waits for a
    // reply, and closing the channel is what ends that wait. Channels are opened only on the UI
    // thread, and a transfer keeps its own hold of the connection it started on.
    protocol.SetOpen(false);
    protocol.WiredChannel().Close();
    protocol.WirelessChannel().Close();
}

void DeviceStrip::OnInterfaceAdded(size_t slot)
{
    const InterfaceRecord record = SlotRecord(slot);
    switch (record.deviceType) {
    case kDeviceKeyboard:
    case kDeviceKeyboardReceiver:
        DebugLine("添加一个键盘设备");
        break;
    case kDeviceMouse:
    case kDeviceMouseReceiver:
        DebugLine("添加一个鼠标设备");
        break;
    case kDeviceMousePad:
    case kDeviceHeadset:
        DebugLine("添加一个鼠标垫设备");
        break;
    default:
        break;
    }
    // A page is made when no page serves the slot or the one found has no strip item; creation
    // uses sub-kind 0.
    CHalvorynUSBDevice* page = PageForSlot(slot);
    if (!page || !StripItemOf(page)) {
        page = CreateDevicePage(slot, 0);
    }
    if (!page) {
        return;
    }
    // partnerPresent means the same device is already attached on its other link.
    const bool partnerPresent = record.paired && SlotRecord(record.partner).present;
    if (record.role == kRoleEvent) {
        // An event interface only opens its channel; the command link and the strip item follow
        // the command interface.
        page->OpenEventChannel(record);
    } else if (!partnerPresent) {
        // A link that is already open is kept.
        if (!page->Protocol().IsOpen()) {
            OpenCommandLink(*page, record);
        }
        CDeviceOptionUI* item = StripItemOf(page);
        const int index = ItemIndex(item);
        // A cable item is shown at once, and selected only if no item was shown before. A receiver
        // item stays hidden until the connect check finds its device linked.
        if (!IsReceiverType(record.deviceType)) {
            ShowItem(index, true, ShownCount() == 0);
        }
        // Connecting waits kConnectMs on the item's timer, which OnItemTimer turns into a connect.
        item->StartDeviceTimer(CDeviceOptionUI::kTimerConnect, CDeviceOptionUI::kConnectMs);
    } else if (!IsReceiverType(record.deviceType)) {
        SwitchLink(slot); // the cable wins over the receiver
    }
    if (m_hooks.paintCommonColour) {
        m_hooks.paintCommonColour();
    }
}

void DeviceStrip::OnInterfaceRemoved(size_t slot)
{
    const InterfaceRecord record = SlotRecord(slot);
    switch (record.deviceType) {
    case kDeviceKeyboard:
    case kDeviceKeyboardReceiver:
        DebugLine("键盘设备丢失");
        break;
    case kDeviceMouse:
    case kDeviceMouseReceiver:
        DebugLine("鼠标设备丢失");
        break;
    default:
        break;
    }
    CHalvorynUSBDevice* page = PageForSlot(slot);
    if (!page) {
        return;
    }
    const bool partnerPresent = record.paired && SlotRecord(record.partner).present;
    // Losing an event interface only closes that channel.
    if (record.role == kRoleEvent) {
        page->CloseEventChannel(record.deviceType);
        return;
    }
    // With no other link left, the page loses its command link and its item is hidden, which may
    // move the selection to another item.
    if (!partnerPresent) {
        CloseCommandLink(page->Protocol());
        page->OnLinkClosed();
        HideItem(ItemIndex(StripItemOf(page)));
        return;
    }
    // Losing the receiver while the cable is present needs no switch. Losing the cable while the
    // receiver is present moves the page onto the receiver.
    if (!IsReceiverType(record.deviceType)) {
        SwitchLink(slot); // on to the receiver
    }
}

void DeviceStrip::SwitchLink(size_t slot)
{
    CHalvorynUSBDevice* page = PageForSlot(slot);
    if (!page) {
        return;
    }
    const InterfaceRecord record = SlotRecord(slot);
    DeviceProtocol& protocol = page->Protocol();
    // The switch goes against the current mode. A page on the receiver moves to this slot's cable
    // record, and a page on the cable moves to the partner's record.
    const bool toWired = protocol.IsWireless();
    const InterfaceRecord target = toWired ? record : SlotRecord(record.partner);
    // Both channels are closed before the I/O lock is taken: a transaction waiting on the link
    // being left holds that lock for up to its whole time-out, and closing cancels its wait.
    // Nothing uses the channel being left afterwards; a later switch back reopens it.
    CloseCommandLink(protocol);
    bool opened = false;
    {
        std::lock_guard lock(protocol.IoLock());
        HidDevice& channel = toWired ? protocol.WiredChannel() : protocol.WirelessChannel();
        // An empty target path fails without any open being tried.
        opened = !target.path.empty() && channel.Open(target.path, kHidOpenForCommands);
        if (opened) {
            protocol.SetOpen(true);
        }
    }
    // The page is told its old link closed whether or not the new one opened.
    page->OnLinkClosed();
    if (!opened) {
        return;
    }
    page->SetIdentity(target);
    page->WakeLightThread();
    CDeviceOptionUI* item = StripItemOf(page);
    if (!toWired) {
        protocol.SetLinkMode(kLinkModeWireless);
        // The item's instance id is captured so the watch starts only on that same item, not on
        // one rebuilt for this page in the meantime.
        const uint64_t instance = item ? item->InstanceId() : 0;
        auto watchLink = [page, instance] {
            CDeviceOptionUI* current = StripItemOf(page);
            if (current && current->InstanceId() == instance) {
                current->StartDeviceTimer(CDeviceOptionUI::kTimerLinkWatch, CDeviceOptionUI::kLinkWatchFirstMs);
            }
        };
        // Pages without a power display skip the receiver poll and start the watch directly.
        if (!page->ShowsPowerLayout()) {
            watchLink();
            return;
        }
        // The receiver may need a while to find its device again: it is asked on the page's
        // device thread, and the power display and the link watch follow on the UI thread.
        page->RunDeviceJob(
            [page] {
                // Makes up to kLinkPollAttempts queries, kLinkPollPause apart. When SleepFor
                // returns false, the job stops polling at once.
                for (int attempt = 0; attempt < kLinkPollAttempts; ++attempt) {
                    if (page->Protocol().QueryWirelessLink()) {
                        break;
                    }
                    DebugLine("获取2.4G模式失败");
                    if (!page->DeviceJobs().SleepFor(kLinkPollPause)) {
                        return;
                    }
                }
                DebugLine("获取2");
            },
            [alive = m_alive, page, watchLink] {
                if (!alive->load() || !page->Protocol().IsWireless()) {
                    return; // the cable came back meanwhile and started its own timers
                }
                page->RefreshPowerStatus();
                watchLink();
            });
    } else {
        // Back on the cable, the connect sequence starts again, so the device is read anew and its
        // timers restarted.
        protocol.SetLinkMode(kLinkModeWired);
        if (item) {
            item->StartDeviceTimer(CDeviceOptionUI::kTimerConnect, CDeviceOptionUI::kConnectMs);
        }
        if (page->ShowsPowerLayout()) {
            page->RefreshPowerStatus();
        }
    }
}

// --- strip -------------------------------------------------------------------------------------

int DeviceStrip::ShownCount() const
{
    int shown = 0;
    for (CDeviceOptionUI* item : m_items) {
        shown += item->IsOwnVisible() ? 1 : 0;
    }
    return shown;
}

void DeviceStrip::ShowItem(int index, bool visible, bool select)
{
    // Out-of-range indexes, including -1 from ItemIndex, are ignored.
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
        return;
    }
    CDeviceOptionUI* item = m_items[static_cast<size_t>(index)];
    item->SetVisible(visible);
    auto* pageSwitch = dynamic_cast<CTabLayoutUI*>(m_manager.FindControl("device_switch"));
    auto* powerSwitch = dynamic_cast<CTabLayoutUI*>(m_manager.FindControl("device_power_switch"));
    // Showing without selection changes only visibility. Selection also switches the page and
    // power tabs and checks the item's option.
    if (select) {
        if (pageSwitch && item->Device()) {
            pageSwitch->SelectItem(item->Device());
        }
        if (powerSwitch) {
            // An item without a power tab hides the whole power switch.
            if (item->PowerTabIndex() < 0) {
                powerSwitch->SetVisible(false);
            } else {
                powerSwitch->SetVisible(true);
                powerSwitch->SelectItem(item->PowerTabIndex());
            }
        }
        if (COptionUI* option = item->SelectOption()) {
            // Selecting the option may notify the item, which calls ShowItem again with the same
            // visibility.
            option->Selected(true);
        }
        if (CHalvorynUSBDevice* page = item->Device()) {
            page->NoteLightsChanged(); // its light buttons were not kept up while another page showed
        }
    }
    // Runs after every show or hide, so the no-device notice, the editors' flag and the synchro
    // marks follow each change.
    UpdateShownState();
}

void DeviceStrip::UpdateShownState()
{
    auto* pageSwitch = dynamic_cast<CTabLayoutUI*>(m_manager.FindControl("device_switch"));
    auto* powerSwitch = dynamic_cast<CTabLayoutUI*>(m_manager.FindControl("device_power_switch"));
    int shown = 0;
    int synchro = 0;
    for (CDeviceOptionUI* other : m_items) {
        if (other->IsOwnVisible()) {
            ++shown;
            synchro += other->IsSynchroSelected() ? 1 : 0;
        }
    }
    if (CControlUI* noDevice = m_manager.FindControl("No_device_Link")) {
        noDevice->SetVisible(shown == 0);
    }
    // With nothing shown, both switches go back to tab 0.
    if (shown == 0) {
        if (powerSwitch) {
            powerSwitch->SelectItem(0);
        }
        if (pageSwitch) {
            pageSwitch->SelectItem(0);
        }
    }
    if (m_hooks.tellLightingEditors) {
        // The editors are told whether more than one device is shown.
        m_hooks.tellLightingEditors(shown > 1);
    }
    // Synchronising needs at least two marked devices. With one or none marked, every mark is
    // cleared, hidden items included.
    if (synchro <= 1) {
        for (CDeviceOptionUI* other : m_items) {
            other->SetSynchroSelected(false);
        }
    }
}

void DeviceStrip::HideItem(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
        return;
    }
    CDeviceOptionUI* item = m_items[static_cast<size_t>(index)];
    int next = -1;
    // Only hiding the shown, selected item moves the selection; its sub-windows and macro
    // recording are closed first.
    if (item->IsOwnVisible() && item->IsOptionSelected()) {
        if (m_hooks.closeSubWindows) {
            m_hooks.closeSubWindows();
        }
        if (m_hooks.stopMacroRecording) {
            m_hooks.stopMacroRecording();
        }
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (static_cast<int>(i) != index && m_items[i]->IsOwnVisible()) {
                next = static_cast<int>(i);
                break;
            }
        }
        // With no other item shown, the other of items 0 and 1 is picked. For example, hiding item
        // 0 picks item 1.
        if (next < 0 && m_items.size() > 1) {
            next = index == 0 ? 1 : 0;
        }
    }
    ShowItem(index, false, false);
    if (next >= 0) {
        // Only a shown item takes the selection; item 0 or 1 just keeps the page chosen.
        ShowItem(next, m_items[static_cast<size_t>(next)]->IsOwnVisible(), true);
    }
}

CHalvorynUSBDevice* DeviceStrip::SelectedDevice() const
{
    // The first item that is both shown and selected wins; the result is null when there is none.
    for (CDeviceOptionUI* item : m_items) {
        if (item->IsOwnVisible() && item->IsOptionSelected()) {
            return item->Device();
        }
    }
    return nullptr;
}

void DeviceStrip::OnStripItemMessage(int index, bool show)
{
    // lParam 0 hides the item and 1 shows it. Showing also selects it only when no other item was
    // shown.
    if (!show) {
        DebugLine("2.4gcesvdfherhue 1");
        HideItem(index);
        return;
    }
    ShowItem(index, true, ShownCount() == 0);
}

void DeviceStrip::OnItemTimer(CDeviceOptionUI& item, uint32_t id)
{
    // Timers of an item detached from its page do nothing.
    CHalvorynUSBDevice* device = item.Device();
    if (!device) {
        return;
    }
    DeviceProtocol& protocol = device->Protocol();
    switch (id) {
    case CDeviceOptionUI::kTimerLightFrame: {
        // The host frames went to the device from whoever changed the lights; this tick only
        // brings the page up to date (the light buttons repaint their own rectangles, and only
        // while seen). After it the timer rests: the next change that the UI thread must follow
        // asks for it again (RequestLightFrames), no sooner than the link's frame interval after
        // this tick, so that a running effect costs one tick per step while it is watched and
        // none otherwise.
        if (!device->TakeLightChange()) {
            // With no change since the last tick, the timer is not restarted.
            break;
        }
        device->FollowLightChange();
        const uint32_t interval = protocol.IsWireless() ? CDeviceOptionUI::kLightFrameWirelessMs
                                                        : CDeviceOptionUI::kLightFrameWiredMs;
        item.NoteLightFrameSent(interval);
        // The timer restarts at once only when RestLightFrames returns false and a link is open.
        // Otherwise it rests until RequestLightFrames.
        if (!device->RestLightFrames() && protocol.IsOpen()) {
            item.StartDeviceTimer(CDeviceOptionUI::kTimerLightFrame, interval);
        }
        break;
    }
    case CDeviceOptionUI::kTimerConnect:
        if (protocol.IsWireless() && protocol.IsOpen()) {
            // On an open receiver link, the device is first asked whether it is linked and Connect
            // gets the answer. On the cable or on a closed link, Connect runs with linked set to
            // true.
            AskWirelessLink(item, [this](CDeviceOptionUI& asked, bool linked) { Connect(asked, linked); });
        } else {
            Connect(item, true);
        }
        break;
    case CDeviceOptionUI::kTimerSynchronise:
        device->ReadSettingsFromDevice();
        break;
    case CDeviceOptionUI::kTimerPower:
        device->RefreshPowerStatus();
        // For pages with a power display, the power read repeats every kPowerRepeatMs.
        if (device->ShowsPowerLayout()) {
            item.StartDeviceTimer(CDeviceOptionUI::kTimerPower, CDeviceOptionUI::kPowerRepeatMs);
        }
        break;
    case CDeviceOptionUI::kTimerLinkWatch:
        // The watch continues only on the receiver, where WatchLink restarts it; on the cable it
        // simply stops.
        if (protocol.IsWireless()) {
            AskWirelessLink(item, [this](CDeviceOptionUI& asked, bool linked) { WatchLink(asked, linked); });
        } else if (protocol.IsOpen()) {
            DebugLine("2.4gcesvdfherhue  12312423");
        }
        break;
    default:
        break;
    }
}

void DeviceStrip::AskWirelessLink(CDeviceOptionUI& item, std::function<void(CDeviceOptionUI&, bool)> then)
{
    CHalvorynUSBDevice* device = item.Device();
    // The answer is kept in a shared heap flag, so both the device job and the UI-side follow-up
    // hold it.
    auto linked = std::make_shared<std::atomic<bool>>(false);
    const uint64_t instance = item.InstanceId();
    device->RunDeviceJob([device, linked] { *linked = device->IsWirelessLinked(); },
                         [alive = m_alive, device, instance, linked, then = std::move(then)] {
                             CDeviceOptionUI* asked = StripItemOf(device);
                             // The answer belongs to the receiver link it was asked on: after a
                             // switch to the cable, or with the item gone, it is dropped.
                             if (!alive->load() || !asked || asked->InstanceId() != instance ||
                                 !device->Protocol().IsWireless()) {
                                 return;
                             }
                             then(*asked, linked->load());
                         });
}

void DeviceStrip::Connect(CDeviceOptionUI& item, bool linked)
{
    CHalvorynUSBDevice* device = item.Device();
    DeviceProtocol& protocol = device->Protocol();
    const int index = ItemIndex(&item);
    // An unlinked receiver counts a retry, hides the item if it is shown, and tries again after
    // kConnectRetryMs. The count runs 1 to 19 and wraps to 0 on the twentieth retry.
    if (protocol.IsWireless() && protocol.IsOpen() && !linked) {
        item.SetRetryCount((item.RetryCount() + 1) % CDeviceOptionUI::kConnectRetryWrap);
        if (item.IsOwnVisible()) {
            HandleMessage(kMsgStripItem, static_cast<uintptr_t>(index), 0);
        }
        item.StartDeviceTimer(CDeviceOptionUI::kTimerConnect, CDeviceOptionUI::kConnectRetryMs);
        return;
    }
    if (protocol.IsWireless()) {
        // A linked receiver item is shown by the same message the link watch uses.
        HandleMessage(kMsgStripItem, static_cast<uintptr_t>(index), 1);
    }
    // Settings are read first. The first light frame is then asked for within kLightFrameWiredMs,
    // with power after kPowerFirstMs and, on the receiver, the link watch after kLinkWatchFirstMs.
    device->ReadAllFromDevice();
    item.SetRetryCount(0);
    device->NoteLightsChanged(); // the freshly read device gets its first frame
    device->WakeLightThread();
    item.StartDeviceTimer(CDeviceOptionUI::kTimerLightFrame, CDeviceOptionUI::kLightFrameWiredMs);
    if (device->ShowsPowerLayout() && protocol.IsOpen()) {
        item.StartDeviceTimer(CDeviceOptionUI::kTimerPower, CDeviceOptionUI::kPowerFirstMs);
    }
    if (protocol.IsWireless()) {
        item.StartDeviceTimer(CDeviceOptionUI::kTimerLinkWatch, CDeviceOptionUI::kLinkWatchFirstMs);
    }
}

void DeviceStrip::WatchLink(CDeviceOptionUI& item, bool linked)
{
    CHalvorynUSBDevice* device = item.Device();
    DeviceProtocol& protocol = device->Protocol();
    const int index = ItemIndex(&item);
    // Only a change of state acts. A newly linked hidden item is shown and its power read again,
    // and a lost link hides a shown item.
    if (linked && !item.IsOwnVisible()) {
        HandleMessage(kMsgStripItem, static_cast<uintptr_t>(index), 1);
        if (device->ShowsPowerLayout()) {
            device->RefreshPowerStatus();
        }
        DebugLine("2.4gcesvdfherhue  12312423 123342341");
    } else if (!linked && item.IsOwnVisible()) {
        HandleMessage(kMsgStripItem, static_cast<uintptr_t>(index), 0);
        DebugLine("2.4gcesvdfherhue");
    }
    // The watch repeats every kLinkWatchRepeatMs while the link is open.
    if (protocol.IsOpen()) {
        item.StartDeviceTimer(CDeviceOptionUI::kTimerLinkWatch, CDeviceOptionUI::kLinkWatchRepeatMs);
    }
}

void DeviceStrip::SetHostLighting(bool on)
{
    // Each of these setters passes a window-wide state to every page. The shown and pointer states
    // are also stored for pages created later.
    for (CHalvorynUSBDevice* page : AllPages()) {
        page->SetHostLighting(on);
    }
}

void DeviceStrip::SetWindowShown(bool shown)
{
    // Stored so CreateDevicePage can start new pages in the same state.
    m_windowShown = shown;
    for (CHalvorynUSBDevice* page : AllPages()) {
        page->SetWindowShown(shown);
    }
}

void DeviceStrip::SetPointerOverWindow(bool over)
{
    m_pointerOverWindow = over;
    for (CHalvorynUSBDevice* page : AllPages()) {
        page->SetPointerOverWindow(over);
    }
}

} // namespace korvalis
