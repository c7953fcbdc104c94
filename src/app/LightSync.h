#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "lighting/LightingTables.h"
#include "profiles/ProfileRecords.h"

// Synchronised lighting: the same-mode button copies the shown device's lighting mode to every
// connected device, and the synchronisation thread (worker slot 8) then draws one host-driven
// effect on all of them, so that they stay in step. The effect's record is written on the UI
// thread and read by the thread under one lock; the thread sleeps until its next step, or until
// the same-mode button or the window's stop wakes it.
namespace korvalis {

class CHalvorynUSBDevice;
class CMainWnd;
struct WorkerParam;

namespace sync_mode {
inline constexpr uint8_t kBreathing = 0;
inline constexpr uint8_t kStatic = 1;
inline constexpr uint8_t kFlashing = 2;
inline constexpr uint8_t kColourCycle = 3;
inline constexpr uint8_t kOff = 4;
inline constexpr uint8_t kCount = 5;
} // namespace sync_mode

// The synchronised effect's settings.
struct SyncRecord {
    uint8_t mode = sync_mode::kBreathing;
    uint8_t brightness = 0; // level 0..5
    uint8_t speed = 0;      // level 0..4
    uint8_t direction = 0;  // breathing runs up (1) or down (0)
    uint8_t colourful = 0;  // colours from the colour wheel instead of the fixed colour
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const SyncRecord&) const = default;
};

// The sync mode of a device's lighting mode (device kinds 1 keyboard; 2, 3 and 7 the others),
// and back; nothing for a mode or kind outside the table.
std::optional<uint8_t> SyncModeOfDevice(int deviceKind, int deviceMode);
std::optional<uint8_t> DeviceModeOfSync(int deviceKind, uint8_t syncMode);
// The record a device's lighting record gives (mode byte translated).
std::optional<SyncRecord> SyncRecordOf(int deviceKind, const LightInfoRecord& record);

// One colour for every light of every synchronised device.
struct SyncColour {
    Rgb colour;
    uint8_t brightness = 0;
    bool operator==(const SyncColour&) const = default;
};

// The effect's steps, without threads or devices.
class SyncEffect {
public:
    // A step runs after this many counted ticks, by speed level 0..4.
    static constexpr std::array<uint8_t, 5> kStepTicks{28, 23, 18, 13, 7};
    // One counted tick.
    static constexpr uint32_t kTickMs = 2;
    static constexpr uint32_t kFlashUnitMs = 200;

    static int StepTicks(const SyncRecord& record);
    // One step of the record's mode at nowMs (milliseconds of a monotonic clock); nothing for a
    // mode above 4.
    std::optional<SyncColour> Step(const SyncRecord& record, uint64_t nowMs);
    // How long after a step at nowMs the next one is due; nothing when the picture cannot change
    // until the record does (static, off, a mode above 4).
    std::optional<std::chrono::milliseconds> NextStepIn(const SyncRecord& record, uint64_t nowMs) const;

    // The effect state, all starting at 0.
    uint8_t breathingPhase = 0;
    uint8_t breathingWheel = 0;
    uint8_t cycleWheel = 0;
    uint8_t flashWheel = 0;
    bool flashOn = false;
    uint64_t lastFlashMs = 0;
};

// The page lists the thread works on, in the order it applies colours.
struct SyncPages {
    std::vector<CHalvorynUSBDevice*> mice, keyboards, mousePads, headsets;
};

class LightSync {
public:
    static constexpr const char* kExitLine = "同步灯光线程设定退出";

    // UI thread: a new record and the pages it covers; wakes the thread.
    void Start(const SyncRecord& record, SyncPages pages);
    SyncRecord Record() const;
    // Wakes the thread for a step now.
    void Wake();

    // The thread's body (slot 8): runs until the slot's stop event is set.
    void Run(WorkerParam& param);
    // Runs one pass at nowMs: a step when one is due and a page is synchronised. Returns how long
    // the thread may sleep (nothing: until woken).
    std::optional<std::chrono::milliseconds> Pass(uint64_t nowMs);

    // Steps and wake-ups so far (tests and benchmarks).
    uint64_t Steps() const;
    uint64_t Wakeups() const;

private:
    bool AnyActive(const SyncPages& pages) const;
    void Apply(const SyncPages& pages, const SyncColour& colour);

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_woken = false;
    bool m_restart = false;
    SyncRecord m_record;
    SyncPages m_pages;
    SyncEffect m_effect;
    uint64_t m_nextStepMs = 0;
    std::optional<SyncColour> m_applied;
    uint64_t m_steps = 0;
    uint64_t m_wakeups = 0;
};

// The same-mode button ("deng_same_mode"): the shown page's mode for every device with an open
// link, and the synchronised effect started on them. False when nothing changed (no page shown,
// a mode outside the table).
bool RunSameMode(CMainWnd& window, LightSync& sync);

} // namespace korvalis
