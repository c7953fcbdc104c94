/*
 * Runs up to twenty background jobs for a window, one thread per slot, and stops them all
 * together. Each slot's parameters are shared with its thread. A fresh finished event is made on
 * every start, so a signal left from an earlier run cannot count.
 */
#include "app/WorkerSlots.h"

#include "platform/DebugLog.h"

#include <chrono>

namespace korvalis {

WorkerSlots::WorkerSlots(WindowImplBase* owner)
{
    for (Slot& slot : m_slots) {
        slot.param = std::make_shared<WorkerParam>();
        slot.param->owner = owner;
    }
}

WorkerSlots::~WorkerSlots()
{
    StopAll();
}

bool WorkerSlots::Start(int slot, std::function<void(WorkerParam&)> work)
{
    // A joinable thread marks the slot busy even after its work has returned. Only StopAll joins
    // or detaches it, which frees the slot for a new start.
    if (slot < 0 || slot >= kSlotCount || m_slots[slot].thread.joinable() || !work) {
        return false;
    }
    Slot& s = m_slots[slot];
    s.finished = std::make_shared<Event>();
    s.thread = std::thread([param = s.param, finished = s.finished, work = std::move(work)] {
        work(*param);
        finished->Set();
    });
    return true;
}

bool WorkerSlots::IsRunning(int slot) const
{
    return slot >= 0 && slot < kSlotCount && m_slots[slot].thread.joinable() &&
           !m_slots[slot].finished->IsSet();
}

std::shared_ptr<WorkerParam> WorkerSlots::Param(int slot) const
{
    return slot >= 0 && slot < kSlotCount ? m_slots[slot].param : nullptr;
}

std::array<WorkerSlots::StopResult, WorkerSlots::kSlotCount> WorkerSlots::StopAll()
{
    std::array<StopResult, kSlotCount> results;
    results.fill(StopResult::kEmpty);
    // Every stop event is set before the first wait, so all workers wind down together while the
    // joins below run one at a time.
    for (Slot& slot : m_slots) {
        slot.param->stop.Set();
        slot.param->RunOnStop();
    }
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& slot = m_slots[i];
        if (!slot.thread.joinable()) {
            continue;
        }
        if (slot.finished->WaitFor(std::chrono::milliseconds(kJoinTimeoutMs))) {
            slot.thread.join();
            DebugLine("所有对象处于激发状态\n");
            results[i] = StopResult::kEnded;
        } else {
            DebugLine("所有对象处于非激发状态，超时\n");
            slot.thread.detach();
            results[i] = StopResult::kTimedOut;
        }
    }
    return results;
}

} // namespace korvalis
