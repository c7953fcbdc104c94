#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "sim/Descriptors.h"
#include "sim/DeviceFirmware.h"
#include "sim/WireLog.h"

// One simulated USB device as the host sees it: vendor and product, its HID interfaces with
// their descriptors, and its endpoints. Behind it sits the firmware of a device, either directly
// (on its cable) or through a 2.4 GHz receiver whose device may be out of reach.
namespace korvalis::sim {

using SimClock = std::chrono::steady_clock;

// What the simulator can make go wrong with the next command frames.
enum class FaultKind : uint8_t {
    NoReply,        // the frame is taken, nothing comes back
    StrayReply,     // a reply to an earlier lighting frame arrives before the real one
    WrongCode,      // the reply carries another command code
    StatusError,    // the reply's status is 0xFF
    StatusChecksum, // the reply's status is 0xFE
    Slow,           // the reply comes delayMs late
};

const char* FaultKindName(FaultKind kind); // "no-reply", "stray-reply", …
bool ParseFaultKind(std::string_view name, FaultKind& kind);

struct SimFault {
    FaultKind kind = FaultKind::NoReply;
    uint8_t code = 0;      // only frames with this command code; 0: any frame
    uint32_t count = 1;    // how many frames it hits
    uint32_t delayMs = 0;  // for Slow
};

// The 1 ms frame timing of a full-speed interrupt endpoint: one report per frame per direction.
// Each endpoint remembers the next free frame; a transfer waits for it.
class UsbFrameClock {
public:
    explicit UsbFrameClock(SimClock::time_point epoch = SimClock::now()) : m_epoch(epoch) {}

    // The start of the first frame at or after t that is not before `nextFree`; nextFree then
    // moves one frame further.
    SimClock::time_point Reserve(SimClock::time_point t, SimClock::time_point& nextFree) const;

private:
    SimClock::time_point m_epoch;
};

// The input reports one open handle of a collection has not read yet. Every open handle gets its
// own copy of each report, as hidraw gives every reader of a node its own queue.
class SimInputQueue {
public:
    enum class ReadResult { Ok, TimedOut, Cancelled, Gone };

    void Push(std::vector<uint8_t> report, SimClock::time_point readyAt);
    ReadResult Pop(std::vector<uint8_t>& report, uint32_t timeoutMs);
    void Cancel();
    void Close(); // the device went away
    bool Closed() const;

private:
    static constexpr size_t kMaxQueued = 256; // a reader that never reads loses the oldest
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<SimClock::time_point, std::vector<uint8_t>>> m_reports;
    bool m_cancelled = false;
    bool m_closed = false;
};

class SimUsbDevice {
public:
    enum class Role : uint8_t { Cable, Receiver };

    SimUsbDevice(std::string name, uint16_t vendorId, uint16_t productId, Role role,
                 std::shared_ptr<DeviceFirmware> firmware, std::shared_ptr<WireLog> log, bool timingModel);
    ~SimUsbDevice();

    const std::string& Name() const { return m_name; }
    uint16_t VendorId() const { return m_vendorId; }
    uint16_t ProductId() const { return m_productId; }
    uint16_t Version() const;
    Role GetRole() const { return m_role; }
    const std::vector<SimInterface>& Interfaces() const { return m_interfaces; }
    const SimInterface* FindInterface(uint8_t number) const;
    const std::shared_ptr<DeviceFirmware>& Firmware() const { return m_firmware; }

    // Paths of all collections: "sim:<name>#vid_xxxx&pid_xxxx&mi_xx[&colxx]".
    std::vector<std::string> Paths() const;
    std::string PathOf(const SimInterface& itf, const SimCollection& collection) const;

    // A new reader for the input reports of one collection.
    std::shared_ptr<SimInputQueue> OpenReader(uint8_t interfaceNumber, uint16_t collection);

    enum class WriteResult { Ok, Gone, Rejected };
    // An output report on the interrupt pipe (report id byte first). Waits for the endpoint's
    // next frame when the timing model is on.
    WriteResult WriteOutput(uint8_t interfaceNumber, std::span<const uint8_t> report);
    // An output report through the control pipe.
    WriteResult SetOutputReport(uint8_t interfaceNumber, std::span<const uint8_t> report);

    // The device sends a notification code on its consumer collection.
    Status SendNotification(uint16_t code);

    // Receiver only: whether its device is in reach.
    void SetLinked(bool linked) { m_linked = linked; }
    bool Linked() const { return m_linked; }

    void AddFault(const SimFault& fault);
    void ClearFaults();
    size_t PendingFaults() const;

    void SetTimingModel(bool on) { m_timing = on; }
    bool TimingModel() const { return m_timing; }

    // Unplugged: every reader sees the device gone, writes fail.
    void Unplug();
    bool Gone() const { return m_gone; }

private:
    struct Reader {
        uint8_t interfaceNumber;
        uint16_t collection;
        std::weak_ptr<SimInputQueue> queue;
    };

    void Deliver(uint8_t interfaceNumber, const std::vector<uint8_t>& report, SimClock::time_point readyAt);
    SimClock::time_point NextInSlot(SimClock::time_point after);
    std::vector<Frame> AnswerCommand(std::span<const uint8_t> report, uint32_t& delayMs);

    std::string m_name;
    uint16_t m_vendorId;
    uint16_t m_productId;
    Role m_role;
    std::shared_ptr<DeviceFirmware> m_firmware;
    std::shared_ptr<WireLog> m_log;
    std::vector<SimInterface> m_interfaces;
    std::atomic<bool> m_timing;
    std::atomic<bool> m_linked{true};
    std::atomic<bool> m_gone{false};

    mutable std::mutex m_mutex; // readers, faults, endpoint clocks
    std::vector<Reader> m_readers;
    std::deque<SimFault> m_faults;
    UsbFrameClock m_clock;
    SimClock::time_point m_nextOut{};
    SimClock::time_point m_nextIn{};
    std::mutex m_outPipe; // one OUT transfer at a time, in order
};

} // namespace korvalis::sim
