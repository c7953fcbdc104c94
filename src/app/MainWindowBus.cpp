// The main window's side of the local message bus: the audio companion (start, watchdog,
// commands), game lighting and the diagnostic answer. The bus itself is MessageBusServer.

#include "app/AudioCompanion.h"
#include "app/CMainWnd.h"
#include "app/CMsgWnd.h"
#include "app/GameLighting.h"
#include "app/MessageBusServer.h"
#include "app/ShellMessages.h"
#include "devices/CHalvorynUSBDevice.h"
#include "editors/CLightControlUI.h"
#include "platform/DebugLog.h"

#include <unistd.h>
#include <utility>

namespace korvalis {

void CMainWnd::SetMessageBus(IBusPeers* bus, const std::string& busPath)
{
    m_bus = bus;
    // The companion exists only when a bus was given. StartCompanion dereferences m_companion
    // without a check, so it needs this call with a non-null bus first.
    m_companion = bus != nullptr ? std::make_unique<AudioCompanion>(busPath) : nullptr;
}

void CMainWnd::StartCompanion()
{
    // An empty program path means capture is switched off: nothing is started and no watchdog
    // runs.
    if (AudioCompanion::ProgramPath().empty()) {
        DebugLine("audio companion: switched off (KORVALIS_AUDIO_CAPTURE=off)");
        return;
    }
    // A running companion is not started twice. A failed start is reported, but the start-up
    // commands and the watchdog still go ahead.
    if (!m_companion->IsRunning() && !m_companion->Start()) {
        OnCompanionStartFailed();
    }
    SendCompanionStartup();
    // The worker holds a raw pointer, so m_companion must outlive the kSlotCompanion worker.
    AudioCompanion* companion = m_companion.get();
    // The watchdog's callbacks only post messages, so their handling happens later through the
    // window's queue, not inside the worker.
    m_workers->Start(kSlotCompanion, [this, companion](WorkerParam& param) {
        companion->RunWatchdog(
            param, [this] { PostMessage(kMsgCompanionStarted, 0, 0); },
            [this] { PostMessage(kMsgCompanionStartFailed, 0, 0); });
    });
}

void CMainWnd::SendCompanionStartup()
{
    if (m_bus != nullptr) {
        // The companion's frames name this program by its process id.
        AudioCompanion::SendStartupCommands(*m_bus, static_cast<int64_t>(::getpid()));
    }
}

void CMainWnd::OnCompanionStartFailed()
{
    DebugLine(AudioCompanion::kStartFailedText);
    // Said once: the watchdog tries again every second, and a message each time would bury the
    // window under them.
    if (!std::exchange(m_companionFailureShown, true)) {
        ShowMessage(this, "", AudioCompanion::kStartFailedText, m_dpi, false, MessageButtons::kOk);
    }
}

int CMainWnd::OnGameMessage(WPARAM kind, LPARAM mode)
{
    // The page shown is passed only when it is a CHalvorynUSBDevice; for any other page, null
    // reaches game_lighting.
    const int result = game_lighting::OnGameMessage(dynamic_cast<CHalvorynUSBDevice*>(CurrentPage()),
                                                    static_cast<int64_t>(kind), static_cast<int64_t>(mode));
    // Every answer except kRefused re-arms the game-lighting timer for kGameLightingMs.
    if (result != game_lighting::kRefused) {
        SetTimer(game_lighting::kTimerGameLighting, game_lighting::kGameLightingMs);
    }
    return result;
}

// Returns 0 without a USB device page, -1 when the button is missing or same mode is not allowed,
// -2 when nothing handles its click, and 1 after the click was delivered.
int CMainWnd::RequestSameMode()
{
    auto* page = dynamic_cast<CHalvorynUSBDevice*>(CurrentPage());
    if (page == nullptr) {
        return 0;
    }
    CLightControlUI* light = page->LightControl();
    CControlUI* button = light != nullptr ? m_PaintManager.FindSubControlByName(light, "deng_same_mode") : nullptr;
    // light is non-null here whenever button is, because button stays null without light.
    if (button == nullptr || !light->IsSameModeAllowed()) {
        return -1;
    }
    if (!HasClickHandler("deng_same_mode")) {
        return -2;
    }
    // A built click goes through Notify, the same path a real click on deng_same_mode takes.
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = button;
    Notify(click);
    return 1;
}

void CMainWnd::AnswerWorkToolQuery()
{
    // Nothing is sent without a bus or while no WorkTool peer is connected.
    if (m_bus == nullptr || !m_bus->HasPeer(kWorkToolPeer)) {
        return;
    }
    const std::vector<uint8_t> block = EncodeDeviceTable(game_lighting::BuildDeviceTable(m_strip.get(), IsLightOwner()));
    // The device table goes out as a copy-data frame tagged with this process id.
    m_bus->SendToPeer(kWorkToolPeer, BusFrame::CopyData(kCopyDataDeviceTable, static_cast<int64_t>(::getpid()), block));
}

} // namespace korvalis
