/*
 * A base device page for one supported device. It binds the page's key and light buttons, switches
 * function tabs, drives the lighting engine, streams host-lighting frames to a cable-linked
 * device, listens on a wired and a wireless event channel, reads power status on a job queue, and
 * sets up the profile, key-set, macro and lighting editors. m_listLock guards the strip item,
 * counts, button lists and last power status, and m_lightLock guards the lighting engine; when
 * both are taken, m_listLock comes first. A lighting change increments a generation and goes
 * through NoteLightsChanged, which sends a host frame and asks the strip item for frame ticks;
 * TakeLightChange and RestLightFrames let that timer rest without losing a change. Many operations
 * have empty bodies here.
 */
#include "devices/CHalvorynUSBDevice.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "controls/CDeviceKeyButtonUI.h"
#include "editors/CDeviceProfileUI.h"
#include "editors/CKeySetControlUI.h"
#include "editors/CMacroControlUI.h"
#include "editors/CLightControlUI.h"
#include "platform/DebugLog.h"
#include "platform/Paths.h"
#include "profiles/CBasicProfiledata.h"
#include "profiles/LightDocuments.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CTabLayoutUI.h"

namespace korvalis {

// The non-negative integer that fills the rest of name after prefix, else -1. With "light_",
// "light_12" gives 12, while "light_", "light_3a", "light_-1", overflowing digits and names with
// another start give -1.
int IndexAfterPrefix(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) {
        return -1;
    }
    const std::string_view digits = name.substr(prefix.size());
    int value = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) {
        return -1;
    }
    return value;
}

CHalvorynUSBDevice::CHalvorynUSBDevice()
    : m_frameSender([this](std::span<const uint8_t> frame) -> int {
          // The link may have changed since the frame was made.
          if (m_protocol.IsWireless()) {
              return kLinkOk;
          }
          return TransferLightFrame(frame);
      })
{
}

CHalvorynUSBDevice::~CHalvorynUSBDevice()
{
    // Workers stop first: event handlers and NoteLightsChanged reach the strip item, and they must
    // not do so after it is detached.
    StopWorkers();
    if (IDeviceStripView* item = StripItem()) {
        item->DetachDevice();
    }
}

void CHalvorynUSBDevice::SetStripItem(IDeviceStripView* item)
{
    // Under m_listLock, like every other read and write of m_stripItem.
    std::lock_guard lock(m_listLock);
    m_stripItem = item;
}

IDeviceStripView* CHalvorynUSBDevice::StripItem() const
{
    std::lock_guard lock(m_listLock);
    return m_stripItem;
}

uint64_t CHalvorynUSBDevice::NowMs()
{
    using namespace std::chrono;
    // Steady clock, so effect pacing does not jump when the wall clock is changed.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CHalvorynUSBDevice::SetBackend(std::shared_ptr<HidBackend> backend)
{
    // The same backend goes to both command channels and both event channels.
    m_backend = backend;
    m_protocol.WiredChannel().SetBackend(backend);
    m_protocol.WirelessChannel().SetBackend(backend);
    m_wiredEvents.SetBackend(backend);
    m_wirelessEvents.SetBackend(backend);
}

void CHalvorynUSBDevice::SetCounts(int keyCount, int lightCount)
{
    std::lock_guard lock(m_listLock);
    // Both counts are clamped to 0..kMaxLights, key count included. The engine's light count is
    // set while m_listLock is still held.
    m_keyCount = std::clamp(keyCount, 0, kMaxLights);
    m_lightCount = std::clamp(lightCount, 0, kMaxLights);
    std::lock_guard light(m_lightLock);
    m_lighting.SetLightCount(m_lightCount);
}

void CHalvorynUSBDevice::SetShowsPowerLayout(bool shows)
{
    m_showsPowerLayout = shows;
    // The display is updated only if it already exists; m_showsPowerLayout keeps the value in
    // either case.
    if (m_powerDisplay) {
        m_powerDisplay->ShowPowerLayout(shows);
    }
}

// --- page controls ---------------------------------------------------------------------------

void CHalvorynUSBDevice::ShowLightOnButton(CControlUI* button, LightRgba colour)
{
    if (!button) {
        return;
    }
    // Packs 0xRRGGBB: red 0x12, green 0x34, blue 0x56 gives 0x123456. Key buttons take alpha
    // separately; other controls get 0xAARRGGBB as their background colour.
    const uint32_t rgb = (uint32_t{colour.red} << 16) | (uint32_t{colour.green} << 8) | colour.blue;
    if (auto* key = dynamic_cast<CDeviceKeyButtonUI*>(button)) {
        key->SetLight(rgb, colour.alpha, true);
        return;
    }
    button->SetBkColor((uint32_t{colour.alpha} << 24) | rgb);
}

void CHalvorynUSBDevice::BindButtonsOfPanel()
{
    std::lock_guard lock(m_listLock);
    // Both lists are first sized to the counts and filled with null, so a button missing from the
    // panel stays null.
    m_keyButtons.assign(static_cast<size_t>(m_keyCount), nullptr);
    m_lightButtons.assign(static_cast<size_t>(m_lightCount), nullptr);
    m_keyPanel = nullptr;
    // A page with no device name gets no buttons, and its counts drop to zero.
    if (m_deviceName.empty()) {
        m_keyCount = 0;
        m_lightCount = 0;
        m_keyButtons.clear();
        m_lightButtons.clear();
        return;
    }
    // Only the first "SelectPanel" among m_items is searched, and only its direct children.
    for (CControlUI* child : m_items) {
        if (child && child->GetClass() == "SelectPanel") {
            m_keyPanel = child;
            break;
        }
    }
    auto* panel = dynamic_cast<CContainerUI*>(m_keyPanel);
    if (!panel) {
        return;
    }
    for (int i = 0; i < panel->GetCount(); ++i) {
        CControlUI* child = panel->GetItemAt(i);
        if (!child || child->GetClass() != "DeviceKeyButton") {
            continue;
        }
        const std::string& name = child->GetName();
        // key_N and light_N are bound at index N when N is inside their count; other names and
        // out-of-range indices stay unbound. A bound light is painted opaque white and made
        // visible.
        if (const int key = IndexAfterPrefix(name, "key_"); key >= 0 && key < m_keyCount) {
            m_keyButtons[static_cast<size_t>(key)] = child;
        } else if (const int light = IndexAfterPrefix(name, "light_"); light >= 0 && light < m_lightCount) {
            m_lightButtons[static_cast<size_t>(light)] = child;
            ShowLightOnButton(child, {255, 255, 255, 255});
            child->SetVisible(true);
        }
    }
}

void CHalvorynUSBDevice::BindPageControls()
{
    BindButtonsOfPanel();
}

int CHalvorynUSBDevice::InitPage()
{
    // No page set-up happens here; 0 is returned.
    return 0;
}

void CHalvorynUSBDevice::SelectFunctionPage(int page)
{
    m_functionPage = page;
    // Looked up once. A switch that is not found stays null and is not searched for again.
    if (!m_functionSwitchSearched) {
        m_functionSwitchSearched = true;
        m_functionSwitch = dynamic_cast<CTabLayoutUI*>(FindSubControl("device_function_switch"));
        m_keyFunctionSwitch = dynamic_cast<CTabLayoutUI*>(FindSubControl("device_key_function_switch"));
    }
    // Page 2 or 6 selects inner 1; page 3 or 8 selects outer 1; page 5 selects outer 2; page 7
    // selects inner 2. Page 4 selects outer 3 for keyboards, mice and their receivers, else inner
    // 2; any other page selects inner 0. The outer switch always moves, and inner -1 leaves the
    // inner switch where it is.
    int outer = 0;
    int inner = -1;
    const bool keyboardOrMouse = m_deviceType == kDeviceKeyboard || m_deviceType == kDeviceMouse ||
                                 m_deviceType == kDeviceKeyboardReceiver ||
                                 m_deviceType == kDeviceMouseReceiver;
    switch (page) {
    case 2:
    case 6:
        inner = 1;
        break;
    case 3:
    case 8:
        outer = 1;
        break;
    case 4:
        if (keyboardOrMouse) {
            outer = 3;
        } else {
            inner = 2;
        }
        break;
    case 7:
        inner = 2;
        break;
    case 5:
        outer = 2;
        break;
    default:
        inner = 0;
        break;
    }
    if (m_functionSwitch) {
        m_functionSwitch->SelectItem(outer);
    }
    if (inner >= 0 && m_keyFunctionSwitch) {
        m_keyFunctionSwitch->SelectItem(inner);
    }
}

int CHalvorynUSBDevice::GetFunctionPage() const
{
    return m_functionPage;
}

// --- lighting ----------------------------------------------------------------------------------

void CHalvorynUSBDevice::EffectBreathingCycle()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.EffectBreathingCycle();
}

void CHalvorynUSBDevice::EffectBreathingFourColours()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.EffectBreathingFourColours();
}

void CHalvorynUSBDevice::EffectStatic()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.EffectStatic();
}

void CHalvorynUSBDevice::EffectSpectrum()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.EffectSpectrum();
}

void CHalvorynUSBDevice::EffectFlash()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.EffectFlash(NowMs());
}

void CHalvorynUSBDevice::EffectFlashFourColours()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.EffectFlashFourColours(NowMs());
}

void CHalvorynUSBDevice::EffectOff()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.EffectOff();
}

void CHalvorynUSBDevice::FadeLight(size_t index, int curve)
{
    std::lock_guard lock(m_lightLock);
    m_lighting.FadeLight(index, curve);
}

void CHalvorynUSBDevice::SeedFirstRow()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.SeedFirstRow();
}

void CHalvorynUSBDevice::RotateRing(uint8_t direction)
{
    std::lock_guard lock(m_lightLock);
    m_lighting.RotateRing(direction);
}

void CHalvorynUSBDevice::ClearEffectBuffers()
{
    std::lock_guard lock(m_lightLock);
    m_lighting.ClearEffectBuffers();
}

void CHalvorynUSBDevice::SetLightColour(int index, LightRgba colour)
{
    {
        std::lock_guard lock(m_lightLock);
        // An unchanged colour returns early, with no new generation and no frame.
        if (m_lighting.GetLightColour(index) == colour) {
            return;
        }
        m_lighting.SetLightColour(index, colour);
    }
    // Called after the lock is released: NoteLightsChanged reaches SendHostFrame, which takes
    // m_lightLock again.
    NoteLightsChanged();
}

void CHalvorynUSBDevice::SetAllLightColours(LightRgba colour)
{
    bool changed = false;
    {
        std::lock_guard lock(m_lightLock);
        // Covers lights 0 to m_lightCount-1; each one is compared, so only a real change leads to
        // a frame.
        for (int i = 0; i < m_lightCount; ++i) {
            if (m_lighting.GetLightColour(i) != colour) {
                m_lighting.SetLightColour(i, colour);
                changed = true;
            }
        }
    }
    if (changed) {
        NoteLightsChanged(); // one frame for all of them
    }
}

LightRgba CHalvorynUSBDevice::GetLightColour(int index) const
{
    std::lock_guard lock(m_lightLock);
    return m_lighting.GetLightColour(index);
}

void CHalvorynUSBDevice::SetLightParameters(uint32_t a, uint32_t b, uint8_t c, uint16_t d)
{
    // a and b are split lowest byte first: a = 0x04030201 gives {1, 2, 3, 4}. d follows c with its
    // low byte first. The light thread is woken afterwards so it reads the new settings.
    const std::array<uint8_t, 4> first{static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                                       static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 24)};
    const std::array<uint8_t, 4> second{static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8),
                                        static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 24)};
    const std::array<uint8_t, 3> rest{c, static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8)};
    {
        std::lock_guard lock(m_lightLock);
        m_lighting.SetSettings(first, second, rest);
    }
    WakeLightThread();
}

void CHalvorynUSBDevice::SetLightColourParameters(int x, int y, int z)
{
    m_lightColourParameters = {x, y, z};
}

std::array<int, 3> CHalvorynUSBDevice::GetLightColourParameters() const
{
    return m_lightColourParameters;
}

void CHalvorynUSBDevice::SetHostLighting(bool on)
{
    // The mode is stored first so SubmitFrame, which checks it, sees it. Only the cable keyboard
    // is asked to enter host lighting.
    m_hostLighting = on;
    if (on && m_deviceType == kDeviceKeyboard) {
        // Not answered here: a keyboard that missed it shows its own effect, and the live frames
        // that follow report their own failures to the frame sender.
        static_cast<void>(m_protocol.EnterHostLighting());
    }
    // Either way the device's lights were last set by somebody else: the next frame goes out
    // even when it equals the last one this page sent.
    m_frameSender.Discard();
    WakeLightThread();
    // When switched off, no frame is sent; the woken light thread finds LightFramesReachDevice
    // false.
    if (on) {
        NoteLightsChanged();
    }
}

void CHalvorynUSBDevice::SetPointerOverWindow(bool over)
{
    // exchange returns the old value, so repeating the same state wakes nothing.
    if (m_pointerOverWindow.exchange(over) == over) {
        return;
    }
    WakeLightThread();
    if (over) {
        NoteLightsChanged(); // the picture was not kept up while the pointer was away
    }
}

void CHalvorynUSBDevice::SetWindowShown(bool shown)
{
    if (m_windowShown.exchange(shown) == shown) {
        return;
    }
    WakeLightThread();
    if (shown) {
        NoteLightsChanged();
    }
}

void CHalvorynUSBDevice::NoteLightsChanged()
{
    // Incremented before anything else, so a frame tick that reads the generation after this point
    // sees the change.
    ++m_lightGeneration;
    SendHostFrame();
    if (!WantsLightTick()) {
        return; // SetPointerOverWindow and SetWindowShown note a change when the picture is seen again
    }
    // Only the call that flips the idle flag from true asks the strip item for frames, so
    // concurrent changes ask once. When the flag is already false the timer is running and will
    // see the new generation.
    if (m_frameTimerIdle.exchange(false)) {
        std::lock_guard lock(m_listLock);
        if (m_stripItem) {
            m_stripItem->RequestLightFrames();
        }
    }
}

bool CHalvorynUSBDevice::WantsLightTick() const
{
    return LightPictureSeen();
}

bool CHalvorynUSBDevice::TakeLightChange()
{
    // True when a generation not yet shown exists, which it then records. Example: shown 5,
    // current 5, so idle is set; a change then makes 6 and takes the flag to request frames
    // itself, so the reload sees 6 but the exchange fails and false is returned, leaving 6 for the
    // requested tick.
    uint64_t generation = m_lightGeneration.load();
    if (generation == m_shownGeneration) {
        m_frameTimerIdle = true;
        // A change that came in between would have seen the timer still running: look again.
        generation = m_lightGeneration.load();
        if (generation == m_shownGeneration || !m_frameTimerIdle.exchange(false)) {
            return false;
        }
    }
    m_shownGeneration = generation;
    return true;
}

bool CHalvorynUSBDevice::RestLightFrames()
{
    // True lets the frame timer stop. False means a change came before the flag was set; the flag
    // is taken back and the timer keeps running.
    m_frameTimerIdle = true;
    // A change noted before the flag was set saw the timer still running and asked for nothing.
    if (m_lightGeneration.load() != m_shownGeneration && m_frameTimerIdle.exchange(false)) {
        return false;
    }
    return true;
}

void CHalvorynUSBDevice::SendHostFrame()
{
    // Nothing is built unless host lighting is on over a cable and the link is open.
    if (!LightFramesReachDevice() || !m_protocol.IsOpen()) {
        return;
    }
    std::array<uint8_t, kHostFrameSize> frame;
    size_t length = 0;
    {
        std::lock_guard lock(m_lightLock);
        // Built under m_lightLock into a fixed kHostFrameSize array; only the first length bytes
        // are submitted.
        length = m_lighting.BuildHostFrame(frame);
    }
    SubmitFrame(std::span<const uint8_t>(frame.data(), length));
}

void CHalvorynUSBDevice::FollowLightChange()
{
    // The buttons follow the engine only under host lighting.
    if (m_hostLighting.load()) {
        ShowSeenLights();
    }
}

void CHalvorynUSBDevice::ShowSeenLights()
{
    if (!LightPictureSeen()) {
        return; // brought up to date once it is seen again
    }
    // Lights are copied under m_lightLock and painted under m_listLock, so the two locks are not
    // held together here.
    std::vector<LightRgba> lights;
    {
        std::lock_guard lock(m_lightLock);
        lights.assign(m_lighting.Lights().begin(), m_lighting.Lights().end());
    }
    ShowLightsOnButtons(lights);
}

void CHalvorynUSBDevice::ShowLightsOnButtons(const std::vector<LightRgba>& lights)
{
    if (!LightPictureSeen()) {
        return; // the picture is brought up to date once it is seen again
    }
    std::lock_guard lock(m_listLock);
    // Stops at the shorter of lights and buttons; null or hidden buttons are skipped.
    for (size_t i = 0; i < lights.size() && i < m_lightButtons.size(); ++i) {
        if (m_lightButtons[i] && m_lightButtons[i]->IsVisible()) {
            ShowLightOnButton(m_lightButtons[i], lights[i]);
        }
    }
}

void CHalvorynUSBDevice::SubmitFrame(std::span<const uint8_t> frame)
{
    // Looked at again after the frame was built: host lighting may have been switched off on the
    // UI thread meanwhile.
    if (m_protocol.IsWireless() || !m_protocol.IsOpen() || !m_hostLighting.load()) {
        return;
    }
    // The sender's worker starts once, at the first frame that passes the checks.
    std::call_once(m_frameSenderStarted, [this] { m_frameSender.Start(); });
    m_frameSender.Submit(frame);
}

int CHalvorynUSBDevice::TransferLightFrame(std::span<const uint8_t> frame)
{
    return m_protocol.StreamLightFrame(frame);
}

void CHalvorynUSBDevice::OnLinkClosed()
{
    // Drops what the sender holds, so nothing queued for the closed link goes out later.
    m_frameSender.Discard();
}

// --- light thread ------------------------------------------------------------------------------

std::chrono::milliseconds CHalvorynUSBDevice::PlayLightEffect(uint64_t nowMs)
{
    // Called early, it only reports the remaining wait: next step at 1000, now 940 gives 60 ms
    // with no step.
    if (nowMs < m_nextEffectMs) {
        return std::chrono::milliseconds(m_nextEffectMs - nowMs);
    }
    std::lock_guard lock(m_lightLock);
    // Effect 1 runs spectrum, 2 a breathing cycle, 3 static, 4 flash and 8 off; any other value
    // leaves the lights as they are.
    switch (m_lighting.Settings()[light_setting::kEffect]) {
    case 1:
        m_lighting.EffectSpectrum();
        break;
    case 2:
        m_lighting.EffectBreathingCycle();
        break;
    case 3:
        m_lighting.EffectStatic();
        break;
    case 4:
        m_lighting.EffectFlash(nowMs);
        break;
    case 8:
        m_lighting.EffectOff();
        break;
    default:
        break;
    }
    const uint8_t effect = m_lighting.Settings()[light_setting::kEffect];
    if (effect != 1 && effect != 2 && effect != 4) {
        // Static, off or no effect: the frame stays as it is until the settings change.
        return WorkerThread::kUntilWoken;
    }
    // The pace comes from the engine's speed level, and the next step is due at now plus that
    // pace.
    const auto pace = std::chrono::milliseconds(kBlinkIntervals[m_lighting.SpeedLevel()]);
    m_nextEffectMs = nowMs + static_cast<uint64_t>(pace.count());
    return pace;
}

bool CHalvorynUSBDevice::LightOutputWanted() const
{
    // Frames go to the device under host lighting over a cable link only, and reach the page's
    // picture only while it is seen (window shown, pointer over it).
    if (!m_protocol.IsOpen()) {
        return false;
    }
    // Output is wanted for the device, for the page's picture, or for both.
    return LightFramesReachDevice() || LightPictureSeen();
}

void CHalvorynUSBDevice::SetSyncLighting(bool on)
{
    // The thread is woken only when the value changes.
    if (m_syncLighting.exchange(on) != on) {
        WakeLightThread();
    }
}

std::chrono::milliseconds CHalvorynUSBDevice::LightThreadPass()
{
    // Opening the link, host lighting, the window and the pointer wake the thread again; so does
    // the end of synchronised lighting, which draws the lights meanwhile.
    if (!LightOutputWanted() || m_syncLighting.load()) {
        // Zeroing the due time makes the first pass after a wake run a step at once.
        m_nextEffectMs = 0;
        return WorkerThread::kUntilWoken;
    }
    // Colours are compared before and after the step, so a step that leaves them unchanged sends
    // no frame and raises no generation.
    std::vector<LightRgba> before = WithLighting([](LightingEngine& l) {
        return std::vector<LightRgba>(l.Lights().begin(), l.Lights().end());
    });
    const std::chrono::milliseconds next = PlayLightEffect(NowMs());
    const bool changed = WithLighting([&before](LightingEngine& l) {
        return !std::equal(before.begin(), before.end(), l.Lights().begin(), l.Lights().end());
    });
    if (changed) {
        NoteLightsChanged();
    }
    if (next == WorkerThread::kUntilWoken) {
        m_nextEffectMs = 0; // the next wake runs a step at once
    }
    return next;
}

bool CHalvorynUSBDevice::LightFramesReachDevice() const
{
    return m_hostLighting.load() && !m_protocol.IsWireless();
}

void CHalvorynUSBDevice::StartLightThread()
{
    // Zeroed so the first pass steps at once.
    m_nextEffectMs = 0;
    m_lightThread.Start([this](Event&) { return LightThreadPass(); }, LightThreadExitLine());
}

void CHalvorynUSBDevice::StopLightThread()
{
    m_lightThread.Stop();
}

// --- event channels ----------------------------------------------------------------------------

void CHalvorynUSBDevice::OnEventCode(bool wired, uint16_t code)
{
    // A synchronise request goes to the strip item with its delay. Other codes above 0x401 go to
    // OnDeviceEvent, and the rest, 0x401 included, are dropped.
    if (SynchronisesOn(wired, code)) {
        DebugLine("接收到自动添加设备的同步信息要求");
        // Under the list lock: the item may be going away on the UI thread.
        std::lock_guard lock(m_listLock);
        if (m_stripItem) {
            m_stripItem->RequestSynchronise(SynchroniseDelayMs());
        }
        return;
    }
    if (code > 0x401) {
        OnDeviceEvent(code);
    }
}

void CHalvorynUSBDevice::OnDeviceEvent(uint16_t)
{
}

bool CHalvorynUSBDevice::OpenEventChannel(const InterfaceRecord& record)
{
    // Receiver types use the wireless channel, all others the wired one; the handler keeps that
    // flag so OnEventCode knows which link a code came from.
    const bool wired = !IsReceiverType(record.deviceType);
    EventChannel& channel = wired ? m_wiredEvents : m_wirelessEvents;
    return channel.Open(
        record.path, [this, wired](uint16_t code) { OnEventCode(wired, code); }, "MS 设备同步线程设定退出");
}

void CHalvorynUSBDevice::CloseEventChannel(uint16_t deviceType)
{
    const bool wired = !IsReceiverType(deviceType);
    (wired ? m_wiredEvents : m_wirelessEvents).Close();
}

bool CHalvorynUSBDevice::ReopenEventChannel(const InterfaceRecord& record)
{
    // The channel of the record's type is closed first, so it is never opened twice.
    CloseEventChannel(record.deviceType);
    return OpenEventChannel(record);
}

// --- power -------------------------------------------------------------------------------------

void CHalvorynUSBDevice::RunDeviceJob(std::function<void()> work, std::function<void()> done)
{
    // Without a host, work and done run at once on the calling thread.
    Host* host = CPaintManagerUI::GetHost();
    if (!host) {
        work();
        if (done) {
            done();
        }
        return;
    }
    // work runs on the job queue, and done is then posted to the UI thread. done is skipped when
    // m_alive was reset meanwhile, which StopWorkers does first.
    m_deviceJobs.Post([host, work = std::move(work), done = std::move(done), alive = std::weak_ptr(m_alive)] {
        work();
        if (done) {
            host->PostToUiThread([alive, done] {
                if (!alive.expired()) {
                    done();
                }
            });
        }
    });
}

void CHalvorynUSBDevice::StopWorkers()
{
    // Reset before anything else, so no queued done callback runs against this object.
    m_alive.reset();
    // Closing the command channels ends a job that waits for a reply.
    m_protocol.SetOpen(false);
    m_protocol.WiredChannel().Close();
    m_protocol.WirelessChannel().Close();
    StopDeviceJobs();
    StopLightThread();
    m_frameSender.Stop();
    // The event channels close last, after the threads that could be working for them have
    // stopped.
    m_wiredEvents.Close();
    m_wirelessEvents.Close();
}

void CHalvorynUSBDevice::StopDeviceJobs()
{
    m_deviceJobs.Stop();
}

void CHalvorynUSBDevice::ReadPowerStatusIntoDisplay()
{
    if (!m_protocol.IsOpen()) {
        return;
    }
    // The status and the flag are shared by the job and the callback, so they outlive this method;
    // the display changes only after a read that returned kLinkOk.
    auto status = std::make_shared<StatusBlock>();
    auto read = std::make_shared<std::atomic<bool>>(false);
    RunDeviceJob(
        [this, status, read] {
            if (m_protocol.ReadStatus(status->MutableBytes(), 0) == kLinkOk) {
                status->SetOnReceiver(m_protocol.IsWireless());
                *read = true;
            }
        },
        [this, status, read] {
            if (!read->load()) {
                return;
            }
            {
                // Kept under m_listLock for LastPowerStatus, which may be called from another
                // thread.
                std::lock_guard lock(m_listLock);
                m_lastPowerStatus = *status;
            }
            if (m_powerDisplay) {
                m_powerDisplay->SetStatusBlock(status->Bytes());
            }
        });
}

StatusBlock CHalvorynUSBDevice::LastPowerStatus() const
{
    std::lock_guard lock(m_listLock);
    return m_lastPowerStatus;
}

void CHalvorynUSBDevice::RefreshPowerStatus()
{
}

bool CHalvorynUSBDevice::IsWirelessLinked()
{
    // Always true here.
    return true;
}

// --- folders -----------------------------------------------------------------------------------

std::string CHalvorynUSBDevice::UserDataFolder() const
{
    // The folder is chosen by m_folderWord, the device's folder word.
    return korvalis::UserDataFolder(m_folderWord);
}

std::string CHalvorynUSBDevice::DefaultDataFolder() const
{
    return korvalis::DefaultDataFolder();
}

std::string CHalvorynUSBDevice::DefaultProfilePath() const
{
    return korvalis::DefaultProfilePath(m_folderWord);
}

// --- operations the device kinds give a body -------------------------------------------------

void CHalvorynUSBDevice::ReadAllFromDevice()
{
}
void CHalvorynUSBDevice::ReadSettingsFromDevice()
{
}
int CHalvorynUSBDevice::LoadProfile()
{
    return 0;
}
void CHalvorynUSBDevice::RefreshPage()
{
}
void CHalvorynUSBDevice::LoadDefaultProfile()
{
}
std::vector<int> CHalvorynUSBDevice::CollectUsedMacros()
{
    return {};
}
int CHalvorynUSBDevice::SendKeyAssignments(int, std::span<const KeyAssignmentEntry>)
{
    return 0;
}
int CHalvorynUSBDevice::SendCurrentKeyAssignments(int)
{
    return 0;
}
int CHalvorynUSBDevice::SendMacros(const std::vector<int>&)
{
    return 0;
}
int CHalvorynUSBDevice::SendSettings(int, int, int, int, int)
{
    return 0;
}
void CHalvorynUSBDevice::LoadNameLists()
{
}
void CHalvorynUSBDevice::SaveProfileFiles()
{
}
std::string CHalvorynUSBDevice::GetProfilePath()
{
    // Empty without a profile id or a folder word; otherwise the id and ".Json" are appended
    // directly to UserDataFolder().
    if (m_currentProfileId.empty() || m_folderWord.empty()) {
        return {};
    }
    return UserDataFolder() + m_currentProfileId + ".Json";
}
void CHalvorynUSBDevice::ApplyProfile()
{
}
void CHalvorynUSBDevice::SetDeviceKindIndex(int index)
{
    m_deviceKindIndex = index;
}
int CHalvorynUSBDevice::GetDeviceKindIndex() const
{
    return m_deviceKindIndex;
}
void CHalvorynUSBDevice::SelectKey(int index)
{
    m_selectedKey = index;
    if (!m_keySetEditor) {
        return;
    }
    // The editor is shown even for an index outside KeyList, which is empty here, so nothing is
    // loaded at this level.
    m_keySetEditor->ShowEditor(true);
    const std::vector<KeyAssignmentEntry> keys = KeyList();
    if (index >= 0 && static_cast<size_t>(index) < keys.size()) {
        const KeyAssignmentEntry& e = keys[static_cast<size_t>(index)];
        m_keySetEditor->LoadKey(CurrentHalf(e), DefaultHalf(e));
    }
}
std::vector<KeyAssignmentEntry> CHalvorynUSBDevice::KeyList() const
{
    return {};
}
bool CHalvorynUSBDevice::StoreKeyAssignment(int, const KeyAssignmentEntry&)
{
    return false;
}
int CHalvorynUSBDevice::WriteKeyAssignments()
{
    return 0;
}

void CHalvorynUSBDevice::RefreshKeySetEditor(std::span<const std::string> macroNames)
{
    if (!m_keySetEditor) {
        return;
    }
    m_keySetEditor->SetMacroNames(macroNames);
    const std::vector<KeyAssignmentEntry> keys = KeyList();
    // The key is reloaded only while the editor is shown and the stored selection is still inside
    // KeyList.
    if (m_selectedKey >= 0 && static_cast<size_t>(m_selectedKey) < keys.size() && m_keySetEditor->IsEditorShown()) {
        const KeyAssignmentEntry& e = keys[static_cast<size_t>(m_selectedKey)];
        m_keySetEditor->LoadKey(CurrentHalf(e), DefaultHalf(e));
    }
}

void CHalvorynUSBDevice::SetUpKeySetEditor(int kind, std::span<const std::string> macroNames)
{
    m_keySetEditor = dynamic_cast<CKeySetControlUI*>(FindSubControl("KeySetControlItem"));
    // The editor is kept only when its controls are found; it then starts hidden, with its buttons
    // disabled.
    if (!m_keySetEditor || !m_keySetEditor->FindControls()) {
        m_keySetEditor = nullptr;
        return;
    }
    m_keySetEditor->SetDeviceKind(kind);
    m_keySetEditor->ShowEditor(false);
    m_keySetEditor->SetMacroNames(macroNames);
    m_keySetEditor->SetButtonsEnabled(false);
}
void CHalvorynUSBDevice::SetUpMacroPanel()
{
    m_macroPanel = dynamic_cast<CMacroControlUI*>(FindSubControl("MacroControlItem"));
    // The panel also needs a folder word, since its macros live in the user data folder.
    if (!m_macroPanel || !m_macroPanel->FindControls() || m_folderWord.empty()) {
        m_macroPanel = nullptr;
        return;
    }
    m_macroPanel->SetMacroFolder(UserDataFolder());
    m_macroPanel->LoadMacroList();
}

void CHalvorynUSBDevice::OnMacroListChanged()
{
    LoadNameLists();
}

int CHalvorynUSBDevice::WriteProfileToDevice()
{
    // A page whose profile on the device is its settings record alone (the pad and the headset).
    if (!m_protocol.IsOpen()) {
        // A closed link counts as success (0); a refused settings record gives -1.
        return 0;
    }
    return SendSettingsAtScreenSize() == kLinkOk ? 0 : -1;
}

int CHalvorynUSBDevice::SendSettingsAtScreenSize()
{
    // Without a host, a 0 by 0 screen is sent.
    UIRect screen{0, 0, 0, 0};
    if (Host* host = CPaintManagerUI::GetHost()) {
        screen = host->PrimaryScreenRect();
    }
    return SendSettings(0, 0, 1, screen.Width(), screen.Height());
}

// --- profile bar -------------------------------------------------------------------------------

void CHalvorynUSBDevice::SetUpProfileBar()
{
    m_profileBar = dynamic_cast<CDeviceProfileUI*>(FindSubControl("DeviceProfileItem"));
    // Without a folder word, the bar stays found but is not set up, and the current profile id is
    // left as it was.
    if (!m_profileBar || m_folderWord.empty()) {
        return;
    }
    m_profileBar->SetDeviceKind(m_deviceType);
    m_profileBar->SetPaths(UserDataFolder(), DefaultProfilePath());
    m_profileBar->InitList();
    m_profileBar->SelectTab(1);
    m_currentProfileId = m_profileBar->GetCurrentProfileId();
}

int CHalvorynUSBDevice::TakeSelectedProfile()
{
    if (!m_profileBar) {
        return 0;
    }
    // The order matters: the id is taken, then the profile is loaded, applied, shown, and finally
    // written to the device.
    m_currentProfileId = m_profileBar->GetCurrentProfileId();
    LoadProfile();
    ApplyProfile();
    RefreshPage();
    return WriteProfileToDevice();
}

// --- lighting editor ---------------------------------------------------------------------------

void CHalvorynUSBDevice::SetUpLightControl(const PageNameLists& names)
{
    m_lightControl = dynamic_cast<CLightControlUI*>(FindSubControl("LightControlItem"));
    if (!m_lightControl) {
        return;
    }
    // Keyboards and their receivers get kKeyboardBrightnessMax; all other kinds get
    // kOtherBrightnessMax.
    const bool keyboard = m_deviceType == kDeviceKeyboard || m_deviceType == kDeviceKeyboardReceiver;
    m_lightControl->SetDeviceKind(m_deviceType);
    m_lightControl->FillModes(names.modeNames, names.modeVisible,
                              keyboard ? kKeyboardBrightnessMax : kOtherBrightnessMax, kSpeedMax);
    ShowLightOnEditor();
}

void CHalvorynUSBDevice::ShowLightOnEditor()
{
    if (m_lightControl) {
        m_lightControl->ShowLightInfo(m_lightInfo);
    }
}

void CHalvorynUSBDevice::PushLightInfoToEngine()
{
    const LightInfoRecord& l = m_lightInfo;
    // Packs the fields lowest byte first, the reverse of the split in SetLightParameters: mode 2,
    // brightness 5, speed 3, direction 0 gives a = 0x00030502, which becomes {2, 5, 3, 0}. The
    // qualified call always binds to this class's version.
    const uint32_t a = uint32_t{l.mode} | uint32_t{l.brightness} << 8 | uint32_t{l.speed} << 16 |
                       uint32_t{l.direction} << 24;
    const uint32_t b =
        uint32_t{l.multicolour} | uint32_t{l.red} << 8 | uint32_t{l.green} << 16 | uint32_t{l.blue} << 24;
    CHalvorynUSBDevice::SetLightParameters(a, b, l.secondaryMode, l.customGroup);
}

void CHalvorynUSBDevice::SetPageLightInfo(const LightInfoRecord& record)
{
    // The page copy is updated even when there is no profile data to store the record in.
    m_lightInfo = record;
    if (CBasicProfiledata* profile = LightProfileData()) {
        profile->SetLightInfo(record);
    }
}

void CHalvorynUSBDevice::SaveProfile()
{
    if (CBasicProfiledata* profile = LightProfileData()) {
        profile->Save();
    }
}

void CHalvorynUSBDevice::ReloadLighting()
{
    // Without profile data, the current m_lightInfo is pushed again unchanged. The lighting
    // configuration file is loaded only when a folder word exists.
    if (CBasicProfiledata* profile = LightProfileData()) {
        m_lightInfo = profile->GetLightInfo();
        if (!m_folderWord.empty()) {
            profile->LoadLightConfig(UserDataFolder() + kLightConfigFileName);
        }
    }
    PushLightInfoToEngine();
    ShowLightOnEditor();
}

void CHalvorynUSBDevice::WriteSettings()
{
    // A refusal is logged only while the link is open, because a closed link is expected to fail.
    if (SendSettingsAtScreenSize() != kLinkOk && m_protocol.IsOpen()) {
        DebugLine("lighting: the device did not take its settings record");
    }
}

void CHalvorynUSBDevice::SetAudioLight(const AudioLightInfoRecord& record)
{
    // As with the page light info, the page copy is kept even without profile data.
    m_audioLightInfo = record;
    if (CBasicProfiledata* profile = LightProfileData()) {
        profile->SetAudioLightInfo(record);
    }
}

} // namespace korvalis
