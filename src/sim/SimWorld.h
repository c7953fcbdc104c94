#pragma once

#include <json/value.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"
#include "sim/DeviceFirmware.h"
#include "sim/SimUsbDevice.h"
#include "sim/WireLog.h"

// The virtual desk: which devices are plugged in, on which link, and whether a receiver's device
// is in reach. Each physical device has one firmware for the life of the world, so a keyboard
// moved from its cable to its receiver keeps what was written into it.
namespace korvalis::sim {

enum class SimLink : uint8_t { Cable, Receiver };

const char* SimLinkName(SimLink link); // "cable", "receiver"
bool ParseSimLink(std::string_view name, SimLink& link);

struct SimPathTarget {
    std::shared_ptr<SimUsbDevice> device;
    uint8_t interfaceNumber = 0;
    uint16_t collection = 0;
};

class SimWorld {
public:
    explicit SimWorld(bool timingModel = false);
    ~SimWorld();
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    // Plugs a device in on a link. The pad and the headset have only a cable. Plugging the
    // receiver puts its device in reach. Plugging what is already present changes nothing.
    Status Plug(DeviceKind kind, SimLink link = SimLink::Cable);
    Status Unplug(DeviceKind kind, SimLink link = SimLink::Cable);
    // Receiver: whether its device is in reach (switched on, near enough).
    Status SetLinked(DeviceKind kind, bool linked);
    // A button on the device: the code goes out on the event collection of the link that
    // currently carries the device (its cable, else a linked receiver).
    Status Notify(DeviceKind kind, uint16_t code);
    Status AddFault(DeviceKind kind, SimLink link, const SimFault& fault);
    Status ClearFaults(DeviceKind kind, SimLink link);
    void SetTimingModel(bool on);
    bool TimingModel() const;

    std::shared_ptr<DeviceFirmware> Firmware(DeviceKind kind) const;
    std::shared_ptr<SimUsbDevice> Device(DeviceKind kind, SimLink link) const; // null when unplugged
    std::shared_ptr<WireLog> Log() const { return m_log; }

    // Paths of every collection of every plugged device, in plugging order.
    std::vector<std::string> EnumeratePaths() const;
    // The device, interface and collection a path names; an error when no plugged device has it.
    Result<SimPathTarget> Resolve(const std::string& path) const;

    // The world as JSON: what is plugged, the links, the firmware memories and the newest wire
    // log entries.
    Json::Value Dump(size_t wireEntries = 200) const;

    // Vendor and product of a device on a link: 320F:505B / 320F:5001 for the keyboard,
    // 3938:1253 / 3938:1254 for the mouse, 320F:1004 for the pad, 0C76:1630 for the headset.
    static bool UsbIdsOf(DeviceKind kind, SimLink link, uint16_t& vendorId, uint16_t& productId);
    static std::string DeviceName(DeviceKind kind, SimLink link);

    // Called after every plug and unplug, outside the world's lock, on the thread that plugged
    // (the simulator's hot-plug notification). Returns an id for RemoveChangeListener.
    uint64_t AddChangeListener(std::function<void()> listener);
    void RemoveChangeListener(uint64_t id);

private:
    void TellListeners();

    static size_t Slot(DeviceKind kind, SimLink link) { return static_cast<size_t>(kind) * 2 + static_cast<size_t>(link); }

    mutable std::mutex m_mutex;
    std::mutex m_listenerMutex;
    std::map<uint64_t, std::function<void()>> m_listeners;
    uint64_t m_nextListener = 1;
    bool m_timing;
    std::shared_ptr<WireLog> m_log;
    std::array<std::shared_ptr<DeviceFirmware>, 4> m_firmware;
    std::array<std::shared_ptr<SimUsbDevice>, 8> m_devices;
    std::array<bool, 4> m_linked{true, true, true, true};
    std::vector<size_t> m_order; // slots in plugging order
};

} // namespace korvalis::sim
