/*
 * Post starts the worker thread with the first job. Run takes jobs under m_mutex and runs each one
 * unlocked, with m_running set so that Idle and WaitIdle count the job in progress. A single
 * condition variable serves new jobs, stopping, SleepFor and idle waiters, so every change
 * notifies all. After Stop, m_stopping stays true: Post refuses every job and the thread is never
 * started again.
 */
#include "platform/JobQueue.h"

namespace korvalis {

JobQueue::~JobQueue()
{
    Stop();
}

bool JobQueue::Post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable()) {
            // The thread is created under the lock, so posters racing here start only one worker.
            m_thread = std::thread([this] { Run(); });
        }
    }
    m_cv.notify_all();
    return true;
}

void JobQueue::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Stopping is checked before the queue, so jobs still queued are never run once Stop has
        // begun.
        m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping) {
            return;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        lock.unlock();
        job();
        job = nullptr; // what the job holds is released before the queue counts as idle
        lock.lock();
        m_running = false;
        // Wakes WaitIdle callers, which wait on the same condition variable.
        m_cv.notify_all();
    }
}

void JobQueue::Stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        // The thread is taken out under the lock but joined outside it, because Run needs the lock
        // to see m_stopping and return.
        thread = std::move(m_thread);
    }
    m_cv.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool JobQueue::SleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    // wait_for returns the predicate, so this is true only when the full duration passed without a
    // stop.
    return !m_cv.wait_for(lock, duration, [this] { return m_stopping; });
}

bool JobQueue::Stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

bool JobQueue::Idle() const
{
    std::lock_guard lock(m_mutex);
    return !m_running && m_jobs.empty();
}

bool JobQueue::WaitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return !m_running && m_jobs.empty(); });
}

} // namespace korvalis
