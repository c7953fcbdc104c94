// korvalis-devsim and korvalis-ctl as users run them: the simulator serves a temporary socket,
// the tool finds the keyboard through it and prints the frames it exchanged.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "../common/TempDir.h"

namespace korvalis {
namespace {

class Devsim {
public:
    Devsim(const std::string& socket, std::vector<std::string> options) : m_socket(socket)
    {
        std::vector<std::string> args{KORVALIS_DEVSIM_BIN, "--socket", socket, "serve"};
        args.insert(args.end(), options.begin(), options.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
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
        for (int i = 0; i < 500; ++i) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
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
    std::string m_socket;
    pid_t m_pid = -1;
};

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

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
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        run.output.append(buffer, n);
    }
    int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct DumpedFrame {
    bool command; // "命令" or "返回"
    std::vector<uint8_t> bytes;
};

// The frame dumps of a trace: a direction line, then two lines of 32 hex bytes.
std::vector<DumpedFrame> ParseTrace(const std::string& text)
{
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

bool ChecksumOk(const std::vector<uint8_t>& f)
{
    unsigned sum = 0;
    for (size_t i = 3; i < f.size(); ++i) {
        sum += f[i];
    }
    return f.size() == 64 && f[1] == (sum & 0xFF) && f[2] == (sum >> 8);
}

TEST(WholeProgramTest, CtlTracesTheInformationReadOnCableAndReceiver)
{
    struct Case {
        const char* link;
        std::vector<std::pair<uint8_t, uint8_t>> codeAndLength; // the commands expected, in order
    };
    const Case cases[] = {
        {"cable", {{0x01, 0}, {0x03, 34}, {0x02, 0}}},
        {"receiver", {{0x01, 0}, {0x03, 24}, {0x03, 10}, {0x02, 0}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.link);
        test::TempDir dir;
        const std::string socket = (dir / "devsim.sock").string();
        Devsim devsim(socket, {"--keyboard", tc.link});
        ASSERT_TRUE(devsim.WaitReady());

        ToolRun run = RunTool(KORVALIS_CTL_BIN, socket, "--trace info keyboard");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("keys:        104"), std::string::npos) << run.output;

        std::vector<DumpedFrame> frames = ParseTrace(run.output);
        ASSERT_EQ(frames.size(), 2 * tc.codeAndLength.size()) << run.output;
        for (size_t i = 0; i < tc.codeAndLength.size(); ++i) {
            const DumpedFrame& command = frames[2 * i];
            const DumpedFrame& reply = frames[2 * i + 1];
            ASSERT_TRUE(command.command);
            ASSERT_FALSE(reply.command);
            EXPECT_EQ(command.bytes[0], 0x04);
            EXPECT_EQ(command.bytes[3], tc.codeAndLength[i].first);
            EXPECT_EQ(command.bytes[4], tc.codeAndLength[i].second);
            EXPECT_TRUE(ChecksumOk(command.bytes)) << "command " << i;
            EXPECT_TRUE(ChecksumOk(reply.bytes)) << "reply " << i;
            EXPECT_EQ(reply.bytes[3], command.bytes[3]);
            EXPECT_EQ(reply.bytes[7], 0x00);
        }
    }
}

TEST(WholeProgramTest, RunTimeCommandsChangeWhatCtlSees)
{
    test::TempDir dir;
    const std::string socket = (dir / "devsim.sock").string();
    Devsim devsim(socket, {"--keyboard", "receiver"});
    ASSERT_TRUE(devsim.WaitReady());

    ToolRun absent = RunTool(KORVALIS_CTL_BIN, socket, "status mouse");
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_NE(absent.output.find("no mouse is connected"), std::string::npos) << absent.output;

    ASSERT_EQ(RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' unlink keyboard").exitCode, 0);
    ToolRun unreachable = RunTool(KORVALIS_CTL_BIN, socket, "info keyboard");
    EXPECT_EQ(unreachable.exitCode, 2);
    EXPECT_NE(unreachable.output.find("cannot reach its device"), std::string::npos) << unreachable.output;

    ASSERT_EQ(RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' plug mouse cable").exitCode, 0);
    ASSERT_EQ(RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' status mouse 37 1").exitCode, 0);
    ToolRun status = RunTool(KORVALIS_CTL_BIN, socket, "status mouse");
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("battery: 37%"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("charge:  charging"), std::string::npos) << status.output;

    ToolRun list = RunTool(KORVALIS_CTL_BIN, socket, "list");
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.output.find("3938:1253  mouse"), std::string::npos) << list.output;

    ToolRun dump = RunTool(KORVALIS_DEVSIM_BIN, "", "--socket '" + socket + "' dump --wire 4");
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.output.find("\"keyMatrix\""), std::string::npos);

    // With the simulator gone the tool says so instead of hanging.
    ToolRun bad = RunTool(KORVALIS_CTL_BIN, (dir / "nobody.sock").string(), "info keyboard");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("cannot reach the device simulator"), std::string::npos) << bad.output;
}

} // namespace
} // namespace korvalis
