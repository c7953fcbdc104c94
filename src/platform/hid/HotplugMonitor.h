#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What tells the detection thread that HID interfaces may have come or gone. The detection pass
// runs once at start-up and then after every change a monitor reports; the monitor is the only
// thing that differs between the kernel's notifications (udev, in src/discovery), the
// simulator's, a recorded uevent stream and the plain periodic scan where none of them exists.
namespace korvalis {

class HotplugMonitor {
public:
    // "Wait without limit" for WaitForChange.
    static constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();

    virtual ~HotplugMonitor() = default;

    // Names the source on the debug log ("udev", "simulator", "scan", …).
    virtual std::string_view Name() const = 0;
    // Blocks until the interface list may have changed (true), or the time-out passed or the
    // monitor was interrupted or broke (false).
    virtual bool WaitForChange(std::chrono::milliseconds timeout) = 0;
    // Ends a waiting WaitForChange and every later one at once; callable from any thread.
    virtual void Interrupt() = 0;
};

// The fallback without notifications: reports a possible change every period.
class PeriodicScanMonitor : public HotplugMonitor {
public:
    explicit PeriodicScanMonitor(std::chrono::milliseconds period) : m_period(period) {}
    std::string_view Name() const override { return "scan"; }
    bool WaitForChange(std::chrono::milliseconds timeout) override;
    void Interrupt() override;

private:
    std::chrono::milliseconds m_period;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_interrupted = false;
};

// One kernel uevent as the kernel's netlink socket delivers it: "ACTION@DEVPATH" and then
// "KEY=VALUE" fields, each ended by a NUL byte.
struct Uevent {
    std::string action;
    std::string devpath;
    std::string subsystem;
    std::string devname;
};

// Parses one message; nothing when it is not a kernel uevent (udev's own messages start with
// "libudev", and anything without the "ACTION@" header or with an unended field is refused).
std::optional<Uevent> ParseUevent(std::span<const uint8_t> message);

// Whether a uevent can change the HID interfaces the detection sees: a hidraw node added or
// removed.
bool IsHidInterfaceChange(const Uevent& event);

// Base of the monitors over a descriptor that becomes readable when something happened: waits
// with poll() on it and an eventfd for Interrupt, then lets the subclass read what came.
class DescriptorHotplugMonitor : public HotplugMonitor {
public:
    DescriptorHotplugMonitor();
    ~DescriptorHotplugMonitor() override;
    DescriptorHotplugMonitor(const DescriptorHotplugMonitor&) = delete;
    DescriptorHotplugMonitor& operator=(const DescriptorHotplugMonitor&) = delete;

    bool WaitForChange(std::chrono::milliseconds timeout) override;
    void Interrupt() override;

protected:
    virtual int Descriptor() const = 0;
    // Reads everything waiting on the descriptor without blocking. True when any of it was an
    // interface change; broken set when the descriptor ended or failed.
    virtual bool DrainEvents(bool& broken) = 0;

private:
    int m_cancelFd = -1;
    bool m_broken = false;
};

// Kernel uevent messages, one per datagram, read from a socket: a netlink uevent socket, or the
// end of a socket pair through which a recorded uevent stream is played.
class UeventSocketMonitor : public DescriptorHotplugMonitor {
public:
    // Takes fd over; it is closed with the monitor.
    explicit UeventSocketMonitor(int fd, std::string name = "uevent");
    ~UeventSocketMonitor() override;
    std::string_view Name() const override { return m_name; }

protected:
    int Descriptor() const override { return m_fd; }
    bool DrainEvents(bool& broken) override;

private:
    int m_fd;
    std::string m_name;
};

} // namespace korvalis
