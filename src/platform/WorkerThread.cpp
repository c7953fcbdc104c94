#include "platform/WorkerThread.h"

#include "platform/DebugLog.h"

namespace korvalis {

WorkerThread::~WorkerThread()
{
    Stop();
}

void WorkerThread::Start(Pass pass, std::string exitLine)
{
    Stop();
    m_state = std::make_shared<State>();
    m_thread = std::thread([state = m_state, pass = std::move(pass), exitLine = std::move(exitLine)] {
        // The stop event is created unsignalled by Start; resetting it here would lose a stop that
        // came before the thread got going.
        auto wait = std::chrono::milliseconds(1);
        for (;;) {
            {
                std::unique_lock lock(state->wakeMutex);
                auto ready = [&state] { return state->woken || state->stop.IsSet(); };
                if (wait == kUntilWoken) {
                    state->wakeCv.wait(lock, ready);
                } else if (wait.count() > 0) {
                    state->wakeCv.wait_for(lock, wait, ready);
                }
                // A pass due at once runs without a wait: even an expired time-out puts the thread
                // to sleep for the timer slack, one context switch per pass for nothing.
                state->woken = false;
            }
            if (state->stop.IsSet()) {
                break;
            }
            ++state->passes;
            wait = std::max(pass(state->stop), std::chrono::milliseconds(0));
        }
        DebugLine(exitLine);
        state->finished.Set();
    });
}

void WorkerThread::Wake()
{
    std::shared_ptr<State> state = m_state;
    if (!state) {
        return;
    }
    {
        std::lock_guard lock(state->wakeMutex);
        state->woken = true;
    }
    state->wakeCv.notify_all();
}

void WorkerThread::Stop(const std::function<void()>& wake, std::chrono::milliseconds joinTime)
{
    if (!m_thread.joinable()) {
        return;
    }
    m_state->stop.Set();
    {
        std::lock_guard lock(m_state->wakeMutex);
    }
    m_state->wakeCv.notify_all();
    if (wake) {
        wake();
    }
    if (m_state->finished.WaitFor(joinTime)) {
        DebugLine("线程退出：：对象处于激发状态\n");
    } else {
        // A thread cannot be killed safely while it may hold a lock or a device transfer; the
        // waits of every worker end on the stop event or on closing its channel, so it is
        // waited for until it has ended.
        DebugLine("线程退出：：对象处于非激发状态，超时\n");
    }
    m_thread.join();
}

} // namespace korvalis
