/*
 * Turns simulator wire messages into bytes and back. A frame is a 4-byte little-endian body length
 * and then the body, whose first byte is the message type and whose remaining bytes are that
 * type's fields in a fixed order. Writer appends little-endian integers and length-prefixed byte
 * strings; Reader reads them back with bounds checks and keeps the first failure. EncodeSimWire
 * and DecodeSimWireBody must list each type's fields in the same order, and SimWireStream gathers
 * bytes from a connection and cuts them into frames with Next.
 */
#include "platform/hid/SimWire.h"

#include "platform/Text.h"

namespace korvalis {

namespace {

// Integers are written little-endian; Bytes and Text carry a 32-bit length first. Nothing here
// checks sizes against the wire limits.
class Writer {
public:
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v & 0xFF));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            U8(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
        }
    }
    void Bytes(std::span<const uint8_t> b)
    {
        U32(static_cast<uint32_t>(b.size()));
        m_out.insert(m_out.end(), b.begin(), b.end());
    }
    void Text(const std::string& s)
    {
        Bytes(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    }
    std::vector<uint8_t>& Out() { return m_out; }

private:
    std::vector<uint8_t> m_out;
};

// Every read checks against the end of the body; a failed read returns false and the first reason
// is kept for Why.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> body) : m_body(body) {}

    bool U8(uint8_t& v)
    {
        if (m_at >= m_body.size()) {
            return Fail("the message ends early");
        }
        v = m_body[m_at++];
        return true;
    }
    bool U16(uint16_t& v)
    {
        uint8_t a = 0, b = 0;
        if (!U8(a) || !U8(b)) {
            return false;
        }
        v = static_cast<uint16_t>(a | (b << 8));
        return true;
    }
    bool U32(uint32_t& v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = 0;
            if (!U8(b)) {
                return false;
            }
            v |= static_cast<uint32_t>(b) << (8 * i);
        }
        return true;
    }
    bool Bytes(std::vector<uint8_t>& out)
    {
        uint32_t n = 0;
        if (!U32(n)) {
            return false;
        }
        // Compared against what is left rather than adding to m_at, so a huge length cannot wrap.
        // Example: 3 bytes left and a length of 5 fail.
        if (n > m_body.size() - m_at) {
            return Fail(Format("a field of %u bytes does not fit in the message", n));
        }
        out.assign(m_body.begin() + static_cast<ptrdiff_t>(m_at), m_body.begin() + static_cast<ptrdiff_t>(m_at + n));
        m_at += n;
        return true;
    }
    bool Text(std::string& out)
    {
        std::vector<uint8_t> b;
        if (!Bytes(b)) {
            return false;
        }
        out.assign(b.begin(), b.end());
        return true;
    }
    bool AtEnd() const { return m_at == m_body.size(); }
    // Returns false so it can end an ok = chain; only the first reason is kept, since later
    // failures follow from it.
    bool Fail(std::string why)
    {
        if (m_error.empty()) {
            m_error = std::move(why);
        }
        return false;
    }
    const std::string& Why() const { return m_error; }

private:
    std::span<const uint8_t> m_body;
    size_t m_at = 0;
    std::string m_error;
};

} // namespace

std::vector<uint8_t> EncodeSimWire(const SimWireMessage& m)
{
    Writer w;
    // The length excludes its own four bytes: a Close message is the type byte and a 4-byte
    // handle, so its frame starts 05 00 00 00.
    w.U32(0); // length, filled in below
    w.U8(static_cast<uint8_t>(m.type));
    switch (m.type) {
    case SimWireType::Enumerate:
        w.U32(m.request);
        break;
    case SimWireType::Watch:
    case SimWireType::InterfacesChanged:
        break;
    case SimWireType::Open:
        w.U32(m.request);
        w.U8(m.flags);
        w.Text(m.text);
        break;
    case SimWireType::Write:
        w.U32(m.request);
        w.U32(m.handle);
        w.U32(m.timeoutMs);
        w.Bytes(m.bytes);
        break;
    case SimWireType::SetOutputReport:
        w.U32(m.request);
        w.U32(m.handle);
        w.Bytes(m.bytes);
        break;
    case SimWireType::Close:
    case SimWireType::HandleGone:
        w.U32(m.handle);
        break;
    case SimWireType::Control:
        w.U32(m.request);
        w.Text(m.text);
        break;
    case SimWireType::EnumerateReply:
        w.U32(m.request);
        w.U32(static_cast<uint32_t>(m.paths.size()));
        for (const std::string& p : m.paths) {
            w.Text(p);
        }
        break;
    case SimWireType::OpenReply:
        w.U32(m.request);
        w.U8(m.ok);
        // The ok byte chooses the layout: on success the handle, ids, collection and descriptor
        // bytes, otherwise only the error text; the decoder reads it the same way.
        if (m.ok != 0) {
            w.U32(m.handle);
            w.U16(m.vendorId);
            w.U16(m.productId);
            w.U16(m.version);
            w.U16(m.collection);
            w.Bytes(m.bytes);
        } else {
            w.Text(m.text);
        }
        break;
    case SimWireType::WriteReply:
        w.U32(m.request);
        w.U8(m.status);
        w.U32(m.count);
        break;
    case SimWireType::SetOutputReply:
    case SimWireType::ControlReply:
        w.U32(m.request);
        w.U8(m.ok);
        w.Text(m.text);
        break;
    case SimWireType::InputReport:
        w.U32(m.handle);
        w.Bytes(m.bytes);
        break;
    }
    auto& out = w.Out();
    auto length = static_cast<uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>((length >> (8 * i)) & 0xFF);
    }
    return std::move(out);
}

Result<SimWireMessage> DecodeSimWireBody(std::span<const uint8_t> body)
{
    // The size is checked before any field is read, for bodies that do not come through
    // SimWireStream.
    if (body.size() > kSimWireMaxBody) {
        return Error{Format("message of %zu bytes is longer than %zu", body.size(), kSimWireMaxBody)};
    }
    Reader r(body);
    SimWireMessage m;
    uint8_t type = 0;
    if (!r.U8(type)) {
        return Error{"empty message"};
    }
    // Any byte is accepted into the enum here; the default case of the switch refuses unknown
    // values.
    m.type = static_cast<SimWireType>(type);
    bool ok = false;
    switch (m.type) {
    case SimWireType::Enumerate:
        ok = r.U32(m.request);
        break;
    case SimWireType::Watch:
    case SimWireType::InterfacesChanged:
        ok = true;
        break;
    case SimWireType::Open:
        ok = r.U32(m.request) && r.U8(m.flags) && r.Text(m.text);
        break;
    case SimWireType::Write:
        ok = r.U32(m.request) && r.U32(m.handle) && r.U32(m.timeoutMs) && r.Bytes(m.bytes);
        break;
    case SimWireType::SetOutputReport:
        ok = r.U32(m.request) && r.U32(m.handle) && r.Bytes(m.bytes);
        break;
    case SimWireType::Close:
    case SimWireType::HandleGone:
        ok = r.U32(m.handle);
        break;
    case SimWireType::Control:
        ok = r.U32(m.request) && r.Text(m.text);
        break;
    case SimWireType::EnumerateReply: {
        uint32_t n = 0;
        ok = r.U32(m.request) && r.U32(n);
        // The path count is capped before the loop, so a large count cannot drive it; each path is
        // still bounded by the body.
        if (ok && n > kSimWireMaxPaths) {
            ok = r.Fail(Format("%u paths are more than %zu", n, kSimWireMaxPaths));
        }
        for (uint32_t i = 0; ok && i < n; ++i) {
            std::string p;
            ok = r.Text(p);
            m.paths.push_back(std::move(p));
        }
        break;
    }
    case SimWireType::OpenReply:
        ok = r.U32(m.request) && r.U8(m.ok);
        if (ok && m.ok != 0) {
            ok = r.U32(m.handle) && r.U16(m.vendorId) && r.U16(m.productId) && r.U16(m.version) &&
                 r.U16(m.collection) && r.Bytes(m.bytes);
        } else if (ok) {
            ok = r.Text(m.text);
        }
        break;
    case SimWireType::WriteReply:
        ok = r.U32(m.request) && r.U8(m.status) && r.U32(m.count);
        break;
    case SimWireType::SetOutputReply:
    case SimWireType::ControlReply:
        ok = r.U32(m.request) && r.U8(m.ok) && r.Text(m.text);
        break;
    case SimWireType::InputReport:
        ok = r.U32(m.handle) && r.Bytes(m.bytes);
        break;
    default:
        return Error{Format("unknown message type 0x%02x", type)};
    }
    if (!ok) {
        return Error{Format("message type 0x%02x: %s", type, r.Why().c_str())};
    }
    // Trailing bytes are refused so that both ends agree on every field of every type.
    if (!r.AtEnd()) {
        return Error{Format("message type 0x%02x has bytes left over", type)};
    }
    return m;
}

// Bytes that arrive after the stream broke are dropped.
void SimWireStream::Append(std::span<const uint8_t> bytes)
{
    if (m_broken) {
        return;
    }
    // Drop what was consumed before growing the buffer.
    if (m_start > 0 && m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > 65536) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

// Gives an empty optional while the frame is incomplete (fewer than 4 bytes, or the body not all
// there), an Error for a bad length or body, and the message otherwise.
Result<std::optional<SimWireMessage>> SimWireStream::Next()
{
    if (m_broken) {
        return Error{"the stream is broken"};
    }
    size_t available = m_buffer.size() - m_start;
    if (available < 4) {
        return std::optional<SimWireMessage>{};
    }
    const uint8_t* p = m_buffer.data() + m_start;
    uint32_t length = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                      (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    // A zero length cannot hold the type byte. After a bad length the frame boundaries are lost,
    // so the stream breaks and every later call fails.
    if (length == 0 || length > kSimWireMaxBody) {
        m_broken = true;
        return Error{Format("message length %u is out of range", length)};
    }
    if (available - 4 < length) {
        return std::optional<SimWireMessage>{};
    }
    // p stays valid because the buffer is not changed between taking it and decoding.
    auto decoded = DecodeSimWireBody(std::span(p + 4, length));
    // The frame is consumed before the decode result is checked; a body that fails to decode still
    // breaks the stream.
    m_start += 4 + length;
    if (!decoded) {
        m_broken = true;
        return Error{decoded.ErrorMessage()};
    }
    return std::optional<SimWireMessage>(std::move(decoded.Value()));
}

} // namespace korvalis
