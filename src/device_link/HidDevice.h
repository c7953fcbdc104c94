#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/HidBackend.h"

// One HID interface (one top-level collection of one device): the list of present interface
// paths, open and close, the capability tables, and whole-report reads and writes with a time-out
// and a cancel that works from another thread. Everything above talks to devices through this
// class; the bytes move through a HidBackend (hidraw, or a simulated one).
namespace korvalis {

// Status words of the report parsing calls, with the values the capability tables have always
// carried (a stored HidData status is one of these).
enum HidParseStatus : uint32_t {
    kHidStatusSuccess = 0x00110000,
    kHidStatusNull = 0x80110001, // value outside its logical range
    kHidStatusInvalidReportLength = 0xC0110003,
    kHidStatusUsageNotFound = 0xC0110004,
    kHidStatusBadLogPhyValues = 0xC0110006,
    kHidStatusBufferTooSmall = 0xC0110007,
    kHidStatusIncompatibleReportId = 0xC0110010,
};

// One usage the interface can report, with its contents from the last parsed report.
struct HidData {
    bool isButtonData = false;
    uint16_t usagePage = 0;
    uint32_t status = kHidStatusSuccess;
    uint32_t reportId = 0;
    bool isDataSet = false;

    struct ButtonPart {
        uint32_t usageMin = 0;
        uint32_t usageMax = 0;
        uint32_t maxUsageLength = 0;
        std::vector<uint16_t> usages; // usages down in the last report, 0-terminated when shorter
    } button;

    struct ValuePart {
        uint16_t usage = 0;
        uint32_t value = 0;
        int32_t scaledValue = 0;
    } value;
};

// The two ways callers open interfaces.
inline constexpr HidOpenFlags kHidOpenForScan{
    .read = true, .write = false, .overlapped = true, .exclusive = false};
inline constexpr HidOpenFlags kHidOpenForCommands{
    .read = true, .write = true, .overlapped = true, .exclusive = false};

class HidDevice {
public:
    // Uses DefaultHidBackend() at each enumeration and open.
    HidDevice();
    // Uses the given backend (tests, tools).
    explicit HidDevice(std::shared_ptr<HidBackend> backend);
    ~HidDevice();

    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    void SetBackend(std::shared_ptr<HidBackend> backend);

    // Path list.
    bool EnumerateInterfaces();
    const std::string* NextPath(); // null after the last path; the string stays owned here
    void FreePathList();
    size_t PathCount() const { return m_paths.size(); }

    // Open state.
    bool Open(const std::string& path, const HidOpenFlags& flags);
    bool Reopen();
    void Close();
    bool IsOpen() const;
    bool FillCaps();
    void FreeCaps();

    // One whole report. bytes may be null; timeoutMs may be kHidInfinite. False on time-out,
    // cancel (Close from another thread) or failure; the interface stays open.
    bool ReadReport(std::span<uint8_t> buffer, size_t* bytesRead, uint32_t timeoutMs);
    bool WriteReport(std::span<const uint8_t> report, size_t* bytesWritten, uint32_t timeoutMs);
    // Drops the input reports that wait unread (at most kMaxDiscardedReports), without waiting;
    // returns how many. Used before a command, whose answer cannot have arrived yet.
    size_t DiscardPendingInput();
    static constexpr size_t kMaxDiscardedReports = 512; // more than any transport buffers
    // A report through the control pipe (the headset light report).
    bool SetOutputReport(std::span<const uint8_t> report);
    // Several in order, all tried; false when any was refused.
    bool SetOutputReports(std::span<const std::span<const uint8_t>> reports);

    // Parses one received report (report id first) into the entries of its report id. False
    // when a value usage cannot be read; the entries handled before keep their new contents.
    static bool UnpackReport(std::span<const uint8_t> report, HidReportKind kind, std::span<HidData> entries,
                             const HidCapabilities& caps);

    // Builds the HidData entries of one report kind the way FillCaps does (exposed for callers
    // that parse reports of a capability table they hold themselves).
    static std::vector<HidData> MakeDataEntries(const HidCapabilities& caps, HidReportKind kind);
    static uint32_t MaxUsageListLength(const HidCapabilities& caps, HidReportKind kind, uint16_t usagePage);

    const std::string& DevicePath() const { return m_devicePath; }
    const HidOpenFlags& OpenFlags() const { return m_flags; }
    const HidAttributes& Attributes() const { return m_attributes; }
    const HidCapabilities& Capabilities() const { return m_caps; }
    std::vector<uint8_t>& ReportBuffer(HidReportKind kind) { return m_reportBuffers[Index(kind)]; }
    std::vector<HidData>& Data(HidReportKind kind) { return m_data[Index(kind)]; }
    int InterfaceNumber() const { return m_interfaceNumber; }
    int CollectionNumber() const { return m_collectionNumber; }
    bool ReadPending() const { return m_readPending.load(); }
    bool WritePending() const { return m_writePending.load(); }

private:
    static size_t Index(HidReportKind kind) { return static_cast<size_t>(kind); }
    std::shared_ptr<HidBackend> Backend() const;
    std::shared_ptr<HidConnection> Connection() const;

    std::shared_ptr<HidBackend> m_backend; // null: the process default

    std::vector<std::string> m_paths;
    size_t m_cursor = 0;

    HidOpenFlags m_flags{false, false, false, false};
    std::string m_devicePath;

    // The connection is swapped under the mutex; a transfer keeps its own reference while it
    // waits, so Close from another thread cancels it and lets it finish before the node closes.
    mutable std::mutex m_connectionMutex;
    std::shared_ptr<HidConnection> m_connection;

    HidAttributes m_attributes;
    HidCapabilities m_caps;
    std::vector<uint8_t> m_reportBuffers[kHidReportKindCount];
    std::vector<HidData> m_data[kHidReportKindCount];
    int m_interfaceNumber = 0;
    int m_collectionNumber = 0;

    std::atomic<bool> m_readPending{false};
    std::atomic<bool> m_writePending{false};
};

} // namespace korvalis
