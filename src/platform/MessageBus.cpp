/*
 * Carries messages over a local Unix stream socket as frames: a "KVB1" mark, a 16-bit type at
 * offset 4, 16-bit flags at offset 6, a 32-bit payload length at offset 8, then the payload, with
 * every integer little-endian. EncodeBusFrame and DecodeBusFrame enforce the same rules on names,
 * copy-data sizes and flags. BusFrameReader cuts a byte stream into whole frames, and
 * BusConnection sends and receives frames over one connected socket, starting with a Hello. Call
 * waits for a Reply and parks the other frames that arrive meanwhile in m_held, which the next
 * Receive hands out first and in arrival order.
 */
#include "platform/MessageBus.h"

#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace korvalis {
namespace {

// Low byte first, so 0x1234 is written as 0x34 then 0x12.
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Goes through uint64_t so a negative value is written as its two's-complement bytes: -1 becomes
// eight 0xFF bytes.
void PutI64(std::vector<uint8_t>& out, int64_t value)
{
    const auto v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads from the last byte down, shifting each one in, which undoes PutI64: eight 0xFF bytes give
// back -1.
int64_t GetI64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return static_cast<int64_t>(v);
}

// Names are short printable ASCII: they end up in debug lines and are compared as they are.
std::string CheckName(std::string_view name)
{
    // An empty name is refused here, so a Message payload of exactly 16 bytes (no name) never
    // decodes.
    if (name.empty() || name.size() > kBusMaxName) {
        return Format("a name of %zu bytes (1 to %zu allowed)", name.size(), kBusMaxName);
    }
    for (const char c : name) {
        // The range 0x21 to 0x7E leaves out space, control bytes and every byte above 0x7E,
        // whether char is signed or not.
        if (c < 0x21 || c > 0x7E) {
            return Format("a name with the byte 0x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        }
    }
    return {};
}

// A copy-data block is accepted only for a kind CopyDataSize knows, and only at exactly that
// kind's size.
std::string CheckCopyData(uint32_t kind, size_t size)
{
    const std::optional<size_t> expected = CopyDataSize(kind);
    if (!expected) {
        return Format("copy-data of unknown kind %u", kind);
    }
    if (size != *expected) {
        return Format("copy-data kind %u of %zu bytes (it has %zu)", kind, size, *expected);
    }
    return {};
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must fit together with its terminating NUL, which the memcpy below copies along
    // with it.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

// Each audio value takes four bytes; an unknown kind gives no size, which both encoding and
// decoding treat as an error.
std::optional<size_t> CopyDataSize(uint32_t kind)
{
    switch (kind) {
    case kCopyDataAudioFrame:
        return kAudioFrameValues * 4;
    case kCopyDataAudioColour:
        return kBusAudioColourValues * 4;
    case kCopyDataDeviceTable:
        return kDeviceTableBytes;
    default:
        return std::nullopt;
    }
}

BusFrame BusFrame::Hello(std::string_view name)
{
    BusFrame f;
    f.type = BusFrameType::kHello;
    f.name = name;
    return f;
}

BusFrame BusFrame::Message(std::string_view name, int64_t wParam, int64_t lParam, bool wantsReply)
{
    BusFrame f;
    f.type = BusFrameType::kMessage;
    f.name = name;
    f.wParam = wParam;
    f.lParam = lParam;
    f.flags = wantsReply ? kBusWantsReply : 0;
    return f;
}

// The size of data is not checked here; EncodeBusFrame refuses it when it does not match the kind.
BusFrame BusFrame::CopyData(uint32_t kind, int64_t wParam, std::span<const uint8_t> data, bool wantsReply)
{
    BusFrame f;
    f.type = BusFrameType::kCopyData;
    f.kind = kind;
    f.wParam = wParam;
    f.data.assign(data.begin(), data.end());
    f.flags = wantsReply ? kBusWantsReply : 0;
    return f;
}

BusFrame BusFrame::Reply(int64_t result)
{
    BusFrame f;
    f.type = BusFrameType::kReply;
    f.result = result;
    return f;
}

// Payload layouts: Hello is the name alone; Message is wParam and lParam (8 bytes each) then the
// name; CopyData is the kind (4 bytes), wParam (8 bytes) then the data; Reply is the 8-byte
// result. Only kBusWantsReply is a known flag, and any other bit set is refused before anything is
// built.
Result<std::vector<uint8_t>> EncodeBusFrame(const BusFrame& frame)
{
    if ((frame.flags & ~kBusWantsReply) != 0) {
        return Error{Format("bus frame with unknown flags 0x%x", frame.flags)};
    }
    std::vector<uint8_t> payload;
    std::string problem;
    switch (frame.type) {
    case BusFrameType::kHello:
        problem = CheckName(frame.name);
        payload.assign(frame.name.begin(), frame.name.end());
        break;
    case BusFrameType::kMessage:
        problem = CheckName(frame.name);
        PutI64(payload, frame.wParam);
        PutI64(payload, frame.lParam);
        payload.insert(payload.end(), frame.name.begin(), frame.name.end());
        break;
    case BusFrameType::kCopyData:
        problem = CheckCopyData(frame.kind, frame.data.size());
        PutU32(payload, frame.kind);
        PutI64(payload, frame.wParam);
        payload.insert(payload.end(), frame.data.begin(), frame.data.end());
        break;
    case BusFrameType::kReply:
        PutI64(payload, frame.result);
        break;
    default:
        problem = Format("bus frame of unknown type %u", static_cast<unsigned>(frame.type));
        break;
    }
    if (!problem.empty()) {
        return Error{"bus frame: " + problem};
    }
    // The header follows the mark in the same order DecodeBusFrame reads it: type, flags, then
    // payload length.
    std::vector<uint8_t> out(kBusMagic.begin(), kBusMagic.end());
    out.reserve(kBusHeaderSize + payload.size());
    PutU16(out, static_cast<uint16_t>(frame.type));
    PutU16(out, frame.flags);
    PutU32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Checks run from the cheapest outward: header size, mark, the announced length against
// kBusMaxPayload, the exact total size, flags, and only then the type-specific payload. A Reply
// frame, for example, must be exactly the header plus 8 bytes.
Result<BusFrame> DecodeBusFrame(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kBusHeaderSize) {
        return Error{Format("bus frame of %zu bytes is shorter than its header", bytes.size())};
    }
    if (!std::equal(kBusMagic.begin(), kBusMagic.end(), bytes.begin())) {
        return Error{"bus frame without the \"KVB1\" mark"};
    }
    BusFrame f;
    const uint16_t type = GetU16(&bytes[4]);
    f.flags = GetU16(&bytes[6]);
    const uint32_t length = GetU32(&bytes[8]);
    if (length > kBusMaxPayload) {
        return Error{Format("bus frame announces %u bytes (at most %zu)", length, kBusMaxPayload)};
    }
    if (bytes.size() != kBusHeaderSize + length) {
        return Error{Format("bus frame announces %u bytes but holds %zu", length, bytes.size() - kBusHeaderSize)};
    }
    if ((f.flags & ~kBusWantsReply) != 0) {
        return Error{Format("bus frame with unknown flags 0x%x", f.flags)};
    }
    const uint8_t* p = bytes.data() + kBusHeaderSize;
    std::string problem;
    // The type is read as a raw number first, so a value outside the enum still reaches the
    // default case and is reported by number.
    switch (static_cast<BusFrameType>(type)) {
    case BusFrameType::kHello:
        f.type = BusFrameType::kHello;
        f.name.assign(reinterpret_cast<const char*>(p), length);
        problem = CheckName(f.name);
        break;
    case BusFrameType::kMessage:
        f.type = BusFrameType::kMessage;
        // The first 16 bytes are wParam and lParam; the rest is the name, so a length of 20 leaves
        // a name of 4 bytes.
        if (length < 16) {
            problem = Format("message of %u bytes", length);
            break;
        }
        f.wParam = GetI64(p);
        f.lParam = GetI64(p + 8);
        f.name.assign(reinterpret_cast<const char*>(p + 16), length - 16);
        problem = CheckName(f.name);
        break;
    case BusFrameType::kCopyData:
        f.type = BusFrameType::kCopyData;
        // 12 bytes are the kind (4) and wParam (8); what follows must match the kind's size, and
        // it is copied only when it does.
        if (length < 12) {
            problem = Format("copy-data of %u bytes", length);
            break;
        }
        f.kind = GetU32(p);
        f.wParam = GetI64(p + 4);
        problem = CheckCopyData(f.kind, length - 12);
        if (problem.empty()) {
            f.data.assign(p + 12, p + length);
        }
        break;
    case BusFrameType::kReply:
        f.type = BusFrameType::kReply;
        if (length != 8) {
            problem = Format("reply of %u bytes (it has 8)", length);
            break;
        }
        f.result = GetI64(p);
        break;
    default:
        problem = Format("unknown type %u", type);
        break;
    }
    if (!problem.empty()) {
        return Error{"bus frame: " + problem};
    }
    return f;
}

// Once a frame has failed, the reader refuses all further bytes; frames cut before the bad one
// remain available through Next.
bool BusFrameReader::Append(std::span<const uint8_t> bytes)
{
    if (Failed()) {
        return false;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    Cut();
    return !Failed();
}

// Walks whole frames with an offset and erases the used prefix once at the end, instead of
// shifting the buffer after every frame.
void BusFrameReader::Cut()
{
    size_t used = 0;
    while (m_buffer.size() - used >= kBusHeaderSize) {
        const uint8_t* head = m_buffer.data() + used;
        // The header alone decides how much belongs to the frame; a length beyond the limit is
        // refused before anything waits for that many bytes.
        if (!std::equal(kBusMagic.begin(), kBusMagic.end(), head)) {
            m_error = "bus frame without the \"KVB1\" mark";
            break;
        }
        const uint32_t length = GetU32(head + 8);
        if (length > kBusMaxPayload) {
            m_error = Format("bus frame announces %u bytes (at most %zu)", length, kBusMaxPayload);
            break;
        }
        // A frame not yet complete stays in the buffer until Append brings the rest.
        if (m_buffer.size() - used < kBusHeaderSize + length) {
            break;
        }
        // The full decode repeats the header checks and adds the flag, type and payload checks;
        // any failure there fails the whole stream.
        Result<BusFrame> frame = DecodeBusFrame({head, kBusHeaderSize + length});
        if (!frame) {
            m_error = frame.ErrorMessage();
            break;
        }
        m_ready.push_back(std::move(frame.Value()));
        used += kBusHeaderSize + length;
    }
    if (Failed()) {
        // After an error the stream position is lost, so the leftover bytes are dropped rather
        // than kept for later parsing.
        m_buffer.clear();
        return;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(used));
}

std::optional<BusFrame> BusFrameReader::Next()
{
    if (m_ready.empty()) {
        return std::nullopt;
    }
    BusFrame f = std::move(m_ready.front());
    m_ready.pop_front();
    return f;
}

// Four 32-bit header words (connected, shown device type, light owner as 0 or 1, entry count) are
// followed by one 12-byte entry each, and the block is zero-padded to kDeviceTableBytes. Entries
// beyond kMaxDeviceTableEntries are silently dropped. Each entry packs two 16-bit fields per word,
// high half first: vendor 0x1234 with product 0x5678 gives the word 0x12345678.
std::vector<uint8_t> EncodeDeviceTable(const DeviceTable& table)
{
    std::vector<uint8_t> out;
    out.reserve(kDeviceTableBytes);
    const size_t count = std::min(table.entries.size(), kMaxDeviceTableEntries);
    PutU32(out, table.connected);
    PutU32(out, table.shownDeviceType);
    PutU32(out, table.lightOwner ? 1 : 0);
    PutU32(out, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const DeviceTableEntry& e = table.entries[i];
        PutU32(out, static_cast<uint32_t>(e.vendorId) << 16 | e.productId);
        PutU32(out, static_cast<uint32_t>(e.interfaceNumber) << 16 | e.collection);
        // The third word holds the device type in the upper 16 bits, the role in bits 8 to 15 and
        // presence in bit 0.
        PutU32(out, static_cast<uint32_t>(e.deviceType) << 16 | static_cast<uint32_t>(e.role) << 8 | (e.present ? 1u : 0u));
    }
    out.resize(kDeviceTableBytes, 0);
    return out;
}

// The block must be exactly kDeviceTableBytes long; the light owner must be 0 or 1 and the count
// at most kMaxDeviceTableEntries. The padding after the last entry is not read.
Result<DeviceTable> DecodeDeviceTable(std::span<const uint8_t> block)
{
    if (block.size() != kDeviceTableBytes) {
        return Error{Format("device table of %zu bytes (it has %zu)", block.size(), kDeviceTableBytes)};
    }
    DeviceTable table;
    table.connected = GetU32(&block[0]);
    table.shownDeviceType = GetU32(&block[4]);
    const uint32_t owner = GetU32(&block[8]);
    const uint32_t count = GetU32(&block[12]);
    if (owner > 1 || count > kMaxDeviceTableEntries) {
        return Error{Format("device table with light owner %u and %u entries", owner, count)};
    }
    table.lightOwner = owner == 1;
    for (uint32_t i = 0; i < count; ++i) {
        // Entry i starts after the 16-byte header, so entry 2 begins at byte 40.
        const uint8_t* p = &block[16 + 12 * i];
        DeviceTableEntry e;
        e.vendorId = static_cast<uint16_t>(GetU32(p) >> 16);
        e.productId = static_cast<uint16_t>(GetU32(p));
        e.interfaceNumber = static_cast<uint16_t>(GetU32(p + 4) >> 16);
        e.collection = static_cast<uint16_t>(GetU32(p + 4));
        const uint32_t kind = GetU32(p + 8);
        e.deviceType = static_cast<uint16_t>(kind >> 16);
        e.role = static_cast<uint8_t>(kind >> 8);
        e.present = (kind & 1) != 0;
        table.entries.push_back(e);
    }
    return table;
}

std::string BusSocketPath(std::string_view instanceName)
{
    const char* env = std::getenv("KORVALIS_BUS");
    // The environment value is used only when it contains a slash, so a bare name in it falls back
    // to the default path.
    if (env != nullptr && std::strchr(env, '/') != nullptr) {
        return env;
    }
    return RuntimeFolder() + std::string(instanceName) + ".bus";
}

// Returns a non-blocking, close-on-exec listening socket that only this user can connect to.
Result<int> ListenPrivateSocket(const std::string& path, int backlog)
{
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        return Error{"socket path too long: " + path};
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return Error{std::string("cannot make a socket: ") + std::strerror(errno)};
    }
    ::unlink(path.c_str());
    // Created private, so that no other user can connect even for a moment.
    const mode_t old = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
        // errno is saved before close, which could overwrite it, so the message names the failing
        // call's error.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return Error{"cannot listen on " + path + ": " + why};
    }
    return fd;
}

// The timeout is one deadline for the whole buffer, not per send. MSG_NOSIGNAL turns a closed peer
// into an error instead of SIGPIPE. MSG_DONTWAIT keeps each send from blocking even on a blocking
// socket, and poll waits for room only until the deadline.
Status SendAllBytes(int fd, std::span<const uint8_t> bytes, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return Error{"the peer does not take what is sent"};
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        return Error{std::string("the connection is gone: ") + std::strerror(errno)};
    }
    return Done{};
}

BusConnection::~BusConnection()
{
    Close();
}

// The source is left with -1, so its destructor and Close leave the moved socket open.
BusConnection::BusConnection(BusConnection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_reader(std::move(other.m_reader)), m_held(std::move(other.m_held))
{
}

BusConnection& BusConnection::operator=(BusConnection&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_reader = std::move(other.m_reader);
        m_held = std::move(other.m_held);
    }
    return *this;
}

// Resetting the reader and the held frames as well means a later Connect never sees bytes, errors
// or frames from the previous connection.
void BusConnection::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_reader = {};
    m_held.clear();
}

// The Hello is the first frame on the connection; when it cannot be sent, the socket is closed
// again and the error returned.
Status BusConnection::Connect(const std::string& path, std::string_view name)
{
    Close();
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        return Error{"bus socket path too long: " + path};
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Error{std::string("cannot make a socket: ") + std::strerror(errno)};
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return Error{"KORVALIS Control Center is not running (" + path + ": " + why + ")"};
    }
    m_fd = fd;
    Status hello = Send(BusFrame::Hello(name));
    if (!hello) {
        Close();
    }
    return hello;
}

// A frame that fails to encode is reported before anything is written, so the stream never carries
// part of an invalid frame.
Status BusConnection::Send(const BusFrame& frame, std::chrono::milliseconds timeout)
{
    if (m_fd < 0) {
        return Error{"not connected to the bus"};
    }
    Result<std::vector<uint8_t>> bytes = EncodeBusFrame(frame);
    if (!bytes) {
        return Error{bytes.ErrorMessage()};
    }
    return SendAllBytes(m_fd, bytes.Value(), timeout);
}

// Frames held by Call are returned first without touching the socket, then frames the reader has
// already cut. An empty optional means the timeout passed; a closed connection or an invalid frame
// is an error. The remaining time is clamped at zero, so a zero timeout polls once.
Result<std::optional<BusFrame>> BusConnection::Receive(std::chrono::milliseconds timeout)
{
    if (!m_held.empty()) {
        BusFrame f = std::move(m_held.front());
        m_held.pop_front();
        return std::optional<BusFrame>(std::move(f));
    }
    if (m_fd < 0) {
        return Error{"not connected to the bus"};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (std::optional<BusFrame> f = m_reader.Next()) {
            return std::optional<BusFrame>(std::move(*f));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::optional<BusFrame>();
        }
        uint8_t buffer[8192];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // poll can report the socket readable and recv still find nothing; that case goes back to
        // poll.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero bytes means the peer closed its end.
        if (n <= 0) {
            return Error{"the program closed the bus connection"};
        }
        if (!m_reader.Append({buffer, static_cast<size_t>(n)})) {
            return Error{m_reader.Error()};
        }
    }
}

// The deadline for the answer starts after the send, which has its own timeout, so the whole call
// can take up to twice timeout. On every exit, frames that arrived meanwhile are appended to
// m_held in order, so they are not lost. The reply itself is not held.
Result<int64_t> BusConnection::Call(BusFrame frame, std::chrono::milliseconds timeout)
{
    frame.flags |= kBusWantsReply;
    if (Status sent = Send(frame, timeout); !sent) {
        return Error{sent.ErrorMessage()};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::deque<BusFrame> meanwhile;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_held.insert(m_held.end(), meanwhile.begin(), meanwhile.end());
            return Error{"the program did not answer in time"};
        }
        // Frames held from before are not the answer: read past them.
        std::deque<BusFrame> held = std::move(m_held);
        // The moved-from deque has no guaranteed contents, so it is cleared to make Receive read
        // the socket rather than return held frames.
        m_held.clear();
        Result<std::optional<BusFrame>> got = Receive(left);
        m_held = std::move(held);
        if (!got) {
            m_held.insert(m_held.end(), meanwhile.begin(), meanwhile.end());
            return Error{got.ErrorMessage()};
        }
        if (!got.Value()) {
            // A wait that timed out inside Receive loops back, where the deadline check ends the
            // call.
            continue;
        }
        if (got.Value()->type == BusFrameType::kReply) {
            m_held.insert(m_held.end(), meanwhile.begin(), meanwhile.end());
            return got.Value()->result;
        }
        meanwhile.push_back(std::move(*got.Value()));
    }
}

} // namespace korvalis
