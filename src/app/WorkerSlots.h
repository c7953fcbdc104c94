#pragma once

#include "platform/Event.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvalis {

class WindowImplBase;

// What a worker gets: its owner window and its stop event (manual-reset, so every wait sees it).
// A worker that sleeps on a wait of its own (not on the stop event) sets OnStop: stopping calls
// it once the stop event is set, so that the worker wakes and sees it.
struct WorkerParam {
    WindowImplBase* owner = nullptr;
    Event stop;

    void SetOnStop(std::function<void()> wake)
    {
        std::lock_guard lock(onStopLock);
        onStop = std::move(wake);
    }
    void RunOnStop()
    {
        std::lock_guard lock(onStopLock);
        if (onStop) {
            onStop();
        }
    }

private:
    std::mutex onStopLock;
    std::function<void()> onStop;
};

// The main window's twenty worker slots. Each slot has a stop event and at most one thread.
// Stopping signals every event, then gives each thread up to 1000 ms to end.
class WorkerSlots {
public:
    static constexpr int kSlotCount = 20;
    static constexpr int kJoinTimeoutMs = 1000;

    enum class StopResult { kEnded, kTimedOut, kEmpty };

    explicit WorkerSlots(WindowImplBase* owner = nullptr);
    ~WorkerSlots();
    WorkerSlots(const WorkerSlots&) = delete;
    WorkerSlots& operator=(const WorkerSlots&) = delete;

    // Runs work on a new thread in the slot; false when the slot is out of range or busy.
    bool Start(int slot, std::function<void(WorkerParam&)> work);
    bool IsRunning(int slot) const;
    std::shared_ptr<WorkerParam> Param(int slot) const;

    // Signals all stop events and waits for the threads, writing one debug line per running
    // slot. A thread that does not end in time is left to end on its own (it holds its own
    // reference to its parameters, so nothing it uses is freed under it).
    std::array<StopResult, kSlotCount> StopAll();

private:
    struct Slot {
        std::shared_ptr<WorkerParam> param;
        std::shared_ptr<Event> finished;
        std::thread thread;
    };
    std::array<Slot, kSlotCount> m_slots;
};

} // namespace korvalis
