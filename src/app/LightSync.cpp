/*
 * Translates device lighting modes to five shared sync modes through one table per device kind,
 * and computes the shared effect one step at a time in SyncEffect. LightSync runs that effect on a
 * worker thread. On the UI thread, RunSameMode writes the shown page's lighting record to every
 * open page, with the mode translated for each kind, and then calls Start. Start replaces the
 * record and page lists under m_lock and wakes the thread. Run repeats Pass, which snapshots the
 * shared state, steps when due, writes the colour only when it changed, and returns how long to
 * sleep. m_effect, m_nextStepMs and m_applied are used outside the lock, and only in Pass.
 */
#include "app/LightSync.h"

#include <algorithm>

#include "app/CMainWnd.h"
#include "app/WorkerSlots.h"
#include "device_link/DeviceKinds.h"
#include "devices/CHalvorynUSBDevice.h"
#include "discovery/DeviceStrip.h"
#include "editors/LightPanelTables.h"
#include "platform/DebugLog.h"

namespace korvalis {

namespace {

// Device mode by sync mode: the keyboard's numbering, and that of the mouse, pad and headset.
constexpr std::array<uint8_t, sync_mode::kCount> kKeyboardModes{5, 6, 23, 4, 28};
// Both tables are indexed by sync mode. For example, sync kStatic (1) is mode 6 on a keyboard and
// mode 3 on the others.
constexpr std::array<uint8_t, sync_mode::kCount> kOtherModes{2, 3, 4, 1, 8};

// Picks the table by the kind's cable type. For any other kind it returns nullptr, so both
// translations give nothing.
const std::array<uint8_t, sync_mode::kCount>* ModesOfKind(int deviceKind)
{
    switch (CableTypeOf(static_cast<uint16_t>(deviceKind))) {
    case kDeviceKeyboard:
        return &kKeyboardModes;
    case kDeviceMouse:
    case kDeviceMousePad:
    case kDeviceHeadset:
        return &kOtherModes;
    default:
        return nullptr;
    }
}

// Uses a monotonic clock, so flash intervals and m_nextStepMs do not jump when the wall clock is
// changed.
uint64_t NowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A level past the table's end is clamped to the last entry.
uint8_t LevelBrightness(const SyncRecord& record)
{
    return kBrightnessLevels[std::min<size_t>(record.brightness, kBrightnessLevels.size() - 1)];
}

Rgb FixedColour(const SyncRecord& record)
{
    return {record.red, record.green, record.blue};
}

} // namespace

// Reverse lookup: the position of deviceMode in the kind's table. For example, keyboard mode 23
// gives 2 (kFlashing).
std::optional<uint8_t> SyncModeOfDevice(int deviceKind, int deviceMode)
{
    const auto* modes = ModesOfKind(deviceKind);
    if (modes == nullptr) {
        return std::nullopt;
    }
    const auto it = std::find(modes->begin(), modes->end(), deviceMode);
    if (it == modes->end()) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(it - modes->begin());
}

// A syncMode of 5 or more gives nothing. For example, kFlashing on a mouse gives 4.
std::optional<uint8_t> DeviceModeOfSync(int deviceKind, uint8_t syncMode)
{
    const auto* modes = ModesOfKind(deviceKind);
    if (modes == nullptr || syncMode >= modes->size()) {
        return std::nullopt;
    }
    return (*modes)[syncMode];
}

// Copies every field and translates only the mode. The device's multicolour byte becomes
// colourful. A mode outside the table gives nothing, which makes RunSameMode return false.
std::optional<SyncRecord> SyncRecordOf(int deviceKind, const LightInfoRecord& record)
{
    const std::optional<uint8_t> mode = SyncModeOfDevice(deviceKind, record.mode);
    if (!mode) {
        return std::nullopt;
    }
    return SyncRecord{*mode,           record.brightness, record.speed, record.direction,
                      record.multicolour, record.red,     record.green, record.blue};
}

// --- the effect ----------------------------------------------------------------------------------

int SyncEffect::StepTicks(const SyncRecord& record)
{
    // Speed is clamped to 0..4. For example, speed 2 gives 18 ticks.
    return kStepTicks[std::min<size_t>(record.speed, kStepTicks.size() - 1)];
}

std::optional<SyncColour> SyncEffect::Step(const SyncRecord& record, uint64_t nowMs)
{
    const uint8_t level = LevelBrightness(record);
    switch (record.mode) {
    case sync_mode::kBreathing: {
        // Each step moves the phase by one. Going up it wraps 127 to 0; going down it wraps 0 to
        // 127, so it stays in 0..127.
        if (record.direction != 0) {
            breathingPhase = breathingPhase >= 127 ? 0 : static_cast<uint8_t>(breathingPhase + 1);
        } else {
            breathingPhase = breathingPhase == 0 ? 127 : static_cast<uint8_t>(breathingPhase - 1);
        }
        // When colourful, each step at phase 0 or 1 moves the wheel on by 16, and it resets to 0
        // once it reaches kColourWheelSteps.
        if (record.colourful != 0 && breathingPhase < 2) {
            breathingWheel = static_cast<uint8_t>(breathingWheel + 16);
            if (breathingWheel >= kColourWheelSteps) {
                breathingWheel = 0;
            }
        }
        const Rgb colour = record.colourful != 0 ? kColourWheel[breathingWheel] : FixedColour(record);
        // The curve scales the level by /256. For example, level 200 with a curve value of 128
        // gives 100.
        return SyncColour{colour, static_cast<uint8_t>(level * kBreathingCurve[breathingPhase % 128] / 256)};
    }
    case sync_mode::kStatic:
        return SyncColour{FixedColour(record), level};
    case sync_mode::kFlashing: {
        // The toggle interval is ticks × 200 ms: 5600 ms at speed 0 and 1400 ms at speed 4.
        const uint64_t interval = static_cast<uint64_t>(StepTicks(record)) * kFlashUnitMs;
        if (nowMs - lastFlashMs >= interval) {
            flashOn = !flashOn;
            lastFlashMs = nowMs;
            // The wheel moves on by 14 at every toggle, whether the light turns on or off.
            flashWheel = static_cast<uint8_t>(flashWheel + 14);
            if (flashWheel >= kColourWheelSteps) {
                flashWheel = 0;
            }
        }
        if (!flashOn) {
            // The dark half returns a zero colour, which is still a value that Pass applies.
            return SyncColour{};
        }
        return SyncColour{record.colourful != 0 ? kColourWheel[flashWheel] : FixedColour(record), level};
    }
    case sync_mode::kColourCycle:
        // Moves one wheel entry per step and wraps to 0 at kColourWheelSteps.
        cycleWheel = static_cast<size_t>(cycleWheel) + 1 >= kColourWheelSteps ? 0 : static_cast<uint8_t>(cycleWheel + 1);
        return SyncColour{kColourWheel[cycleWheel], level};
    case sync_mode::kOff:
        // Returns a zero colour. Pass writes it once, and NextStepIn then returns nothing, so the
        // thread sleeps until it is woken.
        return SyncColour{};
    default:
        // For modes above 4, nothing is applied.
        return std::nullopt;
    }
}

std::optional<std::chrono::milliseconds> SyncEffect::NextStepIn(const SyncRecord& record, uint64_t nowMs) const
{
    // The pace is ticks × 2 ms: 56 ms at speed 0 and 14 ms at speed 4.
    const auto pace = std::chrono::milliseconds(static_cast<int64_t>(StepTicks(record)) * kTickMs);
    switch (record.mode) {
    case sync_mode::kBreathing:
    case sync_mode::kColourCycle:
        return pace;
    case sync_mode::kFlashing: {
        // Nothing changes before the next toggle: sleep until the first step that reaches it.
        const uint64_t due = lastFlashMs + static_cast<uint64_t>(StepTicks(record)) * kFlashUnitMs;
        if (due <= nowMs) {
            return pace;
        }
        // Ceiling division keeps wake-ups on the step grid. With a 36 ms pace and the toggle 100
        // ms away: (100 + 35) / 36 = 3 steps, so 108 ms.
        const int64_t steps = (static_cast<int64_t>(due - nowMs) + pace.count() - 1) / pace.count();
        return pace * steps;
    }
    default:
        // Static and off (and unknown modes) need no timer; only Start or Wake runs the next pass.
        return std::nullopt;
    }
}

// --- the thread ----------------------------------------------------------------------------------

void LightSync::Start(const SyncRecord& record, SyncPages pages)
{
    {
        std::lock_guard lock(m_lock);
        m_record = record;
        m_pages = std::move(pages);
        // m_restart makes the next Pass step at once and forget the last applied colour.
        m_restart = true;
        m_woken = true;
    }
    // Notifies after the lock is released, so the woken thread does not block on it immediately.
    m_cv.notify_all();
}

SyncRecord LightSync::Record() const
{
    std::lock_guard lock(m_lock);
    return m_record;
}

void LightSync::Wake()
{
    {
        std::lock_guard lock(m_lock);
        m_woken = true;
    }
    m_cv.notify_all();
}

uint64_t LightSync::Steps() const
{
    std::lock_guard lock(m_lock);
    return m_steps;
}

uint64_t LightSync::Wakeups() const
{
    std::lock_guard lock(m_lock);
    return m_wakeups;
}

bool LightSync::AnyActive(const SyncPages& pages) const
{
    // True when any page has an open link and the sync flag set. The list order does not affect
    // the result.
    for (const auto* list : {&pages.mice, &pages.keyboards, &pages.mousePads, &pages.headsets}) {
        for (CHalvorynUSBDevice* page : *list) {
            if (page->Protocol().IsOpen() && page->IsSyncLighting()) {
                return true;
            }
        }
    }
    return false;
}

void LightSync::Apply(const SyncPages& pages, const SyncColour& colour)
{
    // The colour's brightness travels as the fourth component of the light value.
    const LightRgba light{colour.colour.red, colour.colour.green, colour.colour.blue, colour.brightness};
    for (const auto* list : {&pages.mice, &pages.mousePads, &pages.headsets, &pages.keyboards}) {
        for (CHalvorynUSBDevice* page : *list) {
            // Pages whose sync flag has been cleared since Start are skipped; the link state is
            // not checked here.
            if (!page->IsSyncLighting()) {
                continue;
            }
            page->SetAllLightColours(light);
        }
    }
}

std::optional<std::chrono::milliseconds> LightSync::Pass(uint64_t nowMs)
{
    SyncRecord record;
    SyncPages pages;
    {
        std::lock_guard lock(m_lock);
        // Reads and clears the restart flag in one step under the lock, so each Start causes
        // exactly one restart.
        if (std::exchange(m_restart, false)) {
            m_nextStepMs = nowMs;
            m_applied.reset(); // pages that joined take the colour at once
        }
        // Works on copies so the devices are driven without holding the lock. A Start during a
        // step takes effect on the next pass.
        record = m_record;
        pages = m_pages;
    }
    // With no active page, no step runs and m_nextStepMs is left unchanged.
    if (!AnyActive(pages)) {
        return std::nullopt; // the same-mode button wakes the thread again
    }
    // A wake-up before the step is due only returns the remaining time.
    if (nowMs < m_nextStepMs) {
        return std::chrono::milliseconds(m_nextStepMs - nowMs);
    }
    const std::optional<SyncColour> colour = m_effect.Step(record, nowMs);
    {
        std::lock_guard lock(m_lock);
        ++m_steps;
    }
    // Writes only a changed colour. A static colour, or a repeated breathing value, reaches the
    // devices once. A missing colour is never written.
    if (colour && colour != m_applied) {
        Apply(pages, *colour);
        m_applied = colour;
    }
    const std::optional<std::chrono::milliseconds> next = m_effect.NextStepIn(record, nowMs);
    // When nothing is returned, m_nextStepMs stays in the past, so the pass after the next wake-up
    // steps immediately.
    if (next) {
        m_nextStepMs = nowMs + static_cast<uint64_t>(next->count());
    }
    return next;
}

void LightSync::Run(WorkerParam& param)
{
    // Stopping the slot calls Wake, so even an untimed wait ends and the loop sees the stop event.
    param.SetOnStop([this] { Wake(); });
    while (!param.stop.IsSet()) {
        const std::optional<std::chrono::milliseconds> wait = Pass(NowMs());
        std::unique_lock lock(m_lock);
        if (wait) {
            m_cv.wait_for(lock, *wait, [this] { return m_woken; });
        } else {
            m_cv.wait(lock, [this] { return m_woken; });
        }
        // The flag is cleared under the lock. A Wake that arrives during the next Pass is kept and
        // ends the following wait at once.
        m_woken = false;
        ++m_wakeups;
    }
    param.SetOnStop({});
    DebugLine(kExitLine);
}

// --- the same-mode button ------------------------------------------------------------------------

bool RunSameMode(CMainWnd& window, LightSync& sync)
{
    // A current page that is not a CHalvorynUSBDevice, or a missing strip, returns false without
    // changes.
    auto* current = dynamic_cast<CHalvorynUSBDevice*>(window.CurrentPage());
    DeviceStrip* strip = window.Strip();
    if (current == nullptr || strip == nullptr) {
        return false;
    }
    const LightInfoRecord source = current->GetPageLightInfo();
    const std::optional<SyncRecord> record = SyncRecordOf(current->DeviceType(), source);
    if (!record) {
        return false;
    }
    // Initialised in the struct's field order: mice, keyboards, mouse pads, headsets.
    SyncPages pages{strip->MousePages(), strip->KeyboardPages(), strip->MousePadPages(), strip->HeadsetPages()};
    for (const auto* list : {&pages.keyboards, &pages.mice, &pages.mousePads, &pages.headsets}) {
        for (CHalvorynUSBDevice* page : *list) {
            // Closed pages are skipped here but stay in the lists handed to Start; AnyActive
            // ignores them.
            if (!page->Protocol().IsOpen()) {
                continue;
            }
            const std::optional<uint8_t> mode = DeviceModeOfSync(page->DeviceType(), record->mode);
            if (!mode) {
                continue;
            }
            // Takes the shown page's whole record; only the mode, and possibly the brightness,
            // differ per device.
            LightInfoRecord target = source;
            target.mode = *mode;
            // The keyboard has one brightness level more than the other devices: a level they do
            // not have is stored as their brightest.
            if (CableTypeOf(static_cast<uint16_t>(page->DeviceType())) != kDeviceKeyboard) {
                target.brightness = std::min<uint8_t>(target.brightness, kOtherBrightnessMax);
            }
            // The record goes into the page's profile, is saved, reloaded into the lighting view
            // and then written to the device.
            page->SetPageLightInfo(target);
            page->SaveProfile();
            page->ReloadLighting();
            page->WriteSettings();
            // Last: reading a device's record back on the way clears the flag.
            page->SetSyncLighting(true);
        }
    }
    // Runs even when no page was open or translatable, so the button still returns true.
    sync.Start(*record, std::move(pages));
    return true;
}

} // namespace korvalis
