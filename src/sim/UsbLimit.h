#pragma once

#include <chrono>
#include <cstddef>

// The physical ceiling of the devices' link, as the timing model plays it and every benchmark
// states it. A full-speed interrupt endpoint moves one 64-byte report per 1 ms USB frame in each
// direction. A checked transfer (a command report and the device's reply) takes two frames, so a
// link carries at most 500 transfers a second, and a host light frame sent as n chunks at most
// 500 / n frames a second. Benchmarks report a stream as FractionOfUsbLimit(transfers per second)
// so that the same stream reads as the same fraction everywhere.
namespace korvalis::sim {

inline constexpr std::chrono::milliseconds kUsbFrame{1};
inline constexpr size_t kUsbReportBytes = 64;
inline constexpr double kUsbFramesPerSecond = 1000.0;
inline constexpr double kUsbFramesPerTransfer = 2.0;
inline constexpr double kUsbTransfersPerSecond = kUsbFramesPerSecond / kUsbFramesPerTransfer;

constexpr double FractionOfUsbLimit(double transfersPerSecond)
{
    return transfersPerSecond / kUsbTransfersPerSecond;
}

} // namespace korvalis::sim
