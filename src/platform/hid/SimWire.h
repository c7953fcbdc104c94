#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Result.h"

// The messages between korvalis-devsim and its clients (SocketHidBackend), over a Unix stream
// socket. Each message is a 32-bit little-endian body length followed by the body: one type byte,
// then the type's fields. Integers are little-endian; byte strings and texts carry a 32-bit
// length first. Requests carry a number that their reply repeats. Input reports are pushed by
// the server as they arrive, so a client reads them from its own queue with its own time-out;
// the end of a handle (the device was unplugged) is pushed as well.
namespace korvalis {

inline constexpr size_t kSimWireMaxBody = 1 << 20;
inline constexpr size_t kSimWireMaxPaths = 4096;

enum class SimWireType : uint8_t {
    // client → server
    Enumerate = 0x10,       // request
    Open = 0x11,            // request, flags, text = path
    Write = 0x12,           // request, handle, timeoutMs, bytes = report
    SetOutputReport = 0x13, // request, handle, bytes = report
    Close = 0x14,           // handle; no reply
    Control = 0x15,         // request, text = JSON command
    Watch = 0x16,           // no fields, no reply: push InterfacesChanged to this connection
    // server → client
    EnumerateReply = 0x80,  // request, paths
    OpenReply = 0x81,       // request, ok; ok: handle, vid, pid, version, collection, bytes = descriptor;
                            // else text = error
    WriteReply = 0x82,      // request, status (HidIoStatus), count = bytes written
    SetOutputReply = 0x83,  // request, ok, text = error
    ControlReply = 0x84,    // request, ok, text = JSON answer or error
    InputReport = 0xA0,     // handle, bytes = report
    HandleGone = 0xA1,      // handle
    InterfacesChanged = 0xA2, // no fields: a device was plugged or unplugged (after Watch)
};

struct SimWireMessage {
    SimWireType type = SimWireType::Enumerate;
    uint32_t request = 0;
    uint32_t handle = 0;
    uint32_t timeoutMs = 0;
    uint32_t count = 0;
    uint8_t flags = 0; // Open: bit 0 read, bit 1 write, bit 2 exclusive
    uint8_t ok = 0;
    uint8_t status = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;
    uint16_t collection = 0; // 1-based "&col" number, 0 for an interface with one collection
    std::string text;
    std::vector<uint8_t> bytes;
    std::vector<std::string> paths;
};

// The message with its length prefix, ready to send.
std::vector<uint8_t> EncodeSimWire(const SimWireMessage& message);

// One body (without the length prefix). Every field is checked against the body's end; a body
// with bytes left over, an unknown type or a field over its limit is an error.
Result<SimWireMessage> DecodeSimWireBody(std::span<const uint8_t> body);

// Cuts a byte stream into messages. After an error the stream stays broken: the peer speaks
// something else and the connection should be dropped.
class SimWireStream {
public:
    void Append(std::span<const uint8_t> bytes);
    // The next whole message, nothing when more bytes are needed, or an error.
    Result<std::optional<SimWireMessage>> Next();
    bool Broken() const { return m_broken; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_start = 0;
    bool m_broken = false;
};

} // namespace korvalis
