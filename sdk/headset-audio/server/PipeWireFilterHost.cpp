/*
 * Runs PipeWire filter-chain modules inside this process on a private thread loop, and tracks the
 * server's nodes by name. Start connects a core and listens to its registry. The registry
 * callbacks fill m_nodes and signal the loop, and core done events end a Roundtrip. Load loads a
 * module and then sleeps on the loop until its node shows in m_nodes; SetControls finds a node
 * there and sends it a Props update. Callbacks run on the loop thread with the loop lock held, so
 * every method that reads m_nodes or m_modules takes that lock first.
 */
#include "PipeWireFilterHost.h"

#include "LibraryLog.h"

#include <pipewire/pipewire.h>
#include <pipewire/impl-module.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <cstring>

namespace korvalis::audioconf {

// These hooks stay registered with the core and registry until both are gone, so the destructor
// frees this struct last.
struct PipeWireFilterHost::Listeners {
    spa_hook core{};
    spa_hook registry{};
};

// The destroy hook carries this entry as its data, so the callback can reach both the host and the
// handle to erase.
struct PipeWireFilterHost::Module {
    PipeWireFilterHost* host = nullptr;
    int handle = 0;
    pw_impl_module* module = nullptr;
    spa_hook hook{};
};

namespace {

// Three seconds, counted once from the start of WaitForNode rather than from each wake.
constexpr int64_t kNodeWaitNs = 3'000'000'000; // the filter's node shows up well within this

// props may be null; a global without props or without node.name reaches OnGlobal with a null name
// and is ignored there.
void RegistryGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    const char* name = props ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
    static_cast<PipeWireFilterHost*>(data)->OnGlobal(id, type, name);
}

void RegistryGlobalRemove(void* data, uint32_t id)
{
    static_cast<PipeWireFilterHost*>(data)->OnGlobalRemoved(id);
}

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = RegistryGlobal;
    e.global_remove = RegistryGlobalRemove;
    return e;
}();

void CoreDone(void* data, uint32_t id, int seq)
{
    if (id == PW_ID_CORE) {
        static_cast<PipeWireFilterHost*>(data)->OnDone(seq);
    }
}

// A filter-chain that ends by itself; our own unloads remove the hook first.
void ModuleDestroyed(void* data)
{
    auto* entry = static_cast<PipeWireFilterHost::Module*>(data);
    entry->host->OnModuleDestroyed(entry->handle);
}

const pw_impl_module_events kModuleEvents = [] {
    pw_impl_module_events e{};
    e.version = PW_VERSION_IMPL_MODULE_EVENTS;
    e.destroy = ModuleDestroyed;
    return e;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = CoreDone;
    return e;
}();

} // namespace

// Only a filter that ended on its own gets here. Unload and the destructor erase their entry and
// remove its hook before destroying the module, so this callback never fires for them.
void PipeWireFilterHost::OnModuleDestroyed(int handle)
{
    if (const auto it = m_modules.find(handle); it != m_modules.end()) {
        spa_hook_remove(&it->second->hook);
        delete it->second;
        m_modules.erase(it);
        LibraryLog("audio library: a filter ended by itself (its device went away)");
    }
}

// Modules, the registry proxy and the core go while the loop is locked and still running. The loop
// is stopped before the context and the loop are destroyed. Each pointer is checked because a
// failed Start leaves some of them null.
PipeWireFilterHost::~PipeWireFilterHost()
{
    if (m_loop) {
        pw_thread_loop_lock(m_loop);
        while (!m_modules.empty()) {
            Module* entry = m_modules.begin()->second;
            m_modules.erase(m_modules.begin());
            spa_hook_remove(&entry->hook);
            pw_impl_module_destroy(entry->module);
            delete entry;
        }
        if (m_registry) {
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
        }
        if (m_core) {
            pw_core_disconnect(m_core);
        }
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
    }
    if (m_context) {
        pw_context_destroy(m_context);
    }
    if (m_loop) {
        pw_thread_loop_destroy(m_loop);
    }
    delete m_listeners;
}

// Each early return leaves what was already created to the destructor. The closing Roundtrip
// returns once the server has handled the registry request, so the nodes it already had are in
// m_nodes when Start succeeds.
bool PipeWireFilterHost::Start()
{
    pw_init(nullptr, nullptr);
    m_loop = pw_thread_loop_new("korvalis-audio", nullptr);
    if (!m_loop) {
        return false;
    }
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    if (!m_context || pw_thread_loop_start(m_loop) < 0) {
        return false;
    }
    pw_thread_loop_lock(m_loop);
    m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core) {
        pw_thread_loop_unlock(m_loop);
        LibraryLog("audio library: no PipeWire server; equaliser and voice effects are unavailable");
        return false;
    }
    m_listeners = new Listeners;
    pw_core_add_listener(m_core, &m_listeners->core, &kCoreEvents, this);
    m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(m_registry, &m_listeners->registry, &kRegistryEvents, this);
    const bool ok = Roundtrip();
    pw_thread_loop_unlock(m_loop);
    return ok;
}

void PipeWireFilterHost::OnGlobal(uint32_t id, const char* type, const char* nodeName)
{
    // Only named nodes are kept, and a later global with the same name replaces the id. Every new
    // node wakes a waiter, which then checks for its own name.
    if (type && std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && nodeName) {
        m_nodes[nodeName] = id;
        pw_thread_loop_signal(m_loop, false);
    }
}

void PipeWireFilterHost::OnGlobalRemoved(uint32_t id)
{
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (it->second == id) {
            m_nodes.erase(it);
            break;
        }
    }
}

void PipeWireFilterHost::OnDone(int seq)
{
    // A done for an older sync, arriving after its wait timed out, does not end the current one.
    if (seq == m_pendingSeq) {
        m_done = true;
        pw_thread_loop_signal(m_loop, false);
    }
}

bool PipeWireFilterHost::Roundtrip()
{
    m_done = false;
    // The server echoes a done with this seq once it has handled everything sent before it. Each
    // timed wait releases the lock for up to 3 seconds and returns nonzero on timeout; other wakes
    // loop back to test m_done.
    m_pendingSeq = pw_core_sync(m_core, PW_ID_CORE, 0);
    while (!m_done) {
        if (pw_thread_loop_timed_wait(m_loop, 3) != 0) {
            return false;
        }
    }
    return true;
}

bool PipeWireFilterHost::WaitForNode(const std::string& name)
{
    timespec deadline{};
    // The deadline is absolute, so wakes for unrelated nodes never stretch the total wait past
    // kNodeWaitNs.
    pw_thread_loop_get_time(m_loop, &deadline, kNodeWaitNs);
    while (m_nodes.find(name) == m_nodes.end()) {
        if (pw_thread_loop_timed_wait_full(m_loop, &deadline) != 0) {
            return false;
        }
    }
    return true;
}

int PipeWireFilterHost::Load(const std::string& args, const std::string& nodeName)
{
    if (!m_core) {
        return 0;
    }
    pw_thread_loop_lock(m_loop);
    // A node of that name seen before belongs to an earlier filter whose removal may still be
    // on its way; only the new one counts.
    m_nodes.erase(nodeName);
    pw_impl_module* module = pw_context_load_module(m_context, "libpipewire-module-filter-chain", args.c_str(), nullptr);
    if (!module) {
        LibraryLog("audio library: the filter-chain module refused its graph (" + std::string(strerror(errno)) + ")");
        pw_thread_loop_unlock(m_loop);
        return 0;
    }
    // A module that loaded but whose node never showed is destroyed at once, and no handle is
    // given out.
    const bool up = WaitForNode(nodeName);
    if (!up) {
        pw_impl_module_destroy(module);
        pw_thread_loop_unlock(m_loop);
        LibraryLog("audio library: the filter node " + nodeName + " did not appear");
        return 0;
    }
    // Handles count up from 1, so 0 stays free to mean failure.
    const int handle = m_nextHandle++;
    auto* entry = new Module{this, handle, module, {}};
    pw_impl_module_add_listener(module, &entry->hook, &kModuleEvents, entry);
    m_modules[handle] = entry;
    pw_thread_loop_unlock(m_loop);
    return handle;
}

void PipeWireFilterHost::Unload(int handle)
{
    if (!m_loop) {
        return;
    }
    pw_thread_loop_lock(m_loop);
    if (const auto it = m_modules.find(handle); it != m_modules.end()) {
        Module* entry = it->second;
        m_modules.erase(it);
        spa_hook_remove(&entry->hook);
        pw_impl_module_destroy(entry->module);
        delete entry;
        // The round trip lets answers sent before it, such as the removal of the filter's node,
        // reach OnGlobalRemoved before Unload returns.
        Roundtrip();
    }
    pw_thread_loop_unlock(m_loop);
}

bool PipeWireFilterHost::Alive(int handle)
{
    if (!m_loop) {
        return false;
    }
    pw_thread_loop_lock(m_loop);
    const bool alive = m_modules.count(handle) != 0;
    pw_thread_loop_unlock(m_loop);
    return alive;
}

bool PipeWireFilterHost::SetControls(const std::string& nodeName,
                                     const std::vector<std::pair<std::string, float>>& controls)
{
    if (!m_core) {
        return false;
    }
    pw_thread_loop_lock(m_loop);
    const auto it = m_nodes.find(nodeName);
    if (it == m_nodes.end()) {
        pw_thread_loop_unlock(m_loop);
        return false;
    }
    auto* node = static_cast<pw_node*>(pw_registry_bind(m_registry, it->second, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    bool ok = false;
    if (node) {
        uint8_t buffer[4096];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_pod_frame outer;
        spa_pod_frame params;
        // The pod is a Props object whose params property holds a struct of alternating names and
        // floats. For {{"eq_3:Gain", 4}} it holds "eq_3:Gain" followed by 4.0. The 4096-byte
        // buffer bounds how many controls fit, and a null pod counts as failure.
        spa_pod_builder_push_object(&b, &outer, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
        spa_pod_builder_prop(&b, SPA_PROP_params, 0);
        spa_pod_builder_push_struct(&b, &params);
        for (const auto& [name, value] : controls) {
            spa_pod_builder_string(&b, name.c_str());
            spa_pod_builder_float(&b, value);
        }
        spa_pod_builder_pop(&b, &params);
        const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &outer));
        ok = pod != nullptr && pw_node_set_param(node, SPA_PARAM_Props, 0, pod) >= 0;
        // The round trip runs even when set_param failed, so the server has handled the request
        // before its proxy is destroyed. Both steps must succeed for true.
        ok = Roundtrip() && ok;
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node));
    }
    pw_thread_loop_unlock(m_loop);
    return ok;
}

} // namespace korvalis::audioconf
