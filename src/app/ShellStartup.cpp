#include "app/ShellStartup.h"

#include "devices/DevicePageSupport.h"
#include "discovery/DeviceStrip.h"

#include "app/AutomationServer.h"
#include "app/CMainWnd.h"
#include "app/CtlRequests.h"
#include "app/MessageBusServer.h"
#include "app/CUpdateInfoListItemUI.h"
#include "app/ShellMessages.h"
#include "app/ShellPlatform.h"
#include "controls/CDeviceKeyButtonUI.h"
#include "controls/CAudioRecordUI.h"
#include "controls/CSelectPanelUI.h"
#include "platform/DebugLog.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "ui/CControlFactory.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace korvalis {

const std::vector<ShellControlClass>& ShellControlClasses()
{
    static const std::vector<ShellControlClass> classes = {
        {"CCircleProgressUI", "src/controls"},
        {"CChartViewUI", "src/controls"},
        {"CWndUI", "src/controls"},
        {"CSelectPanelUI", "src/controls"},
        {"CDeviceKeyButtonUI", "src/controls"},
        {"CCloudShareListItemUI", "src/controls"},
        {"CUpdateInfoListItemUI", "src/app"},
        {"CDeviceOptionUI", "src/discovery"},
        {"CMpDevicePowerUI", "src/discovery"},
        {"CComboEditContainerElementUI", "src/controls"},
        {"CHandImgButtonUI", "src/controls"},
        {"CHandImgSelectButtonUI", "src/controls"},
        {"CRedioMacroButtonUI", "src/editors"},
        {"CAudioRecordUI", "src/controls"},
        {"CLightControlUI", "src/editors"},
        {"CMacroControlUI", "src/editors"},
        {"CKeySetControlUI", "src/editors"},
        {"CDeviceProfileUI", "src/editors"},
        {"CShootControlUI", "src/editors"},
        {"CMagicControlUI", "src/editors"},
        {"CVoice6533ControlUI", "src/editors"},
        {"CHalvorynUSBDevice", "src/devices"},
        {"CHalvorynMousePadDevice", "src/devices"},
        {"CHalvorynHS6533Device", "src/devices"},
    };
    return classes;
}

int RegisterShellControls()
{
    CControlFactory& factory = CControlFactory::Instance();
    factory.RegisterControl("CSelectPanelUI",
                            [] { return static_cast<CControlUI*>(new (std::nothrow) CSelectPanelUI); });
    factory.RegisterControl("CDeviceKeyButtonUI",
                            [] { return static_cast<CControlUI*>(new (std::nothrow) CDeviceKeyButtonUI); });
    factory.RegisterControl("CAudioRecordUI",
                            [] { return static_cast<CControlUI*>(new (std::nothrow) CAudioRecordUI); });
    factory.RegisterControl("CUpdateInfoListItemUI",
                            [] { return static_cast<CControlUI*>(new (std::nothrow) CUpdateInfoListItemUI); });
    // The four device pages, the strip item and the power display.
    RegisterDevicePages();
    RegisterDiscoveryControls();
    int count = 0;
    for (const ShellControlClass& c : ShellControlClasses()) {
        count += factory.IsRegistered(c.name) ? 1 : 0;
    }
    return count;
}

namespace {

// SIGTERM and SIGINT (the session ending, Ctrl+C in a terminal) end the program the way the tray
// menu's "exit" does, so that the worker threads stop and the sockets go. The handler only writes
// a byte; the UI loop reads it.
int g_signalPipe[2] = {-1, -1};

void OnTerminateSignal(int)
{
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

class TerminateSignals {
public:
    TerminateSignals(IShellPlatform& platform, CMainWnd* main) : m_platform(platform)
    {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = OnTerminateSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        ::sigaction(SIGINT, &action, &m_oldInt);
        m_installed = true;
        std::weak_ptr<int> alive = main->GetAliveToken();
        platform.WatchReadable(g_signalPipe[0], [main, alive] {
            char buffer[16];
            bool signalled = false;
            while (::read(g_signalPipe[0], buffer, sizeof(buffer)) > 0) {
                signalled = true;
            }
            if (signalled && !alive.expired() && main->IsWindow()) {
                DebugLine("signal: ending");
                main->CloseChildWindows();
                main->Close(0);
            }
        });
    }
    ~TerminateSignals()
    {
        if (!m_installed) {
            return;
        }
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        m_platform.UnwatchReadable(g_signalPipe[0]);
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    TerminateSignals(const TerminateSignals&) = delete;
    TerminateSignals& operator=(const TerminateSignals&) = delete;

private:
    IShellPlatform& m_platform;
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
    bool m_installed = false;
};

// Fonts added for this run; removed in reverse order whatever path start-up takes.
class PrivateFonts {
public:
    explicit PrivateFonts(IShellPlatform& platform) : m_platform(platform) {}
    ~PrivateFonts()
    {
        for (auto it = m_ids.rbegin(); it != m_ids.rend(); ++it) {
            m_platform.RemovePrivateFont(*it);
        }
    }
    void LoadAll()
    {
        const std::string folder = ProgramDataFolder();
        for (std::string_view file : kPrivateFontFiles) {
            // A missing or unreadable font is skipped without a word.
            int id = m_platform.AddPrivateFont(folder + std::string(file));
            if (id >= 0) {
                m_ids.push_back(id);
            }
        }
    }

private:
    IShellPlatform& m_platform;
    std::vector<int> m_ids;
};

} // namespace

int RunShell(Host& host, IShellPlatform& platform, const ShellOptions& options)
{
    CPaintManagerUI::SetHost(&host);
    SetShellPlatform(&platform);
    PrivateFonts fonts(platform);
    fonts.LoadAll();

    uint32_t instanceMsg = RegisterInstanceMessage();
    DebugPrintf("软件标示：%u", instanceMsg);
    if (!IsRegisteredMessageNumber(instanceMsg)) {
        return 0;
    }

    SingleInstance instance(options.instanceName);
    if (!instance.TryBecomePrimary()) {
        // Another copy runs: wake it and end.
        instance.SendToPrimary("wake");
        return 0;
    }

    Status skin = CResourceManager::Instance().SetResourcePath(ProgramDataFolder() + "skin/");
    if (!skin) {
        DebugLine("skin: " + skin.ErrorMessage());
    }
    RegisterShellControls();
    RegisterShellMessages();

    auto window = std::unique_ptr<CMainWnd>(new (std::nothrow) CMainWnd);
    if (!window) {
        return 0;
    }
    window->SetStartHidden(options.startHidden);
    window->SetEndAtFirstPaint(options.exitAfterFirstPaint);
    // The local message bus: the audio companion, games, korvalis-ctl's game-light, sync and
    // devices. It outlives the window, which gives the companion its shutdown commands last.
    auto bus = std::make_unique<MessageBusServer>(*window, platform);
    const std::string busPath = BusSocketPath(options.instanceName);
    if (bus->Start(busPath)) {
        window->SetMessageBus(bus.get(), busPath);
        CMainWnd* target = window.get();
        bus->onPeerJoined = [target](const std::string& name) {
            if (name == kAudioCompanionPeer) {
                target->PostMessage(kMsgCompanionStarted, 0, 0);
            }
        };
    }
    if (!window->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572})) {
        // Nothing can be shown; say why even without the debug log.
        std::fprintf(stderr, "KORVALIS Control Center: the skin in %sskin/ could not be built%s%s\n",
                     ProgramDataFolder().c_str(), window->GetSkinErrors().empty() ? "" : ": ",
                     window->GetSkinErrors().empty() ? ""
                                                     : window->GetSkinErrors().front().ToString().c_str());
        return 0;
    }
    window->CenterWindow();

    CMainWnd* main = window.get();
    // The single-instance socket: a second start says "wake", korvalis-ctl sends its "ctl ..."
    // requests and waits for the page's answer. Other programs' messages (games, the audio
    // companion, the diagnostic window) come over the message bus set up with the window.
    platform.WatchReadable(instance.ListenFd(), [&instance, main] {
        auto answer = [main](const std::string& message) -> std::string {
            if (auto request = SplitCtlRequest(message)) {
                return HandleCtlRequest(main->Strip(), *request);
            }
            return "ok";
        };
        while (std::optional<std::string> message = instance.AcceptMessage(answer)) {
            if (*message == "wake") {
                main->PostMessage(Messages().MsgInstance, 0, 1);
            }
        }
    });

    std::weak_ptr<int> mainAlive = main->GetAliveToken();
    platform.WatchDisplayChanges([main, mainAlive] {
        if (!mainAlive.expired()) {
            main->PostMessage(kMsgDisplayChange, 0, 0);
        }
    });

    auto signals = std::make_unique<TerminateSignals>(platform, main);

    std::unique_ptr<AutomationServer> automation;
    if (options.automation) {
        automation = std::make_unique<AutomationServer>(host, platform);
        automation->Start(AutomationServer::DefaultSocketPath());
    }

    if (options.exitAfterFirstPaint) {
        if (HostWindow* hostWindow = main->GetHostWindow()) {
            hostWindow->AfterFirstPaint([&host, main] {
                // When the first picture was on screen, on the clock timing scripts read
                // (CLOCK_MONOTONIC), so that start-up is timed without the teardown that follows.
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("first paint %.6f\n", std::chrono::duration<double>(now).count());
                std::fflush(stdout);
                main->Close(0);
                host.Quit(0);
            });
        }
    }

    if (!options.screenshotPath.empty()) {
        // After the window fit (100 ms after "windowinit") and its first paint.
        host.StartTimer(600, [&host, &platform, main, path = options.screenshotPath] {
            if (!platform.WriteSnapshot(*main, path)) {
                DebugLine("screenshot: could not write " + path);
            }
            main->Close(0);
            host.Quit(0);
        });
    }

    host.RunMessageLoop();

    platform.UnwatchReadable(instance.ListenFd());
    platform.WatchDisplayChanges([] {});
    automation.reset();
    signals.reset();
    if (window->IsWindow()) {
        window->DestroyWindow();
    }
    window.reset();
    bus.reset();
    CResourceManager::Instance().Reset();
    SetShellPlatform(nullptr);
    return 0;
}

} // namespace korvalis
