#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/HidBackend.h"

// A host for the tests that speaks the command frame by hand, without the program's frame
// builder, so that the firmware models are checked against the wire format itself.
namespace korvalis::simtest {

using Bytes = std::vector<uint8_t>;

inline std::array<uint8_t, 64> MakeFrame(uint8_t code, uint8_t length = 0, uint16_t offset = 0,
                                         std::span<const uint8_t> payload = {})
{
    std::array<uint8_t, 64> f{};
    f[0] = 0x04;
    f[3] = code;
    f[4] = length;
    f[5] = static_cast<uint8_t>(offset & 0xFF);
    f[6] = static_cast<uint8_t>(offset >> 8);
    for (size_t i = 0; i < payload.size() && i < 56; ++i) {
        f[8 + i] = payload[i];
    }
    unsigned sum = 0;
    for (size_t i = 3; i < 64; ++i) {
        sum += f[i];
    }
    f[1] = static_cast<uint8_t>(sum & 0xFF);
    f[2] = static_cast<uint8_t>(sum >> 8);
    return f;
}

inline bool ReplyChecksumOk(std::span<const uint8_t> r)
{
    unsigned sum = 0;
    for (size_t i = 3; i < 64; ++i) {
        sum += r[i];
    }
    return r[1] == (sum & 0xFF) && r[2] == (sum >> 8);
}

// Writes the frame and reads one reply; an empty vector when nothing came within the time-out.
inline Bytes Exchange(HidConnection& c, std::span<const uint8_t> frame, uint32_t timeoutMs = 200)
{
    size_t n = 0;
    if (c.WriteOutputReport(frame, 1000, n) != HidIoStatus::Ok) {
        return {};
    }
    Bytes reply(64);
    if (c.ReadInputReport(reply, timeoutMs, n) != HidIoStatus::Ok) {
        return {};
    }
    reply.resize(n);
    return reply;
}

inline Bytes Slice(std::span<const uint8_t> r, size_t from, size_t n)
{
    return Bytes(r.begin() + static_cast<ptrdiff_t>(from), r.begin() + static_cast<ptrdiff_t>(from + n));
}

} // namespace korvalis::simtest
