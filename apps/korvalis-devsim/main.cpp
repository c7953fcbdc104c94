// korvalis-devsim: the simulated KORVALIS devices, served on a Unix socket to programs that run
// with KORVALIS_SIM_SOCKET set, and the commands that change the simulated desk while it runs.

#include <json/value.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/JsonFile.h"
#include "platform/hid/SocketHidBackend.h"
#include "sim/SimSocketServer.h"
#include "sim/SimWorld.h"

using namespace korvalis;
using namespace korvalis::sim;

namespace {

// Printed to stderr with exit code 2 on any usage error or an empty command line, and to stdout
// with exit code 0 for --help or -h.
constexpr const char* kUsage =
    "usage:\n"
    "  korvalis-devsim [--socket PATH] serve [--keyboard cable|receiver] [--mouse cable|receiver]\n"
    "                  [--mousepad] [--headset] [--all] [--timing] [--verbose]\n"
    "  korvalis-devsim [--socket PATH] plug|unplug DEVICE [cable|receiver]\n"
    "  korvalis-devsim [--socket PATH] link|unlink keyboard|mouse\n"
    "  korvalis-devsim [--socket PATH] notify DEVICE CODE          (CODE such as 0x1103)\n"
    "  korvalis-devsim [--socket PATH] fault DEVICE [cable|receiver] KIND [--code C] [--count N] [--delay MS]\n"
    "                  KIND: no-reply stray-reply wrong-code status-ff status-fe slow clear\n"
    "  korvalis-devsim [--socket PATH] status DEVICE BATTERY CHARGE [PHONE]\n"
    "  korvalis-devsim [--socket PATH] timing on|off\n"
    "  korvalis-devsim [--socket PATH] dump [--wire N]\n"
    "DEVICE: keyboard, mouse, mousepad or headset. The socket is KORVALIS_SIM_SOCKET, else\n"
    "korvalis-devsim.sock in the runtime folder.\n";

// Points at the server on Serve's stack only between a successful Listen and the return of Run, so
// the signal handler never reaches a server that is not running or already destroyed.
SimSocketServer* g_server = nullptr;

// Installed for SIGINT and SIGTERM once the socket is listening; asking the server to stop makes
// Run return, and Serve then exits with 0.
void OnSignal(int)
{
    if (g_server != nullptr) {
        g_server->Stop();
    }
}

// Always returns 2, so BuildCommand can pass its result straight back and main can tell a usage
// error apart from 0 (success) and 1 (a socket or server failure).
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "korvalis-devsim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Base 0 lets strtoul take "0x1103" as hex (4355), "017" as octal and "42" as decimal; trailing
// text such as "12abc" leaves end on 'a' and is rejected.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value)
{
    // Checked first because strtoul on an empty string leaves end at its terminator, which would
    // otherwise pass as the value 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // A leading '-' is refused because strtoul accepts a minus sign and wraps the value to a large
    // unsigned number.
    if (*end != '\0' || v > max || text[0] == '-') {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Options are applied to the world in command-line order and each plug is checked as it happens;
// only then is the socket opened, the signals hooked and the loop run.
int Serve(const std::string& socketPath, const std::vector<std::string>& args)
{
    auto world = std::make_shared<SimWorld>();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Starts as success so options that plug nothing, such as --timing and --verbose, pass the
        // check below.
        Status plugged = Done{};
        if (a == "--keyboard" || a == "--mouse") {
            SimLink link = SimLink::Cable;
            // The link word is optional and is consumed only if ParseSimLink accepts it: "--mouse
            // receiver" plugs on the receiver, while "--mouse --all" plugs on cable and leaves
            // --all for the next pass.
            if (i + 1 < args.size() && ParseSimLink(args[i + 1], link)) {
                ++i;
            }
            plugged = world->Plug(a == "--keyboard" ? DeviceKind::Keyboard : DeviceKind::Mouse, link);
        } else if (a == "--mousepad") {
            plugged = world->Plug(DeviceKind::MousePad);
        } else if (a == "--headset") {
            plugged = world->Plug(DeviceKind::Headset);
        } else if (a == "--all") {
            // A full desk: the keyboard on its cable, the mouse on its receiver, pad and headset.
            for (auto [kind, link] : {std::pair{DeviceKind::Keyboard, SimLink::Cable},
                                      std::pair{DeviceKind::Mouse, SimLink::Receiver},
                                      std::pair{DeviceKind::MousePad, SimLink::Cable},
                                      std::pair{DeviceKind::Headset, SimLink::Cable}}) {
                plugged = world->Plug(kind, link);
            }
        } else if (a == "--timing") {
            world->SetTimingModel(true);
        } else if (a == "--verbose") {
            // Every report on the wires, one line each: direction, device, interface, bytes.
            world->Log()->SetObserver([](const WireEntry& e) {
                // Time in milliseconds to three places, ">" for host to device and "<" for device
                // to host, then the interface number as two hex digits, e.g. mi_01.
                std::fprintf(stderr, "%10.3f %s %s mi_%02x %s\n", e.timeMs,
                             e.direction == WireDirection::HostToDevice ? ">" : "<", e.device.c_str(),
                             e.interfaceNumber, ToHex(e.bytes).c_str());
            });
        } else {
            return UsageError("unknown option " + a);
        }
        if (!plugged) {
            return UsageError(plugged.ErrorMessage());
        }
    }
    SimSocketServer server(world);
    // A failure here exits with 1 rather than 2, because the command line was valid and the socket
    // could not be opened.
    Status listening = server.Listen(socketPath);
    if (!listening) {
        std::fprintf(stderr, "korvalis-devsim: %s\n", listening.ErrorMessage().c_str());
        return 1;
    }
    // Set only after Listen succeeds, and before the handlers are installed, so a signal always
    // finds a server that can be stopped.
    g_server = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // With SIGPIPE ignored, writing to a client that has hung up returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::fprintf(stderr, "korvalis-devsim: serving %s\n", socketPath.c_str());
    server.Run();
    // Cleared before the server goes out of scope at the end of Serve.
    g_server = nullptr;
    return 0;
}

// Builds the JSON command of one control verb from the command line.
int BuildCommand(const std::string& verb, const std::vector<std::string>& args, Json::Value& command)
{
    // Reset to an empty object so nothing from a previous use of the value is carried into this
    // command.
    command = Json::Value(Json::objectValue);
    command["command"] = verb;
    size_t i = 0;
    // Both lambdas share the cursor i by reference and consume arguments in order, so after each
    // verb's branch i marks the first unused argument, which the check at the end rejects.
    auto needDevice = [&]() -> bool {
        if (i >= args.size()) {
            return false;
        }
        command["device"] = args[i++];
        return true;
    };
    auto optionalLink = [&] {
        // Anything other than the literal words is left in place; for fault that word is then read
        // as the kind.
        if (i < args.size() && (args[i] == "cable" || args[i] == "receiver")) {
            command["link"] = args[i++];
        }
    };

    if (verb == "plug" || verb == "unplug") {
        if (!needDevice()) {
            return UsageError(verb + " needs a device");
        }
        optionalLink();
    } else if (verb == "link" || verb == "unlink") {
        if (!needDevice()) {
            return UsageError(verb + " needs a device");
        }
    } else if (verb == "notify") {
        uint32_t code = 0;
        // The short-circuit means the code is parsed only when a device was taken and an argument
        // remains; i++ consumes it.
        if (!needDevice() || i >= args.size() || !ParseNumber(args[i++], 0xFFFF, code)) {
            return UsageError("notify needs a device and a code from 0 to 0xFFFF");
        }
        command["code"] = code;
    } else if (verb == "fault") {
        if (!needDevice()) {
            return UsageError("fault needs a device");
        }
        optionalLink();
        if (i >= args.size()) {
            return UsageError("fault needs a kind");
        }
        command["kind"] = args[i++];
        // Options come in pairs, each followed by a number up to 1000000: "--count 3 --delay 50"
        // gives count 3 and delayMs 50. A repeated option overwrites the earlier value.
        for (; i < args.size(); ++i) {
            uint32_t v = 0;
            const std::string& option = args[i];
            if ((option != "--code" && option != "--count" && option != "--delay") || i + 1 >= args.size() ||
                !ParseNumber(args[i + 1], 1000000, v)) {
                return UsageError("bad fault option " + option);
            }
            command[option == "--code" ? "code" : option == "--count" ? "count" : "delayMs"] = v;
            ++i;
        }
    } else if (verb == "status") {
        uint32_t battery = 0, charge = 0, phone = 0;
        // The values are read by index without moving i; the phone level is optional and stays 0,
        // so "status mouse 80 1" sends battery 80, charge 1, phone 0.
        if (!needDevice() || i + 1 >= args.size() || !ParseNumber(args[i], 255, battery) ||
            !ParseNumber(args[i + 1], 255, charge) || (i + 2 < args.size() && !ParseNumber(args[i + 2], 255, phone))) {
            return UsageError("status needs a device, a battery level and a charge state");
        }
        // Moved to the end because the indexed reads above did not advance i, so no argument after
        // the device is rejected by the trailing check.
        i = args.size();
        command["battery"] = battery;
        command["charge"] = charge;
        command["phone"] = phone;
    } else if (verb == "timing") {
        if (i >= args.size() || (args[i] != "on" && args[i] != "off")) {
            return UsageError("timing needs on or off");
        }
        command["on"] = args[i++] == "on";
    } else if (verb == "dump") {
        // --wire is taken only when another argument follows it; a lone "dump --wire" falls
        // through to the unexpected-argument error.
        if (i + 1 < args.size() && args[i] == "--wire") {
            uint32_t n = 0;
            if (!ParseNumber(args[i + 1], 1000000, n)) {
                return UsageError("bad --wire count");
            }
            command["wire"] = n;
            i += 2;
        }
    } else {
        return UsageError("unknown command " + verb);
    }
    // Shared by every verb: any argument the branch did not consume fails the command.
    if (i < args.size()) {
        return UsageError("unexpected argument " + args[i]);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string socketPath = SocketHidBackend::DefaultSocketPath();
    // --socket is recognised only as the first two arguments; anywhere else it is read as a verb
    // or an argument and rejected there.
    if (args.size() >= 2 && args[0] == "--socket") {
        socketPath = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string verb = args[0];
    args.erase(args.begin());
    // serve builds and runs the world in this process; every other verb is sent as a JSON command
    // to a server that is already running.
    if (verb == "serve") {
        return Serve(socketPath, args);
    }

    Json::Value command;
    // Non-zero only when BuildCommand has already printed a usage error, and that code becomes the
    // exit code.
    if (int bad = BuildCommand(verb, args, command); bad != 0) {
        return bad;
    }
    SocketHidBackend client(socketPath);
    auto answer = client.Control(ToStyledJson(command));
    if (!answer) {
        std::fprintf(stderr, "korvalis-devsim: %s\n", answer.ErrorMessage().c_str());
        return 1;
    }
    // Only dump prints the reply, showing just its "dump" member; other verbs print nothing on
    // success.
    if (verb == "dump") {
        Json::Value parsed = ParseJsonText(answer.Value());
        std::fputs(ToStyledJson(parsed["dump"]).c_str(), stdout);
    }
    return 0;
}
