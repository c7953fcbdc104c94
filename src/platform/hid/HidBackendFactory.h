#pragma once

#include <memory>

#include "platform/hid/HidBackend.h"

namespace korvalis {

// The backend a HidDevice uses unless it was given one: the backend installed with
// SetDefaultHidBackend, else the hidraw backend over /sys and /dev (created on first use).
std::shared_ptr<HidBackend> DefaultHidBackend();

// Installs the process-wide default; an empty pointer returns to the built-in choice. Devices
// that are already open keep the connection they have.
void SetDefaultHidBackend(std::shared_ptr<HidBackend> backend);

} // namespace korvalis
