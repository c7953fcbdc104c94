/*
 * Chooses the process-wide HidBackend. An installed override wins; otherwise a socket simulator is
 * used when KORVALIS_SIM_SOCKET is non-empty, and the hidraw backend when it is not. Both built-in
 * backends are created lazily, once, under one mutex, and then reused.
 */
#include "platform/hid/HidBackendFactory.h"

#include <cstdlib>
#include <mutex>

#include "platform/hid/HidrawBackend.h"
#include "platform/hid/SocketHidBackend.h"

namespace korvalis {
namespace {

std::mutex g_mutex;
std::shared_ptr<HidBackend> g_installed;
std::shared_ptr<HidBackend> g_hidraw;
std::shared_ptr<HidBackend> g_simulator;

} // namespace

std::shared_ptr<HidBackend> DefaultHidBackend()
{
    std::lock_guard lock(g_mutex);
    if (g_installed) {
        return g_installed;
    }
    // Programs run against korvalis-devsim when KORVALIS_SIM_SOCKET names its socket.
    if (const char* socket = std::getenv("KORVALIS_SIM_SOCKET"); socket != nullptr && *socket != '\0') {
        if (!g_simulator) {
            g_simulator = std::make_shared<SocketHidBackend>(socket);
        }
        return g_simulator;
    }
    if (!g_hidraw) {
        g_hidraw = std::make_shared<HidrawBackend>();
    }
    return g_hidraw;
}

void SetDefaultHidBackend(std::shared_ptr<HidBackend> backend)
{
    std::lock_guard lock(g_mutex);
    g_installed = std::move(backend);
}

} // namespace korvalis
