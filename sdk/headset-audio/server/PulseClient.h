#pragma once

#include "DeviceMatch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace korvalis::audioconf {

// A blocking client of the sound server's pulse protocol (PulseAudio, or PipeWire's
// pipewire-pulse): each call waits for the server's answer on the client's own thread.
class PulseClient {
public:
    PulseClient() = default;
    ~PulseClient();
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    // False when no server answers (none running, or refused); the reason is logged.
    bool Connect();
    bool Connected() const;

    std::vector<ServerNode> Sinks();
    std::vector<ServerNode> Sources();

    struct Level {
        bool mute = false;
        std::vector<double> channels; // each as a scalar 0 … 1 (1 = the server's 100 %)
    };
    std::optional<Level> SourceLevel(const std::string& source);
    bool SetSourceMute(const std::string& source, bool mute);
    // channel -1 sets every channel.
    bool SetSourceVolume(const std::string& source, int channel, double scalar);

    // Calls changed (on the client's own thread; it must not call back into this client)
    // whenever a sink or source comes or goes.
    bool WatchDevices(std::function<void()> changed);

    std::string DefaultSink();
    std::string DefaultSource();
    bool SetDefaultSink(const std::string& sink);
    bool SetDefaultSource(const std::string& source);

private:
    // With the loop locked: waits until done() holds or the server has not answered in time
    // (a hung server must not hang the program's UI thread).
    bool WaitUntil(const std::function<bool()>& done);
    bool Wait(pa_operation* op); // with the loop locked
    std::vector<ServerNode> List(bool sinks);
    std::string ServerDefault(bool sink);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::function<void()> m_changed;
};

} // namespace korvalis::audioconf
