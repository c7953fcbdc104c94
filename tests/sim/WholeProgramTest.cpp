// korvalis-devsim and korvalis-ctl as users run them: the simulator serves a temporary socket,
// the tool finds the keyboard through it and prints the frames it exchanged.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "../common/TempDir.h"
#include "platform/JsonFile.h"

namespace korvalis {
namespace {

class Devsim {
public:
    Devsim(const std::string& socket, std::vector<std::string> options) : m_socket(socket)
    {
        // The child runs the simulator binary as `<devsim> --socket <socket> serve` followed by
        // the caller's options, for example `--keyboard cable`.
        std::vector<std::string> args{KORVALIS_DEVSIM_BIN, "--socket", socket, "serve"};
        args.insert(args.end(), options.begin(), options.end());
        // fork returns 0 in the child and the child's pid in the parent. If fork fails it returns
        // -1, m_pid keeps that value, and the destructor then skips the kill and the wait.
        m_pid = ::fork();
        if (m_pid == 0) {
            // The argv pointers point into the strings held by args, which stay alive until execv
            // replaces the process image.
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            // execv reads argv up to a null pointer, so the list must end with one.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // Sends SIGTERM and then waits for the child, so the simulator has stopped and been reaped
    // before the objects declared ahead of it are destroyed. Those objects include the temporary
    // directory that holds its socket.
    ~Devsim()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    // True once the simulator accepts connections.
    bool WaitReady() const
    {
        // Up to 500 tries, 10 ms apart, so the wait lasts about 5 seconds at most. The constructor
        // does not wait, so a caller must call this before talking to the simulator.
        for (int i = 0; i < 500; ++i) {
            // Each try uses a fresh socket, and the probe connection is closed straight away. Its
            // only job is to show that the server is listening.
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sockaddr_un was zero-filled, and at most size-1 bytes are copied, so sun_path always
            // ends with a terminating zero. A longer path is cut short.
            std::strncpy(address.sun_path, m_socket.c_str(), sizeof(address.sun_path) - 1);
            bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(fd);
            if (up) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // This is the socket path the simulator serves. WaitReady connects to it.
    std::string m_socket;
    // This is the pid of the forked simulator, or -1 when fork failed.
    pid_t m_pid = -1;
};

// Holds the outcome of one command run through the shell.
struct ToolRun {
    // Stays -1 when popen fails or when the command did not exit normally, for example because it
    // was killed by a signal.
    int exitCode = -1;
    std::string output;
};

// Sets KORVALIS_SIM_SOCKET for this one command only and merges stderr into stdout, so `output`
// holds both streams. The simulator's own subcommands pass an empty socket and give their socket
// with --socket instead.
ToolRun RunTool(const std::string& program, const std::string& socket, const std::string& arguments)
{
    std::string command = "KORVALIS_SIM_SOCKET='" + socket + "' '" + program + "' " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t n = 0;
    // Reads until end of file, so the command has finished writing before pclose runs.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        run.output.append(buffer, n);
    }
    // pclose waits for the shell and returns its wait status, which the W* macros then decode.
    int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Holds one frame from a `--trace` dump, together with its direction.
struct DumpedFrame {
    // True for frames under a "命令" line and false for frames under a "返回" line.
    bool command; // "命令" or "返回"
    std::vector<uint8_t> bytes;
};

// The frame dumps of a trace: a direction line, then two lines of 32 hex bytes.
std::vector<DumpedFrame> ParseTrace(const std::string& text)
{
    // Every line that is not a direction line is skipped. After a direction line, up to two
    // further lines are read as whitespace-separated hex bytes. When the text ends early, the
    // frame comes out shorter than 64 bytes. A token that is not hex makes std::stoul throw, which
    // fails the test.
    std::vector<DumpedFrame> frames;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line != "命令" && line != "返回") {
            continue;
        }
        DumpedFrame f{line == "命令", {}};
        for (int half = 0; half < 2 && std::getline(in, line); ++half) {
            std::istringstream hex(line);
            std::string token;
            while (hex >> token) {
                f.bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Sums every byte from index 3 onward and expects the low byte of the sum at index 1 and the high
// byte at index 2. For example, a sum of 0x0123 needs f[1] == 0x23 and f[2] == 0x01. The size test
// is evaluated first, so f[1] and f[2] are only read on a 64-byte frame. The 61 summed bytes reach
// at most 61 × 255 = 15555, so the sum always fits in the two bytes.
bool ChecksumOk(const std::vector<uint8_t>& f)
{
    unsigned sum = 0;
    for (size_t i = 3; i < f.size(); ++i) {
        sum += f[i];
    }
    return f.size() == 64 && f[1] == (sum & 0xFF) && f[2] == (sum >> 8);
}

// Runs the whole chain once per link. A fresh simulator serves the link, `korvalis-ctl --trace
// info keyboard` reads the keyboard through it, and every traced command must be answered by its
// own reply.
TEST(WholeProgramTest, CtlTracesTheInformationReadOnCableAndReceiver)
{
    struct Case {
        const char* link;
        // The cable reads code 0x03 as a single 34-byte request. The receiver asks for the same 34
        // bytes as 24 and then 10, between the same 0x01 and 0x02 commands.
        std::vector<std::pair<uint8_t, uint8_t>> codeAndLength; // the commands expected, in order
    };
    const Case cases[] = {
        {"cable", {{0x01, 0}, {0x03, 34}, {0x02, 0}}},
        {"receiver", {{0x01, 0}, {0x03, 24}, {0x03, 10}, {0x02, 0}}},
    };
    for (const Case& tc : cases) {
        // Labels any failure with the link under test.
        SCOPED_TRACE(tc.link);
        // The directory is declared before the simulator, so it is destroyed after the simulator
        // has stopped.
        test::TempDir dir;
        const std::string socket = (dir / "devsim.sock").string();
        Devsim devsim(socket, {"--keyboard", tc.link});
        ASSERT_TRUE(devsim.WaitReady());

        ToolRun run = RunTool(KORVALIS_CTL_BIN, socket, "--trace info keyboard");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // The spaces must match the tool's aligned output exactly.
        EXPECT_NE(run.output.find("keys:        104"), std::string::npos) << run.output;

        std::vector<DumpedFrame> frames = ParseTrace(run.output);
        // Each command is followed by exactly one reply. The cable's 3 commands therefore give 6
        // frames, and the receiver's 4 commands give 8.
        ASSERT_EQ(frames.size(), 2 * tc.codeAndLength.size()) << run.output;
        for (size_t i = 0; i < tc.codeAndLength.size(); ++i) {
            const DumpedFrame& command = frames[2 * i];
            const DumpedFrame& reply = frames[2 * i + 1];
            ASSERT_TRUE(command.command);
            ASSERT_FALSE(reply.command);
            // In a command, byte 0 is always 0x04, byte 3 is the command code and byte 4 is the
            // requested length.
            EXPECT_EQ(command.bytes[0], 0x04);
            EXPECT_EQ(command.bytes[3], tc.codeAndLength[i].first);
            EXPECT_EQ(command.bytes[4], tc.codeAndLength[i].second);
            EXPECT_TRUE(ChecksumOk(command.bytes)) << "command " << i;
            EXPECT_TRUE(ChecksumOk(reply.bytes)) << "reply " << i;
            // A reply repeats its command's code at byte 3, and byte 7 must be zero.
            EXPECT_EQ(reply.bytes[3], command.bytes[3]);
            EXPECT_EQ(reply.bytes[7], 0x00);
        }
    }
}

// One simulator with only a keyboard is changed at run time by its own subcommands between ctl
// runs. Each change must show in the next ctl result. Exit code 2 is used whenever the device or
// the simulator cannot be used.
TEST(WholeProgramTest, RunTimeCommandsChangeWhatCtlSees)
{
    test::TempDir dir;
    const std::string socket = (dir / "devsim.sock").string();
    Devsim devsim(socket, {"--keyboard", "receiver"});
    ASSERT_TRUE(devsim.WaitReady());

    // No mouse was started, so ctl reports it as absent.
    ToolRun absent = RunTool(KORVALIS_CTL_BIN, socket, "status mouse");
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_NE(absent.output.find("no mouse is connected"), std::string::npos) << absent.output;

    // After `unlink keyboard` the keyboard is still known to the simulator, but ctl cannot reach
    // it. The message differs from the absent-mouse case.
    ASSERT_EQ(RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' unlink keyboard").exitCode, 0);
    ToolRun unreachable = RunTool(KORVALIS_CTL_BIN, socket, "info keyboard");
    EXPECT_EQ(unreachable.exitCode, 2);
    EXPECT_NE(unreachable.output.find("cannot reach its device"), std::string::npos) << unreachable.output;

    ASSERT_EQ(RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' plug mouse cable").exitCode, 0);
    // Sets the mouse's status to 37 and 1. The next ctl run reports these as 37% battery and
    // charging.
    ASSERT_EQ(RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' status mouse 37 1").exitCode, 0);
    ToolRun status = RunTool(KORVALIS_CTL_BIN, socket, "status mouse");
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("battery: 37%"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("charge:  charging"), std::string::npos) << status.output;

    ToolRun list = RunTool(KORVALIS_CTL_BIN, socket, "list");
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.output.find("3938:1253  mouse"), std::string::npos) << list.output;

    // Only the presence of the keyMatrix key in the dump output is checked.
    ToolRun dump = RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' dump --wire 4");
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.output.find("\"keyMatrix\""), std::string::npos);

    // With the simulator gone the tool says so instead of hanging.
    ToolRun bad = RunTool(KORVALIS_CTL_BIN, (dir / "nobody.sock").string(), "info keyboard");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("cannot reach the device simulator"), std::string::npos) << bad.output;
}

// In the demo (a simulator socket set) the tool loads the simulated audio library, as the
// program does, and a write is read back.
TEST(WholeProgramTest, CtlReachesTheSimulatedAudioLibraryInTheDemo)
{
    // No simulator is started here. The socket variable alone makes ctl load the simulated
    // library, so the socket file does not need to exist.
    test::TempDir dir;
    const std::string socket = (dir / "devsim.sock").string();
    ToolRun shown = RunTool(KORVALIS_CTL_BIN, socket, "audio");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("libkorvalis-audioconf-sim.so"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("input:   id 2, type 2"), std::string::npos) << shown.output;

    ToolRun set = RunTool(KORVALIS_CTL_BIN, socket, "audio set EQ_Slider4 -9");
    EXPECT_EQ(set.exitCode, 0) << set.output;
    // In plain mode the output is the value read back and nothing else.
    EXPECT_EQ(set.output, "-9\n");
    // --json: the same as documents, numbers as numbers (each run starts the library afresh).
    const Json::Value setJson = ParseJsonText(RunTool(KORVALIS_CTL_BIN, socket, "--json audio set EQ_Slider4 -9").output);
    EXPECT_EQ(setJson["name"].asString(), "EQ_Slider4");
    // The value must be a JSON integer, not the string "-9".
    EXPECT_TRUE(setJson["value"].isInt() && setJson["value"].asInt() == -9) << setJson.toStyledString();
    const Json::Value all = ParseJsonText(RunTool(KORVALIS_CTL_BIN, socket, "--json audio").output);
    EXPECT_TRUE(all["properties"]["EQ_Slider4"].isInt());
    // Each property keeps its own JSON number type: an integer for the slider and a double for the
    // volume scalar.
    EXPECT_TRUE(all["properties"]["VolumeScalarControl"].isDouble());
    EXPECT_EQ(all["output"]["id"].asInt(), 1);
    EXPECT_NE(all["library"].asString().find("libkorvalis-audioconf-sim.so"), std::string::npos);
    // The library answers -1 to this write, and ctl turns that answer into exit code 3 with a
    // message that quotes it.
    ToolRun refused = RunTool(KORVALIS_CTL_BIN, socket, "audio set MagicVoice_Selection 7");
    EXPECT_EQ(refused.exitCode, 3) << "a value the library refuses is refused input";
    EXPECT_NE(refused.output.find("answered -1"), std::string::npos) << refused.output;
}

// The keyboard's memories as the simulator holds them.
struct KeyboardMemories {
    // Each byte is written as two hex digits, so byte n starts at character 2n.
    std::string parameters; // hex
    std::string keyMatrix;  // hex
    std::string macro;      // hex, the whole macro memory
    std::string lightPages; // hex, every per-key colour page

    // The defaulted comparison compares all four memories.
    bool operator==(const KeyboardMemories&) const = default;
};

// Runs the simulator's `dump` and picks out the keyboard's four memories as hex strings. With
// jsoncpp, a member that is not there reads as an empty string.
KeyboardMemories DumpKeyboard(const std::string& socket)
{
    ToolRun dump = RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' dump");
    const Json::Value doc = ParseJsonText(dump.output);
    const Json::Value& keyboard = doc["devices"]["keyboard"];
    return {keyboard["parameters"].asString(), keyboard["keyMatrix"].asString(), keyboard["macro"].asString(),
            keyboard["lightPages"].asString()};
}

// Reads byte `index` from a hex string. For example, ByteAt("0a1b", 1) takes "1b" and returns
// 0x1b. If index is past the end, substr or stoul throws.
uint8_t ByteAt(const std::string& hex, size_t index)
{
    return static_cast<uint8_t>(std::stoul(hex.substr(2 * index, 2), nullptr, 16));
}

// korvalis-ctl with the user's folders in a temporary home and the keyboard on the simulator.
class CtlOnKeyboard : public ::testing::Test {
protected:
    // The simulator was forked when the fixture's members were built. Each test waits here until
    // it accepts connections.
    void SetUp() override { ASSERT_TRUE(m_devsim.WaitReady()); }

    ToolRun Ctl(const std::string& arguments) { return RunTool(KORVALIS_CTL_BIN, m_socket, arguments); }
    KeyboardMemories Memories() { return DumpKeyboard(m_socket); }

    // Rewrites a backup as the first version wrote it: parameters and key matrix, their checksum,
    // nothing else.
    static void MakeFirstVersion(const std::string& path)
    {
        // The backup is parsed and then rewritten in place. Its parameters and keyMatrix strings
        // are kept as they are.
        Json::Value doc = ParseJsonText(ReadTextFile(path));
        ASSERT_TRUE(doc.isObject());
        // Drops every member added after the first version, so only the memories that version held
        // are left.
        for (const char* key : {"macroMemory", "customGroup", "customColours", "files"}) {
            doc.removeMember(key);
        }
        doc["version"] = 1;
        // This is a 32-bit FNV-1a hash: each byte is XORed in and then multiplied by the FNV
        // prime. It runs over the bytes of parameters and then of keyMatrix, in that order. A
        // restore checks the backup against this value.
        uint32_t hash = 2166136261u;
        for (const char* key : {"parameters", "keyMatrix"}) {
            const std::string hex = doc[key].asString();
            // The hex text is walked two digits at a time, and i / 2 is the index of the byte.
            for (size_t i = 0; i < hex.size(); i += 2) {
                hash = (hash ^ ByteAt(hex, i / 2)) * 16777619u;
            }
        }
        // Eight hex digits plus the terminating zero need nine chars. %08x writes lowercase hex
        // padded with leading zeros.
        char checksum[9];
        std::snprintf(checksum, sizeof checksum, "%08x", hash);
        doc["checksum"] = checksum;
        ASSERT_TRUE(ReplaceFileAtomically(path, ToStyledJson(doc)));
    }

    // A macro pressing key `button` (a usage code), imported from a file and put on A.
    void PutMacroOnA(const std::string& file, int button)
    {
        // The macro file holds one "down" event for `button`, so macros made with different
        // buttons differ in the macro memory.
        ASSERT_TRUE(ReplaceFileAtomically(
            file, R"({"MacroName": "m)" + std::to_string(button) +
                      R"(", "Guid": "x", "Version": 64, "Events": [{"Action": "down", "Button": )" +
                      std::to_string(button) + R"(, "Type": 10, "Delay": "50"}]})"));
        ToolRun imported = Ctl("macro import keyboard '" + file + "'");
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        // The first line ctl prints on import is the name the macro was added under. The keymap
        // command uses that name.
        const std::string added = imported.output.substr(0, imported.output.find('\n'));
        ToolRun onA = Ctl("keymap keyboard A 'macro:" + added + "'");
        ASSERT_EQ(onA.exitCode, 0) << onA.output;
    }

    test::TempDir m_dir;
    // m_dir is declared first, so the paths built below can use it. Members are destroyed in
    // reverse order, so the simulator stops before the directory is removed.
    test::ScopedEnv m_data{"XDG_DATA_HOME", (m_dir / "data").string()};
    test::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir / "config").string()};
    test::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().string()}; // no running program here
    std::string m_socket = (m_dir / "devsim.sock").string();
    // Starts a simulator with a keyboard on a cable. This happens at construction, before SetUp
    // waits for it.
    Devsim m_devsim{m_socket, {"--keyboard", "cable"}};
};

TEST_F(CtlOnKeyboard, LightingAndReportRateWriteTheActiveRecordAndTheProfile)
{
    const KeyboardMemories before = Memories();
    // Byte 0 of the parameters selects the active profile, and each profile's record is 25 bytes
    // long. For example, byte 0 = 2 puts the record at byte 50.
    const size_t record = ByteAt(before.parameters, 0) * 25;

    ToolRun lighting = Ctl("lighting keyboard --effect static --colour ff8000 --brightness 3 --speed 1");
    ASSERT_EQ(lighting.exitCode, 0) << lighting.output;
    ToolRun rate = Ctl("report-rate keyboard 250");
    ASSERT_EQ(rate.exitCode, 0) << rate.output;

    const KeyboardMemories after = Memories();
    EXPECT_EQ(ByteAt(after.parameters, record + 1), 6); // the code of "static" in the mode list
    EXPECT_EQ(ByteAt(after.parameters, record + 2), 3);
    // Speed is stored as 4 minus the speed, so --speed 1 is written as 3.
    EXPECT_EQ(ByteAt(after.parameters, record + 3), 4 - 1);
    EXPECT_EQ(ByteAt(after.parameters, record + 5), 0); // a named colour, not multicolour
    EXPECT_EQ(ByteAt(after.parameters, record + 6), 0xff);
    EXPECT_EQ(ByteAt(after.parameters, record + 7), 0x80);
    EXPECT_EQ(ByteAt(after.parameters, record + 8), 0x00);
    // The report rate is stored as an option code at offset 22 of the record.
    EXPECT_EQ(ByteAt(after.parameters, record + 22), 2); // 250 reports a second
    EXPECT_EQ(after.parameters.substr(0, 2), before.parameters.substr(0, 2)) << "the active profile stays";
    EXPECT_EQ(after.keyMatrix, before.keyMatrix);

    // The profile document follows, so that the page shows what the keyboard plays.
    ToolRun show = Ctl("--json profile show keyboard");
    ASSERT_EQ(show.exitCode, 0) << show.output;
    const Json::Value profile = ParseJsonText(show.output);
    EXPECT_EQ(profile["lighting"]["effect"].asString(), "static");
    EXPECT_EQ(profile["lighting"]["colour"].asString(), "ff8000");
    EXPECT_EQ(profile["lighting"]["brightness"].asInt(), 3);
    EXPECT_EQ(profile["lighting"]["speed"].asInt(), 1);
    EXPECT_EQ(profile["reportRate"].asInt(), 250);

    ToolRun list = Ctl("--json profile list keyboard");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const Json::Value rows = ParseJsonText(list.output);
    // Writing settings must not create profiles. The keyboard's single profile stays selected.
    ASSERT_TRUE(rows.isArray() && rows.size() == 1) << list.output;
    EXPECT_TRUE(rows[0]["selected"].asBool());
}

// Runs bad invocations against the keyboard fixture. Exit 1 is a usage error, exit 3 is a value
// ctl refuses, and exit 2 is a device this simulator does not have. Every run must print a message
// naming korvalis-ctl, and none may change the keyboard's parameters or key matrix.
TEST_F(CtlOnKeyboard, UsageAndRefusedValuesWriteNothing)
{
    struct Case {
        const char* arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"", 1},
        {"frobnicate", 1},
        {"lighting keyboard", 1},
        {"lighting keyboard --speed", 1},
        {"report-rate keyboard", 1},
        {"lighting keyboard --effect bogus", 3},
        {"lighting keyboard --effect music", 3},
        {"lighting keyboard --colour ff80", 3},
        {"lighting keyboard --colour gg8000", 3},
        {"lighting keyboard --brightness 5", 3},
        {"lighting keyboard --speed -1", 3},
        {"report-rate keyboard 300", 3},
        {"report-rate keyboard 1000x", 3},
        {"lighting mouse --speed 1", 2},
        {"backup mouse out.json", 2},
    };
    // A snapshot taken before all the cases, so a write by any one of them shows up in the final
    // comparison.
    const KeyboardMemories before = Memories();
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.arguments);
        ToolRun run = Ctl(tc.arguments);
        EXPECT_EQ(run.exitCode, tc.exitCode) << run.output;
        EXPECT_NE(run.output.find("korvalis-ctl"), std::string::npos) << "a message says why";
    }
    const KeyboardMemories after = Memories();
    EXPECT_EQ(after.parameters, before.parameters);
    EXPECT_EQ(after.keyMatrix, before.keyMatrix);
}

TEST_F(CtlOnKeyboard, BackupThenRestoreGivesBackEveryMemoryAndTheFiles)
{
    // The state to keep: a macro on A and a coloured static effect. The key maps find A by the
    // code it carries by default, so each macro goes on A of the keyboard's own matrix, which a
    // first-version backup (memories only, files and macro memory untouched) puts back.
    const std::string factory = (m_dir / "factory.backup").string();
    // This backup captures the keyboard's own memories. After MakeFirstVersion, restoring it puts
    // back only parameters and key matrix.
    ASSERT_EQ(Ctl("backup keyboard '" + factory + "'").exitCode, 0);
    MakeFirstVersion(factory);
    const std::string backup = (m_dir / "keyboard.backup").string();
    // Makes sure the macro memory and the files hold a macro before the backup that is kept.
    PutMacroOnA((m_dir / "kept.mac").string(), 4);
    ASSERT_EQ(Ctl("restore keyboard '" + factory + "'").exitCode, 0);
    ASSERT_EQ(Ctl("lighting keyboard --effect static --colour 102030").exitCode, 0);
    ToolRun saved = Ctl("backup keyboard '" + backup + "'");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // Restoring the fresh backup at once makes `original` the state that a restore of this file
    // produces, so the later comparison is like for like.
    ASSERT_EQ(Ctl("restore keyboard '" + backup + "'").exitCode, 0);
    const KeyboardMemories original = Memories();
    // The macro memory is not all zero digits.
    EXPECT_NE(original.macro.find_first_not_of('0'), std::string::npos) << "the macro memory holds the macro";
    const Json::Value doc = ParseJsonText(ReadTextFile(backup));
    // A current backup is version 2 and carries the custom colours and the macro's file as well as
    // the memories.
    EXPECT_EQ(doc["version"].asInt(), 2);
    EXPECT_FALSE(doc["customColours"].asString().empty());
    EXPECT_EQ(doc["files"]["macros"].size(), 1u) << "the macro's file";

    // Everything changed: another macro on A, another colour, another report rate.
    PutMacroOnA((m_dir / "other.mac").string(), 5);
    ASSERT_EQ(Ctl("lighting keyboard --effect breathing --colour 00ff00 --brightness 1").exitCode, 0);
    ASSERT_EQ(Ctl("report-rate keyboard 125").exitCode, 0);
    const KeyboardMemories changed = Memories();
    ASSERT_NE(changed.parameters, original.parameters);
    // A macro pressing key 5 instead of 4 must change the macro memory. Without this, the restore
    // below would prove nothing about it.
    ASSERT_TRUE(changed.macro != original.macro) << "the other macro went to the macro memory";

    ToolRun restored = Ctl("restore keyboard '" + backup + "'");
    ASSERT_EQ(restored.exitCode, 0) << restored.output;
    const KeyboardMemories after = Memories();
    EXPECT_EQ(after.parameters, original.parameters);
    EXPECT_EQ(after.keyMatrix, original.keyMatrix);
    EXPECT_TRUE(after.macro == original.macro) << "the macro memory restored";
    EXPECT_TRUE(after.lightPages == original.lightPages) << "the per-key colours restored";

    // The files follow: the profile shows the backed-up colour, and a backup made now is the same
    // file as the one restored.
    const Json::Value profile = ParseJsonText(Ctl("--json profile show keyboard").output);
    EXPECT_EQ(profile["lighting"]["colour"].asString(), "102030");
    const std::string again = (m_dir / "again.backup").string();
    ASSERT_EQ(Ctl("backup keyboard '" + again + "'").exitCode, 0);
    // The backup must be reproduced byte for byte, so the restore has to have put back the files
    // as well as the memories.
    EXPECT_EQ(ReadTextFile(again), ReadTextFile(backup));
}

TEST_F(CtlOnKeyboard, AFirstVersionBackupStillRestoresItsMemories)
{
    const std::string backup = (m_dir / "keyboard.backup").string();
    ASSERT_EQ(Ctl("lighting keyboard --effect static --colour 405060").exitCode, 0);
    ASSERT_EQ(Ctl("backup keyboard '" + backup + "'").exitCode, 0);
    const KeyboardMemories original = Memories();

    // Reduces the backup to the first version after the original state has been recorded.
    MakeFirstVersion(backup);

    ASSERT_EQ(Ctl("lighting keyboard --effect breathing --colour 00ff00").exitCode, 0);
    ToolRun restored = Ctl("restore keyboard '" + backup + "'");
    ASSERT_EQ(restored.exitCode, 0) << restored.output;
    // Only the two memories that a first-version backup holds are checked.
    EXPECT_EQ(Memories().parameters, original.parameters);
    EXPECT_EQ(Memories().keyMatrix, original.keyMatrix);
}

TEST_F(CtlOnKeyboard, ProfilesExportImportAndUseThroughTheProfileList)
{
    // The document is written with a capitalised .Json extension.
    const std::string file = (m_dir / "exported.Json").string();
    ASSERT_EQ(Ctl("lighting keyboard --colour 123456").exitCode, 0);
    ToolRun exported = Ctl("profile export keyboard profile1 '" + file + "'");
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    ToolRun imported = Ctl("profile import keyboard '" + file + "'");
    ASSERT_EQ(imported.exitCode, 0) << imported.output;

    const Json::Value rows = ParseJsonText(Ctl("--json profile list keyboard").output);
    ASSERT_TRUE(rows.isArray()) << "profile list";
    // The import adds a second profile, which is not selected.
    ASSERT_EQ(rows.size(), 2u);
    const std::string added = rows[1]["name"].asString();
    EXPECT_FALSE(rows[1]["selected"].asBool());
    const Json::Value shown = ParseJsonText(Ctl("--json profile show keyboard '" + added + "'").output);
    EXPECT_EQ(shown["lighting"]["colour"].asString(), "123456");

    // Using the imported profile writes it to the keyboard: its colour in the active record.
    ASSERT_EQ(Ctl("lighting keyboard --colour 000000").exitCode, 0);
    ToolRun use = Ctl("profile use keyboard '" + added + "'");
    ASSERT_EQ(use.exitCode, 0) << use.output;
    const KeyboardMemories memories = Memories();
    // As in the lighting test, the active record starts at byte 0 × 25 of the parameters. Its
    // colour bytes are at offsets 6, 7 and 8.
    const size_t record = ByteAt(memories.parameters, 0) * 25;
    EXPECT_EQ(ByteAt(memories.parameters, record + 6), 0x12);
    EXPECT_EQ(ByteAt(memories.parameters, record + 7), 0x34);
    EXPECT_EQ(ByteAt(memories.parameters, record + 8), 0x56);
    EXPECT_TRUE(ParseJsonText(Ctl("--json profile list keyboard").output)[1]["selected"].asBool());
    // An unknown profile name, like the other unknown names below, gives exit code 3.
    EXPECT_EQ(Ctl("profile use keyboard nobody").exitCode, 3);

    EXPECT_EQ(Ctl("profile export keyboard nobody '" + file + "'").exitCode, 3);
    EXPECT_EQ(Ctl("profile import keyboard '" + (m_dir / "nobody.Json").string() + "'").exitCode, 3);
    EXPECT_EQ(Ctl("profile show keyboard nobody").exitCode, 3);
}

TEST_F(CtlOnKeyboard, KeymapAndMacrosReachTheKeyMatrix)
{
    const KeyboardMemories before = Memories();
    // The keyboard key that carries A (usage 0x04) by default.
    size_t a = std::string::npos;
    // The matrix holds one 3-byte entry per key, which is 6 hex digits. `a` is the hex-digit
    // offset of the first entry that reads 200004.
    for (size_t k = 0; k + 6 <= before.keyMatrix.size(); k += 6) {
        if (before.keyMatrix.compare(k, 6, "200004") == 0) {
            a = k;
            break;
        }
    }
    ASSERT_NE(a, std::string::npos) << before.keyMatrix;

    // Each step starts from the keyboard's own matrix: the page's key maps find a key by the
    // code it carries by default (see the report on key maps of a remapped keyboard).
    const std::string factory = (m_dir / "factory.backup").string();
    ASSERT_EQ(Ctl("backup keyboard '" + factory + "'").exitCode, 0);
    const struct {
        const char* action;
        const char* code;
    } steps[] = {{"B", "200005"}, {"disable", "200000"}, {"default", "200004"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        // Each step restores the keyboard's own matrix first, so the key is found by its default
        // code again.
        ASSERT_EQ(Ctl("restore keyboard '" + factory + "'").exitCode, 0);
        // The key name is given in lowercase here.
        ToolRun run = Ctl(std::string("keymap keyboard a ") + step.action);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const KeyboardMemories after = Memories();
        EXPECT_EQ(after.keyMatrix.substr(a, 6), step.code);
        std::string others = after.keyMatrix;
        // Putting A's default code back must give the untouched matrix, so a change anywhere else
        // fails the test.
        others.replace(a, 6, "200004");
        EXPECT_EQ(others, before.keyMatrix) << "only A changes";
        EXPECT_EQ(after.parameters, before.parameters);
    }

    // A macro imported from a file, then put on A: the key plays macro 0.
    const std::string macroFile = (m_dir / "hello.mac").string();
    // A macro with no events is still imported and listed.
    ASSERT_TRUE(ReplaceFileAtomically(macroFile, R"({"MacroName": "hello", "Guid": "x", "Events": [], "Version": 64})"));
    ToolRun imported = Ctl("macro import keyboard '" + macroFile + "'");
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    const std::string name = imported.output.substr(0, imported.output.find('\n'));
    const Json::Value macros = ParseJsonText(Ctl("--json macro list keyboard").output);
    ASSERT_TRUE(macros.isArray() && macros.size() == 1) << "macro list";
    EXPECT_EQ(macros[0]["name"].asString(), name);
    // The restore brings back A's default code, which the keymap command needs to find the key.
    ASSERT_EQ(Ctl("restore keyboard '" + factory + "'").exitCode, 0);
    ToolRun onA = Ctl("keymap keyboard A 'macro:" + name + "'");
    ASSERT_EQ(onA.exitCode, 0) << onA.output;
    // Only the first byte of A's entry, 70, is checked.
    EXPECT_EQ(Memories().keyMatrix.substr(a, 2), "70");
    const std::string exported = (m_dir / "again.mac").string();
    EXPECT_EQ(Ctl("macro export keyboard '" + name + "' '" + exported + "'").exitCode, 0);
    EXPECT_FALSE(ReadTextFile(exported).empty());

    const KeyboardMemories kept = Memories();
    // Every refused keymap or macro command exits with 3. The key matrix is compared afterwards to
    // show that none of them wrote anything.
    for (const char* refused : {"keymap keyboard NoSuchKey B", "keymap keyboard A NoSuchKey", "keymap keyboard A macro:nobody",
                                "macro export keyboard nobody x.mac", "macro import keyboard '/nonexistent.mac'"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(Ctl(refused).exitCode, 3);
    }
    EXPECT_EQ(Memories().keyMatrix, kept.keyMatrix);
}


// The mouse, the pad and the headset on the simulator: their settings records as their pages
// write them, and their profile documents as their pages keep them.
class CtlOnOtherDevices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_devsim.WaitReady()); }

    ToolRun Ctl(const std::string& arguments) { return RunTool(KORVALIS_CTL_BIN, m_socket, arguments); }
    // Runs a fresh `dump` on every call and returns one device's parameters as hex. The result is
    // empty if the device is not in the dump.
    std::string Parameters(const char* device)
    {
        ToolRun dump = RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + m_socket + "' dump");
        return ParseJsonText(dump.output)["devices"][device]["parameters"].asString();
    }

    test::TempDir m_dir;
    test::ScopedEnv m_data{"XDG_DATA_HOME", (m_dir / "data").string()};
    test::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir / "config").string()};
    test::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().string()}; // no running program here
    std::string m_socket = (m_dir / "devsim.sock").string();
    // Starts a mouse on a cable, plus a mouse pad and a headset. There is no keyboard, so keyboard
    // commands here exit with 2.
    Devsim m_devsim{m_socket, {"--mouse", "cable", "--mousepad", "--headset"}};
};

TEST_F(CtlOnOtherDevices, MouseLightingReportRateAndDpiReachItsRecordAndProfile)
{
    ToolRun lighting = Ctl("lighting mouse --effect static --colour 00ff80 --brightness 2 --speed 3");
    ASSERT_EQ(lighting.exitCode, 0) << lighting.output;
    ToolRun rate = Ctl("report-rate mouse 2000");
    ASSERT_EQ(rate.exitCode, 0) << rate.output;
    ToolRun dpi = Ctl("dpi mouse --stage 2 --value 1650");
    ASSERT_EQ(dpi.exitCode, 0) << dpi.output;

    // The record of profile 0 (the page writes there): effect code, brightness, 4 - speed,
    // colour, report rate option, stage 2's X value in slider units of 50 DPI.
    const std::string record = Parameters("mouse");
    EXPECT_EQ(ByteAt(record, 1), 3); // "static" is the mouse's fourth mode, code 3
    EXPECT_EQ(ByteAt(record, 2), 2);
    EXPECT_EQ(ByteAt(record, 3), 4 - 3);
    EXPECT_EQ(ByteAt(record, 5), 0);
    EXPECT_EQ(ByteAt(record, 6), 0x00);
    EXPECT_EQ(ByteAt(record, 7), 0xff);
    EXPECT_EQ(ByteAt(record, 8), 0x80);
    // 2000 reports a second is stored as option 4.
    EXPECT_EQ(ByteAt(record, 11), 4);
    // DPI stages start at byte 14 and are 9 bytes apart. Each holds its X value as a little-endian
    // 16-bit number at offsets 2 and 3. `<<` binds tighter than `|`, so the expression reads low |
    // (high << 8). 1650 / 50 = 33.
    EXPECT_EQ(ByteAt(record, 14 + 9 + 2) | ByteAt(record, 14 + 9 + 3) << 8, 1650 / 50);
    EXPECT_EQ(ByteAt(record, 14 + 2) | ByteAt(record, 14 + 3) << 8, 800 / 50) << "stage 1 as the profile holds it";

    const Json::Value shown = ParseJsonText(Ctl("--json profile show mouse").output);
    EXPECT_EQ(shown["lighting"]["effect"].asString(), "static");
    EXPECT_EQ(shown["lighting"]["colour"].asString(), "00ff80");
    EXPECT_EQ(shown["reportRate"].asInt(), 2000);
    // dpiStages counts from zero, so index 1 is stage 2.
    EXPECT_EQ(shown["dpiStages"][1]["units"].asInt(), 1650 / 50);
}

TEST_F(CtlOnOtherDevices, PadAndHeadsetLightingKeepTheirOwnBytes)
{
    const std::string padBefore = Parameters("mousepad");
    ToolRun pad = Ctl("lighting mousepad --effect streamer --colour 112233 --speed 1");
    ASSERT_EQ(pad.exitCode, 0) << pad.output;
    const std::string padAfter = Parameters("mousepad");
    // On the pad, streamer is effect code 6. As on the keyboard, speed 1 is stored as 4 - 1 = 3.
    EXPECT_EQ(ByteAt(padAfter, 1), 6);
    EXPECT_EQ(ByteAt(padAfter, 3), 4 - 1);
    EXPECT_EQ(ByteAt(padAfter, 5), 0);
    EXPECT_EQ(ByteAt(padAfter, 6), 0x11);
    EXPECT_EQ(ByteAt(padAfter, 8), 0x33);
    EXPECT_EQ(padAfter.substr(18, 24), padBefore.substr(18, 24)) << "bytes 9-20 are the pad's own";

    ToolRun headset = Ctl("lighting headset --effect pair-ripple --brightness 1");
    ASSERT_EQ(headset.exitCode, 0) << headset.output;
    const std::string record = Parameters("headset");
    // On the headset, pair-ripple is code 7, with brightness stored at byte 2.
    EXPECT_EQ(ByteAt(record, 1), 7);
    EXPECT_EQ(ByteAt(record, 2), 1);
    EXPECT_EQ(ParseJsonText(Ctl("--json profile show headset").output)["lighting"]["effect"].asString(),
              "pair-ripple");
}

TEST_F(CtlOnOtherDevices, ProfilesOfThePadExportImportAndUse)
{
    const std::string file = (m_dir / "pad.Json").string();
    ASSERT_EQ(Ctl("lighting mousepad --colour 445566").exitCode, 0);
    ASSERT_EQ(Ctl("profile export mousepad profile1 '" + file + "'").exitCode, 0);
    ToolRun imported = Ctl("profile import mousepad '" + file + "'");
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    // The first line of the import output is the new profile's name.
    const std::string added = imported.output.substr(0, imported.output.find('\n'));
    // Zeroes the colour, so that using the imported profile has to write 44 55 66 back.
    ASSERT_EQ(Ctl("lighting mousepad --colour 000000").exitCode, 0);
    ToolRun use = Ctl("profile use mousepad '" + added + "'");
    ASSERT_EQ(use.exitCode, 0) << use.output;
    const std::string record = Parameters("mousepad");
    EXPECT_EQ(ByteAt(record, 6), 0x44) << "the chosen profile's colour is on the pad";
    EXPECT_EQ(ByteAt(record, 8), 0x66);
    const Json::Value rows = ParseJsonText(Ctl("--json profile list mousepad").output);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1]["selected"].asBool());
}

TEST_F(CtlOnOtherDevices, RefusedValuesWriteNothing)
{
    struct Case {
        const char* arguments;
        int exitCode;
    };
    // Exit 1 covers an absent or extra option. Exit 3 covers values out of range: stages 0 and 6,
    // values 50 and 30000, and 825, which lies between the 50-DPI steps 800 and 850. It also
    // covers text for a number and settings the pad or the headset do not have.
    const Case cases[] = {
        {"dpi mouse --value 800", 1},
        {"dpi mouse --stage 1", 1},
        {"dpi mouse --stage 1 --value 800 --speed 2", 1},
        {"lighting mouse --stage 1", 1},
        {"dpi mouse --stage 6 --value 800", 3},
        {"dpi mouse --stage 0 --value 800", 3},
        {"dpi mouse --stage 1 --value 30000", 3},
        {"dpi mouse --stage 1 --value 50", 3},
        {"dpi mouse --stage 1 --value 825", 3},
        {"dpi mouse --stage 1 --value lots", 3},
        {"dpi mousepad --stage 1 --value 800", 3},
        {"report-rate mouse 300", 3},
        {"report-rate mousepad 1000", 3},
        {"lighting mousepad --effect rainbow-wave", 3},
        {"lighting mousepad --effect custom-effect", 3},
        {"lighting headset --brightness 7", 3},
        {"profile use headset nobody", 3},
        {"lighting keyboard --speed 1", 2},
    };
    // Snapshots of all three records. Each must still match after every case has run.
    const std::string mouse = Parameters("mouse");
    const std::string pad = Parameters("mousepad");
    const std::string headset = Parameters("headset");
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.arguments);
        ToolRun run = Ctl(tc.arguments);
        EXPECT_EQ(run.exitCode, tc.exitCode) << run.output;
        EXPECT_NE(run.output.find("korvalis-ctl"), std::string::npos) << "a message says why";
    }
    EXPECT_EQ(Parameters("mouse"), mouse);
    EXPECT_EQ(Parameters("mousepad"), pad);
    EXPECT_EQ(Parameters("headset"), headset);
}


// Every memory the program writes to a device, as the simulator holds it.
struct DeviceMemories {
    // The shoot memory is included so that the mouse's patterns are compared too.
    std::string parameters, keyMatrix, macro, shoot; // hex

    bool operator==(const DeviceMemories&) const = default;
};

// Runs one `dump` and returns the four memories of one device. Members that are not there read as
// empty strings.
DeviceMemories DumpDevice(const std::string& socket, const std::string& device)
{
    const Json::Value doc = ParseJsonText(RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' dump").output);
    const Json::Value& d = doc["devices"][device];
    return {d["parameters"].asString(), d["keyMatrix"].asString(), d["macro"].asString(), d["shoot"].asString()};
}

// The mouse's files as a user leaves them: macro 0 (pressing `button`) on its back button in the
// current profile, and the first recoil pattern's first delay.
void SetMouseFiles(const std::filesystem::path& folder, int button, int delay)
{
    // macro.config lists a single macro with the guid g1, and g1.mac holds its one event.
    ASSERT_TRUE(ReplaceFileAtomically((folder / "macro.config").string(),
                                      R"({"MacroInfo": [{"MacroName": "m", "Guid": "g1"}]})"));
    ASSERT_TRUE(ReplaceFileAtomically((folder / "g1.mac").string(),
                                      R"({"MacroName": "m", "Guid": "g1", "Version": 64, "Events": [{"Action": "down", "Button": )" +
                                          std::to_string(button) + R"(, "Type": 10, "Delay": "50"}]})"));
    // The profile document is looked up only when ProfileList.ini has text. It is then the first
    // file with the .Json extension that the directory iteration yields, and that order is not
    // specified.
    const std::string profile = ReadTextFile((folder / "ProfileList.ini").string()).empty()
                                    ? std::string()
                                    : [&] {
                                          for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                                              if (entry.path().extension() == ".Json") {
                                                  return entry.path().string();
                                              }
                                          }
                                          return std::string();
                                      }();
    ASSERT_FALSE(profile.empty());
    Json::Value doc = ParseJsonText(ReadTextFile(profile));
    // KeyList[3] is the back button referred to above.
    doc["Device"][0]["KeyList"][3]["Assignment"] = 0x700000; // macro 0, played once
    ASSERT_TRUE(ReplaceFileAtomically(profile, ToStyledJson(doc)));
    // The first pattern file must exist and parse as an object. In the caller it is written by the
    // first backup.
    const std::string pattern = (folder / "ShootData_0.Shoot").string();
    Json::Value shoot = ParseJsonText(ReadTextFile(pattern));
    ASSERT_TRUE(shoot.isObject());
    shoot["Events"][0]["Delay"] = delay;
    ASSERT_TRUE(ReplaceFileAtomically(pattern, ToStyledJson(shoot)));
}

TEST_F(CtlOnOtherDevices, BackupThenRestoreGivesBackEveryMemoryAndRefusesABadBackup)
{
    // The mouse's files live under the temporary XDG_DATA_HOME set by the fixture.
    const std::filesystem::path mouseFolder = m_dir / "data" / "KORVALISControlCenter" / "mouse";
    struct Case {
        const char* device;
        const char* change; // a ctl command that changes the device's record
    };
    const Case cases[] = {
        {"mouse", "lighting mouse --effect static --colour 405060 --brightness 1"},
        {"mousepad", "lighting mousepad --effect streamer --colour 112233"},
        {"headset", "lighting headset --effect pair-ripple --colour 445566"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.device);
        const std::string device = tc.device;
        const bool mouse = device == "mouse";
        const std::string kept = (m_dir / (device + ".backup")).string();
        const std::string other = (m_dir / (device + "-other.backup")).string();
        // The state to keep, on the device as the files build it: a first backup writes the
        // mouse's pattern files; the macro and pattern are set in them; a restore of their backup
        // puts everything on the device.
        ASSERT_EQ(Ctl("backup " + device + " '" + kept + "'").exitCode, 0);
        if (mouse) {
            SetMouseFiles(mouseFolder, 4, 17);
        }
        ToolRun saved = Ctl("backup " + device + " '" + kept + "'");
        ASSERT_EQ(saved.exitCode, 0) << saved.output;
        ASSERT_EQ(Ctl("restore " + device + " '" + kept + "'").exitCode, 0);
        const DeviceMemories original = DumpDevice(m_socket, device);
        const std::string keptText = ReadTextFile(kept);
        if (mouse) {
            EXPECT_NE(original.macro.find_first_not_of('0'), std::string::npos) << "the macro memory holds the macro";
            // The mouse's backup carries four pattern files.
            EXPECT_EQ(ParseJsonText(keptText)["files"]["patterns"].size(), 4u);
        }

        // Everything changed: the record by ctl; the mouse's macro and pattern through another backup.
        ASSERT_EQ(Ctl(tc.change).exitCode, 0);
        if (mouse) {
            ASSERT_EQ(Ctl("dpi mouse --stage 1 --value 2400").exitCode, 0);
            // Different macro and pattern values reach the mouse only through a backup and restore
            // of the edited files.
            SetMouseFiles(mouseFolder, 5, 23);
            ASSERT_EQ(Ctl("backup mouse '" + other + "'").exitCode, 0);
            ASSERT_EQ(Ctl("restore mouse '" + other + "'").exitCode, 0);
        }
        const DeviceMemories changed = DumpDevice(m_socket, device);
        ASSERT_NE(changed.parameters, original.parameters);
        if (mouse) {
            ASSERT_NE(changed.macro, original.macro);
            ASSERT_NE(changed.shoot, original.shoot);
        }

        // A damaged backup, or one of another device, is refused and writes nothing.
        const std::string otherDevice = (m_dir / "other-device.backup").string();
        // The other device's backup comes from the headset when testing the mouse, and from the
        // mouse otherwise.
        ASSERT_EQ(Ctl(std::string("backup ") + (mouse ? "headset" : "mouse") + " '" + otherDevice + "'").exitCode, 0);
        std::string flipped = keptText;
        // The key text `"parameters" : "` is 16 characters long, so +20 lands on the fifth hex
        // digit of the stored parameters. This depends on the styled JSON layout.
        const size_t digit = flipped.find("\"parameters\" : \"") + 20;
        // A '0' becomes '1' and any other digit becomes '0', so the text always changes.
        flipped[digit] = flipped[digit] == '0' ? '1' : '0';
        const struct {
            const char* what;
            std::string text;
        } bad[] = {
            {"a flipped byte", flipped},
            {"cut short", keptText.substr(0, keptText.size() / 2)},
            {"another device's", ReadTextFile(otherDevice)},
            {"not JSON", "backup"},
        };
        for (const auto& b : bad) {
            SCOPED_TRACE(b.what);
            const std::string file = (m_dir / "bad.backup").string();
            ASSERT_TRUE(ReplaceFileAtomically(file, b.text));
            ToolRun refused = Ctl("restore " + device + " '" + file + "'");
            EXPECT_EQ(refused.exitCode, 3) << refused.output;
            EXPECT_NE(refused.output.find("nothing was written"), std::string::npos) << refused.output;
            // Each refused file must leave all of the memories as they were in `changed`.
            EXPECT_TRUE(DumpDevice(m_socket, device) == changed) << "the memories are unchanged";
        }

        ToolRun restored = Ctl("restore " + device + " '" + kept + "'");
        ASSERT_EQ(restored.exitCode, 0) << restored.output;
        // All four memories must match byte for byte, including the macro and shoot memories on
        // the mouse.
        EXPECT_TRUE(DumpDevice(m_socket, device) == original) << "every memory restored byte for byte";
        // The files follow: a backup made now is the same file as the one restored.
        const std::string again = (m_dir / "again.backup").string();
        ASSERT_EQ(Ctl("backup " + device + " '" + again + "'").exitCode, 0);
        EXPECT_EQ(ReadTextFile(again), keptText);
    }
}

TEST_F(CtlOnOtherDevices, MouseKeymapAndMacrosReachItsKeyMatrixAndMacroMemory)
{
    const DeviceMemories factory = DumpDevice(m_socket, "mouse");
    // Matrix positions (hex digits) of the back and forward buttons, found by their factory codes.
    const size_t back = factory.keyMatrix.find("100800");
    const size_t forward = factory.keyMatrix.find("101000");
    ASSERT_TRUE(back != std::string::npos && forward != std::string::npos && back % 6 == 0 && forward % 6 == 0);

    const std::string macroFile = (m_dir / "hello.mac").string();
    ASSERT_TRUE(ReplaceFileAtomically(
        macroFile, R"({"MacroName": "hello", "Guid": "x", "Version": 64, "Events": [{"Action": "down", "Button": 4, "Type": 10, "Delay": "50"}]})"));
    ToolRun imported = Ctl("macro import mouse '" + macroFile + "'");
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    const std::string name = imported.output.substr(0, imported.output.find('\n'));
    const Json::Value listed = ParseJsonText(Ctl("--json macro list mouse").output);
    ASSERT_TRUE(listed.isArray() && listed.size() == 1u && listed[0]["name"].asString() == name);

    struct Step {
        std::string arguments;
        size_t position;
        const char* code;
    };
    const Step steps[] = {
        {"keymap mouse back A", back, "200004"},
        {"keymap mouse forward 'macro:" + name + "'", forward, "700000"},
        {"keymap mouse left dpi-up", 0, "130100"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments);
        ToolRun run = Ctl(step.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(DumpDevice(m_socket, "mouse").keyMatrix.substr(step.position, 6), step.code);
    }
    const DeviceMemories assigned = DumpDevice(m_socket, "mouse");
    // Only the first two bytes of the macro memory are checked.
    EXPECT_EQ(assigned.macro.substr(0, 4), "aa55") << "the macro went to the macro memory";
    // Key assignments must not touch the settings record.
    EXPECT_EQ(assigned.parameters, factory.parameters);

    // Refused: unknown keys and actions, a device without keys, and a key whose own code the
    // mouse no longer carries anywhere (left now plays DPI up); nothing reaches the mouse.
    for (const char* refused : {"keymap mouse wheel A", "keymap mouse back NoSuchKey", "keymap mouse back macro:nobody",
                                "keymap mousepad A B", "keymap mouse left default", "macro list headset",
                                "macro export mouse nobody x.mac"}) {
        SCOPED_TRACE(refused);
        ToolRun run = Ctl(refused);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        // Each refusal also prints a message prefixed with the tool's name.
        EXPECT_NE(run.output.find("korvalis-ctl: "), std::string::npos);
    }
    EXPECT_TRUE(DumpDevice(m_socket, "mouse") == assigned);
}

TEST_F(CtlOnOtherDevices, AWriteTheMouseFailsIsAnErrorNotDone)
{
    // The simulator's subcommands are run with std::system and their output thrown away. Only
    // their exit status is checked.
    const std::string devsim = std::string("'") + KORVALIS_DEVSIM_BIN + "' --socket '" + m_socket + "' ";
    // Injects a fault on the mouse's cable link. While it holds, ctl's DPI write must end with
    // exit 2 and a message, not report success.
    ASSERT_EQ(std::system((devsim + "fault mouse cable status-ff --code 6 --count 4 >/dev/null").c_str()), 0);
    ToolRun dpi = Ctl("dpi mouse --stage 2 --value 2400");
    EXPECT_EQ(dpi.exitCode, 2) << dpi.output;
    EXPECT_NE(dpi.output.find("writing the mouse's settings failed"), std::string::npos) << dpi.output;
    ASSERT_EQ(std::system((devsim + "fault mouse cable clear >/dev/null").c_str()), 0);
    // Once the fault is cleared and the mouse unplugged, the same command fails because the mouse
    // is absent, still with exit code 2.
    ASSERT_EQ(std::system((devsim + "unplug mouse cable >/dev/null").c_str()), 0);
    ToolRun absent = Ctl("dpi mouse --stage 2 --value 2400");
    EXPECT_EQ(absent.exitCode, 2) << absent.output;
    EXPECT_NE(absent.output.find("no mouse is connected"), std::string::npos) << absent.output;
}

} // namespace
} // namespace korvalis
