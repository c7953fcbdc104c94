/*
 * Presents a simulated device's interface collection as a HidConnection. OpenSimConnection checks
 * that the device is present and has the interface, and parses the interface's report descriptor.
 * It then picks the requested collection, whose capabilities the connection reports from then on.
 * SimHidConnection registers a SimInputQueue with the device at construction when opened for
 * reading, and serves reads from it. It forwards writes to the device's WriteOutput and
 * SetOutputReport. SimHidBackend lists and resolves the interface paths through the shared
 * SimWorld.
 */
#include "sim/SimHidBackend.h"

#include <algorithm>
#include <atomic>

#include "platform/hid/ReportDescriptor.h"

namespace korvalis::sim {

namespace {

class SimHidConnection : public HidConnection {
public:
    SimHidConnection(SimPathTarget target, HidOpenFlags flags, HidCapabilities caps)
        : m_target(std::move(target)), m_flags(flags), m_caps(std::move(caps))
    {
        // A reader queue is only registered with read access. A write-only connection never
        // receives input reports, and its reads fail.
        if (m_flags.read) {
            m_queue = m_target.device->OpenReader(m_target.interfaceNumber, m_target.collection);
        }
    }

    ~SimHidConnection() override
    {
        // Cancelling on destruction wakes any thread still blocked in the queue's Pop.
        if (m_queue) {
            m_queue->Cancel();
        }
    }

    Result<HidAttributes> GetAttributes() override
    {
        HidAttributes a;
        a.vendorId = m_target.device->VendorId();
        a.productId = m_target.device->ProductId();
        a.versionNumber = m_target.device->Version();
        return a;
    }

    // Fixed at open from the parsed descriptor; it is not re-read from the device.
    Result<HidCapabilities> GetCapabilities() override { return m_caps; }

    HidIoStatus ReadInputReport(std::span<uint8_t> buffer, uint32_t timeoutMs, size_t& bytesRead) override
    {
        bytesRead = 0;
        // Cancellation is checked before the queue, so a cancelled connection reports Cancelled
        // even without read access.
        if (m_cancelled) {
            return HidIoStatus::Cancelled;
        }
        if (!m_queue) {
            return HidIoStatus::Failed; // opened without read access
        }
        std::vector<uint8_t> report;
        switch (m_queue->Pop(report, timeoutMs)) {
        case SimInputQueue::ReadResult::Ok:
            // A report longer than the caller's buffer is cut to the buffer's size, and bytesRead
            // gives the number of bytes copied.
            bytesRead = std::min(report.size(), buffer.size());
            std::copy_n(report.begin(), bytesRead, buffer.begin());
            return HidIoStatus::Ok;
        case SimInputQueue::ReadResult::TimedOut: return HidIoStatus::TimedOut;
        case SimInputQueue::ReadResult::Cancelled: return HidIoStatus::Cancelled;
        // Gone means the device was unplugged and closed the queue. Reporting Failed lets the
        // socket server's input pump tell its client that the handle is gone.
        case SimInputQueue::ReadResult::Gone: return HidIoStatus::Failed;
        }
        return HidIoStatus::Failed;
    }

    // The timeout is unused. With the timing model on, the device's WriteOutput itself waits for a
    // frame slot.
    HidIoStatus WriteOutputReport(std::span<const uint8_t> report, uint32_t /*timeoutMs*/,
                                  size_t& bytesWritten) override
    {
        bytesWritten = 0;
        if (m_cancelled) {
            return HidIoStatus::Cancelled;
        }
        if (!m_flags.write) {
            return HidIoStatus::Failed;
        }
        if (m_target.device->WriteOutput(m_target.interfaceNumber, report) != SimUsbDevice::WriteResult::Ok) {
            return HidIoStatus::Failed;
        }
        bytesWritten = report.size();
        return HidIoStatus::Ok;
    }

    Status SetOutputReport(std::span<const uint8_t> report) override
    {
        if (!m_flags.write) {
            return Error{"the interface was opened without write access"};
        }
        switch (m_target.device->SetOutputReport(m_target.interfaceNumber, report)) {
        case SimUsbDevice::WriteResult::Ok: return Done{};
        case SimUsbDevice::WriteResult::Gone: return Error{m_target.device->Name() + " is unplugged"};
        case SimUsbDevice::WriteResult::Rejected: break;
        }
        // Rejected, for example an unknown report ID or a refused headset light report, gets its
        // own message, distinct from an unplugged device.
        return Error{m_target.device->Name() + " refused the output report"};
    }

    void Cancel() override
    {
        // The flag makes every later read and write return Cancelled. Cancelling the queue wakes a
        // Pop that is already waiting.
        m_cancelled = true;
        if (m_queue) {
            m_queue->Cancel();
        }
    }

private:
    SimPathTarget m_target;
    HidOpenFlags m_flags;
    HidCapabilities m_caps;
    std::shared_ptr<SimInputQueue> m_queue;
    // Atomic because Cancel can come from a different thread than a blocked ReadInputReport, as
    // the socket server's CloseHandle does.
    std::atomic<bool> m_cancelled{false};
};

} // namespace

Result<std::shared_ptr<HidConnection>> OpenSimConnection(const SimPathTarget& target, const HidOpenFlags& flags)
{
    // A null device and an unplugged one give the same error.
    if (!target.device || target.device->Gone()) {
        return Error{"the device is unplugged"};
    }
    const SimInterface* itf = target.device->FindInterface(target.interfaceNumber);
    if (itf == nullptr) {
        return Error{"the device has no such interface"};
    }
    auto parsed = ParseReportDescriptor(itf->descriptor);
    if (!parsed) {
        return Error{"report descriptor of " + target.device->Name() + ": " + parsed.ErrorMessage()};
    }
    // Collection numbers count from 1, and 0 (a path without "&col") means the first one. So 0 and
    // 1 both give index 0, and collection 3 gives index 2.
    size_t index = target.collection == 0 ? 0 : target.collection - 1u;
    if (index >= parsed.Value().collections.size()) {
        return Error{"the report descriptor has no such collection"};
    }
    std::shared_ptr<HidConnection> connection =
        std::make_shared<SimHidConnection>(target, flags, parsed.Value().collections[index].caps);
    return connection;
}

Result<std::vector<std::string>> SimHidBackend::EnumerateInterfaces()
{
    // The paths come straight from the world; each names one collection of one interface.
    return m_world->EnumeratePaths();
}

Result<std::shared_ptr<HidConnection>> SimHidBackend::Open(const std::string& path, const HidOpenFlags& flags)
{
    // Resolve maps a path back to its device, interface number and collection, or gives the error
    // for an unknown path.
    auto target = m_world->Resolve(path);
    if (!target) {
        return Error{target.ErrorMessage()};
    }
    return OpenSimConnection(target.Value(), flags);
}

} // namespace korvalis::sim
