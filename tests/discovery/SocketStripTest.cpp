// The device strip against the simulator served over its Unix socket, as korvalis-devsim serves
// it to the real program: devices plugged and pulled through the control commands of the socket.

#include "common/DeviceFixture.h"

#include <thread>

#include "common/TempDir.h"
#include "platform/hid/SocketHidBackend.h"
#include "sim/SimSocketServer.h"

using namespace korvalis;
using korvalis::test::TempDir;

namespace {

// Runs the strip against the simulator served on a socket in a temporary directory. Each plug or
// unplug sent through the backend's Control reaches the strip only at the next DetectionPass, so
// every command is followed by one.
TEST(SocketStrip, DevicesComeAndGoThroughTheSimulatorSocket)
{
    testkit::HeadlessHostScope scope;
    // The resource manager is reset here and again at the end, so the skin path set for this test
    // does not carry into other tests.
    CResourceManager::Instance().Reset();
    CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
    test::RegisterProgramControls();

    TempDir dir;
    const std::string socketPath = (dir / "devsim.sock").string();
    auto world = std::make_shared<sim::SimWorld>();
    sim::SimSocketServer server(world);
    ASSERT_TRUE(server.Listen(socketPath));
    // Run serves on its own thread. Stop is called before join below, so Run has been told to end
    // by the time join waits for it.
    std::thread serving([&] { server.Run(); });

    {
        // The inner block destroys the strip, the window and the backend before the server is
        // stopped.
        auto backend = std::make_shared<SocketHidBackend>(socketPath);
        auto window = std::make_unique<testkit::XmlWindow>(test::kMainLayout, "MainWnd", "main.xml");
        ASSERT_TRUE(window->Create(nullptr, "main"));
        DeviceStrip strip(window->m_PaintManager, backend, {});
        strip.PreCreatePages();
        // A failed ASSERT inside the lambda returns only from the lambda. A refused command is
        // reported, but the test still goes on to the next step.
        auto control = [&](const char* json) {
            Result<std::string> answer = backend->Control(json);
            ASSERT_TRUE(answer) << answer.ErrorMessage();
        };

        control(R"({"command":"plug","device":"keyboard","link":"cable"})");
        ASSERT_TRUE(strip.DetectionPass());
        CHalvorynUSBDevice* kb = strip.KeyboardPages().at(0);
        EXPECT_TRUE(kb->Protocol().IsOpen());
        EXPECT_TRUE(StripItemOf(kb)->IsOwnVisible());

        // The receiver is plugged before the cable is pulled. The same keyboard page therefore
        // stays, and the kb pointer taken above is still the page checked after the switch to
        // wireless.
        control(R"({"command":"plug","device":"keyboard","link":"receiver"})");
        ASSERT_TRUE(strip.DetectionPass());
        control(R"({"command":"unplug","device":"keyboard","link":"cable"})");
        ASSERT_TRUE(strip.DetectionPass());
        EXPECT_TRUE(kb->Protocol().IsWireless());
        EXPECT_TRUE(StripItemOf(kb)->IsOwnVisible());

        // With both links gone, the keyboard's item is hidden and the strip's no-device control is
        // shown instead.
        control(R"({"command":"unplug","device":"keyboard","link":"receiver"})");
        ASSERT_TRUE(strip.DetectionPass());
        EXPECT_FALSE(kb->Protocol().IsOpen());
        EXPECT_FALSE(StripItemOf(kb)->IsOwnVisible());
        EXPECT_TRUE(window->m_PaintManager.FindControl("No_device_Link")->IsOwnVisible());
    }
    server.Stop();
    serving.join();
    CResourceManager::Instance().Reset();
}

} // namespace
