/*
 * Records each report in a deque guarded by one mutex, stamping it with a rising sequence number
 * and the milliseconds since the log was built. Readers take the same lock and get copies. Add
 * hands the new entry to the observer while still holding the lock, stores it, then drops the
 * oldest entries beyond capacity.
 */
#include "sim/WireLog.h"

#include "sim/DeviceFirmware.h"

namespace korvalis::sim {

void WireLog::Add(const std::string& device, uint8_t interfaceNumber, WireDirection direction, bool controlPipe,
                  const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(m_mutex);
    WireEntry entry;
    entry.sequence = m_next++;
    entry.timeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    entry.device = device;
    entry.interfaceNumber = interfaceNumber;
    entry.direction = direction;
    entry.controlPipe = controlPipe;
    entry.bytes = bytes;
    // The observer runs while m_mutex is held, so it must not call back into this log: the mutex
    // is not recursive.
    if (m_observer) {
        m_observer(entry);
    }
    m_entries.push_back(std::move(entry));
    // With a capacity of 0 every entry is dropped right after the observer has seen it.
    while (m_entries.size() > m_capacity) {
        m_entries.pop_front();
    }
}

void WireLog::SetObserver(std::function<void(const WireEntry&)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

std::vector<WireEntry> WireLog::Entries() const
{
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

std::vector<WireEntry> WireLog::EntriesOf(const std::string& device) const
{
    std::lock_guard lock(m_mutex);
    std::vector<WireEntry> out;
    for (const WireEntry& e : m_entries) {
        if (e.device == device) {
            out.push_back(e);
        }
    }
    return out;
}

void WireLog::Clear()
{
    std::lock_guard lock(m_mutex);
    // m_next and m_start are left alone, so sequence numbers and times keep rising after a Clear.
    m_entries.clear();
}

Json::Value WireLog::Dump(size_t last) const
{
    std::lock_guard lock(m_mutex);
    Json::Value out(Json::arrayValue);
    // With 10 entries kept, last = 3 gives skip = 7 and dumps entries 7 to 9; last = 0 or last ≥
    // 10 dumps all of them.
    size_t skip = last == 0 || last >= m_entries.size() ? 0 : m_entries.size() - last;
    for (size_t i = skip; i < m_entries.size(); ++i) {
        const WireEntry& e = m_entries[i];
        Json::Value item(Json::objectValue);
        item["seq"] = static_cast<Json::UInt64>(e.sequence);
        item["ms"] = e.timeMs;
        item["device"] = e.device;
        item["interface"] = e.interfaceNumber;
        item["dir"] = e.direction == WireDirection::HostToDevice ? "out" : "in";
        // The "pipe" key appears only for control transfers; interrupt entries leave it out.
        if (e.controlPipe) {
            item["pipe"] = "control";
        }
        item["bytes"] = ToHex(e.bytes);
        out.append(item);
    }
    return out;
}

} // namespace korvalis::sim
