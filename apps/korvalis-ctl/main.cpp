// korvalis-ctl: the connected KORVALIS devices from the command line, for users, scripts and
// support. It talks to real devices through hidraw, or to korvalis-devsim when
// KORVALIS_SIM_SOCKET is set. Each command is one function (CtlCommands.h); this file reads the
// command line and picks the function. With --trace every command frame and reply is printed as
// the program's debug dump ("命令" / "返回").

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "CtlCommands.h"
#include "platform/DebugLog.h"

using namespace korvalis;
using namespace korvalis::ctl;

namespace {

// Parses the command line into an Arguments value and dispatches it to one command function from
// kCommands. Options may appear anywhere: --trace and --json are flags, the six value options take
// the next word, and the first remaining word becomes the verb, with the rest as its words. Before
// a command runs, its word count is checked against the table's range and each given option
// against TakesOption, and any mismatch ends with a usage error. kUsage is printed for no
// arguments, --help, a bad word count and an unknown verb.
constexpr const char* kUsage =
    "usage: korvalis-ctl [--trace] [--json] list\n"
    "       korvalis-ctl [--trace] [--json] info DEVICE\n"
    "       korvalis-ctl [--trace] [--json] status DEVICE\n"
    "       korvalis-ctl [--json] profile list|show DEVICE [NAME]\n"
    "       korvalis-ctl profile use DEVICE NAME\n"
    "       korvalis-ctl profile export DEVICE NAME FILE\n"
    "       korvalis-ctl profile import DEVICE FILE\n"
    "       korvalis-ctl [--trace] lighting DEVICE [--effect NAME] [--colour RRGGBB] [--brightness 0-4] [--speed 0-4]\n"
    "       korvalis-ctl [--trace] report-rate DEVICE 1000|500|250|125 (the mouse also 2000)\n"
    "       korvalis-ctl [--trace] dpi mouse --stage 1-5 --value DPI\n"
    "       korvalis-ctl [--trace] keymap keyboard|mouse KEY KEY|default|disable|macro:NAME\n"
    "       korvalis-ctl [--json] macro list DEVICE\n"
    "       korvalis-ctl macro export DEVICE NAME FILE\n"
    "       korvalis-ctl macro import DEVICE FILE\n"
    "       korvalis-ctl [--trace] backup DEVICE FILE\n"
    "       korvalis-ctl [--trace] restore DEVICE FILE\n"
    "       korvalis-ctl [--json] audio [get NAME | set NAME VALUE]\n"
    "       korvalis-ctl game-light KIND MODE\n"
    "       korvalis-ctl sync\n"
    "       korvalis-ctl [--json] devices\n"
    "DEVICE: keyboard, mouse, mousepad, headset, or an interface path from \"list\".\n"
    "Keys and macros serve the keyboard and the mouse; lighting, profiles, backup and restore every device.\n"
    "game-light, sync and devices ask the running KORVALIS Control Center.\n"
    "Exit status: 0 done, 1 usage, 2 device absent or not answering, 3 refused input (nothing written).\n";

// One dispatch entry. The verb is matched exactly, fewestWords and mostWords bound the words after
// the verb inclusively, and run receives the parsed arguments.
struct CommandRow {
    const char* verb;
    size_t fewestWords;
    size_t mostWords;
    int (*run)(const Arguments&);
};

// main searches this table in order, and a verb that is not listed here falls through to "unknown
// command".
constexpr CommandRow kCommands[] = {
    {"list", 0, 0, RunList},
    {"info", 1, 1, RunInfo},
    {"status", 1, 1, RunStatus},
    {"profile", 2, 4, RunProfile},
    {"lighting", 1, 1, RunLighting},
    {"report-rate", 2, 2, RunReportRate},
    {"dpi", 1, 1, RunDpi},
    {"keymap", 3, 3, RunKeymap},
    {"macro", 2, 4, RunMacro},
    {"backup", 2, 2, RunBackup},
    {"restore", 2, 2, RunRestore},
    {"audio", 0, 3, RunAudio},
    {"game-light", 2, 2, RunGameLight},
    {"sync", 0, 0, RunSync},
    {"devices", 0, 0, RunDevices},
};

// "-9" is a value (an equaliser gain), not an option.
bool LooksLikeOption(const std::string& word)
{
    // A lone "-" also counts as an ordinary word, because the size must be above one.
    return word.size() > 1 && word[0] == '-' && std::isdigit(static_cast<unsigned char>(word[1])) == 0;
}

// Each of these options consumes the next argument as its value. Any other word starting with '-'
// that LooksLikeOption accepts, apart from --trace and --json, is rejected.
const std::set<std::string> kValueOptions = {"--effect", "--colour", "--brightness", "--speed", "--stage", "--value"};

// The options each command takes; the others take none.
bool TakesOption(const std::string& verb, const std::string& option)
{
    // Only lighting and dpi accept value options, each its own set. Every other verb gets false
    // here, so any value option given to it is refused.
    if (verb == "lighting") {
        return option == "--effect" || option == "--colour" || option == "--brightness" || option == "--speed";
    }
    return verb == "dpi" && (option == "--stage" || option == "--value");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the first word is checked for help. With no arguments the usage goes to stderr with
    // kExitUsage; with --help or -h it goes to stdout with kExitDone.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? kExitUsage : kExitDone;
    }
    Arguments parsed;
    bool trace = false;
    std::string verb;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--trace") {
            trace = true;
        } else if (a == "--json") {
            parsed.json = true;
        } else if (kValueOptions.count(a) != 0) {
            // A value option given as the last word has no value to take.
            if (i + 1 >= args.size()) {
                return UsageError(a + " needs a value");
            }
            // The pre-increment skips the value word. A repeated option keeps the last value
            // given.
            parsed.options[a] = args[++i];
        } else if (LooksLikeOption(a)) {
            return UsageError("unknown option " + a);
        } else if (verb.empty()) {
            verb = a;
        } else {
            parsed.words.push_back(a);
        }
    }
    // The sink is installed after parsing and before the command runs. It writes each debug line
    // to stdout, where the lines mix with the text or JSON output.
    if (trace) {
        SetDebugSink([](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        });
    }
    for (const CommandRow& c : kCommands) {
        if (verb != c.verb) {
            continue;
        }
        // The word count is checked before the options, so a call with both faults reports the
        // count.
        if (parsed.words.size() < c.fewestWords || parsed.words.size() > c.mostWords) {
            std::fprintf(stderr, "korvalis-ctl: wrong number of arguments for %s\n%s", c.verb, kUsage);
            return kExitUsage;
        }
        for (const auto& [option, value] : parsed.options) {
            if (!TakesOption(verb, option)) {
                // The message names the verb that owns the option: --stage and --value belong to
                // dpi, and the other four belong to lighting.
                return UsageError(option + (option == "--stage" || option == "--value" ? " belongs to dpi" : " belongs to lighting"));
            }
        }
        return c.run(parsed);
    }
    std::fprintf(stderr, "korvalis-ctl: unknown command\n%s", kUsage);
    return kExitUsage;
}
