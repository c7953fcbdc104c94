// The desktop program's entry point.
#include "BuildConfig.h"
#include "QtShellPlatform.h"
#include "app/ShellStartup.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "ui/qt/QtDesktop.h"
#include "ui/qt/QtHost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

bool HasDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::strncmp(platform, "xcb", 3) != 0 &&
        std::strncmp(platform, "wayland", 7) != 0) {
        return true; // offscreen, vnc, … need no display server
    }
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wl != nullptr && *wl != '\0');
}

void PrintUsage()
{
    std::printf("Usage: korvalis-control-center [--version] [--data-folder] [--screenshot FILE.png]\n"
                "                               [--exit-after-first-paint] [--hidden]\n");
}

} // namespace

int main(int argc, char** argv)
{
    korvalis::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("KORVALIS Control Center %s\n", KORVALIS_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--data-folder") == 0) {
            // For support and packaging checks: where this copy finds its program data.
            std::printf("%s\n", korvalis::ProgramDataFolder().c_str());
            return std::filesystem::is_directory(korvalis::DefaultDataFolder()) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            options.screenshotPath = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--exit-after-first-paint") == 0) {
            // For timing the start-up against other programs.
            options.exitAfterFirstPaint = true;
            continue;
        }
        if (std::strcmp(argv[i], "--hidden") == 0) {
            // The desktop session's autostart: the tray only, devices and host lighting running.
            options.startHidden = true;
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            PrintUsage();
            return 0;
        }
    }
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "KORVALIS Control Center: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                     "Start it in a desktop session, or without one under Xvfb:\n"
                     "  xvfb-run -a -s \"-screen 0 1920x1080x24\" korvalis-control-center\n");
        return 1;
    }
    // The framework scales the skin by its own DPI rule; Qt must not scale it a second time.
    if (std::getenv("QT_ENABLE_HIGHDPI_SCALING") == nullptr) {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    }
    const char* automation = std::getenv("KORVALIS_AUTOMATION");
    options.automation = automation != nullptr && *automation != '\0';

    // Memory: the worker threads (a light thread, a frame sender and event readers per device)
    // allocate little; an arena of their own would keep its free pages resident. One arena: the
    // font database, read on a thread of its own at start, left a second arena 0.9 MB resident,
    // half of it free pages between what stays. And the start-up's transient buffers (layouts,
    // decoded pictures) go back to the system once the window is up.
    mallopt(M_ARENA_MAX, 1);
    QApplication app(argc, argv);
    QTimer::singleShot(3000, [] { korvalis::ReturnFreedMemory(); });
    QGuiApplication::setApplicationName(QStringLiteral("KORVALIS Control Center"));
    QGuiApplication::setDesktopFileName(QStringLiteral("korvalis-control-center"));
    QGuiApplication::setWindowIcon(
        korvalis::qtdesktop::IconFromFile(korvalis::ProgramDataFolder() + "skin/common/app_icon.svg"));
    // Closing the last window does not end the program: it lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    korvalis::QtHost host;
    korvalis::QtShellPlatform platform;
    return korvalis::RunShell(host, platform, options);
}
