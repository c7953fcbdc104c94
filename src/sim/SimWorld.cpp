/*
 * Keeps the simulated desk as eight device slots, two per kind (cable, then receiver), indexed by
 * Slot as kind times two plus link. m_order lists the occupied slots in plugging order and drives
 * enumeration, path lookup and the dump. One firmware per kind is made in the constructor and
 * handed to whichever device is plugged for that kind, so its memory outlives any one plug. Plug
 * and Unplug change slots under m_mutex and call the change listeners only after releasing it. A
 * receiver's reach is recorded per kind in m_linked and pushed onto the receiver device when it is
 * plugged.
 */
#include "sim/SimWorld.h"

#include <algorithm>

#include "platform/Text.h"

namespace korvalis::sim {

const char* SimLinkName(SimLink link)
{
    return link == SimLink::Cable ? "cable" : "receiver";
}

bool ParseSimLink(std::string_view name, SimLink& link)
{
    if (name == "cable") {
        link = SimLink::Cable;
        return true;
    }
    if (name == "receiver") {
        link = SimLink::Receiver;
        return true;
    }
    return false;
}

// The ids are written even when false is returned: the pad or headset on Receiver still gets
// 320F:1004 or 0C76:1630, and the false only tells Plug that the link does not exist.
bool SimWorld::UsbIdsOf(DeviceKind kind, SimLink link, uint16_t& vendorId, uint16_t& productId)
{
    switch (kind) {
    case DeviceKind::Keyboard:
        vendorId = 0x320F;
        productId = link == SimLink::Cable ? 0x505B : 0x5001;
        return true;
    case DeviceKind::Mouse:
        vendorId = 0x3938;
        productId = link == SimLink::Cable ? 0x1253 : 0x1254;
        return true;
    case DeviceKind::MousePad:
        vendorId = 0x320F;
        productId = 0x1004;
        return link == SimLink::Cable;
    case DeviceKind::Headset:
        vendorId = 0x0C76;
        productId = 0x1630;
        return link == SimLink::Cable;
    }
    return false;
}

// Only keyboard and mouse get a link suffix, because the other kinds have a single link; the
// keyboard on its receiver becomes the kind's name followed by "-receiver".
std::string SimWorld::DeviceName(DeviceKind kind, SimLink link)
{
    std::string name(DeviceKindName(kind));
    if (kind == DeviceKind::Keyboard || kind == DeviceKind::Mouse) {
        name += link == SimLink::Cable ? "-cable" : "-receiver";
    }
    return name;
}

SimWorld::SimWorld(bool timingModel) : m_timing(timingModel), m_log(std::make_shared<WireLog>())
{
    for (DeviceKind k : {DeviceKind::Keyboard, DeviceKind::Mouse, DeviceKind::MousePad, DeviceKind::Headset}) {
        m_firmware[static_cast<size_t>(k)] = std::make_shared<DeviceFirmware>(k);
    }
}

// Each plugged device is unplugged so that readers still holding its queues, or callers holding
// the device, see it gone even when their shared_ptr outlives the world.
SimWorld::~SimWorld()
{
    std::lock_guard lock(m_mutex);
    for (auto& d : m_devices) {
        if (d) {
            d->Unplug();
        }
    }
}

Status SimWorld::Plug(DeviceKind kind, SimLink link)
{
    uint16_t vid = 0, pid = 0;
    if (!UsbIdsOf(kind, link, vid, pid)) {
        return Error{std::string("the ") + std::string(DeviceKindName(kind)) + " has no receiver"};
    }
    {
        std::lock_guard lock(m_mutex);
        // For a kind whose value is 1, Cable lands in slot 2 and Receiver in slot 3.
        size_t slot = Slot(kind, link);
        // A device already in the slot returns success without building a new device and without
        // telling listeners.
        if (m_devices[slot]) {
            return Done{};
        }
        auto role = link == SimLink::Cable ? SimUsbDevice::Role::Cable : SimUsbDevice::Role::Receiver;
        m_devices[slot] = std::make_shared<SimUsbDevice>(DeviceName(kind, link), vid, pid, role,
                                                         m_firmware[static_cast<size_t>(kind)], m_log, m_timing);
        // Plugging a receiver always puts its device back in reach, overwriting any earlier
        // SetLinked(false).
        if (link == SimLink::Receiver) {
            m_linked[static_cast<size_t>(kind)] = true;
            m_devices[slot]->SetLinked(true);
        }
        m_order.push_back(slot);
    }
    // Called outside m_mutex so a listener can call Device, EnumeratePaths or Resolve without
    // deadlocking on the non-recursive mutex.
    TellListeners();
    return Done{};
}

uint64_t SimWorld::AddChangeListener(std::function<void()> listener)
{
    std::lock_guard lock(m_listenerMutex);
    const uint64_t id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void SimWorld::RemoveChangeListener(uint64_t id)
{
    std::lock_guard lock(m_listenerMutex);
    m_listeners.erase(id);
}

// Listeners run while m_listenerMutex is held, so a listener must not add or remove listeners
// itself.
void SimWorld::TellListeners()
{
    std::lock_guard lock(m_listenerMutex);
    for (auto& [id, listener] : m_listeners) {
        listener();
    }
}

Status SimWorld::Unplug(DeviceKind kind, SimLink link)
{
    std::shared_ptr<SimUsbDevice> device;
    {
        std::lock_guard lock(m_mutex);
        size_t slot = Slot(kind, link);
        // Moving out of the slot empties it, and erasing the slot from m_order keeps m_order
        // listing only occupied slots; the device's own Unplug runs after the lock is released.
        device = std::move(m_devices[slot]);
        std::erase(m_order, slot);
    }
    if (!device) {
        return Error{DeviceName(kind, link) + " is not plugged in"};
    }
    device->Unplug();
    TellListeners();
    return Done{};
}

Status SimWorld::SetLinked(DeviceKind kind, bool linked)
{
    std::lock_guard lock(m_mutex);
    if (kind != DeviceKind::Keyboard && kind != DeviceKind::Mouse) {
        return Error{std::string("the ") + std::string(DeviceKindName(kind)) + " has no receiver"};
    }
    // The flag is recorded even when no receiver is plugged, and reaches a device only through the
    // slot check below.
    m_linked[static_cast<size_t>(kind)] = linked;
    if (auto& d = m_devices[Slot(kind, SimLink::Receiver)]) {
        d->SetLinked(linked);
    }
    return Done{};
}

Status SimWorld::Notify(DeviceKind kind, uint16_t code)
{
    std::shared_ptr<SimUsbDevice> carrier;
    {
        std::lock_guard lock(m_mutex);
        // The cable takes precedence; a receiver carries the code only when no cable is plugged
        // and its device is in reach.
        carrier = m_devices[Slot(kind, SimLink::Cable)];
        if (!carrier && (kind == DeviceKind::Keyboard || kind == DeviceKind::Mouse)) {
            auto& receiver = m_devices[Slot(kind, SimLink::Receiver)];
            if (receiver && receiver->Linked()) {
                carrier = receiver;
            }
        }
    }
    if (!carrier) {
        return Error{std::string("the ") + std::string(DeviceKindName(kind)) + " is not connected"};
    }
    // Checked after the carrier lookup, so an unplugged headset reports that it is not connected
    // rather than that it lacks an event collection.
    if (kind == DeviceKind::Headset) {
        return Error{"the headset has no event collection"};
    }
    return carrier->SendNotification(m_firmware[static_cast<size_t>(kind)]->PrepareNotification(code));
}

Status SimWorld::AddFault(DeviceKind kind, SimLink link, const SimFault& fault)
{
    // Device takes the lock and returns its own shared_ptr, so the fault is added to the device
    // outside the world's lock.
    auto device = Device(kind, link);
    if (!device) {
        return Error{DeviceName(kind, link) + " is not plugged in"};
    }
    device->AddFault(fault);
    return Done{};
}

Status SimWorld::ClearFaults(DeviceKind kind, SimLink link)
{
    auto device = Device(kind, link);
    if (!device) {
        return Error{DeviceName(kind, link) + " is not plugged in"};
    }
    device->ClearFaults();
    return Done{};
}

void SimWorld::SetTimingModel(bool on)
{
    std::lock_guard lock(m_mutex);
    // Kept in the world as well as on each device so that devices plugged later start with the
    // same setting.
    m_timing = on;
    for (auto& d : m_devices) {
        if (d) {
            d->SetTimingModel(on);
        }
    }
}

bool SimWorld::TimingModel() const
{
    std::lock_guard lock(m_mutex);
    return m_timing;
}

std::shared_ptr<DeviceFirmware> SimWorld::Firmware(DeviceKind kind) const
{
    return m_firmware[static_cast<size_t>(kind)];
}

std::shared_ptr<SimUsbDevice> SimWorld::Device(DeviceKind kind, SimLink link) const
{
    std::lock_guard lock(m_mutex);
    return m_devices[Slot(kind, link)];
}

std::vector<std::string> SimWorld::EnumeratePaths() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> paths;
    for (size_t slot : m_order) {
        // Every slot in m_order is occupied, so the dereference needs no null check.
        for (std::string& p : m_devices[slot]->Paths()) {
            paths.push_back(std::move(p));
        }
    }
    return paths;
}

Result<SimPathTarget> SimWorld::Resolve(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    for (size_t slot : m_order) {
        const auto& device = m_devices[slot];
        for (const SimInterface& itf : device->Interfaces()) {
            for (const SimCollection& c : itf.collections) {
                // Paths compare without regard to case; the first match in plugging order wins.
                if (EqualsNoCase(device->PathOf(itf, c), path)) {
                    return SimPathTarget{device, itf.number, c.number};
                }
            }
        }
    }
    return Error{"no simulated device has the path " + path};
}

Json::Value SimWorld::Dump(size_t wireEntries) const
{
    Json::Value out(Json::objectValue);
    {
        std::lock_guard lock(m_mutex);
        out["timingModel"] = m_timing;
        Json::Value plugged(Json::arrayValue);
        for (size_t slot : m_order) {
            const auto& d = m_devices[slot];
            Json::Value item(Json::objectValue);
            item["name"] = d->Name();
            item["usb"] = Format("%04x:%04x", d->VendorId(), d->ProductId());
            if (d->GetRole() == SimUsbDevice::Role::Receiver) {
                item["linked"] = d->Linked();
            }
            item["pendingFaults"] = static_cast<Json::UInt>(d->PendingFaults());
            Json::Value paths(Json::arrayValue);
            for (const std::string& p : d->Paths()) {
                paths.append(p);
            }
            item["paths"] = paths;
            plugged.append(item);
        }
        out["plugged"] = plugged;
    }
    Json::Value devices(Json::objectValue);
    // The firmware array is fixed after construction, so it is read after the lock is released,
    // and all four kinds appear whether plugged or not.
    for (const auto& f : m_firmware) {
        devices[std::string(DeviceKindName(f->Kind()))] = f->Dump();
    }
    out["devices"] = devices;
    out["wire"] = m_log->Dump(wireEntries);
    return out;
}

} // namespace korvalis::sim
