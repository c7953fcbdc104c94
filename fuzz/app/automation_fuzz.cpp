// The automation socket takes one JSON command per line from any process of the user. Each input
// is one such line, handled as the socket handles it, with the queued work then run on the UI
// thread. The window stands in for the program's windows: it takes the menu click message as the
// main window does, its lParam pointing at a MenuCommand, so that no command may make the program
// use a number as a pointer. "message" is left out: it opens a modal window over the skin.
#include "app/Automation.h"
#include "app/ShellWindows.h"
#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"
#include "ui/CMenuWnd.h"
#include "ui/testkit/UITestKit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace korvalis;

constexpr const char* kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,300">
  <VerticalLayout name="root">
    <Button name="closebtn" text="close" height="30"/>
    <Option name="opt" text="option" group="g" height="30"/>
    <Edit name="edit" text="edit" height="30"/>
    <Progress name="progress" value="40" height="20"/>
    <Label name="label" text="label" height="20"/>
  </VerticalLayout>
</Window>)";

struct World {
    testkit::HeadlessHostScope scope;
    testkit::UIDriver driver{scope.Host()};
    std::unique_ptr<testkit::XmlWindow> window;
    std::unique_ptr<Automation> automation;

    World() { automation = std::make_unique<Automation>(scope.Host(), nullptr); }

    void EnsureWindow()
    {
        if (window && window->IsWindow()) {
            return;
        }
        if (window) {
            ShellWindows::Remove(window.get());
        }
        window = std::make_unique<testkit::XmlWindow>(kLayout, "MainWnd");
        window->onMessage = [](uint32_t msg, WPARAM, LPARAM lParam, LRESULT& result) {
            if (msg == WM_MENUCLICK && lParam != 0) {
                // As the main window does: the name of the clicked item, read through the pointer.
                result = static_cast<LRESULT>(reinterpret_cast<const MenuCommand*>(lParam)->name.size());
                return true;
            }
            return false;
        };
        if (!window->Create(nullptr, "fuzz", HostWindowKind::kTopLevel, {0, 0, 400, 300})) {
            __builtin_trap();
        }
        ShellWindows::Add(window.get());
        window->ShowWindow(true);
        driver.Pump();
    }
};

World& TheWorld()
{
    static World* world = new World; // lives to the end of the run
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const Json::Value command = ParseJsonText(line);
    if (JsonStringMember(command, "cmd") == "message") {
        return 0;
    }
    World& world = TheWorld();
    world.EnsureWindow();
    const std::string answer = world.automation->HandleLine(line);
    const Json::Value parsed = ParseJsonText(answer);
    if (!parsed.isObject() || !parsed["ok"].isBool() || answer.find('\n') != std::string::npos) {
        __builtin_trap(); // every answer is one line holding one object with "ok"
    }
    world.driver.Pump();
    return 0;
}
