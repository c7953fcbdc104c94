// korvalis-audio-capture on a private sound server: a tone played into the default output
// reaches the bus as level frames whose loudest band is the tone's.

#include "AudioFrames.h"
#include "SoundServer.h"
#include "platform/MessageBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so every spawned program inherits this process's environment.
extern char** environ;

namespace korvalis::audio_capture {
namespace {

using namespace std::chrono_literals;
using audioconf::test::PrivateSoundServer;

// Starts words[0], searched on PATH, with words as its arguments and returns its pid, or -1 when
// posix_spawnp fails; words is taken by value so the char pointers stay valid while the call runs.
pid_t Spawn(std::vector<std::string> words)
{
    // The argument vector must end with a null pointer, which the push after the loop adds.
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Exit status of pid within limit; -1 when it is still running.
int WaitExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // A child ended by a signal is reported as 128, which cannot be mistaken for -1,
            // meaning still running.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// The program's side of the bus, for one client.
class BusEnd {
public:
    // Owns fd from here on and closes it on destruction.
    explicit BusEnd(int fd) : m_fd(fd) {}
    ~BusEnd() { ::close(m_fd); }
    // Returns a frame the reader already holds before touching the socket, then waits for more
    // bytes and loops until a whole frame is assembled; it returns nullopt on timeout, on the peer
    // closing (recv returns 0), on a read error, or when the reader rejects the bytes.
    std::optional<BusFrame> Next(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (auto f = m_reader.Next()) {
                return f;
            }
            // Recomputed each round, so several partial reads together still stay within limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            uint8_t buffer[8192];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !m_reader.Append({buffer, static_cast<size_t>(n)})) {
                return std::nullopt;
            }
        }
    }
    // The fatal assertions here return only from this helper, not from the calling test, which
    // goes on after a failed send.
    void Command(int64_t command, int64_t argument = 0)
    {
        auto bytes = EncodeBusFrame(BusFrame::Message(kRecorderCommandMessage, command, argument));
        ASSERT_TRUE(bytes.Ok());
        ASSERT_TRUE(SendAllBytes(m_fd, bytes.Value(), 1s).Ok());
    }

private:
    int m_fd;
    BusFrameReader m_reader;
};

class CompanionOnSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start returns an empty string on success and otherwise the reason, which is shown when
        // the test is skipped.
        if (std::string why = server.Start(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // The bus socket sits in the runtime directory, next to the tone file PlayTone writes.
        busPath = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/test.bus";
        auto fd = ListenPrivateSocket(busPath, 4);
        ASSERT_TRUE(fd.Ok()) << fd.ErrorMessage();
        listenFd = fd.Value();
    }
    void TearDown() override
    {
        // Kills and reaps a companion the test did not see exit, so no process outlives the
        // fixture.
        if (companion > 0 && WaitExit(companion, 0ms) < 0) {
            ::kill(companion, SIGKILL);
            ::waitpid(companion, nullptr, 0);
        }
        if (listenFd >= 0) {
            ::close(listenFd);
        }
    }
    // Waits up to five seconds for the companion to connect; nullptr on timeout or a failed
    // accept.
    std::unique_ptr<BusEnd> AcceptCompanion()
    {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            return nullptr;
        }
        // SOCK_CLOEXEC keeps the connection out of later spawned children, so dropping the BusEnd
        // really closes it for the companion.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        return fd >= 0 ? std::make_unique<BusEnd>(fd) : nullptr;
    }
    // Plays a sine into the default output for seconds, in the background.
    pid_t PlayTone(double hz, double seconds)
    {
        // The same file is overwritten on each call; two seconds give 96000 samples, 384000 bytes.
        const std::string file = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tone.raw";
        std::vector<float> samples(static_cast<size_t>(seconds * 48000));
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 48000));
        }
        // Samples are written in host byte order, which the float32le flag below takes as
        // little-endian; the temporary stream is closed at the end of the statement, so the file
        // is complete before paplay starts.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()),
                                                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
        return Spawn({"paplay", "--raw", "--format=float32le", "--rate=48000", "--channels=1", file});
    }
    // The band (0–24) most frames name as their loudest while the tone plays; -1 without frames.
    int LoudestBand(BusEnd& bus, double hz)
    {
        const pid_t player = PlayTone(hz, 2.0);
        EXPECT_GT(player, 0);
        std::array<int, kBands> votes{};
        int frames = 0;
        const auto end = std::chrono::steady_clock::now() + 4s;
        // Ends after 60 counted frames or four seconds, whichever comes first.
        while (std::chrono::steady_clock::now() < end && frames < 60) {
            std::optional<BusFrame> f = bus.Next(500ms);
            // Timeouts and frames of other types are skipped without being counted.
            if (!f || f->type != BusFrameType::kCopyData) {
                continue;
            }
            EXPECT_EQ(f->kind, kCopyDataAudioFrame);
            EXPECT_EQ(f->wParam, 4242) << "the frames name the window that attached";
            EXPECT_EQ(f->data.size(), kFrameValues * 4);
            LevelFrame frame{};
            std::memcpy(frame.data(), f->data.data(), f->data.size());
            // Value band × 5 + 4 holds each band's loudest sub-band, so only these 25 values are
            // compared; ties keep the lower band.
            size_t best = 0;
            for (size_t band = 1; band < kBands; ++band) {
                if (std::abs(frame[band * 5 + 4]) > std::abs(frame[best * 5 + 4])) {
                    best = band;
                }
            }
            // Only frames that hear the tone (the first ones may still be silence).
            if (std::abs(frame[best * 5 + 4]) > kFullLevel / 2) {
                ++votes[best];
                ++frames;
            }
        }
        // Waits for the player to end so the next tone cannot overlap this one.
        WaitExit(player, 5s);
        if (frames == 0) {
            return -1;
        }
        // max_element returns the first maximum, so a tie in votes goes to the lowest band.
        return static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
    }

    PrivateSoundServer server;
    std::string busPath;
    int listenFd = -1;
    // -1 means no companion left to clean up; a test resets it once it has seen the companion
    // exit.
    pid_t companion = -1;
};

TEST_F(CompanionOnSoundServer, TonesMoveTheirBandsAndTheCommandsAreObeyed)
{
    // Each companion must greet with a hello frame naming the audio peer before anything else.
    companion = Spawn({KORVALIS_AUDIO_CAPTURE_PROGRAM, "--bus", busPath});
    ASSERT_GT(companion, 0);
    std::unique_ptr<BusEnd> bus = AcceptCompanion();
    ASSERT_TRUE(bus) << "the companion did not connect to the bus";
    std::optional<BusFrame> hello = bus->Next(2s);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->type, BusFrameType::kHello);
    EXPECT_EQ(hello->name, kAudioCompanionPeer);

    // A second copy finds the first one and ends at once.
    const pid_t second = Spawn({KORVALIS_AUDIO_CAPTURE_PROGRAM, "--bus", busPath});
    EXPECT_EQ(WaitExit(second, 3s), 0);

    // Nothing is sent before the start-up commands.
    EXPECT_FALSE(bus->Next(300ms)) << "frames before the commands";
    // 4242 is the window value LoudestBand expects in every frame's wParam; attach, then reset,
    // then start.
    bus->Command(kRecorderAttach, 4242);
    bus->Command(kRecorderReset);
    bus->Command(kRecorderStart);

    // Used only to map a frequency to its band: sub-band number over kSubBands, e.g. sub-band 41
    // over 4 gives band 10.
    AudioFrameAnalyser bands(48000);
    for (double hz : {100.0, 1000.0, 8000.0}) {
        SCOPED_TRACE(hz);
        const int band = LoudestBand(*bus, hz);
        EXPECT_EQ(band, bands.SubBandOf(hz) / static_cast<int>(kSubBands));
    }

    // A new default output: the capture follows it there.
    ASSERT_FALSE(server.Pactl("load-module module-null-sink sink_name=korvalis_test.speakers").empty());
    // Checked via DefaultSink because the sink loaded above must really be the default before the
    // tone is played.
    server.Pactl("set-default-sink korvalis_test.speakers");
    ASSERT_EQ(server.DefaultSink(), "korvalis_test.speakers");
    EXPECT_EQ(LoudestBand(*bus, 1000.0), bands.SubBandOf(1000.0) / static_cast<int>(kSubBands))
        << "the tone on the new default output";

    // Paused: no frames while stopped.
    bus->Command(kRecorderStop);
    // Waits, then drains frames sent before the stop took effect, so LoudestBand sees only frames
    // sent afterwards.
    std::this_thread::sleep_for(200ms);
    while (bus->Next(50ms)) {
    }
    // -1 means no frame loud enough to count arrived during the whole tone.
    EXPECT_EQ(LoudestBand(*bus, 1000.0), -1) << "frames while stopped";
    bus->Command(kRecorderStart);

    // Shutdown: stop, detach, quit.
    bus->Command(kRecorderStop);
    bus->Command(kRecorderDetach);
    bus->Command(kRecorderQuit);
    EXPECT_EQ(WaitExit(companion, 3s), 0);
    // Cleared after a clean exit so TearDown does not kill a reused pid.
    companion = -1;
}

TEST_F(CompanionOnSoundServer, EndsWhenTheProgramsBusGoesAway)
{
    companion = Spawn({KORVALIS_AUDIO_CAPTURE_PROGRAM, "--bus", busPath});
    std::unique_ptr<BusEnd> bus = AcceptCompanion();
    ASSERT_TRUE(bus);
    ASSERT_TRUE(bus->Next(2s));
    // Destroying the BusEnd closes the program's end of the connection; the companion must notice
    // and exit with 0.
    bus.reset();
    EXPECT_EQ(WaitExit(companion, 3s), 0);
    companion = -1;
    // Without a program to send to it does not start at all.
    ::close(listenFd);
    listenFd = -1;
    std::filesystem::remove(busPath);
    const pid_t lonely = Spawn({KORVALIS_AUDIO_CAPTURE_PROGRAM, "--bus", busPath});
    EXPECT_EQ(WaitExit(lonely, 3s), 2);
}

} // namespace
} // namespace korvalis::audio_capture
