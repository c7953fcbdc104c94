#pragma once

#include <memory>

#include "platform/hid/HotplugMonitor.h"

struct udev;
struct udev_monitor;

// The kernel's word on hidraw nodes coming and going, through libudev: a monitor on the "udev"
// netlink group (events after udev has set the node's permissions), filtered to the hidraw
// subsystem. Its descriptor is waited on by the detection thread.
namespace korvalis {

class HidBackend;

class UdevHotplugMonitor : public DescriptorHotplugMonitor {
public:
    // Null when udev does not run here (containers, a minimal system) or the monitor cannot be
    // set up; the detection then scans instead.
    static std::unique_ptr<UdevHotplugMonitor> Create();
    ~UdevHotplugMonitor() override;

    std::string_view Name() const override { return "udev"; }

protected:
    int Descriptor() const override;
    bool DrainEvents(bool& broken) override;

private:
    UdevHotplugMonitor(udev* context, udev_monitor* monitor) : m_udev(context), m_monitor(monitor) {}

    udev* m_udev;
    udev_monitor* m_monitor;
};

// The monitor the detection uses with a backend: the backend's own, else udev for the machine's
// hidraw nodes, else a scan every period.
std::unique_ptr<HotplugMonitor> ChooseHotplugMonitor(HidBackend& backend, std::chrono::milliseconds scanPeriod);

} // namespace korvalis
