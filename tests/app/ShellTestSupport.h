/*
 * Shared scaffolding for the shell tests: a fake desktop platform that records what the shell asks
 * of it, a capture of debug lines, and a fixture that gives each test its own home folders, the
 * real skin, a headless host and the simulated HID desk. SetUp installs the fake platform and the
 * simulated backend as process-wide defaults. Start then creates the main window. TearDown
 * destroys the window, runs posted work and clears those defaults, so the next test begins from
 * nothing.
 */
#pragma once

#include "platform/hid/HidBackendFactory.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

#include "app/CMainWnd.h"
#include "app/ShellMessages.h"
#include "app/ShellPlatform.h"
#include "app/ShellStartup.h"
#include "common/TempDir.h"
#include "platform/DebugLog.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "ui/CResourceManager.h"
#include "ui/testkit/UITestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvalis::test {

// The desktop as the shell tests need it: a tray that may be missing, dialogs that answer what
// the test says, recorded fonts and descriptor watches.
class FakeShellPlatform : public IShellPlatform {
public:
    // A missing file gives -1. Otherwise the id is the font's index in fontsAdded, so the first
    // font added is 0 and the second is 1.
    int AddPrivateFont(const std::string& path) override
    {
        if (!std::filesystem::exists(path)) {
            return -1;
        }
        fontsAdded.push_back(std::filesystem::path(path).filename().string());
        return static_cast<int>(fontsAdded.size()) - 1;
    }
    // The id is looked up with at(), so -1 or any id never handed out throws std::out_of_range and
    // records nothing.
    void RemovePrivateFont(int id) override
    {
        fontsRemoved.push_back(fontsAdded.at(static_cast<size_t>(id)));
    }
    bool IsTrayAvailable() const override { return trayAvailable; }
    void ShowTrayIcon(WindowImplBase*, uint32_t msg, const std::string&, const std::string& tip) override
    {
        trayShown = true;
        trayMessage = msg;
        trayTip = tip;
    }
    void RemoveTrayIcon() override { trayShown = false; }
    // Both dialogs answer with dialogAnswer, and std::nullopt stands for a cancelled dialog.
    std::optional<std::string> OpenFileDialog(WindowImplBase*, const FileFilter&) override
    {
        return dialogAnswer;
    }
    std::optional<std::string> SaveFileDialog(WindowImplBase*, const FileFilter&) override
    {
        return dialogAnswer;
    }
    UIPoint CursorPos() const override { return cursor; }
    UIRect MonitorRect(WindowImplBase&) const override { return monitor; }
    // A later watch on the same descriptor replaces the earlier callback. A test can call
    // watches[fd] to act as if the descriptor had become readable.
    void WatchReadable(int fd, std::function<void()> fn) override { watches[fd] = std::move(fn); }
    void UnwatchReadable(int fd) override { watches.erase(fd); }
    void WatchDisplayChanges(std::function<void()> fn) override { displayChanged = std::move(fn); }
    // Only the path is recorded and success is reported; no file is written.
    bool WriteSnapshot(WindowImplBase&, const std::string& path) override
    {
        snapshots.push_back(path);
        return true;
    }

    bool trayAvailable = true;
    bool trayShown = false;
    uint32_t trayMessage = 0;
    std::string trayTip;
    std::optional<std::string> dialogAnswer;
    // With these values the cursor starts near the bottom-right corner of the 1920 × 1080 monitor
    // below.
    UIPoint cursor{1800, 1060};
    UIRect monitor{0, 0, 1920, 1080};
    std::vector<std::string> fontsAdded;
    std::vector<std::string> fontsRemoved;
    std::map<int, std::function<void()>> watches;
    std::vector<std::string> snapshots;
    std::function<void()> displayChanged;
};

// Debug lines written while the object lives.
class DebugCapture {
public:
    DebugCapture()
    {
        // Each line is appended in the order it arrives. The destructor installs an empty sink, so
        // lines written after this object is gone are not kept.
        SetDebugSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~DebugCapture() { SetDebugSink({}); }
    // True when any captured line contains text as a substring.
    bool Contains(std::string_view text) const
    {
        for (const std::string& l : lines) {
            if (l.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> lines;
};

// A private home (config, data, runtime folders), the real skin, the headless host and the fake
// desktop; the main window is created by Start.
class ShellFixture : public ::testing::Test {
protected:
    // Shared, so the simulated HID backend and the tests see one desk, and devices plugged here
    // appear to the window.
    std::shared_ptr<sim::SimWorld> desk = std::make_shared<sim::SimWorld>();
    // The ScopedEnv initialisers can call home.Path() because home is declared before them and is
    // therefore built first.
    ShellFixture()
        : config("XDG_CONFIG_HOME", (home.Path() / "config").string()),
          data("XDG_DATA_HOME", (home.Path() / "data").string()),
          runtime("XDG_RUNTIME_DIR", (home.Path() / "run").string()), lang("LANG", "en_US.UTF-8"),
          lcAll("LC_ALL", nullptr), lcMessages("LC_MESSAGES", nullptr)
    {
        // The runtime folder is made owner-only, as the XDG base directory spec asks of
        // XDG_RUNTIME_DIR.
        std::filesystem::create_directories(home.Path() / "run");
        std::filesystem::permissions(home.Path() / "run", std::filesystem::perms::owner_all);
    }

    void SetUp() override
    {
        // The headless screen matches the fake platform's monitor rectangle, so both report the
        // same desktop.
        scope.Host().SetScreen({0, 0, 1920, 1080}, 96);
        ASSERT_TRUE(CResourceManager::Instance().SetResourcePath(ProgramDataFolder() + "skin/"));
        RegisterInstanceMessage();
        RegisterShellMessages();
        RegisterShellControls();
        // The device strip scans a simulated desk with nothing plugged in.
        SetDefaultHidBackend(std::make_shared<sim::SimHidBackend>(desk));
        // platform is a member of the fixture, so this pointer stays valid until TearDown clears
        // it.
        SetShellPlatform(&platform);
    }

    void TearDown() override
    {
        // The window may already be gone when a test destroyed it itself.
        if (main && main->IsWindow()) {
            main->DestroyWindow();
        }
        main.reset();
        // Work posted during destruction runs while the fake platform and the backend are still
        // installed; only after that are they cleared.
        scope.Host().ProcessPosted();
        SetShellPlatform(nullptr);
        SetDefaultHidBackend(nullptr);
        // Shared fonts and the resource manager are process-wide, so they are reset before the
        // next test.
        CPaintManagerUI::RemoveAllSharedFonts();
        CResourceManager::Instance().Reset();
    }

    void Start()
    {
        main = std::make_unique<CMainWnd>();
        ASSERT_TRUE(main->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
        driver.Pump();       // "windowinit"
        driver.Advance(100); // the window fit
    }

    // Both look inside the main window, so Start must have run first.
    HeadlessWindow* MainHost() { return testkit::UIDriver::HostWindowOf(*main); }
    CControlUI* Find(std::string_view name) { return testkit::UIDriver::Find(*main, name); }

    TempDir home;
    ScopedEnv config, data, runtime, lang, lcAll, lcMessages;
    testkit::HeadlessHostScope scope;
    testkit::UIDriver driver{scope.Host()};
    FakeShellPlatform platform;
    std::unique_ptr<CMainWnd> main;
};

} // namespace korvalis::test
