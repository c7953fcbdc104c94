#pragma once

#include "platform/Result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The local message bus between the running program and the programs beside it (the audio
// companion, games, korvalis-ctl): named messages with two numbers, blocks of data of a known
// kind, and the answer to a message that asked for one. One framing carries all of them; every
// frame is checked against its declared length and its kind's size before anything reads it.
//
// A frame on the wire (all numbers little-endian):
//   "KVB1"  u16 type  u16 flags  u32 payload length  payload
// Payloads by type:
//   kHello     the sender's name (1–64 printable ASCII characters); the first frame of a client
//   kMessage   i64 wParam, i64 lParam, the message name (1–64 printable ASCII characters)
//   kCopyData  u32 kind, i64 wParam, the data (its size fixed by the kind, see CopyDataSize)
//   kReply     i64 result: the answer to a kMessage or kCopyData sent with kWantsReply
namespace korvalis {

enum class BusFrameType : uint16_t {
    kHello = 1,
    kMessage = 2,
    kCopyData = 3,
    kReply = 4,
};

inline constexpr uint16_t kBusWantsReply = 1; // flags: the receiver answers with kReply

inline constexpr std::string_view kBusMagic = "KVB1";
inline constexpr size_t kBusHeaderSize = 12;
inline constexpr size_t kBusMaxName = 64;
inline constexpr size_t kBusMaxPayload = 4096;

// The copy-data kinds the bus carries and their sizes in bytes.
inline constexpr uint32_t kCopyDataAudioFrame = 1;   // 500 signed 32-bit levels
inline constexpr uint32_t kCopyDataAudioColour = 2;  // 6 signed 32-bit values
inline constexpr uint32_t kCopyDataDeviceTable = 5;  // the diagnostic answer
inline constexpr size_t kAudioFrameValues = 500;
inline constexpr size_t kBusAudioColourValues = 6;
inline constexpr size_t kDeviceTableBytes = 1024;
// The size a kind must have; nothing for a kind the bus does not carry.
std::optional<size_t> CopyDataSize(uint32_t kind);

// The message the main window gives the audio companion its commands with (wParam the command,
// lParam its argument), and the commands. Start-up: attach (lParam: the window), reset, start;
// shutdown: stop, detach, quit.
inline constexpr std::string_view kRecorderCommandMessage = "{4695579F-999A-41d4-9FAF-EFFCE93EBE19}";
enum RecorderCommand : int64_t {
    kRecorderAttach = 0,  // send the frames to the window lParam names
    kRecorderStart = 1,   // capture
    kRecorderStop = 2,    // stop capturing (the stream is paused)
    kRecorderReset = 3,   // forget the sound heard so far
    kRecorderDetach = 4,  // send no more frames
    kRecorderQuit = 5,    // end the program
};

// The message a diagnostic window asks for the device table with; the answer goes to the peer
// kWorkToolPeer as copy-data kind 5.
inline constexpr std::string_view kWorkToolQueryMessage = "{4695579F-999A-41d4-9FAF-EFFCE93EBF18}";

// korvalis-ctl sync: the device shown now shares its lighting mode with every device, as its
// "deng_same_mode" button does. Not a registered message of other programs: our own name.
inline constexpr std::string_view kSameModeMessage = "KORVALIS_SameMode";

// The names peers introduce themselves with.
inline constexpr std::string_view kAudioCompanionPeer = "KORVALISControlCenterAUDIORECORD";
inline constexpr std::string_view kWorkToolPeer = "WorkTool";

struct BusFrame {
    BusFrameType type = BusFrameType::kMessage;
    uint16_t flags = 0;
    std::string name;   // kHello, kMessage
    int64_t wParam = 0; // kMessage, kCopyData
    int64_t lParam = 0; // kMessage
    uint32_t kind = 0;  // kCopyData
    std::vector<uint8_t> data; // kCopyData
    int64_t result = 0; // kReply

    bool WantsReply() const { return (flags & kBusWantsReply) != 0; }

    static BusFrame Hello(std::string_view name);
    static BusFrame Message(std::string_view name, int64_t wParam, int64_t lParam, bool wantsReply = false);
    static BusFrame CopyData(uint32_t kind, int64_t wParam, std::span<const uint8_t> data, bool wantsReply = false);
    static BusFrame Reply(int64_t result);
};

// The bytes of a frame; an error for a frame that breaks the rules above (so that nothing
// unreadable is ever sent).
Result<std::vector<uint8_t>> EncodeBusFrame(const BusFrame& frame);
// One whole frame: bytes must hold exactly one.
Result<BusFrame> DecodeBusFrame(std::span<const uint8_t> bytes);

// Cuts a byte stream into frames. After an error the stream cannot be trusted any more: the
// reader stays failed and the connection should be closed.
class BusFrameReader {
public:
    // Takes bytes as they arrive; false once the reader has failed.
    bool Append(std::span<const uint8_t> bytes);
    // The next whole frame, when one is there.
    std::optional<BusFrame> Next();
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }
    size_t Buffered() const { return m_buffer.size(); }

private:
    std::vector<uint8_t> m_buffer;
    std::deque<BusFrame> m_ready;
    std::string m_error;
    void Cut();
};

// The diagnostic answer (copy-data kind 5, kDeviceTableBytes): four 32-bit status values —
// connected devices, device type of the page shown (0 for none), whether the program drives the
// lighting (1/0), the number of entries that follow — then one entry per slot of the program's
// supported-interface list, three 32-bit values each: vendor << 16 | product,
// interface << 16 | collection, device type << 16 | role << 8 | present. The rest is 0.
struct DeviceTableEntry {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t interfaceNumber = 0;
    uint16_t collection = 0;
    uint16_t deviceType = 0;
    uint8_t role = 0;
    bool present = false;
};
struct DeviceTable {
    uint32_t connected = 0;
    uint32_t shownDeviceType = 0;
    bool lightOwner = false;
    std::vector<DeviceTableEntry> entries; // at most kMaxDeviceTableEntries are sent
};
inline constexpr size_t kMaxDeviceTableEntries = (kDeviceTableBytes - 16) / 12;
std::vector<uint8_t> EncodeDeviceTable(const DeviceTable& table);
Result<DeviceTable> DecodeDeviceTable(std::span<const uint8_t> block);

// The bus socket of a running program named instanceName: KORVALIS_BUS when it names a path,
// else "<runtime folder>/<instanceName>.bus".
std::string BusSocketPath(std::string_view instanceName = "korvalis-control-center");

// Creates a listening Unix socket at path that only this user can use (0600; a socket left at
// the path is replaced). The descriptor is non-blocking and close-on-exec.
Result<int> ListenPrivateSocket(const std::string& path, int backlog);

// Writes all of bytes to a socket, waiting at most timeout while it cannot take more.
Status SendAllBytes(int fd, std::span<const uint8_t> bytes, std::chrono::milliseconds timeout);

// A client's connection to the bus of the running program.
class BusConnection {
public:
    BusConnection() = default;
    ~BusConnection();
    BusConnection(BusConnection&& other) noexcept;
    BusConnection& operator=(BusConnection&& other) noexcept;
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Connects and introduces itself as name. An error says when no program listens.
    Status Connect(const std::string& path, std::string_view name);
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close();

    Status Send(const BusFrame& frame, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    // The next frame, waiting at most timeout; nothing when none came in time, an error when
    // the program closed the connection or sent something that is not a frame.
    Result<std::optional<BusFrame>> Receive(std::chrono::milliseconds timeout);
    // Sends a message or block that asks for an answer and waits for the answer; frames that
    // arrive meanwhile are kept for Receive.
    Result<int64_t> Call(BusFrame frame, std::chrono::milliseconds timeout);

private:
    int m_fd = -1;
    BusFrameReader m_reader;
    std::deque<BusFrame> m_held;
};

} // namespace korvalis
