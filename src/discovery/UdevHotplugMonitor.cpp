/*
 * Watches the udev netlink group for hidraw events so detection can react to interfaces coming and
 * going, and picks the hot-plug source detection uses. Create builds a udev context and a
 * receiving monitor filtered to hidraw, releasing whatever it made on any failure. The destructor
 * releases both. Descriptor exposes the monitor's socket for waiting, and DrainEvents reads the
 * pending events, reporting whether any was an HID interface change. ChooseHotplugMonitor prefers
 * the backend's own monitor, then udev, and falls back to a periodic scan.
 */
#include "discovery/UdevHotplugMonitor.h"

#include <libudev.h>
#include <unistd.h>

#include <cstring>

#include "platform/hid/HidBackend.h"

namespace korvalis {

std::unique_ptr<UdevHotplugMonitor> UdevHotplugMonitor::Create()
{
    // Without a running udev daemon the "udev" group stays silent for ever; its control socket
    // is how every udev client tells.
    if (::access("/run/udev/control", F_OK) != 0) {
        return nullptr;
    }
    udev* context = udev_new();
    if (context == nullptr) {
        return nullptr;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor != nullptr) {
            udev_monitor_unref(monitor);
        }
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<UdevHotplugMonitor>(new UdevHotplugMonitor(context, monitor));
}

UdevHotplugMonitor::~UdevHotplugMonitor()
{
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
}

int UdevHotplugMonitor::Descriptor() const
{
    return udev_monitor_get_fd(m_monitor);
}

// Keeps reading after a change is found so the socket is left empty, and unrefs every device.
// Broken is only ever set false here.
bool UdevHotplugMonitor::DrainEvents(bool& broken)
{
    broken = false;
    bool changed = false;
    // The monitor's socket is non-blocking: receive returns null once it is empty.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        Uevent event;
        const char* action = udev_device_get_action(device);
        const char* subsystem = udev_device_get_subsystem(device);
        event.action = action != nullptr ? action : "";
        event.subsystem = subsystem != nullptr ? subsystem : "";
        changed = changed || IsHidInterfaceChange(event);
        udev_device_unref(device);
    }
    return changed;
}

std::unique_ptr<HotplugMonitor> ChooseHotplugMonitor(HidBackend& backend, std::chrono::milliseconds scanPeriod)
{
    if (std::unique_ptr<HotplugMonitor> own = backend.CreateHotplugMonitor()) {
        return own;
    }
    // Udev reports only real hidraw nodes, so it is tried only for a backend that lists system
    // devices.
    if (backend.ListsSystemDevices()) {
        if (std::unique_ptr<UdevHotplugMonitor> udev = UdevHotplugMonitor::Create()) {
            return udev;
        }
    }
    return std::make_unique<PeriodicScanMonitor>(scanPeriod);
}

} // namespace korvalis
