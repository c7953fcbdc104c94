/*
 * Implements HidDevice: it opens a device path through its own backend or the default one, keeps
 * the connection behind a mutex, and turns the connection's capability tables into per-kind report
 * buffers and data entries. The order is Open or Reopen, then FillCaps, then MakeDataEntries;
 * Close cancels the connection and frees the tables. FillCaps refuses tables that break the size
 * limits. UnpackReport decodes one report into those entries using the local button and value
 * parsers. Path listing runs through EnumerateInterfaces first, then NextPath until it returns
 * null.
 */
#include "device_link/HidDevice.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/PathParsers.h"
#include "platform/hid/HidBackendFactory.h"

namespace korvalis {
namespace {

// Capability tables come from a backend that read them from a device; these bounds keep a hostile
// table from making us allocate without limit.
constexpr size_t kMaxDataEntries = 65536;
// The longest usage list one button entry may have; any page whose button fields together exceed
// this sets overLong, and FillCaps then refuses the table.
constexpr uint32_t kMaxUsageListLength = 65536;
// Every button entry holds a list as long as its page's buttons together, so many button fields
// on one page grow the lists with the square of their number: 1,000 fields of 60 buttons would
// take 120 MB. A real device's tables use a few thousand slots at most.
constexpr uint64_t kMaxUsageSlots = 1u << 18;

// What MaxUsageListLength gives for each button field's page, in the order of the button fields
// (cut to kMaxUsageListLength), with every page's total counted once.
struct UsageLists {
    // Indexed like report.buttons: lengths[i] is the list length for button field i.
    std::vector<uint32_t> lengths;
    uint64_t slots = 0;    // the lengths together
    bool overLong = false; // a page had to be cut
};

// Makes two passes. The first sums reportCount per page and over all pages; the second gives each
// field its page's sum. Example: two page-9 fields with 8 and 4 buttons each get 12, so slots is
// 24.
UsageLists UsageListLengths(const HidReportCaps& report)
{
    std::unordered_map<uint16_t, uint64_t> perPage;
    uint64_t everyPage = 0;
    for (const HidFieldCaps& button : report.buttons) {
        perPage[button.usagePage] += button.reportCount;
        everyPage += button.reportCount;
    }
    UsageLists lists;
    lists.lengths.reserve(report.buttons.size());
    for (const HidFieldCaps& button : report.buttons) {
        // Page 0 stands for every page, as in MaxUsageListLength.
        const uint64_t total = button.usagePage == 0 ? everyPage : perPage[button.usagePage];
        lists.overLong = lists.overLong || total > kMaxUsageListLength;
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(total, kMaxUsageListLength));
        lists.lengths.push_back(length);
        lists.slots += length;
    }
    return lists;
}

// Reads bitSize bits (at most 32 are kept) starting at bitPosition, least significant bit first,
// or nothing when the field does not lie inside the report.
std::optional<uint32_t> ExtractBits(std::span<const uint8_t> report, uint64_t bitPosition, uint32_t bitSize)
{
    // The whole field must fit in the report's bits. Example: a 2-byte report has 16 bits, so
    // position 12 with size 8 ends at 20 and yields nullopt.
    if (bitSize == 0 || bitPosition + bitSize > static_cast<uint64_t>(report.size()) * 8) {
        return std::nullopt;
    }
    // Fields wider than 32 bits pass the bounds check on their full width, but only their low 32
    // bits are returned.
    const uint32_t kept = std::min<uint32_t>(bitSize, 32);
    uint32_t value = 0;
    for (uint32_t i = 0; i < kept; ++i) {
        const uint64_t bit = bitPosition + i;
        // Bit order within a byte is least significant first: bit 10 is mask 0x04 of byte 1.
        if (report[bit / 8] & (1u << (bit % 8))) {
            value |= 1u << i;
        }
    }
    return value;
}

int64_t SignExtend(uint32_t raw, uint32_t bitSize)
{
    if (bitSize == 0 || bitSize >= 32) {
        return static_cast<int32_t>(raw);
    }
    // Flips the sign bit and subtracts it. Example with 4 bits: raw 0xF gives 7 - 8 = -1, and raw
    // 0x7 gives 15 - 8 = 7.
    const uint32_t sign = 1u << (bitSize - 1);
    return static_cast<int64_t>(static_cast<int32_t>((raw ^ sign) - sign));
}

// Writes every pressed usage of usagePage from the fields whose report id equals report[0], so
// report must not be empty. Statuses are checked in this order: page absent, report id absent,
// field outside the report, list too short.
uint32_t GetUsages(std::span<const uint8_t> report, HidReportKind kind, uint16_t usagePage,
                   const HidCapabilities& caps, std::vector<uint16_t>& usages)
{
    // Zeroing first means a shorter result still ends at a 0, which is where UnpackReport stops
    // reading.
    std::fill(usages.begin(), usages.end(), uint16_t{0}); // nothing from an earlier report survives
    const uint8_t reportId = report[0];
    bool pageFound = false;
    bool idFound = false;
    size_t count = 0;
    bool overflow = false;
    auto put = [&](uint16_t usage) {
        if (count < usages.size()) {
            usages[count++] = usage;
        } else {
            overflow = true;
        }
    };
    for (const HidFieldCaps& field : caps.Report(kind).buttons) {
        if (field.usagePage != usagePage) {
            continue;
        }
        pageFound = true;
        if (field.reportId != reportId) {
            continue;
        }
        idFound = true;
        const uint64_t end = field.bitPosition + static_cast<uint64_t>(field.bitSize) * field.reportCount;
        // Returns at the first field that does not fit, so later fields are not read, and usages
        // already written stay in the list.
        if (field.bitSize == 0 || end > static_cast<uint64_t>(report.size()) * 8) {
            return kHidStatusInvalidReportLength;
        }
        const uint32_t span = static_cast<uint32_t>(field.usageMax - field.usageMin);
        for (uint32_t element = 0; element < field.reportCount; ++element) {
            // The dereference is sound because the check above covered every element of the field.
            const uint32_t raw =
                *ExtractBits(report, field.bitPosition + uint64_t{element} * field.bitSize, field.bitSize);
            // In array fields each element holds an index, sign-extended when logicalMin is
            // negative. Example: usageMin 4, arrayIndexMin 1 and raw 3 give index 2 and usage 6. A
            // result of usage 0 is skipped.
            if (field.isArray) {
                const int64_t index = (field.logicalMin < 0 ? SignExtend(raw, field.bitSize) : int64_t{raw}) -
                                      field.arrayIndexMin;
                if (index >= 0 && index <= span) {
                    const auto usage = static_cast<uint16_t>(field.usageMin + index);
                    if (usage != 0) {
                        put(usage);
                    }
                }
            } else if (raw != 0) {
                put(field.isRange ? static_cast<uint16_t>(field.usageMin + std::min(element, span))
                                  : field.usageMin);
            }
        }
    }
    if (!pageFound) {
        return kHidStatusUsageNotFound;
    }
    if (!idFound) {
        return kHidStatusIncompatibleReportId;
    }
    if (count < usages.size()) {
        usages[count] = 0;
    }
    // When the list is full, further usages are dropped; the list keeps the first ones found and
    // the status reports the shortfall.
    return overflow ? kHidStatusBufferTooSmall : kHidStatusSuccess;
}

// Returns the first value field on the page whose usage range holds usage and whose report id
// matches. A field that matched only on page and usage leaves IncompatibleReportId; no match at
// all leaves UsageNotFound.
const HidFieldCaps* FindValueCaps(const HidCapabilities& caps, HidReportKind kind, uint16_t usagePage,
                                  uint16_t usage, uint8_t reportId, uint32_t& status)
{
    status = kHidStatusUsageNotFound;
    for (const HidFieldCaps& field : caps.Report(kind).values) {
        if (field.usagePage != usagePage || usage < field.usageMin || usage > field.usageMax) {
            continue;
        }
        if (field.reportId != reportId) {
            status = kHidStatusIncompatibleReportId;
            continue;
        }
        status = kHidStatusSuccess;
        return &field;
    }
    return nullptr;
}

uint32_t GetUsageValue(std::span<const uint8_t> report, const HidFieldCaps& field, uint16_t usage,
                       uint32_t& value)
{
    // A range field stores one element per usage. Example: usageMin 0x30 and usage 0x32 read
    // element 2 at bitPosition + 2 * bitSize. A single-usage field always reads element 0.
    const uint32_t element = field.isRange ? static_cast<uint32_t>(usage - field.usageMin) : 0;
    if (element >= field.reportCount) {
        return kHidStatusUsageNotFound;
    }
    const auto raw =
        ExtractBits(report, field.bitPosition + uint64_t{element} * field.bitSize, field.bitSize);
    if (!raw) {
        return kHidStatusInvalidReportLength;
    }
    value = *raw;
    return kHidStatusSuccess;
}

uint32_t ScaleValue(const HidFieldCaps& field, uint32_t raw, int32_t& scaled)
{
    const int64_t logicalMin = field.logicalMin;
    const int64_t logicalMax = field.logicalMax;
    int64_t physicalMin = field.physicalMin;
    int64_t physicalMax = field.physicalMax;
    if (physicalMin == 0 && physicalMax == 0) {
        // No physical extent given: it equals the logical one.
        physicalMin = logicalMin;
        physicalMax = logicalMax;
    }
    // An empty or reversed extent is refused, which also keeps the divisor below from being zero.
    if (logicalMin >= logicalMax || physicalMin >= physicalMax) {
        return kHidStatusBadLogPhyValues;
    }
    const int64_t value = logicalMin < 0 ? SignExtend(raw, field.bitSize) : int64_t{raw};
    // A value outside the logical extent yields scaled 0 with status Null.
    if (value < logicalMin || value > logicalMax) {
        scaled = 0;
        return kHidStatusNull;
    }
    scaled = static_cast<int32_t>(physicalMin + (value - logicalMin) * (physicalMax - physicalMin) /
                                                    (logicalMax - logicalMin));
    return kHidStatusSuccess;
}

} // namespace

HidDevice::HidDevice() = default;

HidDevice::HidDevice(std::shared_ptr<HidBackend> backend) : m_backend(std::move(backend))
{
}

HidDevice::~HidDevice()
{
    Close();
    FreePathList();
}

void HidDevice::SetBackend(std::shared_ptr<HidBackend> backend)
{
    m_backend = std::move(backend);
}

// With no backend set, the default one is looked up again on every call.
std::shared_ptr<HidBackend> HidDevice::Backend() const
{
    return m_backend ? m_backend : DefaultHidBackend();
}

// Hands out a copy of the pointer, so a caller's transfer keeps the connection alive even if Close
// runs meanwhile.
std::shared_ptr<HidConnection> HidDevice::Connection() const
{
    std::lock_guard lock(m_connectionMutex);
    return m_connection;
}

// The cursor and list are cleared before anything can fail, so after a failure NextPath returns
// null at once.
bool HidDevice::EnumerateInterfaces()
{
    m_cursor = 0;
    m_paths.clear();
    std::shared_ptr<HidBackend> backend = Backend();
    if (!backend) {
        return false;
    }
    Result<std::vector<std::string>> paths = backend->EnumerateInterfaces();
    if (!paths) {
        return false;
    }
    m_paths = std::move(paths.Value());
    return true;
}

// The pointer points into m_paths and stays valid only until the next EnumerateInterfaces or
// FreePathList.
const std::string* HidDevice::NextPath()
{
    if (m_cursor >= m_paths.size()) {
        return nullptr;
    }
    return &m_paths[m_cursor++];
}

void HidDevice::FreePathList()
{
    m_paths.clear();
    m_paths.shrink_to_fit();
    m_cursor = 0;
}

// Path and flags are stored before the attempt, so a later Reopen retries the same path even if
// this one fails.
bool HidDevice::Open(const std::string& path, const HidOpenFlags& flags)
{
    m_flags = flags;
    m_devicePath = path;
    return Reopen();
}

// Closes first. An empty path or a missing backend fails. If the tables cannot be read, the new
// connection is closed again, so Reopen never leaves a connection without tables.
bool HidDevice::Reopen()
{
    Close();
    std::shared_ptr<HidBackend> backend = Backend();
    if (m_devicePath.empty() || !backend) {
        return false;
    }
    Result<std::shared_ptr<HidConnection>> opened = backend->Open(m_devicePath, m_flags);
    if (!opened || !opened.Value()) {
        return false;
    }
    {
        std::lock_guard lock(m_connectionMutex);
        m_connection = std::move(opened.Value());
    }
    if (!FillCaps()) {
        Close();
        return false;
    }
    return true;
}

void HidDevice::Close()
{
    std::shared_ptr<HidConnection> connection;
    {
        std::lock_guard lock(m_connectionMutex);
        // Taken out under the lock so that Connection() on other threads sees null from this point
        // on.
        connection = std::move(m_connection);
        m_connection.reset();
    }
    if (!connection) {
        return;
    }
    // Wake a transfer that waits on another thread; it still holds the connection and lets it
    // go when it returns, so the node is closed only after nobody uses it.
    connection->Cancel();
    FreeCaps();
}

bool HidDevice::IsOpen() const
{
    return Connection() != nullptr;
}

// Attributes and capabilities must both be read. For each report kind it counts one entry per
// button field and one per usage of each value field, so a value range 0x30..0x35 adds 6.
bool HidDevice::FillCaps()
{
    std::shared_ptr<HidConnection> connection = Connection();
    if (!connection) {
        return false;
    }
    Result<HidAttributes> attributes = connection->GetAttributes();
    Result<HidCapabilities> caps = connection->GetCapabilities();
    if (!attributes || !caps) {
        return false;
    }
    FreeCaps();
    m_attributes = attributes.Value();
    m_caps = std::move(caps.Value());
    for (size_t k = 0; k < kHidReportKindCount; ++k) {
        const auto kind = static_cast<HidReportKind>(k);
        const HidReportCaps& report = m_caps.Report(kind);
        size_t entries = report.buttons.size();
        for (const HidFieldCaps& value : report.values) {
            // A reversed value range counts as one usage, matching MakeDataEntries.
            entries +=
                value.isRange && value.usageMax >= value.usageMin ? value.usageMax - value.usageMin + 1u : 1u;
        }
        const UsageLists lists = UsageListLengths(report);
        // A failure in any kind frees the tables of every kind, including those already built.
        if (entries > kMaxDataEntries || lists.overLong || lists.slots > kMaxUsageSlots) {
            FreeCaps();
            return false;
        }
        // Each report buffer is the report's byte length, zero-filled.
        m_reportBuffers[k].assign(report.byteLength, 0);
        m_data[k] = MakeDataEntries(m_caps, kind);
    }
    m_interfaceNumber = ParseInterfaceNumber(m_devicePath);
    m_collectionNumber = ParseCollectionNumber(m_devicePath);
    return true;
}

void HidDevice::FreeCaps()
{
    for (size_t k = 0; k < kHidReportKindCount; ++k) {
        m_reportBuffers[k] = {};
        m_data[k] = {};
    }
    m_caps = HidCapabilities{};
}

// Page 0 counts the buttons of every page; the total is clamped to UINT32_MAX.
uint32_t HidDevice::MaxUsageListLength(const HidCapabilities& caps, HidReportKind kind, uint16_t usagePage)
{
    uint64_t total = 0;
    for (const HidFieldCaps& button : caps.Report(kind).buttons) {
        if (usagePage == 0 || button.usagePage == usagePage) {
            total += button.reportCount;
        }
    }
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

// Builds button entries first, in field order, then one value entry per usage; UnpackReport fills
// them in this order.
std::vector<HidData> HidDevice::MakeDataEntries(const HidCapabilities& caps, HidReportKind kind)
{
    std::vector<HidData> entries;
    const HidReportCaps& report = caps.Report(kind);
    const UsageLists lists = UsageListLengths(report);
    if (lists.slots > kMaxUsageSlots) {
        return entries; // FillCaps refuses such a table; a caller holding one gets no entries
    }
    for (size_t i = 0; i < report.buttons.size(); ++i) {
        const HidFieldCaps& button = report.buttons[i];
        HidData entry;
        entry.isButtonData = true;
        entry.usagePage = button.usagePage;
        entry.reportId = button.reportId;
        entry.button.usageMin = button.usageMin;
        entry.button.usageMax = button.isRange ? button.usageMax : button.usageMin;
        // Each button entry's list is as long as its page's total, as worked out in
        // UsageListLengths.
        entry.button.maxUsageLength = lists.lengths[i];
        entry.button.usages.assign(entry.button.maxUsageLength, 0);
        entries.push_back(std::move(entry));
    }
    for (const HidFieldCaps& value : report.values) {
        const uint32_t last =
            value.isRange && value.usageMax >= value.usageMin ? value.usageMax : value.usageMin;
        // The counter is 32 bits wide, so a range ending at 0xFFFF still terminates. Adding stops
        // at kMaxDataEntries.
        for (uint32_t usage = value.usageMin; usage <= last && entries.size() < kMaxDataEntries; ++usage) {
            HidData entry;
            entry.usagePage = value.usagePage;
            entry.reportId = value.reportId;
            entry.value.usage = static_cast<uint16_t>(usage);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// bytesRead is zeroed first, so a closed device or a failed read reports 0. The local copy of the
// connection keeps it alive through a blocking read even if Close runs on another thread.
bool HidDevice::ReadReport(std::span<uint8_t> buffer, size_t* bytesRead, uint32_t timeoutMs)
{
    m_readPending = true;
    if (bytesRead) {
        *bytesRead = 0;
    }
    bool ok = false;
    if (std::shared_ptr<HidConnection> connection = Connection()) {
        size_t moved = 0;
        // Any status other than Ok, a cancellation by Close included, counts as failure.
        ok = connection->ReadInputReport(buffer, timeoutMs, moved) == HidIoStatus::Ok;
        if (bytesRead) {
            *bytesRead = moved;
        }
    }
    m_readPending = false;
    return ok;
}

// Drops at most kMaxDiscardedReports queued input reports and returns how many; 0 when closed.
size_t HidDevice::DiscardPendingInput()
{
    std::shared_ptr<HidConnection> connection = Connection();
    return connection ? connection->DiscardPendingInput(kMaxDiscardedReports) : 0;
}

bool HidDevice::WriteReport(std::span<const uint8_t> report, size_t* bytesWritten, uint32_t timeoutMs)
{
    m_writePending = true;
    if (bytesWritten) {
        *bytesWritten = 0;
    }
    bool ok = false;
    if (std::shared_ptr<HidConnection> connection = Connection()) {
        size_t moved = 0;
        ok = connection->WriteOutputReport(report, timeoutMs, moved) == HidIoStatus::Ok;
        if (bytesWritten) {
            *bytesWritten = moved;
        }
    }
    m_writePending = false;
    return ok;
}

bool HidDevice::SetOutputReport(std::span<const uint8_t> report)
{
    std::shared_ptr<HidConnection> connection = Connection();
    return connection && connection->SetOutputReport(report).Ok();
}

bool HidDevice::SetOutputReports(std::span<const std::span<const uint8_t>> reports)
{
    std::shared_ptr<HidConnection> connection = Connection();
    return connection && connection->SetOutputReports(reports).Ok();
}

// Fills only the entries whose report id equals the report's first byte. It returns false at the
// first value entry whose field cannot be found or whose bits lie outside the report. Button
// statuses and scaling statuses are stored but do not stop the loop.
bool HidDevice::UnpackReport(std::span<const uint8_t> report, HidReportKind kind, std::span<HidData> entries,
                             const HidCapabilities& caps)
{
    if (report.empty()) {
        return true; // no report id, so no entry can match
    }
    const uint8_t reportId = report[0];
    for (HidData& entry : entries) {
        if (entry.reportId != reportId) {
            continue;
        }
        if (entry.isButtonData) {
            HidData::ButtonPart& button = entry.button;
            // Restores the list to its full room, which is what GetUsages fills.
            button.usages.resize(button.maxUsageLength);
            // GetUsages gathers usages from every field on the page, so the loop below keeps only
            // those inside this entry's own range.
            entry.status = GetUsages(report, kind, entry.usagePage, caps, button.usages);
            size_t kept = 0;
            for (size_t i = 0; i < button.usages.size(); ++i) {
                const uint16_t usage = button.usages[i];
                if (usage == 0) {
                    break;
                }
                // Compacts in place and keeps order. Example: range 4..10 and list {5, 12, 7, 0}
                // become {5, 7, 0, ...}.
                if (usage >= button.usageMin && usage <= button.usageMax) {
                    button.usages[kept++] = usage;
                }
            }
            if (kept < button.usages.size()) {
                button.usages[kept] = 0;
            }
        } else {
            uint32_t status = kHidStatusUsageNotFound;
            const HidFieldCaps* field =
                FindValueCaps(caps, kind, entry.usagePage, entry.value.usage, reportId, status);
            if (field == nullptr) {
                entry.status = status;
                return false;
            }
            entry.status = GetUsageValue(report, *field, entry.value.usage, entry.value.value);
            if (entry.status != kHidStatusSuccess) {
                return false;
            }
            entry.status = ScaleValue(*field, entry.value.value, entry.value.scaledValue);
        }
        // Set for every matching entry the loop reaches, whatever the status recorded in it.
        entry.isDataSet = true;
    }
    return true;
}

} // namespace korvalis
