/*
 * Drives the simulated world through its text control commands, the JSON objects that
 * ExecuteSimControlText parses and applies. One test runs a valid sequence (plug, link changes, a
 * notification, faults, status, timing, dump, unplug) and checks the world after each step. The
 * other feeds commands that must be refused, checks that each error message names its reason, and
 * confirms that none of them altered the world.
 */
#include <gtest/gtest.h>

#include "sim/SimControl.h"
#include "sim/SimWorld.h"

namespace korvalis::sim {
namespace {

TEST(SimControlTest, CommandsChangeTheWorld)
{
    SimWorld world;
    // Runs one command and returns its result, or a null value on failure, so that later lookups
    // in it only fail the expectations.
    auto run = [&](const char* json) {
        auto r = ExecuteSimControlText(world, json);
        EXPECT_TRUE(r.Ok()) << json << ": " << (r.Ok() ? "" : r.ErrorMessage());
        return r.Ok() ? r.Value() : Json::Value();
    };
    run(R"({"command":"plug","device":"keyboard","link":"receiver"})");
    ASSERT_TRUE(world.Device(DeviceKind::Keyboard, SimLink::Receiver));
    run(R"({"command":"unlink","device":"keyboard"})");
    EXPECT_FALSE(world.Device(DeviceKind::Keyboard, SimLink::Receiver)->Linked());
    run(R"({"command":"link","device":"keyboard"})");
    // 4355 is 0x1123, the code the protocol test notifies, and here too it leaves the active
    // profile at 3.
    run(R"({"command":"notify","device":"keyboard","code":4355})");
    EXPECT_EQ(world.Firmware(DeviceKind::Keyboard)->ActiveProfile(), 3);
    run(R"({"command":"fault","device":"keyboard","link":"receiver","kind":"slow","delayMs":5,"count":2})");
    // One fault command counts as one pending fault even though its count is 2; the clear kind
    // below then removes it.
    EXPECT_EQ(world.Device(DeviceKind::Keyboard, SimLink::Receiver)->PendingFaults(), 1u);
    run(R"({"command":"fault","device":"keyboard","link":"receiver","kind":"clear"})");
    EXPECT_EQ(world.Device(DeviceKind::Keyboard, SimLink::Receiver)->PendingFaults(), 0u);
    run(R"({"command":"status","device":"keyboard","battery":12,"charge":1})");
    EXPECT_EQ(world.Firmware(DeviceKind::Keyboard)->StatusBlock()[0], 12);
    run(R"({"command":"timing","on":true})");
    EXPECT_TRUE(world.TimingModel());
    Json::Value dump = run(R"({"command":"dump","wire":0})");
    // With only the keyboard's receiver plugged, it is the first entry in the dump's plugged list.
    EXPECT_EQ(dump["dump"]["plugged"][0]["name"].asString(), "keyboard-receiver");
    run(R"({"command":"unplug","device":"keyboard","link":"receiver"})");
    EXPECT_TRUE(world.EnumeratePaths().empty());
}

TEST(SimControlTest, BadCommandsAreRefusedWithAReason)
{
    SimWorld world;
    // The mouse on its cable is the only device, so commands naming the keyboard, or the mouse on
    // a receiver, find nothing plugged.
    world.Plug(DeviceKind::Mouse);
    struct Case {
        const char* json;
        const char* reason;
    };
    // A command without a device is refused for the device before its name is looked at. Numbers
    // that the JSON accessors cannot convert must be refused by field name instead of throwing.
    const Case cases[] = {
        {"[1,2]", "JSON object"},
        {"{", "not JSON"},
        {R"({"command":"fly"})", "device"},
        {R"({"command":"fly","device":"mouse"})", "unknown command"},
        {R"({"command":"plug","device":"toaster"})", "device"},
        {R"({"command":"plug","device":"mouse","link":"bluetooth"})", "link"},
        {R"({"command":"plug","device":"headset","link":"receiver"})", "no receiver"},
        {R"({"command":"unplug","device":"keyboard"})", "not plugged"},
        {R"({"command":"link","device":"mousepad"})", "no receiver"},
        {R"({"command":"notify","device":"mouse","code":70000})", "code"},
        {R"({"command":"notify","device":"mouse","code":"0x401"})", "code"},
        {R"({"command":"fault","device":"mouse","kind":"gremlins"})", "kind"},
        {R"({"command":"fault","device":"mouse","kind":"slow","delayMs":-1})", "delayMs"},
        {R"({"command":"fault","device":"mouse","link":"receiver","kind":"slow"})", "not plugged"},
        {R"({"command":"status","device":"mouse","battery":300})", "battery"},
        {R"({"command":"timing","on":"yes"})", "on"},
        // beyond what jsoncpp's accessors convert without throwing
        {R"({"command":"dump","wire":18446744073709551615})", "wire"},
        {R"({"command":"dump","wire":1e19})", "wire"},
        {R"({"command":"dump","wire":2.5})", "wire"},
        {R"({"command":"notify","device":"mouse","code":18446744073709551615})", "code"},
        {R"({"command":"fault","device":"mouse","kind":"slow","count":18446744073709551615})", "count"},
        {R"({"command":"fault","device":"mouse","kind":"slow","delayMs":-1e19})", "delayMs"},
        {R"({"command":"fault","device":"mouse","kind":"slow","code":1e19})", "code"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.json);
        auto r = ExecuteSimControlText(world, tc.json);
        ASSERT_FALSE(r.Ok());
        EXPECT_NE(r.ErrorMessage().find(tc.reason), std::string::npos) << r.ErrorMessage();
    }
    // Nothing of it changed the world.
    EXPECT_EQ(world.EnumeratePaths().size(), world.Device(DeviceKind::Mouse, SimLink::Cable)->Paths().size());
    EXPECT_EQ(world.Device(DeviceKind::Mouse, SimLink::Cable)->PendingFaults(), 0u);
}

} // namespace
} // namespace korvalis::sim
