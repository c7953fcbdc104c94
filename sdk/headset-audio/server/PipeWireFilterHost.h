#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_impl_module;

namespace korvalis::audioconf {

// Hosts filter-chain modules inside the program: a PipeWire context on its own thread loop in
// which the library loads libpipewire-module-filter-chain, and a registry view of the server's
// nodes through which it updates a running filter's controls (a Props update).
class PipeWireFilterHost {
public:
    PipeWireFilterHost() = default;
    ~PipeWireFilterHost();
    PipeWireFilterHost(const PipeWireFilterHost&) = delete;
    PipeWireFilterHost& operator=(const PipeWireFilterHost&) = delete;

    // False when no PipeWire server answers (a plain PulseAudio desktop has no filters then).
    bool Start();
    bool Started() const { return m_core != nullptr; }

    // Loads a filter-chain with the given arguments and waits until the node named nodeName is
    // on the server. Returns a handle (> 0), or 0 on failure.
    int Load(const std::string& args, const std::string& nodeName);
    void Unload(int handle);
    // False once the filter is gone, unloaded or ended by itself (a filter-chain ends when the
    // device it plays into goes away).
    bool Alive(int handle);
    // Sets named controls ("eq_3:Gain") on the filter's node; false when the node is gone.
    bool SetControls(const std::string& nodeName, const std::vector<std::pair<std::string, float>>& controls);

    // Called by the registry listener on the loop thread.
    void OnGlobal(uint32_t id, const char* type, const char* nodeName);
    void OnGlobalRemoved(uint32_t id);
    void OnDone(int seq);
    void OnModuleDestroyed(int handle);

    struct Module;

private:
    bool Roundtrip(); // with the loop locked
    bool WaitForNode(const std::string& name); // with the loop locked

    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    struct Listeners;
    Listeners* m_listeners = nullptr;
    std::map<std::string, uint32_t> m_nodes; // node.name → global id
    std::map<int, Module*> m_modules;
    int m_nextHandle = 1;
    int m_pendingSeq = -1;
    bool m_done = false;
};

} // namespace korvalis::audioconf
