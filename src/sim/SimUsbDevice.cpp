/*
 * Models one simulated USB device, or the receiver in front of one, at the level of HID reports.
 * Writes come in through WriteOutput and SetOutputReport. A command report is answered by
 * AnswerCommand: first the receiver's own link handling or the device firmware, then the first
 * matching injected fault. The replies become input reports, delivered to every SimInputQueue
 * registered for the interface and collection that owns the report ID. With the timing model on,
 * writes and replies are placed on USB frame slots from UsbFrameClock, and a queue only hands out
 * a report once its ready time has passed. Unplug marks the device gone and closes every queue so
 * blocked readers return Gone.
 */
#include "sim/SimUsbDevice.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/Text.h"
#include "sim/UsbLimit.h"

namespace korvalis::sim {

namespace {


struct FaultName {
    FaultKind kind;
    const char* name;
};
// Shared by FaultKindName and ParseFaultKind. "clear" is deliberately absent, since SimControl
// handles it before parsing a kind.
constexpr FaultName kFaultNames[] = {
    {FaultKind::NoReply, "no-reply"},         {FaultKind::StrayReply, "stray-reply"},
    {FaultKind::WrongCode, "wrong-code"},     {FaultKind::StatusError, "status-ff"},
    {FaultKind::StatusChecksum, "status-fe"}, {FaultKind::Slow, "slow"},
};

} // namespace

const char* FaultKindName(FaultKind kind)
{
    for (const FaultName& f : kFaultNames) {
        if (f.kind == kind) {
            return f.name;
        }
    }
    // A kind missing from the table is named "no-reply".
    return "no-reply";
}

bool ParseFaultKind(std::string_view name, FaultKind& kind)
{
    for (const FaultName& f : kFaultNames) {
        if (name == f.name) {
            kind = f.kind;
            return true;
        }
    }
    return false;
}

SimClock::time_point UsbFrameClock::Reserve(SimClock::time_point t, SimClock::time_point& nextFree) const
{
    // The slot starts no earlier than t and no earlier than the end of the last reservation. It is
    // then rounded up to a frame boundary counted from m_epoch. With frame length F, epoch 0, t =
    // 2.3F and nextFree = 2F, the slot is 3F and nextFree becomes 4F. A later call with t = 3.1F
    // starts at 4F, which is already on a boundary because of the one-tick subtraction, so it gets
    // 4F.
    SimClock::time_point start = std::max(t, nextFree);
    auto since = start - m_epoch;
    auto frames = (since + kUsbFrame - SimClock::duration(1)) / kUsbFrame; // round up to a frame start
    SimClock::time_point slot = m_epoch + frames * kUsbFrame;
    nextFree = slot + kUsbFrame;
    return slot;
}

void SimInputQueue::Push(std::vector<uint8_t> report, SimClock::time_point readyAt)
{
    {
        std::lock_guard lock(m_mutex);
        // A closed queue drops new reports. Past kMaxQueued, the oldest reports are discarded
        // first.
        if (m_closed) {
            return;
        }
        m_reports.emplace_back(readyAt, std::move(report));
        while (m_reports.size() > kMaxQueued) {
            m_reports.pop_front();
        }
    }
    m_cv.notify_all();
}

SimInputQueue::ReadResult SimInputQueue::Pop(std::vector<uint8_t>& report, uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // 0xFFFFFFFF means wait without a deadline.
    const bool forever = timeoutMs == 0xFFFFFFFF;
    const auto deadline = SimClock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        // Cancellation wins over a ready report. A report is only taken once its readyAt has
        // passed, and only the front is looked at, so reports come out in push order.
        if (m_cancelled) {
            return ReadResult::Cancelled;
        }
        auto now = SimClock::now();
        if (!m_reports.empty() && m_reports.front().first <= now) {
            report = std::move(m_reports.front().second);
            m_reports.pop_front();
            return ReadResult::Ok;
        }
        // Close clears the reports, so a closed queue answers Gone at once.
        if (m_closed) {
            return ReadResult::Gone;
        }
        if (!forever && now >= deadline) {
            return ReadResult::TimedOut;
        }
        // Wake for the next report's frame, the deadline, or a push.
        SimClock::time_point until = forever ? SimClock::time_point::max() : deadline;
        if (!m_reports.empty()) {
            // For example, with a 50 ms timeout and the front report due in 2 ms, the wait ends
            // after 2 ms and that report is returned.
            until = std::min(until, m_reports.front().first);
        }
        if (until == SimClock::time_point::max()) {
            m_cv.wait(lock);
        } else {
            m_cv.wait_until(lock, until);
        }
    }
}

void SimInputQueue::Cancel()
{
    {
        std::lock_guard lock(m_mutex);
        // Cancellation cannot be undone; every later Pop returns Cancelled.
        m_cancelled = true;
    }
    m_cv.notify_all();
}

void SimInputQueue::Close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // Reports still waiting are lost when the queue is closed.
        m_reports.clear();
    }
    m_cv.notify_all();
}

bool SimInputQueue::Closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

SimUsbDevice::SimUsbDevice(std::string name, uint16_t vendorId, uint16_t productId, Role role,
                           std::shared_ptr<DeviceFirmware> firmware, std::shared_ptr<WireLog> log, bool timingModel)
    : m_name(std::move(name)), m_vendorId(vendorId), m_productId(productId), m_role(role),
      m_firmware(std::move(firmware)), m_log(std::move(log)), m_interfaces(InterfacesOf(m_firmware->Kind())),
      m_timing(timingModel)
{
}

SimUsbDevice::~SimUsbDevice()
{
    // Closes every registered queue, so a reader still holding one gets Gone instead of waiting
    // forever.
    Unplug();
}

uint16_t SimUsbDevice::Version() const
{
    std::vector<uint8_t> info = m_firmware->Info();
    // The firmware version is two little-endian bytes of the info block: a low byte 0x34 and a
    // high byte 0x12 give 0x1234.
    return static_cast<uint16_t>(info[kInfoFirmwareLow] | (info[kInfoFirmwareLow + 1] << 8));
}

const SimInterface* SimUsbDevice::FindInterface(uint8_t number) const
{
    for (const SimInterface& i : m_interfaces) {
        if (i.number == number) {
            return &i;
        }
    }
    return nullptr;
}

std::string SimUsbDevice::PathOf(const SimInterface& itf, const SimCollection& collection) const
{
    // For a device named "kb" with vendor 0x1234, product 0xabcd, interface 2 and collection 1,
    // the path is "sim:kb#vid_1234&pid_abcd&mi_02&col01". Collection 0 gets no "&col" part.
    std::string path =
        Format("sim:%s#vid_%04x&pid_%04x&mi_%02x", m_name.c_str(), m_vendorId, m_productId, itf.number);
    if (collection.number != 0) {
        path += Format("&col%02x", collection.number);
    }
    return path;
}

std::vector<std::string> SimUsbDevice::Paths() const
{
    std::vector<std::string> paths;
    for (const SimInterface& i : m_interfaces) {
        for (const SimCollection& c : i.collections) {
            paths.push_back(PathOf(i, c));
        }
    }
    return paths;
}

std::shared_ptr<SimInputQueue> SimUsbDevice::OpenReader(uint8_t interfaceNumber, uint16_t collection)
{
    auto queue = std::make_shared<SimInputQueue>();
    std::lock_guard lock(m_mutex);
    // On an unplugged device the queue is returned already closed, so its first Pop gives Gone.
    if (m_gone) {
        queue->Close();
        return queue;
    }
    // Readers are held weakly; a queue whose connection has let it go is pruned whenever a new
    // reader registers.
    std::erase_if(m_readers, [](const Reader& r) { return r.queue.expired(); });
    m_readers.push_back({interfaceNumber, collection, queue});
    return queue;
}

SimClock::time_point SimUsbDevice::NextInSlot(SimClock::time_point after)
{
    std::lock_guard lock(m_mutex);
    // Input slots use m_nextIn, separately from the output slots in m_nextOut.
    return m_clock.Reserve(after, m_nextIn);
}

void SimUsbDevice::Deliver(uint8_t interfaceNumber, const std::vector<uint8_t>& report,
                           SimClock::time_point readyAt)
{
    if (report.empty()) {
        return;
    }
    const SimInterface* itf = FindInterface(interfaceNumber);
    // The report's first byte is its report ID, which picks the owning collection. A report for an
    // unknown interface or ID is dropped before it is logged.
    const SimCollection* owner = itf != nullptr ? itf->CollectionOfReport(report[0]) : nullptr;
    if (owner == nullptr) {
        return;
    }
    if (m_log) {
        m_log->Add(m_name, interfaceNumber, WireDirection::DeviceToHost, false, report);
    }
    std::vector<std::shared_ptr<SimInputQueue>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const Reader& r : m_readers) {
            if (r.interfaceNumber == interfaceNumber && r.collection == owner->number) {
                if (auto q = r.queue.lock()) {
                    targets.push_back(std::move(q));
                }
            }
        }
    }
    // Queues are pushed outside m_mutex. Every matching reader gets its own copy of the report.
    for (auto& q : targets) {
        q->Push(report, readyAt);
    }
}

std::vector<Frame> SimUsbDevice::AnswerCommand(std::span<const uint8_t> report, uint32_t& delayMs)
{
    std::vector<Frame> replies;
    Frame command{};
    // The command is cut or zero-padded to one frame. The size check below still sees the original
    // length.
    std::copy_n(report.begin(), std::min(report.size(), kFrameSize), command.begin());
    const uint8_t code = command[kFrameCode];

    if (m_role == Role::Receiver && code == static_cast<uint8_t>(FirmwareCommand::LinkQuery)) {
        // The receiver answers the link query itself.
        Frame reply{};
        reply[kFrameReportId] = kCommandReportId;
        std::copy(command.begin() + kFrameCode, command.begin() + kFramePayload, reply.begin() + kFrameCode);
        // The receiver echoes the code through the payload start. It reports a bad checksum unless
        // the command was exactly one frame long and its checksum matched.
        bool intact = report.size() == kFrameSize && ChecksumMatches(command);
        reply[kFrameStatus] = intact ? kStatusOk : kStatusBadChecksum;
        reply[kFramePayload] = m_linked ? kLinkUp : kLinkDown;
        StoreChecksum(reply);
        replies.push_back(reply);
    } else if (m_role == Role::Receiver && !m_linked) {
        // Nobody on the other end: the receiver answers in the device's place with 0xAA.
        Frame reply{};
        reply[kFrameReportId] = kCommandReportId;
        reply[kFrameCode] = static_cast<uint8_t>(FirmwareCommand::LinkQuery);
        reply[kFramePayload] = kLinkDown;
        StoreChecksum(reply);
        replies.push_back(reply);
    } else {
        // Each branch yields exactly one frame, which the fault step below may change.
        replies.push_back(m_firmware->HandleCommand(report));
    }

    std::optional<SimFault> hit;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            // The first fault whose code is 0 or equal to the command's code applies, even when
            // the receiver built the reply. Its count goes down by one, and at zero it is removed.
            if (it->code == 0 || it->code == code) {
                hit = *it;
                if (--it->count == 0) {
                    m_faults.erase(it);
                }
                break;
            }
        }
    }
    if (!hit) {
        return replies;
    }
    Frame& reply = replies.back();
    switch (hit->kind) {
    case FaultKind::NoReply:
        replies.clear();
        break;
    case FaultKind::StrayReply: {
        Frame stray{};
        stray[kFrameReportId] = kCommandReportId;
        stray[kFrameCode] = static_cast<uint8_t>(FirmwareCommand::StreamLight);
        stray[kFrameLength] = kFramePayloadMax;
        StoreChecksum(stray);
        std::vector<Frame> both;
        both.reserve(2);
        both.push_back(stray);
        both.push_back(reply);
        replies.swap(both);
        break;
    }
    case FaultKind::WrongCode:
        // The top bit of the code is flipped, so a reply to 0x11 carries 0x91. The checksum is
        // recomputed so only the code is wrong.
        reply[kFrameCode] = static_cast<uint8_t>(code ^ 0x80);
        StoreChecksum(reply);
        break;
    case FaultKind::StatusError:
        // The checksum is recomputed after the status is forced, so the frame itself stays intact.
        reply[kFrameStatus] = kStatusError;
        StoreChecksum(reply);
        break;
    case FaultKind::StatusChecksum:
        reply[kFrameStatus] = kStatusBadChecksum;
        StoreChecksum(reply);
        break;
    case FaultKind::Slow:
        // Only the delay changes; it is added to each reply's ready time in WriteOutput.
        delayMs = hit->delayMs;
        break;
    }
    return replies;
}

SimUsbDevice::WriteResult SimUsbDevice::WriteOutput(uint8_t interfaceNumber, std::span<const uint8_t> report)
{
    if (m_gone) {
        return WriteResult::Gone;
    }
    const SimInterface* itf = FindInterface(interfaceNumber);
    // Writes are refused for an unknown interface, for an empty report, and for a report ID that
    // no collection of the interface owns.
    if (itf == nullptr || report.empty() || itf->CollectionOfReport(report[0]) == nullptr) {
        return WriteResult::Rejected;
    }
    if (report[0] == kCommandReportId && report.size() > kFrameSize) {
        return WriteResult::Rejected;
    }

    // The output lock is held through the slot wait, so writes to one device happen one at a time
    // and in slot order.
    std::lock_guard pipe(m_outPipe);
    SimClock::time_point taken = SimClock::now();
    if (m_timing) {
        {
            std::lock_guard lock(m_mutex);
            taken = m_clock.Reserve(taken, m_nextOut);
        }
        std::this_thread::sleep_until(taken);
    }
    // Checked again because the device may be unplugged while the write waits for its slot.
    if (m_gone) {
        return WriteResult::Gone;
    }
    std::vector<uint8_t> bytes(report.begin(), report.end());
    if (m_log) {
        m_log->Add(m_name, interfaceNumber, WireDirection::HostToDevice, false, bytes);
    }

    if (report[0] == kCommandReportId) {
        uint32_t delayMs = 0;
        std::vector<Frame> replies = AnswerCommand(report, delayMs);
        // The reply is ready for the IN endpoint in the next frame; over the radio one more.
        auto earliest = taken;
        if (m_timing) {
            // The reply is ready one frame after the write, or two through a receiver. Each reply
            // then takes its own input slot, so a stray reply and the real one land in consecutive
            // frames.
            earliest += kUsbFrame * (m_role == Role::Receiver ? 2 : 1);
        }
        for (const Frame& reply : replies) {
            SimClock::time_point readyAt = m_timing ? NextInSlot(earliest) : SimClock::now();
            readyAt += std::chrono::milliseconds(delayMs);
            Deliver(interfaceNumber, std::vector<uint8_t>(reply.begin(), reply.end()), readyAt);
        }
    } else if (report[0] == kHeadsetLightReportId) {
        m_firmware->HandleHeadsetLight(report);
    }
    // Other output reports (the boot keyboard's lock lights) are taken and have no effect here.
    return WriteResult::Ok;
}

SimUsbDevice::WriteResult SimUsbDevice::SetOutputReport(uint8_t interfaceNumber, std::span<const uint8_t> report)
{
    if (m_gone) {
        return WriteResult::Gone;
    }
    const SimInterface* itf = FindInterface(interfaceNumber);
    if (itf == nullptr || report.empty() || itf->CollectionOfReport(report[0]) == nullptr) {
        return WriteResult::Rejected;
    }
    if (report[0] == kCommandReportId) {
        // A command through the control pipe is answered on the interrupt pipe like any other.
        return WriteOutput(interfaceNumber, report);
    }
    if (m_log) {
        m_log->Add(m_name, interfaceNumber, WireDirection::HostToDevice, true,
                   std::vector<uint8_t>(report.begin(), report.end()));
    }
    if (report[0] == kHeadsetLightReportId) {
        // Here the firmware's answer decides the result. In WriteOutput it is not checked.
        return m_firmware->HandleHeadsetLight(report) ? WriteResult::Ok : WriteResult::Rejected;
    }
    return WriteResult::Ok;
}

Status SimUsbDevice::SendNotification(uint16_t code)
{
    if (m_gone) {
        return Error{m_name + " is unplugged"};
    }
    for (const SimInterface& i : m_interfaces) {
        // The notification goes to the first interface whose event report ID belongs to a Consumer
        // page (0x0C) collection. The code is sent little-endian: 4355 (0x1103) becomes the bytes
        // 0x03 0x11.
        if (i.CollectionOfReport(kEventReportId) != nullptr && i.CollectionOfReport(kEventReportId)->usagePage == 0x0C) {
            std::vector<uint8_t> report{kEventReportId, static_cast<uint8_t>(code & 0xFF),
                                        static_cast<uint8_t>(code >> 8)};
            SimClock::time_point readyAt = m_timing ? NextInSlot(SimClock::now()) : SimClock::now();
            Deliver(i.number, report, readyAt);
            return Done{};
        }
    }
    return Error{m_name + " has no event collection"};
}

void SimUsbDevice::AddFault(const SimFault& fault)
{
    // A zero count is dropped, because AnswerCommand decrements before comparing with zero and
    // such a fault would never reach zero.
    if (fault.count == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void SimUsbDevice::ClearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

size_t SimUsbDevice::PendingFaults() const
{
    std::lock_guard lock(m_mutex);
    return m_faults.size();
}

void SimUsbDevice::Unplug()
{
    // m_gone is set before the lock is taken. An OpenReader that takes the lock afterwards returns
    // a closed queue, and one that took it before is in m_readers and is closed below.
    m_gone = true;
    std::vector<std::shared_ptr<SimInputQueue>> queues;
    {
        std::lock_guard lock(m_mutex);
        for (const Reader& r : m_readers) {
            if (auto q = r.queue.lock()) {
                queues.push_back(std::move(q));
            }
        }
        m_readers.clear();
    }
    // The queues are closed outside m_mutex, after the reader list is cleared.
    for (auto& q : queues) {
        q->Close();
    }
}

} // namespace korvalis::sim
