/*
 * FakeHidBackend hands out FakeConnection objects for paths registered with Add, lists them in
 * registration order on enumeration, and counts enumerations and opens. Each FakeConnection guards
 * one queue of pending input reports, the written and set reports, counters and the hold and
 * cancelled flags with a single mutex and condition variable. WriteOutputReport feeds the
 * responder's replies into that queue and ReadInputReport drains it. Tests script a connection
 * directly or through OnOpen, drive the code under test, then inspect Written, Reads or Cancelled.
 * Once Cancel is called, every later read and WriteOutputReport returns Cancelled.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/HidBackend.h"

// A scripted HID backend for the device-link and discovery tests: interfaces are declared up
// front, every written report is recorded, and a responder decides what the "device" answers to
// each one. A read with nothing queued times out at once (or, with an infinite wait, blocks until
// the connection is cancelled), so the tests never sit through real time-outs.
namespace korvalis::test {

using Bytes = std::vector<uint8_t>;

class FakeConnection final : public HidConnection {
public:
    // Replies to one written report: each entry is one input report, nullopt a read that fails.
    using Responder = std::function<std::vector<std::optional<Bytes>>(const Bytes& written)>;

    FakeConnection(HidAttributes attributes, HidCapabilities caps)
        : m_attributes(attributes), m_caps(std::move(caps))
    {
    }

    Result<HidAttributes> GetAttributes() override { return m_attributes; }
    Result<HidCapabilities> GetCapabilities() override { return m_caps; }

    // The read is counted and waiters are notified before any waiting, so WaitForReads also sees a
    // read that is still blocked. After the hold, cancellation wins over queued data, an empty
    // queue times out, and a nullopt entry fails.
    HidIoStatus ReadInputReport(std::span<uint8_t> buffer, uint32_t timeoutMs, size_t& bytesRead) override
    {
        bytesRead = 0;
        std::unique_lock lock(m_mutex);
        ++m_reads;
        m_changed.notify_all();
        if (m_holdReads) {
            m_changed.wait(lock, [&] { return !m_holdReads || m_cancelled; });
        }
        // Only kHidInfinite waits for data; any finite time-out, even 1000, returns TimedOut at
        // once when nothing is queued.
        if (m_queue.empty() && timeoutMs == kHidInfinite) {
            m_changed.wait(lock, [&] { return !m_queue.empty() || m_cancelled; });
        }
        if (m_cancelled) {
            return HidIoStatus::Cancelled;
        }
        if (m_queue.empty()) {
            return HidIoStatus::TimedOut;
        }
        std::optional<Bytes> next = std::move(m_queue.front());
        m_queue.pop_front();
        if (!next) {
            return HidIoStatus::Failed;
        }
        // Longer reports are cut to the buffer; a 3-byte report read into a 64-byte buffer gives
        // bytesRead 3.
        bytesRead = std::min(next->size(), buffer.size());
        std::copy_n(next->begin(), bytesRead, buffer.begin());
        return HidIoStatus::Ok;
    }

    // The time-out is ignored. Cancellation is checked before the failure count, so scripted
    // failures are not used up. A failed write is not recorded and runs no responder.
    HidIoStatus WriteOutputReport(std::span<const uint8_t> report, uint32_t, size_t& bytesWritten) override
    {
        bytesWritten = 0;
        std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            return HidIoStatus::Cancelled;
        }
        if (m_failWrites > 0) {
            --m_failWrites;
            return HidIoStatus::TimedOut;
        }
        m_written.emplace_back(report.begin(), report.end());
        // The responder runs while the connection mutex is held, so it must not call this
        // connection's locking methods.
        if (m_responder) {
            for (std::optional<Bytes>& reply : m_responder(m_written.back())) {
                m_queue.push_back(std::move(reply));
            }
        }
        m_changed.notify_all();
        bytesWritten = report.size();
        return HidIoStatus::Ok;
    }

    // What has arrived is dropped at once; a held read does not hold this, and it is no read.
    size_t DiscardPendingInput(size_t limit) override
    {
        std::lock_guard lock(m_mutex);
        size_t dropped = 0;
        while (dropped < limit && !m_queue.empty() && m_queue.front().has_value()) {
            m_queue.pop_front();
            ++dropped;
        }
        m_discarded += static_cast<int>(dropped);
        return dropped;
    }

    Status SetOutputReport(std::span<const uint8_t> report) override
    {
        std::lock_guard lock(m_mutex);
        m_setReports.emplace_back(report.begin(), report.end());
        return Done{};
    }

    // Wakes reads blocked by a hold or by an infinite wait so they can return Cancelled.
    void Cancel() override
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }

    // Script.
    void SetResponder(Responder responder)
    {
        std::lock_guard lock(m_mutex);
        m_responder = std::move(responder);
    }
    void Queue(std::optional<Bytes> report)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(report));
        m_changed.notify_all();
    }
    // Replaces the remaining count rather than adding to it.
    void FailNextWrites(int count)
    {
        std::lock_guard lock(m_mutex);
        m_failWrites = count;
    }
    // While held, reads wait (so a transaction stays in flight) until released or cancelled.
    void HoldReads(bool hold)
    {
        std::lock_guard lock(m_mutex);
        m_holdReads = hold;
        m_changed.notify_all();
    }
    // Blocks until the total number of reads started reaches count, with no time-out.
    void WaitForReads(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_reads >= count; });
    }

    // Observation.
    std::vector<Bytes> Written() const
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    std::vector<Bytes> SetReports() const
    {
        std::lock_guard lock(m_mutex);
        return m_setReports;
    }
    int Reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    int Discarded() const
    {
        std::lock_guard lock(m_mutex);
        return m_discarded;
    }
    bool Cancelled() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

private:
    HidAttributes m_attributes;
    HidCapabilities m_caps;
    // Mutable so the const observers can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Replies and queued reports in arrival order; nullopt stands for a read that fails.
    std::deque<std::optional<Bytes>> m_queue;
    std::vector<Bytes> m_written;
    std::vector<Bytes> m_setReports;
    Responder m_responder;
    int m_failWrites = 0;
    int m_reads = 0;
    int m_discarded = 0;
    bool m_holdReads = false;
    bool m_cancelled = false;
};

class FakeHidBackend final : public HidBackend {
public:
    struct Interface {
        HidAttributes attributes;
        HidCapabilities caps;
        bool openFails = false;
    };

    // Adding the same path twice lists it twice in enumeration, while the second Interface
    // replaces the first.
    void Add(const std::string& path, Interface interface)
    {
        m_order.push_back(path);
        m_interfaces[path] = std::move(interface);
    }

    Result<std::vector<std::string>> EnumerateInterfaces() override
    {
        ++m_enumerations;
        if (m_enumerationFails) {
            return Error{"enumeration failed"};
        }
        return m_order;
    }

    // The open counter and flags are recorded even when opening fails. An unknown path and
    // openFails give the same error. OnOpen runs before the connection is returned, so its script
    // is in place before the first write.
    Result<std::shared_ptr<HidConnection>> Open(const std::string& path, const HidOpenFlags& flags) override
    {
        ++m_opens;
        m_lastFlags = flags;
        const auto found = m_interfaces.find(path);
        if (found == m_interfaces.end() || found->second.openFails) {
            return Error{"no such interface: " + path};
        }
        auto connection = std::make_shared<FakeConnection>(found->second.attributes, found->second.caps);
        if (m_onOpen) {
            m_onOpen(*connection);
        }
        m_last = connection;
        return std::shared_ptr<HidConnection>(connection);
    }

    // Applied to every new connection (to give it a responder).
    void OnOpen(std::function<void(FakeConnection&)> setup) { m_onOpen = std::move(setup); }
    void SetEnumerationFails(bool fails) { m_enumerationFails = fails; }

    // Returns the latest successful open; a failed open leaves it unchanged, and it is null before
    // any success.
    std::shared_ptr<FakeConnection> Last() const { return m_last; }
    int Opens() const { return m_opens; }
    int Enumerations() const { return m_enumerations; }
    const HidOpenFlags& LastFlags() const { return m_lastFlags; }

private:
    std::vector<std::string> m_order;
    std::map<std::string, Interface> m_interfaces;
    std::function<void(FakeConnection&)> m_onOpen;
    std::shared_ptr<FakeConnection> m_last;
    HidOpenFlags m_lastFlags;
    int m_opens = 0;
    int m_enumerations = 0;
    bool m_enumerationFails = false;
};

// The top-level usage pair of a vendor command interface with 64-byte reports under id 4.
inline HidCapabilities CommandInterfaceCaps(uint16_t usagePage = 0xFF1C, uint16_t usage = 0x92)
{
    // Only the usage pair and the input and output byte lengths are set; every other field keeps
    // its default.
    HidCapabilities caps;
    caps.usagePage = usagePage;
    caps.usage = usage;
    caps.Report(HidReportKind::Input).byteLength = 64;
    caps.Report(HidReportKind::Output).byteLength = 64;
    return caps;
}

} // namespace korvalis::test
