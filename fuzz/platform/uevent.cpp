// Kernel uevents (and whatever else arrives on a hot-plug socket) are parsed before the
// detection looks at them; anything must give a message or nothing, never a crash.
#include "platform/hid/HotplugMonitor.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<korvalis::Uevent> event = korvalis::ParseUevent(std::span(data, size));
    if (event) {
        // A parsed message has its header's action and a path, and is ended by its last NUL.
        if (event->action.empty() || event->devpath.empty() || size == 0 || data[size - 1] != 0) {
            __builtin_trap();
        }
        (void)korvalis::IsHidInterfaceChange(*event);
    }
    return 0;
}
