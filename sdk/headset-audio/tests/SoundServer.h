#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace korvalis::audioconf::test {

// A private sound server for one test: a session bus, pipewire, wireplumber and
// pipewire-pulse in a private runtime folder, with a null sink and a microphone named like the
// KORVALIS headset (the sink a pulse module, so that a test can pull it out). The microphone plays whatever reaches the sink kToneInSink (a loopback),
// so a test can speak into it. The test process's environment is pointed at this server.
class PrivateSoundServer {
public:
    static constexpr const char* kHeadsetSink = "alsa_output.usb-KORVALIS_HS6533-00.analog-stereo";
    static constexpr const char* kHeadsetSource = "alsa_input.usb-KORVALIS_HS6533-00.mono-fallback";
    static constexpr const char* kToneInSink = "korvalis_test.tone_in";

    PrivateSoundServer() = default;
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Empty when the server is up with the headset as default sink and source; otherwise why
    // it cannot run here (a missing program names its package), for GTEST_SKIP.
    std::string Start();
    // A program of the server's packages is missing: the reason, else empty.
    static std::string MissingPrograms();

    // The headset's sink comes and goes as a pulse module, as when the headset is plugged in
    // and pulled out.
    bool PlugHeadsetSink();
    bool UnplugHeadsetSink();

    // Runs pactl with the arguments against this server; its standard output.
    std::string Pactl(const std::string& args) const;
    std::string DefaultSink() const;
    std::string DefaultSource() const;

private:
    bool Spawn(const std::vector<std::string>& argv, const std::string& log);

    std::string m_dir;
    std::string m_sinkModule;
    std::vector<pid_t> m_children;
};

// Plays a sine into a sink while recording a source; returns the recorded mono samples (the
// first channel). rate 48000, seconds of recording; the tone lasts a little longer.
std::vector<float> PlayAndRecord(const std::string& sink, const std::string& source, double hz, float amplitude,
                                 double seconds);

} // namespace korvalis::audioconf::test
