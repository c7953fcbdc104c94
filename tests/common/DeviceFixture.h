/*
 * Sets up a headless main window from an inline layout with the real skin, then builds a device
 * strip over a simulated HID backend whose hooks record what the strip reports. Order matters: the
 * resource path and control registrations come before the window is created, the strip is built on
 * the shown window's paint manager, and the tick settler is installed last and removed first.
 * Tests drive detection through Pass and wait for the pages' device threads and the posted answers
 * through SettleDeviceJobs; the recorded debug lines, show calls and scan count let them check the
 * outcome.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "controls/CDeviceKeyButtonUI.h"
#include "controls/CSelectPanelUI.h"
#include "devices/DevicePageSupport.h"
#include "discovery/CDeviceOptionUI.h"
#include "devices/CHalvorynUSBDevice.h"
#include "discovery/CMpDevicePowerUI.h"
#include "discovery/DeviceStrip.h"
#include "platform/DebugLog.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"
#include "ui/CControlFactory.h"
#include "ui/CResourceManager.h"
#include "ui/CTabLayoutUI.h"
#include "ui/testkit/UITestKit.h"

namespace korvalis::test {

// The parts of the main window the device strip works in.
inline constexpr const char* kMainLayout = R"(<Window size="800,572">
  <VerticalLayout>
    <HorizontalLayout name="device_select_layout" height="84" />
    <TabLayout name="device_power_switch" height="28"><Control name="power_none" /></TabLayout>
    <Label name="No_device_Link" height="20" text="No_device_Link" visible="false" />
    <TabLayout name="device_switch"><Control name="device_none" /></TabLayout>
  </VerticalLayout>
</Window>)";

// The IsRegistered guards keep a second fixture in the same process from registering these two
// controls again.
inline void RegisterProgramControls()
{
    CControlFactory& factory = CControlFactory::Instance();
    if (!factory.IsRegistered("CDeviceKeyButtonUI")) {
        factory.RegisterControl("CDeviceKeyButtonUI", [] { return new CDeviceKeyButtonUI(); });
    }
    if (!factory.IsRegistered("CSelectPanelUI")) {
        factory.RegisterControl("CSelectPanelUI", [] { return new CSelectPanelUI(); });
    }
    RegisterDevicePages();
    RegisterDiscoveryControls();
}

// A main window under the headless host, the real skin, simulated devices and a device strip.
class DeviceStripTest : public ::testing::Test {
protected:
    DeviceStripTest()
    {
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        RegisterProgramControls();
        // Collects every debug line so Debug can count them; cleared in the destructor because the
        // sink captures this.
        SetDebugSink([this](std::string_view line) { debug.emplace_back(line); });
        window = std::make_unique<testkit::XmlWindow>(kMainLayout, "MainWnd", "main.xml");
        EXPECT_TRUE(window->Create(nullptr, "main"));
        window->ShowWindow();
        host.ProcessPosted();
        DeviceStrip::Hooks hooks;
        // Records whether No_device_Link was visible at the moment of each call, next to the
        // latest argument.
        hooks.tellLightingEditors = [this](bool moreThanOne) {
            noDeviceShownAtEachShow.push_back(NoDeviceShown());
            lastMoreThanOne = moreThanOne;
        };
        hooks.firstScanDone = [this] { ++firstScans; };
        // With makeMonitor unset this returns nullptr, which leaves the detection thread on the
        // scan.
        hooks.makeHotplugMonitor = [this]() -> std::unique_ptr<HotplugMonitor> {
            return makeMonitor ? makeMonitor() : nullptr;
        };
        strip = std::make_unique<DeviceStrip>(window->m_PaintManager, backend, hooks);
        strip->PreCreatePages();
        host.SetTickSettler([this] { SettleDeviceJobs(); });
    }
    // Teardown runs in reverse: the settler goes first so no tick reaches a destroyed strip, and
    // the strip goes before the window whose paint manager it was built on.
    ~DeviceStripTest() override
    {
        host.SetTickSettler({});
        strip.reset();
        window.reset();
        SetDebugSink({});
        CResourceManager::Instance().Reset();
    }

    void Pass()
    {
        // A failed detection pass ends the test before settling.
        ASSERT_TRUE(strip->DetectionPass());
        SettleDeviceJobs();
    }
    // Waits until the pages' device threads have answered and the answers were handled on the
    // UI thread (answers may queue further device jobs).
    void SettleDeviceJobs()
    {
        if (!strip) {
            return;
        }
        // Every page is waited on in each round, since WaitIdle is evaluated before the && with
        // idle; it returns once a round handled no posts and all pages were idle, and otherwise
        // gives up silently after 100 rounds.
        for (int round = 0; round < 100; ++round) {
            bool idle = true;
            for (CHalvorynUSBDevice* page : strip->AllPages()) {
                idle = page->DeviceJobs().WaitIdle(std::chrono::seconds(30)) && idle;
            }
            if (host.ProcessPosted() == 0 && idle) {
                return;
            }
        }
    }
    bool NoDeviceShown() { return window->m_PaintManager.FindControl("No_device_Link")->IsOwnVisible(); }
    CTabLayoutUI* PageSwitch()
    {
        return dynamic_cast<CTabLayoutUI*>(window->m_PaintManager.FindControl("device_switch"));
    }
    // at(0) throws when the strip holds no keyboard page; Mouse behaves the same for mouse pages.
    CHalvorynUSBDevice* Keyboard() { return strip->KeyboardPages().at(0); }
    CHalvorynUSBDevice* Mouse() { return strip->MousePages().at(0); }
    int Debug(std::string_view line) const
    {
        // Counts exact matches only, so a line with extra text is not counted.
        int n = 0;
        for (const std::string& l : debug) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

    // What the detection thread listens to; unset: the scan.
    std::function<std::unique_ptr<HotplugMonitor>()> makeMonitor;
    testkit::HeadlessHostScope scope;
    // Declared after scope, so the scope and its host exist when this reference is bound.
    HeadlessHost& host = scope.Host();
    std::shared_ptr<sim::SimWorld> world = std::make_shared<sim::SimWorld>();
    // The backend shares the world, so devices the tests add to world are what the strip detects.
    std::shared_ptr<sim::SimHidBackend> backend = std::make_shared<sim::SimHidBackend>(world);
    std::unique_ptr<testkit::XmlWindow> window;
    std::unique_ptr<DeviceStrip> strip;
    std::vector<std::string> debug;
    std::vector<bool> noDeviceShownAtEachShow;
    bool lastMoreThanOne = false;
    // Atomic because the hook increments it on the detection thread while the test reads it.
    std::atomic<int> firstScans{0}; // counted on the detection thread
};

} // namespace korvalis::test
