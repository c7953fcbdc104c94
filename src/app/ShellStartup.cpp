#include "app/ShellStartup.h"

#include "app/AutomationServer.h"
#include "app/CMainWnd.h"
#include "app/ShellMessages.h"
#include "app/ShellPlatform.h"
#include "controls/CDeviceKeyButtonUI.h"
#include "controls/CSelectPanelUI.h"
#include "platform/DebugLog.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "ui/CControlFactory.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"

#include <cstdio>
#include <memory>
#include <new>

namespace korvalis {

const std::vector<ShellControlClass>& ShellControlClasses()
{
    static const std::vector<ShellControlClass> classes = {
        {"CCircleProgressUI", false},       {"CChartViewUI", false},
        {"CWndUI", false},                  {"CSelectPanelUI", true},
        {"CDeviceKeyButtonUI", true},       {"CCloudShareListItemUI", false},
        {"CUpdateInfoListItemUI", false},   {"CDeviceOptionUI", false},
        {"CMpDevicePowerUI", false},        {"CComboEditContainerElementUI", false},
        {"CHandImgButtonUI", false},        {"CHandImgSelectButtonUI", false},
        {"CRedioMacroButtonUI", false},     {"CAudioRecordUI", false},
        {"CLightControlUI", false},         {"CMacroControlUI", false},
        {"CKeySetControlUI", false},        {"CDeviceProfileUI", false},
        {"CShootControlUI", false},         {"CMagicControlUI", false},
        {"CVoice6533ControlUI", false},     {"CHalvorynUSBDevice", false},
        {"CHalvorynMousePadDevice", false}, {"CHalvorynHS6533Device", false},
    };
    return classes;
}

int RegisterShellControls()
{
    CControlFactory& factory = CControlFactory::Instance();
    int count = 0;
    for (const ShellControlClass& c : ShellControlClasses()) {
        std::string_view name = c.name;
        if (name == "CSelectPanelUI") {
            factory.RegisterControl(name, [] { return static_cast<CControlUI*>(new (std::nothrow) CSelectPanelUI); });
            ++count;
        } else if (name == "CDeviceKeyButtonUI") {
            factory.RegisterControl(name,
                                    [] { return static_cast<CControlUI*>(new (std::nothrow) CDeviceKeyButtonUI); });
            ++count;
        }
    }
    return count;
}

namespace {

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
    if (!window->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572})) {
        // Nothing can be shown; say why even without the debug log.
        std::fprintf(stderr, "KORVALIS Control Center: the skin in %sskin/ could not be built%s%s\n",
                     ProgramDataFolder().c_str(), window->GetSkinErrors().empty() ? "" : ": ",
                     window->GetSkinErrors().empty() ? "" : window->GetSkinErrors().front().ToString().c_str());
        return 0;
    }
    window->CenterWindow();

    CMainWnd* main = window.get();
    platform.WatchReadable(instance.ListenFd(), [&instance, main] {
        while (std::optional<std::string> message = instance.AcceptMessage()) {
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

    std::unique_ptr<AutomationServer> automation;
    if (options.automation) {
        automation = std::make_unique<AutomationServer>(host, platform);
        automation->Start(AutomationServer::DefaultSocketPath());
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
    if (window->IsWindow()) {
        window->DestroyWindow();
    }
    window.reset();
    CResourceManager::Instance().Reset();
    SetShellPlatform(nullptr);
    return 0;
}

} // namespace korvalis
