#pragma once

#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"
#include "ui/testkit/UITestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvalis::test {

// Every UI test runs under its own headless host with the test skin folder as the resource path.
class UITest : public ::testing::Test {
protected:
    UITest()
    {
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(SkinDir());
        CPaintManagerUI::RemoveAllSharedFonts();
    }
    ~UITest() override { CResourceManager::Instance().Reset(); }

    static std::string SkinDir() { return std::string(KORVALIS_TEST_DATA_DIR) + "/ui/data/skin/"; }

    // A window from layout text (or from a skin file when xml is empty), created and shown.
    std::unique_ptr<testkit::XmlWindow> Open(const std::string& xml, const std::string& file = "test.xml")
    {
        auto window = std::make_unique<testkit::XmlWindow>(xml, "TestWnd", file);
        EXPECT_TRUE(window->Create(nullptr, "test"))
            << (window->GetSkinErrors().empty() ? std::string() : window->GetSkinErrors()[0].ToString());
        window->ShowWindow();
        driver.Pump();
        return window;
    }

    testkit::HeadlessHostScope scope;
    HeadlessHost& host = scope.Host();
    testkit::UIDriver driver{host};
};

} // namespace korvalis::test
