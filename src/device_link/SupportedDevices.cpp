/*
 * Matches the interface paths a scan finds against kSupportedInterfaces and keeps one slot per
 * table row, so each row is held by at most one connected interface at a time. A path first gets a
 * cheap check on the vendor, product, interface and collection parsed from the path itself
 * (IsCandidate). Only then is it opened for scanning so its HID attributes and top-level usage can
 * be read. ClaimSlot then also compares usage page and usage, copies device type and role from the
 * matching row, and stores the path in the first free matching slot. ReleaseSlot clears present
 * and path so the slot counts as free again; FindKindRow looks up kDeviceKinds on its own.
 */
#include "device_link/SupportedDevices.h"

#include "device_link/HidDevice.h"
#include "platform/PathParsers.h"

namespace korvalis {
namespace {

// Leaves out usage page and usage, so a record built from a path alone, before anything is opened,
// can be compared.
bool SameInterface(const InterfaceRecord& a, const InterfaceRecord& b)
{
    return a.vendorId == b.vendorId && a.productId == b.productId && a.collection == b.collection &&
           a.interfaceNumber == b.interfaceNumber;
}

// Adds the top-level usage page and usage, which are known only after the interface is opened.
bool SameIdentity(const InterfaceRecord& a, const InterfaceRecord& b)
{
    return SameInterface(a, b) && a.usagePage == b.usagePage && a.usage == b.usage;
}

// A slot is free only when it is neither present nor holding a path; ReleaseSlot clears both
// together.
bool IsFree(const InterfaceRecord& slot)
{
    return !slot.present && slot.path.empty();
}

} // namespace

// Copies a table row; present stays false and path stays empty, so a slot made from it starts
// free.
InterfaceRecord InterfaceRecord::FromRow(const SupportedInterface& row)
{
    InterfaceRecord record;
    record.vendorId = row.vendorId;
    record.productId = row.productId;
    record.interfaceNumber = row.interfaceNumber;
    record.collection = row.collection;
    record.deviceType = row.deviceType;
    record.role = row.role;
    record.usagePage = row.usagePage;
    record.usage = row.usage;
    record.paired = row.paired;
    record.partner = row.partner;
    return record;
}

// Usage page, usage, device type and role stay zero here; IdentifyInterface and ClaimSlot fill
// them later.
InterfaceRecord InterfaceRecord::FromPath(std::string_view path)
{
    InterfaceRecord record;
    record.vendorId = ParseVid(path);
    record.productId = ParsePid(path);
    record.interfaceNumber = ParseInterfaceNumber(path);
    record.collection = ParseCollectionNumber(path);
    record.path = std::string(path);
    return record;
}

// One slot per row, in the same order, so a slot index is also a row index of
// kSupportedInterfaces.
SlotList::SlotList()
{
    m_slots.reserve(kSupportedInterfaces.size());
    for (const SupportedInterface& row : kSupportedInterfaces) {
        m_slots.push_back(InterfaceRecord::FromRow(row));
    }
}

bool SlotList::IsCandidate(const InterfaceRecord& record) const
{
    for (const InterfaceRecord& slot : m_slots) {
        if (SameInterface(slot, record) && IsFree(slot)) {
            return true;
        }
    }
    return false;
}

std::optional<size_t> SlotList::ClaimSlot(InterfaceRecord& record)
{
    bool known = false;
    // The table, not the slot list, decides whether the identity is known, so the type and role
    // are copied even when every matching slot is already taken.
    for (const SupportedInterface& row : kSupportedInterfaces) {
        if (SameIdentity(InterfaceRecord::FromRow(row), record)) {
            record.deviceType = row.deviceType;
            record.role = row.role;
            known = true;
            break;
        }
    }
    if (!known) {
        return std::nullopt;
    }
    // When every slot with this identity is claimed, for example a second path to the same
    // interface, nothing is claimed and the record keeps only its copied type and role.
    for (size_t i = 0; i < m_slots.size(); ++i) {
        InterfaceRecord& slot = m_slots[i];
        if (SameIdentity(slot, record) && IsFree(slot)) {
            slot.present = true;
            slot.path = record.path;
            return i;
        }
    }
    return std::nullopt;
}

bool SlotList::HasFreeSlot() const
{
    for (const InterfaceRecord& slot : m_slots) {
        if (IsFree(slot)) {
            return true;
        }
    }
    return false;
}

// First slot with these four values, or -1. The role separates the two slots of one device: vendor
// 0x320F, product 0x505B, keyboard, kRoleCommand gives 0, and kRoleEvent gives 1.
int SlotList::FindSlot(uint16_t vendorId, uint16_t productId, uint16_t deviceType, uint16_t role) const
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const InterfaceRecord& slot = m_slots[i];
        if (slot.vendorId == vendorId && slot.productId == productId && slot.deviceType == deviceType &&
            slot.role == role) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void SlotList::ReleaseSlot(size_t slot)
{
    // An index past the end is ignored.
    if (slot < m_slots.size()) {
        m_slots[slot].present = false;
        m_slots[slot].path.clear();
    }
}

// A linear search; the index found also selects the row of kDevicePages, which keeps the same
// order.
int FindKindRow(uint16_t vendorId, uint16_t productId, uint16_t deviceType, uint16_t subKind)
{
    for (size_t i = 0; i < kDeviceKinds.size(); ++i) {
        const DeviceKindRow& row = kDeviceKinds[i];
        if (row.vendorId == vendorId && row.productId == productId && row.deviceType == deviceType &&
            row.subKind == subKind) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<size_t> IdentifyInterface(HidDevice& device, const std::string& path, SlotList& slots)
{
    InterfaceRecord record = InterfaceRecord::FromPath(path);
    // Rejected before any open when no free slot matches the path's four values.
    if (!slots.IsCandidate(record)) {
        return std::nullopt;
    }
    if (!device.Open(path, kHidOpenForScan)) {
        return std::nullopt;
    }
    // The open device's attributes replace the vendor and product parsed from the path; interface
    // number and collection stay as parsed.
    record.vendorId = device.Attributes().vendorId;
    record.productId = device.Attributes().productId;
    record.usagePage = device.Capabilities().usagePage;
    record.usage = device.Capabilities().usage;
    const std::optional<size_t> slot = slots.ClaimSlot(record);
    // Closed whether or not a slot was claimed; the slot keeps only the path, not the open handle.
    device.Close();
    return slot;
}

} // namespace korvalis
