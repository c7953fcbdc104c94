#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>

#include "lighting/LightingEngine.h"
#include "platform/WorkerThread.h"

// Carries a device's host lighting frames to it on a thread of its own, so that whoever makes
// the frames (the light thread's effect steps, synchronised lighting, the editor on the UI
// thread) never waits on a USB transfer. Only
// the newest frame matters: a frame not yet sent when the next one comes is dropped, and a frame
// equal to the last one handed over is not sent again (the device still shows it). After a
// failed send the sender pauses 200 ms before it tries again, so that a device that does not
// answer is not flooded; the failed frame then counts as never sent.
namespace korvalis {

class DeviceProtocol;

class LightFrameSender {
public:
    // The transfer of one frame; returns a LinkResult.
    using SendFn = std::function<int(std::span<const uint8_t> frame)>;

    explicit LightFrameSender(SendFn send);
    ~LightFrameSender();
    LightFrameSender(const LightFrameSender&) = delete;
    LightFrameSender& operator=(const LightFrameSender&) = delete;

    void Start();
    void Stop();

    // Hands over a frame; returns at once.
    void Submit(std::span<const uint8_t> frame);
    // Forgets a frame that was not sent yet and what was sent last (the link went away, or
    // somebody else set the device's lights): the next frame goes out whatever it holds.
    void Discard();

    struct Counters {
        uint64_t submitted = 0;
        uint64_t sent = 0;    // transfers that returned 1
        uint64_t failed = 0;  // transfers that returned anything else
        uint64_t dropped = 0;   // replaced by a newer frame before they went out
        uint64_t unchanged = 0; // equal to the last frame handed over, so not sent
    };
    Counters GetCounters() const;

    static constexpr auto kFailurePause = std::chrono::milliseconds(200);

private:
    std::chrono::milliseconds Pass(Event& stop);

    SendFn m_send;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::array<uint8_t, kHostFrameSize> m_pending{};
    size_t m_pendingLength = 0;
    bool m_hasPending = false;
    std::array<uint8_t, kHostFrameSize> m_last{}; // the frame sent or pending last
    size_t m_lastLength = 0;
    bool m_hasLast = false;
    bool m_stopping = false;
    Counters m_counters;
    WorkerThread m_thread;
};

} // namespace korvalis
