/*
 * Implements a latest-frame-wins hand-off between frame producers and one worker thread. Submit
 * and Pass share m_pending, m_last and the counters under m_mutex, with m_cv waking the worker.
 * The transfer itself runs outside the lock, so Submit never waits on it. Start must run before
 * frames go out; Stop, also run by the destructor, sets m_stopping and wakes a waiting worker.
 */
#include "lighting/LightFrameSender.h"

#include <algorithm>

#include "device_link/DeviceProtocol.h"

namespace korvalis {

LightFrameSender::LightFrameSender(SendFn send) : m_send(std::move(send))
{
}

LightFrameSender::~LightFrameSender()
{
    Stop();
}

void LightFrameSender::Start()
{
    {
        std::lock_guard lock(m_mutex);
        // This is cleared here so that a sender stopped earlier can be started again; otherwise
        // Pass would return at once.
        m_stopping = false;
    }
    m_thread.Start([this](Event& stop) { return Pass(stop); }, "灯光帧发送线程设定退出");
}

void LightFrameSender::Stop()
{
    m_thread.Stop([this] {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_all();
    });
}

void LightFrameSender::Submit(std::span<const uint8_t> frame)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_counters.submitted;
        // Frames longer than kHostFrameSize are cut to it, so a 600-byte frame is compared and
        // stored as its first 512 bytes.
        const size_t length = std::min(frame.size(), m_pending.size());
        if (m_hasLast && length == m_lastLength && std::equal(frame.begin(), frame.begin() + length, m_last.begin())) {
            ++m_counters.unchanged;
            return;
        }
        if (m_hasPending) {
            ++m_counters.dropped;
        }
        m_pendingLength = length;
        std::copy_n(frame.begin(), length, m_pending.begin());
        m_hasPending = true;
        // m_last is updated on hand-over, not after sending, so a repeat of a frame that is still
        // pending is skipped as unchanged.
        m_last = m_pending;
        m_lastLength = length;
        m_hasLast = true;
    }
    m_cv.notify_one();
}

void LightFrameSender::Discard()
{
    std::lock_guard lock(m_mutex);
    m_hasPending = false;
    m_hasLast = false;
}

LightFrameSender::Counters LightFrameSender::GetCounters() const
{
    std::lock_guard lock(m_mutex);
    return m_counters;
}

std::chrono::milliseconds LightFrameSender::Pass(Event& stop)
{
    std::array<uint8_t, kHostFrameSize> frame;
    size_t length = 0;
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_hasPending || m_stopping; });
        // Stopping takes precedence over a pending frame, which is left unsent.
        if (m_stopping) {
            return std::chrono::milliseconds(1);
        }
        frame = m_pending;
        length = m_pendingLength;
        m_hasPending = false;
    }
    // The frame was copied out under the lock, so a Submit during this transfer fills m_pending
    // without touching the bytes being sent.
    const int result = m_send(std::span<const uint8_t>(frame.data(), length));
    {
        std::lock_guard lock(m_mutex);
        ++(result == kLinkOk ? m_counters.sent : m_counters.failed);
        if (result != kLinkOk && !m_hasPending) {
            m_hasLast = false; // the device may not show it: the same frame goes out next time
        }
    }
    if (result != kLinkOk) {
        stop.WaitFor(kFailurePause);
    }
    return std::chrono::milliseconds(0);
}

} // namespace korvalis
