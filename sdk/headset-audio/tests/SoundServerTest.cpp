// The sound-server library on a private sound server: what it writes is what the server
// shows, and what it filters is measured on played tones.
#include "FilterGraphs.h"
#include "LibraryFixture.h"
#include "ToneAnalysis.h"
#include "platform/DebugLog.h"

#include <gmock/gmock.h>

#include "common/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <thread>

namespace korvalis::audioconf::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr double kRate = 48000;

class SoundServerLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::string why = m_fixture.Open(Build::Server); !why.empty()) {
            GTEST_SKIP() << why;
        }
        lib = m_fixture.library.get();
        server = m_fixture.server.get();
        ASSERT_EQ(lib->ConfLibInit(), kAudioConfOk);
        choice = ChooseAudioDevices(*lib);
        ASSERT_TRUE(choice.output && choice.input);
        out = *choice.output;
        in = *choice.input;
    }

    // The steady part of a recording: its second half.
    static std::span<const float> Steady(const std::vector<float>& samples)
    {
        return std::span<const float>(samples).subspan(samples.size() / 2);
    }

    // RMS of a 1 kHz tone played into the equaliser and heard on the headset.
    double EqualisedRms()
    {
        const auto samples = PlayAndRecord(kEqSinkName, std::string(PrivateSoundServer::kHeadsetSink) + ".monitor",
                                           1000, 0.1f, 1.2);
        return Rms(Steady(samples));
    }

    // On a loaded machine one measurement can catch a dropout or the filters still taking a new
    // gain: measured again until two in a row agree within 0.3 dB (at most six measurements).
    double SettledEqualisedRms()
    {
        double last = EqualisedRms();
        for (int i = 0; i < 5; ++i) {
            const double next = EqualisedRms();
            if (last > 0 && next > 0 && std::abs(Decibels(next / last)) < 0.3) {
                return next;
            }
            last = next;
        }
        return last;
    }

    double VoiceFrequency()
    {
        const auto samples = PlayAndRecord(PrivateSoundServer::kToneInSink, kVoiceSourceName, 440, 0.3f, 1.6);
        return DominantFrequency(Steady(samples), kRate, 150, 1200);
    }

    LibraryFixture m_fixture;
    AudioConfLibrary* lib = nullptr;
    PrivateSoundServer* server = nullptr;
    AudioDeviceChoice choice;
    AudioConfDevice out{};
    AudioConfDevice in{};
};

TEST_F(SoundServerLibrary, MicrophoneMuteAndLevelReachTheServer)
{
    const std::string source = PrivateSoundServer::kHeadsetSource;
    ASSERT_EQ(lib->WriteInteger(in, "MuteControl", 1), kAudioConfOk);
    EXPECT_THAT(server->Pactl("get-source-mute " + source), HasSubstr("Mute: yes"));
    ASSERT_EQ(lib->WriteReal(in, "VolumeScalarControl", 0.57f, -1), kAudioConfOk);
    EXPECT_THAT(server->Pactl("get-source-volume " + source), HasSubstr("57%"));

    // And what another program changes is what the library reads.
    server->Pactl("set-source-mute " + source + " 0");
    server->Pactl("set-source-volume " + source + " 35%");
    std::string text;
    ASSERT_EQ(lib->ReadText(in, "MuteControl", text), kAudioConfOk);
    EXPECT_EQ(text, "0");
    ASSERT_EQ(lib->ReadText(in, "VolumeScalarControl", text, -1), kAudioConfOk);
    EXPECT_EQ(text, "0.35");
}

TEST_F(SoundServerLibrary, NoHardwareSidetoneWithoutAnAlsaCard)
{
    std::string text;
    EXPECT_EQ(lib->ReadText(in, "GetAAMaxVol", text), kAudioConfUnavailable);
    EXPECT_EQ(lib->WriteReal(in, "AAVolumeScalarControl", 0.5f, 0), kAudioConfUnavailable);
}

TEST_F(SoundServerLibrary, EqualiserBandGainsAreHeard)
{
    ASSERT_EQ(lib->WriteInteger(out, "Enable_EQ_GFX", 1), kAudioConfOk);
    EXPECT_EQ(server->DefaultSink(), kEqSinkName);
    double flat = SettledEqualisedRms();
    ASSERT_GT(flat, 0.01) << "no tone came through the equaliser";

    // Band 6 is the peaking band at 1 kHz; the gains change live.
    ASSERT_EQ(lib->WriteInteger(out, "EQ_Slider6", 12), kAudioConfOk);
    const double boosted = SettledEqualisedRms();
    ASSERT_EQ(lib->WriteInteger(out, "EQ_Slider6", -12), kAudioConfOk);
    const double cut = SettledEqualisedRms();
    // The flat level once more: on a loaded machine a stream that underran reads low (samples
    // missing), never high, so the higher of the two is the reference.
    ASSERT_EQ(lib->WriteInteger(out, "EQ_Slider6", 0), kAudioConfOk);
    flat = std::max(flat, SettledEqualisedRms());
    EXPECT_NEAR(Decibels(boosted / flat), 12.0, 0.5);
    EXPECT_NEAR(Decibels(cut / flat), -12.0, 0.5);

    // A band an octave and more away leaves the tone alone.
    ASSERT_EQ(lib->WriteInteger(out, "EQ_Slider6", 0), kAudioConfOk);
    ASSERT_EQ(lib->WriteInteger(out, "EQ_Slider9", 12), kAudioConfOk);
    EXPECT_NEAR(Decibels(SettledEqualisedRms() / flat), 0.0, 0.5);

    ASSERT_EQ(lib->WriteInteger(out, "Enable_EQ_GFX", 0), kAudioConfOk);
    EXPECT_EQ(server->DefaultSink(), PrivateSoundServer::kHeadsetSink);
    EXPECT_THAT(server->Pactl("list short sinks"), Not(HasSubstr(kEqSinkName)));
}

TEST_F(SoundServerLibrary, VoiceEffectShiftsThePitch)
{
    if (!std::filesystem::exists("/usr/lib/ladspa/ladspa-rubberband.so")) {
        GTEST_SKIP() << "the pitch effects need the rubberband LADSPA plugin (Debian package rubberband-ladspa)";
    }
    ASSERT_EQ(lib->WriteInteger(in, "MagicVoice_Selection", 0), kAudioConfOk);
    ASSERT_EQ(lib->WriteInteger(in, "Enable_MAGICVOICE", 1), kAudioConfOk);
    EXPECT_EQ(server->DefaultSource(), kVoiceSourceName);
    const double up = 440 * std::pow(2.0, kPitchShiftSemitones / 12);
    const double measuredUp = VoiceFrequency();
    EXPECT_NEAR(measuredUp, up, up * 0.01);

    // The server's index of the virtual source: the number before its name.
    auto voiceSourceIndex = [&] {
        const std::string list = server->Pactl("list short sources");
        const size_t at = list.find(std::string("\t") + kVoiceSourceName + "\t");
        if (at == std::string::npos) {
            return std::string();
        }
        const size_t newline = list.rfind('\n', at);
        const size_t start = newline == std::string::npos ? 0 : newline + 1;
        return list.substr(start, at - start);
    };
    const std::string indexBefore = voiceSourceIndex();
    ASSERT_FALSE(indexBefore.empty());
    ASSERT_EQ(lib->WriteInteger(in, "MagicVoice_Selection", 1), kAudioConfOk);
    // The same virtual source, so a program recording it keeps its voice through the switch.
    EXPECT_EQ(voiceSourceIndex(), indexBefore);
    const double down = 440 * std::pow(2.0, -kPitchShiftSemitones / 12);
    EXPECT_NEAR(VoiceFrequency(), down, down * 0.01);

    ASSERT_EQ(lib->WriteInteger(in, "Enable_MAGICVOICE", 0), kAudioConfOk);
    EXPECT_EQ(server->DefaultSource(), PrivateSoundServer::kHeadsetSource);
    EXPECT_THAT(server->Pactl("list short sources"), Not(HasSubstr(std::string(kVoiceSourceName) + "\t")));
}

TEST_F(SoundServerLibrary, EveryVoiceEffectPassesTheVoice)
{
    struct Case {
        int selection;
        int echo;
    } const cases[] = {{2, 0}, {3, 0}, {2, 1}, {0, 1}};
    ASSERT_EQ(lib->WriteInteger(in, "Enable_MAGICVOICE", 1), kAudioConfOk);
    for (const Case& c : cases) {
        SCOPED_TRACE("effect " + std::to_string(c.selection) + ", echo " + std::to_string(c.echo));
        ASSERT_EQ(lib->WriteInteger(in, "MagicVoice_Selection", c.selection), kAudioConfOk);
        ASSERT_EQ(lib->WriteInteger(in, "Enable_MICECHO", c.echo), kAudioConfOk);
        EXPECT_EQ(server->DefaultSource(), kVoiceSourceName);
        const auto samples = PlayAndRecord(PrivateSoundServer::kToneInSink, kVoiceSourceName, 440, 0.2f, 1.6);
        EXPECT_GT(Rms(Steady(samples)), 0.02) << "the voice came through";
    }
    // The echo alone, with the effect off, keeps the filter.
    ASSERT_EQ(lib->WriteInteger(in, "Enable_MAGICVOICE", 0), kAudioConfOk);
    EXPECT_EQ(server->DefaultSource(), kVoiceSourceName);
    ASSERT_EQ(lib->WriteInteger(in, "Enable_MICECHO", 0), kAudioConfOk);
    EXPECT_EQ(server->DefaultSource(), PrivateSoundServer::kHeadsetSource);
}

TEST_F(SoundServerLibrary, UnloadingRestoresTheDefaults)
{
    ASSERT_EQ(lib->WriteInteger(out, "Enable_EQ_GFX", 1), kAudioConfOk);
    ASSERT_EQ(lib->WriteInteger(in, "MagicVoice_Selection", 2), kAudioConfOk);
    ASSERT_EQ(lib->WriteInteger(in, "Enable_MICECHO", 1), kAudioConfOk);
    ASSERT_EQ(lib->WriteInteger(in, "Enable_MAGICVOICE", 1), kAudioConfOk);
    ASSERT_EQ(server->DefaultSink(), kEqSinkName);
    ASSERT_EQ(server->DefaultSource(), kVoiceSourceName);

    m_fixture.library.reset(); // the program ends or drops the library
    EXPECT_EQ(server->DefaultSink(), PrivateSoundServer::kHeadsetSink);
    EXPECT_EQ(server->DefaultSource(), PrivateSoundServer::kHeadsetSource);
    EXPECT_THAT(server->Pactl("list short sinks"), Not(HasSubstr(kEqSinkName)));
}

TEST_F(SoundServerLibrary, EqualiserFollowsTheHeadset)
{
    auto waitFor = [](auto ready) {
        for (int i = 0; i < 100 && !ready(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ready();
    };
    ASSERT_EQ(lib->WriteInteger(out, "EQ_Slider6", 12), kAudioConfOk);
    ASSERT_EQ(lib->WriteInteger(out, "Enable_EQ_GFX", 1), kAudioConfOk);
    ASSERT_EQ(server->DefaultSink(), kEqSinkName);

    // Pulled out: the equaliser goes with it, so sound is not sent into a filter going nowhere.
    ASSERT_TRUE(server->UnplugHeadsetSink());
    EXPECT_TRUE(waitFor([&] { return server->Pactl("list short sinks").find(kEqSinkName) == std::string::npos; }));
    EXPECT_NE(server->DefaultSink(), kEqSinkName);

    // Plugged in again: the equaliser is back in front of it, with its gains, as the default.
    ASSERT_TRUE(server->PlugHeadsetSink());
    EXPECT_TRUE(waitFor([&] { return server->DefaultSink() == kEqSinkName; }))
        << server->DefaultSink() << "\n" << server->Pactl("list short sinks");
    EXPECT_GT(SettledEqualisedRms(), 0.1 * 3.5) << "a 0.1 tone boosted by 12 dB reaches the headset";

    // Switched off: the default the user had before the headset left comes back.
    ASSERT_EQ(lib->WriteInteger(out, "Enable_EQ_GFX", 0), kAudioConfOk);
    EXPECT_EQ(server->DefaultSink(), PrivateSoundServer::kHeadsetSink);
}

} // namespace
} // namespace korvalis::audioconf::test

namespace korvalis::audioconf::test {
namespace {

// With no sound server the library lists nothing and the program's choice says so.
TEST(SoundServerAbsent, TheLibraryReportsNoDevice)
{
#ifndef KORVALIS_HAVE_AUDIO_SERVER_LIBRARY
    GTEST_SKIP() << "the sound-server library was not built";
#endif
    char pattern[] = "/tmp/korvalis-nosound.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    ::setenv("PULSE_SERVER", (std::string("unix:") + pattern + "/pulse/native").c_str(), 1);
    ::unsetenv("KORVALIS_AUDIO_LIBRARY");
    ::unsetenv("KORVALIS_DEMO");
    ::unsetenv("KORVALIS_SIM_SOCKET");
    std::vector<std::string> lines;
    SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
    std::string error;
    auto lib = AudioConfLibrary::Load(AudioLibraryPath(), error);
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(lib->ConfLibInit(), kAudioConfOk);
    const AudioDeviceChoice choice = ChooseAudioDevices(*lib);
    SetDebugSink({});
    EXPECT_FALSE(choice.output.has_value());
    EXPECT_FALSE(choice.input.has_value());
    EXPECT_THAT(lines, testing::Contains(HasSubstr("no output device")));
    std::filesystem::remove_all(pattern);
}

// A server that takes the connection and never answers costs seconds, not the program.
TEST(SoundServerAbsent, AHungServerIsGivenUp)
{
#ifndef KORVALIS_HAVE_AUDIO_SERVER_LIBRARY
    GTEST_SKIP() << "the sound-server library was not built";
#endif
    korvalis::test::TempDir dir;
    const std::string path = (dir.Path() / "native").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0); // connections wait in the backlog, unanswered
    ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    ::unsetenv("KORVALIS_AUDIO_LIBRARY");
    ::unsetenv("KORVALIS_DEMO");
    ::unsetenv("KORVALIS_SIM_SOCKET");
    std::string error;
    auto lib = AudioConfLibrary::Load(AudioLibraryPath(), error);
    ASSERT_TRUE(lib) << error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib->ConfLibInit(), kAudioConfOk);
    const AudioDeviceChoice choice = ChooseAudioDevices(*lib);
    EXPECT_FALSE(choice.output.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    lib.reset();
    ::close(listener);
}

} // namespace
} // namespace korvalis::audioconf::test
