#include "device_link/EventChannel.h"

#include <vector>

#include "platform/DebugLog.h"

namespace korvalis {

EventChannel::~EventChannel()
{
    Close();
}

bool EventChannel::Open(const std::string& path, Handler handler, std::string exitLine)
{
    Close();
    bool opened = false;
    {
        std::lock_guard lock(m_lock);
        opened = m_channel.Open(path, kHidOpenForCommands);
        m_open = opened;
    }
    m_handler = std::move(handler);
    m_thread.Start([this](Event&) { return Pass(); }, std::move(exitLine));
    return opened;
}

void EventChannel::Close()
{
    // The thread waits for a report without time-out; closing the channel ends that wait.
    m_thread.Stop([this] {
        std::lock_guard lock(m_lock);
        m_open = false;
        m_channel.Close();
    });
    std::lock_guard lock(m_lock);
    m_open = false;
    m_channel.Close();
}

uint16_t EventChannel::EventCodeOf(HidDevice& channel, std::span<const uint8_t> report)
{
    std::vector<HidData>& entries = channel.Data(HidReportKind::Input);
    HidDevice::UnpackReport(report, HidReportKind::Input, entries, channel.Capabilities());
    for (const HidData& entry : entries) {
        if (entry.isButtonData) {
            return entry.button.usages.empty() ? 0 : entry.button.usages.front();
        }
    }
    return 0;
}

std::chrono::milliseconds EventChannel::Pass()
{
    if (!m_open.load()) {
        return WorkerThread::kUntilWoken; // Open starts a new thread; Close stops this one
    }
    size_t length = 0;
    {
        std::lock_guard lock(m_lock);
        length = m_channel.Capabilities().Report(HidReportKind::Input).byteLength;
    }
    std::vector<uint8_t> report(std::max<size_t>(length, 1));
    size_t received = 0;
    // The wait itself runs without the lock, so that Close can end it at once.
    if (!m_channel.ReadReport(report, &received, kHidInfinite)) {
        // Closed or cancelled: nothing comes any more until the owner opens the channel again.
        // Still open but failed (gone): the owner closes it soon; retry gently meanwhile.
        return m_open.load() ? std::chrono::milliseconds(100) : WorkerThread::kUntilWoken;
    }
    report.resize(std::min(received, report.size()));
    uint16_t code = 0;
    {
        // Close frees the capability tables; unpack only while they are ours.
        std::lock_guard lock(m_lock);
        if (!m_open.load()) {
            return WorkerThread::kUntilWoken;
        }
        code = EventCodeOf(m_channel, report);
    }
    DebugLine("接收到自动添加设备的同步信息要求  TEST");
    if (m_handler) {
        m_handler(code);
    }
    return std::chrono::milliseconds(0);
}

} // namespace korvalis
