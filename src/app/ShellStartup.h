#pragma once

#include <string>
#include <string_view>
#include <vector>

// The application shell, toolkit-free:
//   ShellStartup   the program from start to end (fonts, single instance, skin, main window, loop)
//   CMainWnd       the main window and its controller; MainRoutes holds its notification tables
//   CMsgWnd        ShowMessage; CAboutWnd the about window
//   WorkerSlots    the main window's worker threads with their stop events
//   ShellMessages  named messages and the private message numbers
//   ShellPlatform  what the shell asks of the desktop (tray, dialogs, fonts, descriptor watches,
//                  snapshots); the Qt implementation is apps/korvalis-control-center/QtShellPlatform
//   Automation     the JSON-lines protocol; AutomationServer its private Unix socket
//   ShellWindows   the open windows, for automation
// The Qt host itself (windows, painter, input, images) is src/ui/qt.
namespace korvalis {

class Host;
class IShellPlatform;

// The private fonts of the "Font" folder, in load order (removed in reverse).
inline constexpr std::string_view kPrivateFontFiles[] = {
    "Font/Simplified_Chinese.ttf",
    "Font/Varidera-Regular.otf",
    "Font/NotoSansThai-Regular.ttf",
    "Font/NotoSansCJKtc-Regular.otf",
};

// The program's control classes in registration order, each with the layer that holds it. A
// class that layer does not hold yet stays unregistered until it does; a layout naming it gets
// the dialog builder's unknown-class warning meanwhile. The device pages register under their
// framework class names ("HalvorynKeyboardDevice", …).
struct ShellControlClass {
    const char* name;
    const char* layer;
};
const std::vector<ShellControlClass>& ShellControlClasses();
// Registers the classes of the controls layer and has the devices and discovery layers register
// theirs; gives how many listed classes the factory then knows by their listed name.
int RegisterShellControls();

struct ShellOptions {
    // Write the main window as PNG once it is fitted and painted, then end.
    std::string screenshotPath;
    // Serve the automation socket (KORVALIS_AUTOMATION).
    bool automation = false;
    // End as soon as the main window's first picture is on screen (timing the start-up).
    bool exitAfterFirstPaint = false;
    // Start in the tray without showing the window (minimised without a tray), as the desktop
    // session's autostart entry asks; the devices and host lighting run all the same.
    bool startHidden = false;
    // The name of the single-instance lock and socket in the runtime folder.
    std::string instanceName = "korvalis-control-center";
};

// The program from start to end: private fonts, the single instance (a second copy wakes the
// first and ends), the skin folder, control classes, named messages, the main window, the loop,
// and the teardown in reverse. The exit code is 0 on every path.
int RunShell(Host& host, IShellPlatform& platform, const ShellOptions& options);

} // namespace korvalis
