#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Event.h"

// The worker pattern of the device objects and the detection thread: a thread with its own
// manual-reset stop event. The body runs passes until the stop event is set; each pass says how
// long it may sleep before the next one (kUntilWoken: until Wake or Stop), and that sleep ends at
// once when the thread is told to stop or woken. Stopping waits up to 1000 ms and reports the
// outcome on the debug log.
namespace korvalis {

class WorkerThread {
public:
    // One pass of the body. Returns the time until the next pass is due.
    using Pass = std::function<std::chrono::milliseconds(Event& stop)>;
    // A pass that has nothing to do until somebody changes something returns this.
    static constexpr std::chrono::milliseconds kUntilWoken = std::chrono::milliseconds::max();

    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Stops a running instance first. exitLine is written when the loop ends.
    void Start(Pass pass, std::string exitLine);
    // Sets the stop event and waits for the thread; nothing happens when none was started. wake,
    // when given, runs after the stop event is set, for a body blocked elsewhere (a report read
    // without time-out ends when its channel is closed).
    void Stop(const std::function<void()>& wake = {},
              std::chrono::milliseconds joinTime = std::chrono::milliseconds(1000));
    bool IsRunning() const { return m_thread.joinable(); }
    // Ends the current sleep so that the next pass runs now; a wake that comes while a pass runs
    // is kept for the next sleep, so none is lost. Callable from any thread.
    void Wake();

    // Passes run so far (tests and benchmarks look at how often a worker wakes).
    uint64_t Passes() const { return m_state ? m_state->passes.load() : 0; }

private:
    struct State {
        Event stop;
        Event finished;
        std::mutex wakeMutex;
        std::condition_variable wakeCv;
        bool woken = false;
        std::atomic<uint64_t> passes{0};
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace korvalis
