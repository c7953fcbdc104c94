#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace korvalis {

// A manual-reset event: threads wait until it is set; it stays set until Reset. The stop events
// of worker threads are of this kind, and a timed wait ends at once when the event is set.
class Event {
public:
    explicit Event(bool initiallySet = false) : m_set(initiallySet) {}

    void Set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_cv.notify_all();
    }

    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_set = false;
    }

    bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_set; });
    }

    // True when the event was set within the time-out.
    template <class Rep, class Period>
    bool WaitFor(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_set; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set;
};

} // namespace korvalis
