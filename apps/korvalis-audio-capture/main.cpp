// korvalis-audio-capture: the audio companion of KORVALIS Control Center. It listens to what the
// desktop plays (a PipeWire capture stream on the default output's monitor, which the session
// manager moves along when the default output changes), turns it into level frames
// (AudioFrames.h) and sends them to the main window over the program's message bus as copy-data
// kind 1. The main window starts it hidden, restarts it when it is gone, and drives it with the
// recorder commands (platform/MessageBus.h). One copy runs per session; it ends when the main
// window tells it to or when the program's bus goes away.

#include "AudioFrames.h"
#include "BuildConfig.h"
#include "platform/DebugLog.h"
#include "platform/MessageBus.h"
#include "platform/SingleInstance.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <linux/sockios.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace korvalis;
using namespace korvalis::audio_capture;

namespace {

constexpr const char* kUsage =
    "usage: korvalis-audio-capture [--bus PATH] [--capture]\n"
    "       korvalis-audio-capture --help | --version\n"
    "Captures what the desktop plays and sends its levels to KORVALIS Control Center.\n"
    "Started by the program itself; --capture starts capturing without waiting for its command.\n";

// The lock that keeps a second copy from starting (also what the main window's watchdog asks).
constexpr const char* kInstanceName = "KORVALISControlCenterAudioRecord";
// Frames the main window has not read yet, above which new frames are dropped rather than queued:
// old sound is worth nothing, and a stalled window must not stall the capture.
constexpr int kMaxQueuedBytes = 64 * 1024;
constexpr uint32_t kPreferredRate = 48000;
constexpr time_t kRetrySeconds = 10;

void OnRetry(void* data, uint64_t expirations);

struct Companion {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    BusConnection bus;
    std::unique_ptr<AudioFrameAnalyser> analyser;
    uint32_t rate = kPreferredRate;
    uint32_t channels = 2;
    bool attached = false;
    int64_t window = 0;
    bool capturing = false;
    uint64_t framesSent = 0;
    uint64_t framesDropped = 0;
    std::vector<float> silence;
    spa_source* retry = nullptr;

    bool ConnectStream();

    void SendFrame(const LevelFrame& frame)
    {
        if (!attached || !bus.IsOpen()) {
            return;
        }
        int queued = 0;
        if (::ioctl(bus.Fd(), SIOCOUTQ, &queued) == 0 && queued > kMaxQueuedBytes) {
            ++framesDropped;
            return;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
        Status sent = bus.Send(BusFrame::CopyData(kCopyDataAudioFrame, window, {bytes, frame.size() * 4}));
        if (!sent) {
            std::fprintf(stderr, "korvalis-audio-capture: %s\n", sent.ErrorMessage().c_str());
            pw_main_loop_quit(loop);
            return;
        }
        ++framesSent;
    }

    void SetCapturing(bool on)
    {
        capturing = on;
        if (stream != nullptr) {
            pw_stream_set_active(stream, on);
        }
        DebugLine(on ? "audio capture: capturing" : "audio capture: paused");
    }

    void OnCommand(int64_t command, int64_t argument)
    {
        switch (command) {
        case kRecorderAttach:
            window = argument;
            attached = true;
            break;
        case kRecorderStart:
            SetCapturing(true);
            break;
        case kRecorderStop:
            SetCapturing(false);
            break;
        case kRecorderReset:
            if (analyser) {
                analyser->Reset();
            }
            break;
        case kRecorderDetach:
            attached = false;
            break;
        case kRecorderQuit:
            pw_main_loop_quit(loop);
            break;
        default:
            DebugPrintf("audio capture: unknown command %lld", static_cast<long long>(command));
            break;
        }
    }

    void OnBusReadable()
    {
        while (true) {
            Result<std::optional<BusFrame>> got = bus.Receive(std::chrono::milliseconds(0));
            if (!got) {
                // The program is gone (or spoke nonsense): nobody is left to listen.
                DebugLine("audio capture: " + got.ErrorMessage());
                pw_main_loop_quit(loop);
                return;
            }
            if (!got.Value()) {
                return;
            }
            const BusFrame& f = *got.Value();
            if (f.type == BusFrameType::kMessage && f.name == kRecorderCommandMessage) {
                OnCommand(f.wParam, f.lParam);
            }
        }
    }
};

void OnParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* c = static_cast<Companion*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) {
        return;
    }
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) < 0 || info.channels == 0 || info.rate == 0) {
        return;
    }
    c->channels = info.channels;
    if (!c->analyser || info.rate != c->rate) {
        c->rate = info.rate;
        c->analyser = std::make_unique<AudioFrameAnalyser>(info.rate);
    }
    DebugPrintf("audio capture: %u Hz, %u channels", info.rate, info.channels);
}

void OnProcess(void* data)
{
    auto* c = static_cast<Companion*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(c->stream);
    if (b == nullptr) {
        return;
    }
    spa_buffer* buf = b->buffer;
    if (c->analyser && buf->n_datas > 0 && buf->datas[0].chunk != nullptr) {
        const spa_data& d = buf->datas[0];
        const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        const size_t samples = size / sizeof(float);
        auto onFrame = [c](const LevelFrame& frame) { c->SendFrame(frame); };
        if (d.data != nullptr && (d.chunk->flags & SPA_CHUNK_FLAG_EMPTY) == 0) {
            c->analyser->Push({reinterpret_cast<const float*>(static_cast<const uint8_t*>(d.data) + offset), samples},
                              static_cast<int>(c->channels), onFrame);
        } else {
            // Nothing mapped or an empty chunk: the time passes as silence.
            c->silence.assign(samples, 0.0f);
            c->analyser->Push(c->silence, static_cast<int>(c->channels), onFrame);
        }
    }
    pw_stream_queue_buffer(c->stream, b);
}

void OnBusIo(void* data, int, uint32_t)
{
    static_cast<Companion*>(data)->OnBusReadable();
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.param_changed = OnParamChanged;
    e.process = OnProcess;
    return e;
}();

void OnRetry(void* data, uint64_t)
{
    auto* c = static_cast<Companion*>(data);
    if (c->stream == nullptr && c->ConnectStream()) {
        pw_loop_update_timer(pw_main_loop_get_loop(c->loop), c->retry, nullptr, nullptr, false);
    }
}

// A capture stream on the default output's monitor; the session manager links it and moves it
// along when the default output changes. Inactive until capturing: nothing runs while nobody
// looks.
bool Companion::ConnectStream()
{
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Music", PW_KEY_STREAM_CAPTURE_SINK, "true",
                                             PW_KEY_NODE_NAME, "korvalis-audio-capture", PW_KEY_NODE_DESCRIPTION,
                                             "KORVALIS Control Center audio lighting", PW_KEY_APP_NAME,
                                             "korvalis-audio-capture", nullptr);
    stream = pw_stream_new_simple(pw_main_loop_get_loop(loop), "korvalis-audio-capture", props, &kStreamEvents, this);
    if (stream == nullptr) {
        return false;
    }
    uint8_t podBuffer[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, podBuffer, sizeof podBuffer);
    spa_audio_info_raw wanted{};
    wanted.format = SPA_AUDIO_FORMAT_F32;
    wanted.rate = kPreferredRate;
    wanted.channels = 2;
    wanted.position[0] = SPA_AUDIO_CHANNEL_FL;
    wanted.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &wanted)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    (capturing ? 0 : PW_STREAM_FLAG_INACTIVE));
    if (pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0) {
        pw_stream_destroy(stream);
        stream = nullptr;
        return false;
    }
    DebugLine("audio capture: stream connected");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string busPath;
    bool captureNow = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("korvalis-audio-capture %s\n", KORVALIS_VERSION);
            return 0;
        }
        if (a == "--bus" && i + 1 < argc) {
            busPath = argv[++i];
        } else if (a == "--capture") {
            captureNow = true;
        } else {
            std::fprintf(stderr, "korvalis-audio-capture: unknown option %s\n%s", a.c_str(), kUsage);
            return 1;
        }
    }
    if (busPath.empty()) {
        busPath = BusSocketPath();
    }

    // The main window's watchdog looks at the lock for a moment now and then: a start that
    // meets that look tries again shortly.
    SingleInstance instance(kInstanceName);
    bool first = false;
    for (int attempt = 0; attempt < 10 && !(first = instance.TryBecomePrimary()); ++attempt) {
        if (!SingleInstance::IsHeld(kInstanceName)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            continue;
        }
        break;
    }
    if (!first) {
        DebugLine("audio capture: another copy runs");
        return 0;
    }

    Companion c;
    if (Status connected = c.bus.Connect(busPath, kAudioCompanionPeer); !connected) {
        std::fprintf(stderr, "korvalis-audio-capture: %s\n", connected.ErrorMessage().c_str());
        return 2;
    }

    pw_init(&argc, &argv);
    c.loop = pw_main_loop_new(nullptr);
    if (c.loop == nullptr) {
        std::fprintf(stderr, "korvalis-audio-capture: cannot start the PipeWire loop\n");
        return 2;
    }
    pw_loop* loop = pw_main_loop_get_loop(c.loop);
    spa_source* busSource = pw_loop_add_io(loop, c.bus.Fd(), SPA_IO_IN | SPA_IO_HUP | SPA_IO_ERR, false, OnBusIo, &c);

    c.analyser = std::make_unique<AudioFrameAnalyser>(kPreferredRate);
    c.capturing = captureNow;
    c.attached = captureNow;
    // Without a sound server the companion waits on the bus and looks again now and then,
    // rather than ending and being started again every second and a half.
    c.retry = pw_loop_add_timer(loop, OnRetry, &c);
    if (!c.ConnectStream()) {
        std::fprintf(stderr, "korvalis-audio-capture: PipeWire is not reachable; trying again every %d s\n",
                     static_cast<int>(kRetrySeconds));
        timespec every{kRetrySeconds, 0};
        pw_loop_update_timer(loop, c.retry, &every, &every, false);
    }

    pw_main_loop_run(c.loop);

    DebugPrintf("audio capture: %llu frames sent, %llu dropped", static_cast<unsigned long long>(c.framesSent),
                static_cast<unsigned long long>(c.framesDropped));
    if (c.stream != nullptr) {
        pw_stream_destroy(c.stream);
    }
    pw_loop_destroy_source(loop, c.retry);
    pw_loop_destroy_source(loop, busSource);
    pw_main_loop_destroy(c.loop);
    pw_deinit();
    return 0;
}
