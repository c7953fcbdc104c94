#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread that runs jobs one after another, in the order they were queued. The device pages run
// their status reads and link queries on one, so that the UI thread never waits on a device. The
// thread starts with the first job and idles on a condition variable; Stop drops the jobs not yet
// begun and waits for the running one, which may watch Stopping() to end a long wait early.
namespace korvalis {

class JobQueue {
public:
    using Job = std::function<void()>;

    JobQueue() = default;
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Queues a job; false (and the job is dropped) once the queue was stopped.
    bool Post(Job job);

    // Drops the queued jobs, wakes a job waiting in SleepFor and waits for the running one.
    void Stop();

    // For the running job: sleeps up to duration; false when the queue is being stopped.
    bool SleepFor(std::chrono::milliseconds duration);
    bool Stopping() const;

    // True when no job runs or waits (tests and benchmarks wait for this).
    bool Idle() const;
    // Waits until Idle, at most timeout; true when it became idle.
    bool WaitIdle(std::chrono::milliseconds timeout) const;

private:
    void Run();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::deque<Job> m_jobs;
    bool m_running = false; // a job is being run
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace korvalis
