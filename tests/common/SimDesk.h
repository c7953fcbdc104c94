#pragma once

#include <string>

#include "device_link/SupportedDevices.h"
#include "common/Waits.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

namespace korvalis::test {

// The path of one collection of a plugged simulated device.
inline std::string SimPath(const sim::SimWorld& world, uint16_t productId, uint16_t collection)
{
    for (const std::string& path : world.EnumeratePaths()) {
        const InterfaceRecord record = InterfaceRecord::FromPath(path);
        if (record.productId == productId && record.collection == collection) {
            return path;
        }
    }
    return {};
}

} // namespace korvalis::test
