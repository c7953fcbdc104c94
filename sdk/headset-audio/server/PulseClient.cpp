/*
 * Turns libpulse's threaded mainloop into blocking calls. Connect creates the loop and the context
 * and waits until the context is ready. Each later call checks Connected, builds a Pending on its
 * stack and locks the loop. It then issues one operation whose callback fills the Pending and
 * signals the loop, blocks in Wait until the operation ends or kServerAnswerLimit passes, and
 * returns what the Pending holds. WatchDevices stores a callback that the loop thread runs when a
 * sink or source appears or disappears.
 */
#include "PulseClient.h"

#include "LibraryLog.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>

namespace korvalis::audioconf {
namespace {

// Every answer of a local sound server comes in milliseconds; this is only the bound after
// which the library gives up on a hung one.
constexpr auto kServerAnswerLimit = std::chrono::seconds(3);

// The callbacks' shared state; each call builds one on its stack.
struct Pending {
    pa_threaded_mainloop* loop = nullptr;
    bool ok = false;
    std::vector<ServerNode> nodes;
    std::optional<PulseClient::Level> level;
    std::string text;
};

// Keys whose value is not a string give a null from pa_proplist_gets and are skipped.
std::map<std::string, std::string> Props(const pa_proplist* list)
{
    std::map<std::string, std::string> out;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(list, &state)) {
        if (const char* value = pa_proplist_gets(list, key)) {
            out[key] = value;
        }
    }
    return out;
}

// List callbacks run once per entry with eol 0, then once more with eol 1 at a clean end or a
// negative eol on error. Only a clean end sets ok, and entries gathered before an error stay in
// nodes.
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto* p = static_cast<Pending*>(user);
    if (eol != 0 || info == nullptr) {
        p->ok = eol > 0;
        pa_threaded_mainloop_signal(p->loop, 0);
        return;
    }
    p->nodes.push_back({info->name ? info->name : "", info->description ? info->description : "",
                        info->channel_map.channels, false, Props(info->proplist)});
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* user)
{
    auto* p = static_cast<Pending*>(user);
    if (eol != 0 || info == nullptr) {
        p->ok = eol > 0;
        pa_threaded_mainloop_signal(p->loop, 0);
        return;
    }
    // The flag is true only for a source that monitors a sink; OnSink always passes false.
    p->nodes.push_back({info->name ? info->name : "", info->description ? info->description : "",
                        info->channel_map.channels, info->monitor_of_sink != PA_INVALID_INDEX, Props(info->proplist)});
    // Raw volumes are divided by PA_VOLUME_NORM, so 65536 gives 1.0 and 32768 gives 0.5. In a
    // source list, level ends up as the last source's; SourceLevel asks for one source only.
    PulseClient::Level level;
    level.mute = info->mute != 0;
    for (uint8_t c = 0; c < info->volume.channels; ++c) {
        level.channels.push_back(double(info->volume.values[c]) / PA_VOLUME_NORM);
    }
    p->level = level;
}

void OnSuccess(pa_context*, int success, void* user)
{
    auto* p = static_cast<Pending*>(user);
    p->ok = success != 0;
    pa_threaded_mainloop_signal(p->loop, 0);
}

void OnState(pa_context*, void* user)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

} // namespace

// The loop thread is stopped first, so no callback runs while the context is disconnected and
// released. Each pointer is checked because a failed Connect leaves some of them null.
PulseClient::~PulseClient()
{
    if (m_loop) {
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop) {
        pa_threaded_mainloop_free(m_loop);
    }
}

bool PulseClient::Connect()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        return false;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "KORVALIS Control Center");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "korvalis-control-center");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "KORVALIS Control Center", props);
    pa_proplist_free(props);
    if (!m_context) {
        return false;
    }
    pa_context_set_state_callback(m_context, OnState, m_loop);
    // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from starting a server when none is running. On this
    // failure and the earlier ones, the loop and context stay behind for the destructor.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        LibraryLog(std::string("audio library: no sound server (") + pa_strerror(pa_context_errno(m_context)) + ")");
        return false;
    }
    // The lock is taken before the loop starts, so the state callback cannot run until the first
    // wait releases it. The wait ends at READY or at a failed or terminated state; a state still
    // good at the deadline is logged as no answer.
    pa_threaded_mainloop_lock(m_loop);
    pa_threaded_mainloop_start(m_loop);
    WaitUntil([&] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    const pa_context_state_t state = pa_context_get_state(m_context);
    const bool ready = state == PA_CONTEXT_READY;
    if (!ready) {
        LibraryLog(std::string("audio library: no sound server (") +
                   (PA_CONTEXT_IS_GOOD(state) ? "no answer" : pa_strerror(pa_context_errno(m_context))) + ")");
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

bool PulseClient::Connected() const
{
    if (!m_context || !m_loop) {
        return false;
    }
    // A context that has dropped since Connect reads as not connected, and every call then returns
    // its empty result.
    pa_threaded_mainloop_lock(m_loop);
    const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

bool PulseClient::WaitUntil(const std::function<bool()>& done)
{
    // The steady deadline is what ends the loop. The timer only signals, so a wait wakes even when
    // the server sends nothing, and each wake re-tests done().
    const auto deadline = std::chrono::steady_clock::now() + kServerAnswerLimit;
    // A timer on the client's loop wakes the wait at the deadline.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), std::chrono::microseconds(kServerAnswerLimit).count());
    pa_time_event* timer = api->time_new(
        api, &when, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        m_loop);
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        pa_threaded_mainloop_wait(m_loop);
        ok = done();
    }
    if (timer) {
        // The timer is freed while the loop lock is still held, which mainloop calls made from
        // outside the loop thread need.
        api->time_free(timer);
    }
    if (!ok) {
        LibraryLog("audio library: the sound server did not answer in time");
    }
    return ok;
}

bool PulseClient::Wait(pa_operation* op)
{
    if (op == nullptr) {
        return false;
    }
    const bool answered = WaitUntil([&] {
        // The wait also ends once the context has failed, since an operation still running then
        // would never finish.
        return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
    });
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(op); // its callback will not run on the caller's gone state
    }
    pa_operation_unref(op);
    // Callers read their Pending rather than this result; after a timeout its ok stays false and
    // its data stays empty.
    return answered;
}

std::vector<ServerNode> PulseClient::List(bool sinks)
{
    if (!Connected()) {
        return {};
    }
    Pending p;
    p.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    // The lock is held while the request is issued and awaited. Wait releases it while asleep, so
    // OnSink or OnSource can fill p.
    Wait(sinks ? pa_context_get_sink_info_list(m_context, OnSink, &p)
               : pa_context_get_source_info_list(m_context, OnSource, &p));
    pa_threaded_mainloop_unlock(m_loop);
    return p.nodes;
}

std::vector<ServerNode> PulseClient::Sinks() { return List(true); }
std::vector<ServerNode> PulseClient::Sources() { return List(false); }

std::optional<PulseClient::Level> PulseClient::SourceLevel(const std::string& source)
{
    if (!Connected()) {
        return std::nullopt;
    }
    Pending p;
    p.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    // An unknown source ends the request with an error and no entry, so level stays empty, as it
    // does after a timeout.
    Wait(pa_context_get_source_info_by_name(m_context, source.c_str(), OnSource, &p));
    pa_threaded_mainloop_unlock(m_loop);
    return p.level;
}

bool PulseClient::SetSourceMute(const std::string& source, bool mute)
{
    if (!Connected()) {
        return false;
    }
    Pending p;
    p.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    Wait(pa_context_set_source_mute_by_name(m_context, source.c_str(), mute ? 1 : 0, OnSuccess, &p));
    pa_threaded_mainloop_unlock(m_loop);
    return p.ok;
}

bool PulseClient::SetSourceVolume(const std::string& source, int channel, double scalar)
{
    // The current level is read first to learn the channel count and to keep the other channels.
    // With channels at 0.8 and 0.6, channel 1 and scalar 0.5, the raw volumes become lround(0.8 ×
    // 65536) = 52429 and 32768. Any negative channel sets all of them.
    const auto level = SourceLevel(source);
    if (!level || level->channels.empty() || channel >= int(level->channels.size())) {
        return false;
    }
    pa_cvolume volume;
    pa_cvolume_init(&volume);
    volume.channels = static_cast<uint8_t>(level->channels.size());
    const auto raw = static_cast<pa_volume_t>(std::lround(scalar * PA_VOLUME_NORM));
    for (uint8_t c = 0; c < volume.channels; ++c) {
        const bool set = channel < 0 || channel == c;
        volume.values[c] = set ? raw : static_cast<pa_volume_t>(std::lround(level->channels[c] * PA_VOLUME_NORM));
    }
    Pending p;
    p.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    Wait(pa_context_set_source_volume_by_name(m_context, source.c_str(), &volume, OnSuccess, &p));
    pa_threaded_mainloop_unlock(m_loop);
    return p.ok;
}

bool PulseClient::WatchDevices(std::function<void()> changed)
{
    if (!Connected()) {
        return false;
    }
    m_changed = std::move(changed);
    Pending p;
    p.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* user) {
            // The mask keeps the event kind apart from the facility bits, so a change to an
            // existing device, such as a new volume, does not call changed.
            const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                auto* self = static_cast<PulseClient*>(user);
                if (self->m_changed) {
                    // This runs on the loop thread with the loop lock held, which is why the
                    // header forbids calling back into this client.
                    self->m_changed();
                }
            }
        },
        this);
    Wait(pa_context_subscribe(m_context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
                              OnSuccess, &p));
    pa_threaded_mainloop_unlock(m_loop);
    return p.ok;
}

std::string PulseClient::ServerDefault(bool sink)
{
    if (!Connected()) {
        return {};
    }
    // ServerPending adds the choice of default to Pending, because the server-info callback's only
    // data pointer is p.
    struct ServerPending : Pending {
        bool sink = true;
    } p;
    p.loop = m_loop;
    p.sink = sink;
    pa_threaded_mainloop_lock(m_loop);
    Wait(pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* sp = static_cast<ServerPending*>(user);
            // A null info means the request failed. text then stays empty, as it does when the
            // server has no default of that kind.
            sp->ok = info != nullptr;
            if (info) {
                const char* name = sp->sink ? info->default_sink_name : info->default_source_name;
                sp->text = name ? name : "";
            }
            pa_threaded_mainloop_signal(sp->loop, 0);
        },
        &p));
    pa_threaded_mainloop_unlock(m_loop);
    return p.text;
}

std::string PulseClient::DefaultSink() { return ServerDefault(true); }
std::string PulseClient::DefaultSource() { return ServerDefault(false); }

bool PulseClient::SetDefaultSink(const std::string& sink)
{
    if (!Connected() || sink.empty()) {
        return false;
    }
    Pending p;
    p.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    Wait(pa_context_set_default_sink(m_context, sink.c_str(), OnSuccess, &p));
    pa_threaded_mainloop_unlock(m_loop);
    return p.ok;
}

bool PulseClient::SetDefaultSource(const std::string& source)
{
    if (!Connected() || source.empty()) {
        return false;
    }
    Pending p;
    p.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    Wait(pa_context_set_default_source(m_context, source.c_str(), OnSuccess, &p));
    pa_threaded_mainloop_unlock(m_loop);
    return p.ok;
}

} // namespace korvalis::audioconf
