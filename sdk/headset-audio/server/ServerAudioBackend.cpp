// The sound-server library: devices and microphone levels through the pulse protocol
// (PipeWire's pipewire-pulse or PulseAudio), the hardware sidetone through alsa-lib, the
// equaliser and the voice effects as filter-chains hosted in this process by PipeWire.
#include "AlsaSidetone.h"
#include "AudioBackend.h"
#include "DeviceMatch.h"
#include "FilterGraphs.h"
#include "LibraryLog.h"
#include "PipeWireFilterHost.h"
#include "PulseClient.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvalis::audioconf {
namespace {

using namespace std::chrono_literals;

// A filter the library runs for a device, and the default it replaced.
struct RunningFilter {
    int handle = 0;
    std::string target;          // the headset's sink or source
    std::string previousDefault; // the user's default before the filter took its place
    std::string config;          // the graph it was built with; a different one means a rebuild
};

// Every entry runs under m_mutex: the caller's thread and the follower thread, which rebuilds
// the filters when the server reports a sink or source coming or going, share the state.
class ServerAudioBackend final : public AudioBackend {
public:
    ~ServerAudioBackend() override { StopFollower(); }

    int Init() override
    {
        std::lock_guard guard(m_mutex);
        ConnectPulse();
        m_follower = std::thread([this] { FollowLoop(); });
        return kAudioConfOk;
    }

    std::vector<DeviceEntry> ListDevices(const PropertyStore& store) override
    {
        std::lock_guard guard(m_mutex);
        m_settings = store;
        return Relist();
    }

    int ReadLive(const DeviceEntry& device, PropertyId id, int channel, const PropertyStore& store,
                 double& value) override
    {
        std::lock_guard guard(m_mutex);
        return Read(device, id, channel, store, value);
    }

    int WriteLive(const DeviceEntry& device, PropertyId id, int channel, double value,
                  const PropertyStore& store) override
    {
        std::lock_guard guard(m_mutex);
        m_settings = store;
        return Write(device, id, channel, value, store);
    }

    void Shutdown() override
    {
        StopFollower();
        std::lock_guard guard(m_mutex);
        TearDown(m_eq, true);
        TearDown(m_voice, false);
    }

private:
    std::vector<DeviceEntry> Relist()
    {
        // A server started since the last attempt is found; one that failed a moment ago is
        // not asked again at once (a hung one costs seconds each time).
        if ((!m_pulse || !m_pulse->Connected()) && std::chrono::steady_clock::now() - m_lastConnect > 5s) {
            ConnectPulse();
        }
        if (!m_pulse || !m_pulse->Connected()) {
            LibraryLog("audio library: no sound server running, so no headset device");
            TearDown(m_eq, true);
            TearDown(m_voice, false);
            m_devices.clear();
            return {};
        }
        m_devices = MatchHeadsetDevices(m_pulse->Sinks(), m_pulse->Sources(), "/proc");
        Follow(m_settings);
        return m_devices;
    }

    int Read(const DeviceEntry& device, PropertyId id, int channel, const PropertyStore& store, double& value)
    {
        switch (id) {
        case PropertyId::MuteControl:
        case PropertyId::VolumeScalarControl: {
            const auto level = m_pulse ? m_pulse->SourceLevel(device.key) : std::nullopt;
            if (!level || level->channels.empty()) {
                return kAudioConfServerFailed;
            }
            if (id == PropertyId::MuteControl) {
                value = level->mute ? 1 : 0;
            } else if (channel >= 0) {
                if (channel >= int(level->channels.size())) {
                    return kAudioConfBadArgument;
                }
                value = level->channels[channel];
            } else {
                double sum = 0;
                for (double c : level->channels) {
                    sum += c;
                }
                value = sum / double(level->channels.size());
            }
            return kAudioConfOk;
        }
        case PropertyId::GetAAMaxVol: {
            const auto max = AlsaSidetone(device.record.card).MaxVolume();
            value = max.value_or(0);
            return max ? kAudioConfOk : kAudioConfUnavailable;
        }
        case PropertyId::AAMuteControl: {
            const auto muted = AlsaSidetone(device.record.card).Muted();
            value = muted.value_or(false) ? 1 : 0;
            return muted ? kAudioConfOk : kAudioConfUnavailable;
        }
        case PropertyId::AAVolumeScalarControl: {
            const auto level = AlsaSidetone(device.record.card).Level();
            value = level.value_or(0);
            return level ? kAudioConfOk : kAudioConfUnavailable;
        }
        default:
            value = store.Get(device.key, id).value_or(0.0);
            return kAudioConfOk;
        }
    }

    int Write(const DeviceEntry& device, PropertyId id, int channel, double value, const PropertyStore& store)
    {
        switch (id) {
        case PropertyId::MuteControl:
            return m_pulse && m_pulse->SetSourceMute(device.key, value != 0) ? kAudioConfOk : kAudioConfServerFailed;
        case PropertyId::VolumeScalarControl:
            return m_pulse && m_pulse->SetSourceVolume(device.key, channel, value) ? kAudioConfOk : kAudioConfServerFailed;
        case PropertyId::AAMuteControl:
            return AlsaSidetone(device.record.card).SetMuted(value != 0) ? kAudioConfOk : kAudioConfUnavailable;
        case PropertyId::AAVolumeScalarControl:
            return AlsaSidetone(device.record.card).SetLevel(value) ? kAudioConfOk : kAudioConfUnavailable;
        case PropertyId::EnableEqGfx:
            if (value == 0) {
                TearDown(m_eq, true);
                return kAudioConfOk;
            }
            return BuildEqualiser(device, store);
        case PropertyId::EnableMagicVoice:
        case PropertyId::EnableMicEcho:
        case PropertyId::MagicVoiceSelection:
            return ApplyVoice(device, store);
        default:
            break;
        }
        if (const int band = EqBandIndex(id); band >= 0) {
            if (m_eq.handle == 0 || m_eq.target != device.key) {
                return kAudioConfOk; // kept; applied when the equaliser is switched on
            }
            return m_filters.SetControls(kEqSinkName, {{EqGainControl(band), static_cast<float>(value)}})
                       ? kAudioConfOk
                       : kAudioConfServerFailed;
        }
        return kAudioConfUnknownProperty;
    }

    void ConnectPulse()
    {
        m_lastConnect = std::chrono::steady_clock::now();
        m_pulse = std::make_unique<PulseClient>();
        if (!m_pulse->Connect()) {
            m_pulse.reset();
            return;
        }
        m_pulse->WatchDevices([this] {
            std::lock_guard guard(m_eventMutex);
            m_serverChanged = true;
            m_wake.notify_one();
        });
    }

    // Waits for the server's news, lets a burst of it settle, and follows the devices.
    void FollowLoop()
    {
        std::unique_lock events(m_eventMutex);
        while (true) {
            m_wake.wait(events, [&] { return m_stop || m_serverChanged; });
            if (m_stop) {
                return;
            }
            m_serverChanged = false;
            if (m_wake.wait_for(events, 150ms, [&] { return m_stop; })) {
                return;
            }
            events.unlock();
            {
                std::lock_guard guard(m_mutex);
                if (m_pulse) {
                    Relist();
                }
            }
            events.lock();
        }
    }

    void StopFollower()
    {
        {
            std::lock_guard guard(m_eventMutex);
            m_stop = true;
            m_wake.notify_one();
        }
        if (m_follower.joinable()) {
            m_follower.join();
        }
    }

    bool FiltersReady()
    {
        if (!m_filters.Started() && !m_filtersTried) {
            m_filtersTried = true;
            m_filters.Start();
        }
        return m_filters.Started();
    }

    // The server's default sink or source: read, or set and wait until the server shows it.
    std::string Default(bool sink) { return sink ? m_pulse->DefaultSink() : m_pulse->DefaultSource(); }
    void MakeDefault(bool sink, const std::string& name)
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            if ((sink ? m_pulse->SetDefaultSink(name) : m_pulse->SetDefaultSource(name)) && Default(sink) == name) {
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        LibraryLog("audio library: could not make " + name + " the default");
    }

    bool Exists(bool sink, const std::string& name)
    {
        for (const ServerNode& n : sink ? m_pulse->Sinks() : m_pulse->Sources()) {
            if (n.name == name) {
                return true;
            }
        }
        return false;
    }

    // Loads a filter for target and puts its node in the default's place.
    int Run(RunningFilter& filter, bool sink, const std::string& target, const std::string& args,
            const std::string& config)
    {
        if (!m_pulse || !FiltersReady()) {
            return kAudioConfUnavailable;
        }
        const std::string node = sink ? kEqSinkName : kVoiceSourceName;
        std::string previous = filter.handle != 0 ? filter.previousDefault : Default(sink);
        if (std::string& pending = m_pendingDefault[sink ? 0 : 1]; !pending.empty()) {
            previous = pending; // the default the user had before the headset went away
            pending.clear();
        }
        TearDown(filter, sink, false);
        const int handle = m_filters.Load(args, node);
        if (handle == 0) {
            return kAudioConfServerFailed;
        }
        filter = {handle, target, previous == node ? std::string() : previous, config};
        MakeDefault(sink, node);
        return kAudioConfOk;
    }

    void TearDown(RunningFilter& filter, bool sink, bool restoreDefault = true)
    {
        if (filter.handle == 0) {
            return;
        }
        const std::string node = sink ? kEqSinkName : kVoiceSourceName;
        // The default goes back before the node goes, so that nothing is left on a vanished one.
        // When the previous default went with the headset, the session manager picks one now
        // and the user's choice is given back when the filter returns with the headset.
        if (restoreDefault && m_pulse && !filter.previousDefault.empty() && Default(sink) == node) {
            if (Exists(sink, filter.previousDefault)) {
                MakeDefault(sink, filter.previousDefault);
            } else {
                m_pendingDefault[sink ? 0 : 1] = filter.previousDefault;
            }
        }
        m_filters.Unload(filter.handle);
        filter = {};
    }

    int BuildEqualiser(const DeviceEntry& device, const PropertyStore& store)
    {
        if (m_eq.handle != 0 && m_eq.target == device.key) {
            return kAudioConfOk;
        }
        const std::string args =
            EqualiserModuleArgs(device.key, "Equaliser (" + device.description + ")", store.EqGains(device.key));
        return Run(m_eq, true, device.key, args, "eq");
    }

    int ApplyVoice(const DeviceEntry& device, const PropertyStore& store)
    {
        const bool effectOn = store.Get(device.key, PropertyId::EnableMagicVoice).value_or(0) != 0;
        const bool echo = store.Get(device.key, PropertyId::EnableMicEcho).value_or(0) != 0;
        const auto effect =
            static_cast<VoiceEffect>(std::lround(store.Get(device.key, PropertyId::MagicVoiceSelection).value_or(0)));
        if (!effectOn && !echo) {
            TearDown(m_voice, false);
            return kAudioConfOk;
        }
        const Controls controls = VoiceControls(effectOn, effect, echo);
        if (m_voice.handle != 0 && m_voice.target == device.key) {
            // Switching effects changes gains only: the virtual source stays, and so does every
            // program recording it.
            return m_filters.SetControls(kVoiceSourceName, controls) ? kAudioConfOk : kAudioConfServerFailed;
        }
        const std::string args =
            VoiceModuleArgs(device.key, "Voice effect (" + device.description + ")", controls);
        return Run(m_voice, false, device.key, args, "voice");
    }

    // Filters follow the headset: gone with it, back with it.
    void Follow(const PropertyStore& store)
    {
        auto present = [&](const std::string& key) {
            for (const DeviceEntry& d : m_devices) {
                if (d.key == key) {
                    return true;
                }
            }
            return false;
        };
        // A filter that ended by itself took its node along; the session manager has picked
        // another default, and the user's is given back when the filter returns.
        for (auto [filter, slot] : {std::pair{&m_eq, 0}, std::pair{&m_voice, 1}}) {
            if (filter->handle != 0 && !m_filters.Alive(filter->handle)) {
                if (!filter->previousDefault.empty()) {
                    m_pendingDefault[slot] = filter->previousDefault;
                }
                *filter = {};
            }
        }
        if (m_eq.handle != 0 && !present(m_eq.target)) {
            TearDown(m_eq, true);
        }
        if (m_voice.handle != 0 && !present(m_voice.target)) {
            TearDown(m_voice, false);
        }
        for (const DeviceEntry& d : m_devices) {
            if (d.flow == kAudioConfOutput && m_eq.handle == 0 && store.Get(d.key, PropertyId::EnableEqGfx).value_or(0) != 0) {
                BuildEqualiser(d, store);
            }
            if (d.flow == kAudioConfInput && m_voice.handle == 0) {
                ApplyVoice(d, store);
            }
        }
    }

    std::mutex m_mutex;
    std::unique_ptr<PulseClient> m_pulse;
    std::chrono::steady_clock::time_point m_lastConnect{};
    PropertyStore m_settings; // the library's store as last seen, for the follower
    std::string m_pendingDefault[2]; // sink, source: defaults to give back when the headset returns
    std::thread m_follower;
    std::mutex m_eventMutex;
    std::condition_variable m_wake;
    bool m_serverChanged = false;
    bool m_stop = false;
    PipeWireFilterHost m_filters;
    bool m_filtersTried = false;
    std::vector<DeviceEntry> m_devices;
    RunningFilter m_eq;
    RunningFilter m_voice;
};

} // namespace

std::unique_ptr<AudioBackend> CreateAudioBackend()
{
    return std::make_unique<ServerAudioBackend>();
}

} // namespace korvalis::audioconf
