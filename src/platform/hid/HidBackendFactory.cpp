#include "platform/hid/HidBackendFactory.h"

#include <mutex>

#include "platform/hid/HidrawBackend.h"

namespace korvalis {
namespace {

std::mutex g_mutex;
std::shared_ptr<HidBackend> g_installed;
std::shared_ptr<HidBackend> g_hidraw;

} // namespace

std::shared_ptr<HidBackend> DefaultHidBackend()
{
    std::lock_guard lock(g_mutex);
    if (g_installed) {
        return g_installed;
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
