/*
 * Runs a throwaway sound server for the tests: a session bus, PipeWire started from the embedded
 * config, WirePlumber and pipewire-pulse, each a child process logging into a private temp folder.
 * Start points the XDG, Pulse and D-Bus environment at that folder before spawning anything, so
 * both the children and the library later loaded in this process reach only this server. The
 * config's loopback supplies the headset microphone, and PlugHeadsetSink adds a null sink carrying
 * the same USB ids through pactl. Start then waits until the session manager has made both of them
 * the defaults. The destructor stops the children in reverse order and deletes the folder, and
 * PlayAndRecord plays a sine into a sink while recording a source.
 */
#include "SoundServer.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef KORVALIS_HAVE_AUDIO_SERVER_LIBRARY
#include <pulse/simple.h>
#endif

namespace korvalis::audioconf::test {
namespace {

using namespace std::chrono_literals;

// Two dummy drivers let the graph run without hardware. The loopback's capture side is a sink
// named korvalis_test.tone_in and its playback side is the microphone source, so whatever is
// played into tone_in comes out of the headset mic. Priority.session 2000 makes the session
// manager prefer it as the default.
constexpr const char* kServerConfig = R"(
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    link.max-buffers = 16
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-loopback
        args = {
            node.description = "KORVALIS HS6533 Headset Microphone"
            audio.position = [ MONO ]
            capture.props = { node.name = "korvalis_test.tone_in" media.class = "Audio/Sink" priority.session = 1 }
            playback.props = { node.name = "alsa_input.usb-KORVALIS_HS6533-00.mono-fallback" media.class = "Audio/Source"
                device.bus = "usb" device.vendor.id = "0x0c76" device.product.id = "0x1630" device.form_factor = "headset"
                priority.session = 2000 }
        }
    }
]
context.objects = [
    { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Dummy-Driver
        node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Freewheel-Driver
        priority.driver = 19000 node.group = pipewire.freewheel node.freewheel = true } }
]
)";

// Walks PATH by hand, skipping empty entries. It falls back to /usr/bin:/bin when PATH is unset.
// The break on the last segment ends the loop, so a path with no colon is checked once.
bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t colon = rest.find(':', start);
        const std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return false;
}

// Polls every 50 ms. The final ready() after the deadline lets a condition that turns true during
// the last sleep still count as success.
template <class Pred>
bool WaitFor(Pred ready, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

// Strips the trailing newlines and spaces that pactl prints after a name or a module index.
std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

} // namespace

// Reports only the first missing program, with the Debian package that provides it. An empty
// result means all five are on PATH.
std::string PrivateSoundServer::MissingPrograms()
{
    const std::pair<const char*, const char*> needed[] = {
        {"dbus-daemon", "dbus-daemon"}, {"pipewire", "pipewire-bin"}, {"wireplumber", "wireplumber"},
        {"pipewire-pulse", "pipewire-pulse"}, {"pactl", "pulseaudio-utils"}};
    for (const auto& [program, package] : needed) {
        if (!OnPath(program)) {
            return std::string("the private sound server needs ") + program + " (Debian package " + package +
                   "; scripts/install-deps.sh installs it)";
        }
    }
    return {};
}

// The char pointers borrow from argv's strings; they stay valid through execvp because the child
// has its own copy of memory. True means only that fork succeeded: a failed exec exits with 127
// and shows up later as a WaitFor timeout in Start.
bool PrivateSoundServer::Spawn(const std::vector<std::string>& argv, const std::string& log)
{
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // The server goes with the test program, even when that one crashes or is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Covers the parent dying before prctl took effect, in which case the death signal would
        // never come.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // Recorded so the destructor can stop and reap every child.
    m_children.push_back(pid);
    return true;
}

// Each step waits for the socket its process creates before the next process starts: the bus, then
// PipeWire, then pipewire-pulse. An early return leaves the already started children for the
// destructor to stop.
std::string PrivateSoundServer::Start()
{
    if (std::string missing = MissingPrograms(); !missing.empty()) {
        return missing;
    }
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real folder name.
    char pattern[] = "/tmp/korvalis-sound.XXXXXX";
    if (!::mkdtemp(pattern)) {
        return "cannot make a private runtime folder";
    }
    m_dir = pattern;
    const std::string runtime = m_dir + "/runtime";
    for (const char* sub : {"/runtime", "/config", "/state", "/data"}) {
        ::mkdir((m_dir + sub).c_str(), 0700);
    }
    // The config is written before pipewire is spawned with -c pointing at it. PIPEWIRE_REMOTE is
    // unset below so clients fall back to the default pipewire-0 socket in this runtime folder.
    std::ofstream(m_dir + "/pipewire.conf") << kServerConfig;

    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (runtime + "/pulse").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime + "/bus").c_str(), 1);
    ::setenv("DISABLE_RTKIT", "1", 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");

    auto exists = [](const std::string& p) { return std::filesystem::exists(p); };
    if (!Spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + runtime + "/bus"}, m_dir + "/dbus.log") ||
        !WaitFor([&] { return exists(runtime + "/bus"); }, 5s)) {
        return "the private session bus did not start";
    }
    if (!Spawn({"pipewire", "-c", m_dir + "/pipewire.conf"}, m_dir + "/pipewire.log") ||
        !WaitFor([&] { return exists(runtime + "/pipewire-0"); }, 5s)) {
        return "pipewire did not start (see " + m_dir + "/pipewire.log)";
    }
    if (!Spawn({"wireplumber"}, m_dir + "/wireplumber.log") ||
        !Spawn({"pipewire-pulse"}, m_dir + "/pipewire-pulse.log") ||
        !WaitFor([&] { return exists(runtime + "/pulse/native"); }, 5s)) {
        return "pipewire-pulse did not start";
    }
    if (!PlugHeadsetSink()) {
        return "pipewire-pulse refused the headset's null sink";
    }
    // WirePlumber has chosen the defaults once the headset is the default sink and source.
    if (!WaitFor([&] { return DefaultSink() == kHeadsetSink && DefaultSource() == kHeadsetSource; }, 10s)) {
        return "the session manager did not make the headset the default (sink '" + DefaultSink() + "')";
    }
    return {};
}

// Each child gets SIGTERM and up to 100 polls of 20 ms (about two seconds) to exit, then SIGKILL
// and a blocking wait, so no zombie is left. The error_code overload of remove_all keeps the
// destructor from throwing.
PrivateSoundServer::~PrivateSoundServer()
{
    // Stop in reverse order: clients of the server first, the bus last.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        ::kill(*it, SIGTERM);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = ::waitpid(*it, &status, WNOHANG) == *it;
            if (!gone) {
                std::this_thread::sleep_for(20ms);
            }
        }
        if (!gone) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, &status, 0);
        }
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

// pactl prints the new module's index. Because stderr is discarded, a failure gives empty text,
// and any non-digit output also counts as a refusal. The index is kept for UnplugHeadsetSink.
bool PrivateSoundServer::PlugHeadsetSink()
{
    const std::string index = Trim(Pactl(std::string("load-module module-null-sink sink_name=") + kHeadsetSink +
                                         " channel_map=front-left,front-right sink_properties=\"device.bus=usb "
                                         "device.vendor.id=0x0c76 device.product.id=0x1630 device.form_factor=headset "
                                         "priority.session=2000 node.description=KORVALIS_HS6533_Headset\""));
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    m_sinkModule = index;
    return true;
}

// Returns false when no sink is plugged. The unload's own result is not checked. Clearing the
// index makes a second call return false.
bool PrivateSoundServer::UnplugHeadsetSink()
{
    if (m_sinkModule.empty()) {
        return false;
    }
    Pactl("unload-module " + m_sinkModule);
    m_sinkModule.clear();
    return true;
}

// Arguments are spliced unquoted into a shell command, so callers must pass text that is already
// quoted for the shell, as the sink_properties value is. Errors yield empty or partial output.
std::string PrivateSoundServer::Pactl(const std::string& args) const
{
    std::string out;
    FILE* pipe = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

std::string PrivateSoundServer::DefaultSink() const { return Trim(Pactl("get-default-sink")); }
std::string PrivateSoundServer::DefaultSource() const { return Trim(Pactl("get-default-source")); }

#ifdef KORVALIS_HAVE_AUDIO_SERVER_LIBRARY
// Opens the recorder before starting the player so recording is already running when the tone
// begins. The player's references stay valid because join runs before the function returns.
std::vector<float> PlayAndRecord(const std::string& sink, const std::string& source, double hz, float amplitude,
                                 double seconds)
{
    constexpr uint32_t kRate = 48000;
    const pa_sample_spec mono{PA_SAMPLE_FLOAT32LE, kRate, 1};
    int error = 0;
    pa_simple* recorder = pa_simple_new(nullptr, "korvalis-test", PA_STREAM_RECORD, source.c_str(), "measure",
                                        &mono, nullptr, nullptr, &error);
    if (!recorder) {
        return {};
    }
    std::thread player([&] {
        int perror = 0;
        pa_simple* p = pa_simple_new(nullptr, "korvalis-test", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &mono,
                                     nullptr, nullptr, &perror);
        if (!p) {
            return;
        }
        // Blocks are 4800 samples (0.1 s). The player keeps writing for seconds + 0.6 s, so the
        // tone outlasts the recording: for seconds = 1, total is 76800 samples, or 16 blocks.
        // Phase comes from the absolute sample index, so consecutive blocks join without a click.
        std::vector<float> block(kRate / 10);
        const size_t total = static_cast<size_t>((seconds + 0.6) * kRate);
        for (size_t done = 0; done < total; done += block.size()) {
            for (size_t i = 0; i < block.size(); ++i) {
                block[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * double(done + i) / kRate));
            }
            pa_simple_write(p, block.data(), block.size() * sizeof(float), &perror);
        }
        pa_simple_drain(p, &perror);
        pa_simple_free(p);
    });
    std::vector<float> samples(static_cast<size_t>(seconds * kRate));
    // The read blocks until the whole buffer of seconds × 48000 samples is filled.
    pa_simple_read(recorder, samples.data(), samples.size() * sizeof(float), &error);
    player.join();
    pa_simple_free(recorder);
    return samples;
}
#else
// Without the sound-server library, no samples are returned.
std::vector<float> PlayAndRecord(const std::string&, const std::string&, double, float, double)
{
    return {};
}
#endif

} // namespace korvalis::audioconf::test
