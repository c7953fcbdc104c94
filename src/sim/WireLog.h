#pragma once

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Every report that crosses a simulated USB wire, in order: what the host sent and what the
// devices answered or announced. Bounded, so a simulator that runs for days keeps the newest.
namespace korvalis::sim {

enum class WireDirection : uint8_t { HostToDevice, DeviceToHost };

struct WireEntry {
    uint64_t sequence = 0;
    double timeMs = 0; // since the log was created
    std::string device; // "keyboard-cable", …
    uint8_t interfaceNumber = 0;
    WireDirection direction = WireDirection::HostToDevice;
    bool controlPipe = false; // a SET_REPORT instead of an interrupt transfer
    std::vector<uint8_t> bytes;
};

class WireLog {
public:
    explicit WireLog(size_t capacity = 20000) : m_capacity(capacity) {}

    void Add(const std::string& device, uint8_t interfaceNumber, WireDirection direction, bool controlPipe,
             const std::vector<uint8_t>& bytes);

    // Called with every new entry, on the thread that moved the report (korvalis-devsim's
    // --verbose prints them). Pass an empty function to remove it.
    void SetObserver(std::function<void(const WireEntry&)> observer);

    std::vector<WireEntry> Entries() const;
    // Entries of one device, oldest first.
    std::vector<WireEntry> EntriesOf(const std::string& device) const;
    void Clear();

    // The newest `last` entries as JSON (0: all kept).
    Json::Value Dump(size_t last = 0) const;

private:
    mutable std::mutex m_mutex;
    size_t m_capacity;
    uint64_t m_next = 0;
    std::deque<WireEntry> m_entries;
    std::function<void(const WireEntry&)> m_observer;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace korvalis::sim
