/*
 * Parses a HID report descriptor into the capability tables of each top-level collection.
 * Parser::Run walks the items, reads each short item's data little-endian with a sign-extended
 * copy, and hands it by item type to OnMain, OnGlobal or OnLocal. Global state lives across main
 * items and can be saved and restored with Push and Pop. Local usages pile up until the next main
 * item, which uses them and then clears them. Main items open and close collections on a stack or
 * add fields, which advance a bit counter per report kind and report id; after the last item
 * Finish turns the ids seen and those counters into id lists and report byte lengths.
 */
#include "platform/hid/ReportDescriptor.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <optional>

#include "platform/Text.h"

namespace korvalis {
namespace {

// Item types and tags of the short item prefix (HID 1.11, 6.2.2.2).
enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

// Tags are the high nibble of the prefix and the type is bits 2..3: Input's usual prefix 0x81
// gives type (0x81 >> 2) & 3 = 0 (main) and tag 0x81 >> 4 = 8.
enum MainTag : uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC
};

enum GlobalTag : uint8_t {
    kUsagePage = 0x0,
    kLogicalMinimum = 0x1,
    kLogicalMaximum = 0x2,
    kPhysicalMinimum = 0x3,
    kPhysicalMaximum = 0x4,
    kUnitExponent = 0x5,
    kUnit = 0x6,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};

enum LocalTag : uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2 };

// A long item is this prefix, a data-length byte and a tag byte, then that many data bytes; Run
// only skips over it.
constexpr uint8_t kLongItemPrefix = 0xFE;

// Main item data bits (6.2.2.5).
constexpr uint32_t kFlagConstant = 0x01;
// With this bit clear the main item is an array of usage indices, not one value per element (see
// OnField).
constexpr uint32_t kFlagVariable = 0x02;
constexpr uint32_t kFlagRelative = 0x04;
constexpr uint32_t kFlagNullState = 0x40;

// Both maxima are kept raw and sign-extended because whether a maximum is signed depends on its
// minimum, which may come later; ResolveMaximum decides when a field is built. A reportId of 0
// means no Report ID item is in effect.
struct GlobalState {
    uint16_t usagePage = 0;
    int32_t logicalMin = 0;
    uint32_t logicalMaxRaw = 0;
    int32_t logicalMaxSigned = 0;
    int32_t physicalMin = 0;
    uint32_t physicalMaxRaw = 0;
    int32_t physicalMaxSigned = 0;
    int32_t unitExponent = 0;
    uint32_t unit = 0;
    uint32_t reportSize = 0;
    uint8_t reportId = 0;
    uint32_t reportCount = 0;
};

// A Usage or a Usage Minimum/Maximum pair; the page is filled in at the main item unless the
// item carried its own (a four-byte usage).
struct UsageItem {
    // Holds a value only for a four-byte usage; otherwise the Usage Page current at the main item
    // is used. A single Usage has min equal to max.
    std::optional<uint16_t> page;
    uint16_t min = 0;
    uint16_t max = 0;
    bool isRange = false;
};

// topLevel indexes m_result.collections; linkIndex is 0 for the top-level collection itself and
// counts up from 1 for nested collections in the order they open within it.
struct OpenCollection {
    size_t topLevel = 0;
    uint16_t linkIndex = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
};

// A logical or physical maximum is signed only when its minimum is negative (as hid-core reads
// it); a large unsigned maximum is held at the top of the signed range.
int32_t ResolveMaximum(int32_t minimum, uint32_t raw, int32_t asSigned)
{
    // Worked cases: minimum 0 with one-byte 0xFF gives 255, not the sign-extended -1; minimum -127
    // with 0x7F gives 127; minimum 0 with raw 0xFFFFFFFF is held at INT32_MAX.
    if (minimum < 0) {
        return asSigned;
    }
    return raw > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(raw);
}

class Parser {
public:
    Parser(std::span<const uint8_t> bytes, const ReportDescriptorLimits& limits)
        : m_bytes(bytes), m_limits(limits)
    {
    }

    Result<ParsedReportDescriptor> Run()
    {
        // Both size checks come before the walk, so no item is read from an empty or oversized
        // descriptor.
        if (m_bytes.empty()) {
            return Error{"report descriptor is empty"};
        }
        if (m_bytes.size() > m_limits.maxBytes) {
            return Error{Format("report descriptor is %zu bytes, more than the limit of %zu", m_bytes.size(),
                                m_limits.maxBytes)};
        }
        size_t pos = 0;
        while (pos < m_bytes.size()) {
            m_itemOffset = pos;
            const uint8_t prefix = m_bytes[pos];
            if (prefix == kLongItemPrefix) {
                // Long items carry vendor data with no meaning for the capability tables.
                if (m_bytes.size() - pos < 3) {
                    return Fail("long item header runs past the end of the descriptor");
                }
                const size_t dataSize = m_bytes[pos + 1];
                // Example: at pos 10 of a 20-byte descriptor a long item may carry at most 7 data
                // bytes.
                if (m_bytes.size() - pos - 3 < dataSize) {
                    return Fail("long item data runs past the end of the descriptor");
                }
                pos += 3 + dataSize;
                continue;
            }
            // The two low prefix bits give the data size; the value 3 means four bytes, so sizes
            // are 0, 1, 2 or 4.
            size_t size = prefix & 0x03;
            if (size == 3) {
                size = 4;
            }
            if (m_bytes.size() - pos - 1 < size) {
                return Fail(Format("item 0x%02x needs %zu data bytes but the descriptor ends", prefix, size));
            }
            // Little-endian: data bytes 0x34 0x12 give 0x1234.
            uint32_t data = 0;
            for (size_t i = 0; i < size; ++i) {
                data |= static_cast<uint32_t>(m_bytes[pos + 1 + i]) << (8 * i);
            }
            // sdata is the signed reading of the same bytes: a one-byte 0xFF is -1 while data
            // stays 255; a four-byte value takes its sign from bit 31 through the cast.
            int32_t sdata = static_cast<int32_t>(data);
            if (size == 1) {
                sdata = static_cast<int8_t>(data);
            } else if (size == 2) {
                sdata = static_cast<int16_t>(data);
            }
            // pos moves past the item before dispatch; the handlers name the item by m_itemOffset,
            // which still holds its start.
            pos += 1 + size;

            const auto type = static_cast<uint8_t>((prefix >> 2) & 0x03);
            const auto tag = static_cast<uint8_t>(prefix >> 4);
            std::optional<Error> error;
            switch (type) {
            case kMain:
                error = OnMain(tag, data);
                break;
            case kGlobal:
                error = OnGlobal(tag, data, sdata, size);
                break;
            case kLocal:
                error = OnLocal(tag, data, size);
                break;
            // Type 3 is the reserved item type.
            default:
                // Reserved for future items: skipped, as the kernel that bound the device does.
                break;
            }
            if (error) {
                return *error;
            }
        }
        // Errors found after the walk report the descriptor length as their offset.
        m_itemOffset = m_bytes.size();
        if (!m_open.empty()) {
            return Fail(Format("%zu Collection item(s) without End Collection", m_open.size()));
        }
        if (m_result.collections.empty()) {
            return Fail("no top-level collection");
        }
        // Finish runs only for a descriptor that passed every check.
        Finish();
        return std::move(m_result);
    }

private:
    // Every message carries the offset of the item being handled.
    Error MakeError(const std::string& what) const
    {
        return Error{Format("report descriptor, offset %zu: %s", m_itemOffset, what.c_str())};
    }
    Error Fail(const std::string& what) const { return MakeError(what); }

    std::optional<Error> OnGlobal(uint8_t tag, uint32_t data, int32_t sdata, size_t size)
    {
        switch (tag) {
        case kUsagePage:
            // Only the value is checked, so a four-byte Usage Page item with a value up to 0xFFFF
            // is accepted.
            if (data > 0xFFFF) {
                return MakeError(Format("usage page 0x%x is wider than 16 bits", data));
            }
            m_global.usagePage = static_cast<uint16_t>(data);
            break;
        case kLogicalMinimum:
            m_global.logicalMin = sdata;
            break;
        case kLogicalMaximum:
            m_global.logicalMaxRaw = data;
            m_global.logicalMaxSigned = sdata;
            break;
        case kPhysicalMinimum:
            m_global.physicalMin = sdata;
            break;
        case kPhysicalMaximum:
            m_global.physicalMaxRaw = data;
            m_global.physicalMaxSigned = sdata;
            break;
        // A one-byte value of 0..0x0F is read as a nibble (0xE becomes 14 - 16 = -2); a one-byte
        // 0xFE reaches sdata and is also -2, and wider items are sign-extended as read.
        case kUnitExponent:
            // A one-byte exponent is a 4-bit two's complement nibble (0xE = -2).
            m_global.unitExponent =
                (size == 1 && data <= 0x0F)
                    ? ((data & 0x08) ? static_cast<int32_t>(data) - 16 : static_cast<int32_t>(data))
                    : sdata;
            break;
        case kUnit:
            m_global.unit = data;
            break;
        case kReportSize:
            if (data > m_limits.maxReportSize) {
                return MakeError(
                    Format("Report Size %u is above the limit of %u bits", data, m_limits.maxReportSize));
            }
            m_global.reportSize = data;
            break;
        case kReportId:
            // Once a field was recorded without a Report ID (m_fieldWithoutId), starting to use
            // ids would mix reports with and without the id byte, so that order is refused.
            if (data == 0 || data > 0xFF) {
                return MakeError(Format("Report ID %u is outside 1..255", data));
            }
            if (m_fieldWithoutId) {
                return MakeError("Report ID after main items that had none");
            }
            // usesReportIds is never cleared again, so every later field needs a nonzero id.
            m_result.usesReportIds = true;
            m_global.reportId = static_cast<uint8_t>(data);
            break;
        case kReportCount:
            if (data > m_limits.maxReportCount) {
                return MakeError(
                    Format("Report Count %u is above the limit of %u", data, m_limits.maxReportCount));
            }
            m_global.reportCount = data;
            break;
        case kPush:
            // Push copies the whole global state, report id included; depth is bounded by the
            // limits.
            if (m_pushed.size() >= m_limits.maxPushDepth) {
                return MakeError(Format("Push nested deeper than %zu", m_limits.maxPushDepth));
            }
            m_pushed.push_back(m_global);
            break;
        case kPop:
            if (m_pushed.empty()) {
                return MakeError("Pop without Push");
            }
            // Pop can restore a reportId of 0 after ids were in use, which OnField rejects.
            m_global = m_pushed.back();
            m_pushed.pop_back();
            break;
        // Unknown global tags (0xC..0xF) fail the descriptor, unlike reserved item types and
        // unknown main tags, which are skipped.
        default:
            return MakeError(Format("unknown global item tag 0x%x", tag));
        }
        return std::nullopt;
    }

    std::optional<Error> OnLocal(uint8_t tag, uint32_t data, size_t size)
    {
        if (tag != kUsage && tag != kUsageMinimum && tag != kUsageMaximum) {
            return std::nullopt; // designators, strings and delimiters do not shape the tables
        }
        std::optional<uint16_t> page;
        // A four-byte usage carries its page in the high half: 0x00090001 is page 9, usage 1.
        if (size == 4) {
            page = static_cast<uint16_t>(data >> 16);
        } else if (data > 0xFFFF) {
            return MakeError("usage wider than 16 bits");
        }
        const auto usage = static_cast<uint16_t>(data & 0xFFFF);
        // The limit is checked at each Usage, Usage Minimum and Usage Maximum item, before
        // anything is added.
        if (m_usages.size() >= m_limits.maxUsagesPerItem) {
            return MakeError(Format("more than %zu usages before one main item", m_limits.maxUsagesPerItem));
        }
        if (tag == kUsage) {
            m_usages.push_back(UsageItem{page, usage, usage, false});
            return std::nullopt;
        }
        // Minimum and Maximum may come in either order; each waits in its slot until the other
        // arrives, and the range is then added where the second item stands.
        if (tag == kUsageMinimum) {
            if (m_pendingMin) {
                return MakeError("two Usage Minimum items without a Usage Maximum");
            }
            m_pendingMin = UsageItem{page, usage, usage, true};
        } else {
            if (m_pendingMax) {
                return MakeError("two Usage Maximum items without a Usage Minimum");
            }
            m_pendingMax = UsageItem{page, usage, usage, true};
        }
        if (m_pendingMin && m_pendingMax) {
            if (m_pendingMin->min > m_pendingMax->min) {
                return MakeError(Format("Usage Minimum 0x%x is above Usage Maximum 0x%x", m_pendingMin->min,
                                        m_pendingMax->min));
            }
            // The range keeps the Minimum's page; a page on the Maximum item is not used. Example:
            // Minimum 0x04 and Maximum 0x1D give the range 4..29, 26 usages.
            UsageItem range = *m_pendingMin;
            range.max = m_pendingMax->min;
            m_usages.push_back(range);
            m_pendingMin.reset();
            m_pendingMax.reset();
        }
        return std::nullopt;
    }

    std::optional<Error> OnMain(uint8_t tag, uint32_t data)
    {
        std::optional<Error> error;
        switch (tag) {
        case kInput:
            error = OnField(HidReportKind::Input, data);
            break;
        case kOutput:
            error = OnField(HidReportKind::Output, data);
            break;
        case kFeature:
            error = OnField(HidReportKind::Feature, data);
            break;
        case kCollection:
            error = OnCollection();
            break;
        case kEndCollection:
            // End Collection pops the innermost open collection; an unmatched one fails here.
            if (m_open.empty()) {
                error = MakeError("End Collection without Collection");
            } else {
                m_open.pop_back();
            }
            break;
        default:
            // An unknown or reserved main tag is skipped; it still ends the local items before it.
            // Real keyboards, gamepads and tablets end their descriptor with a stray 0x00 (main
            // tag 0), which the kernel accepts; refusing it would hide the whole node.
            break;
        }
        // Locals belong to one main item only, so they are dropped after every main item,
        // including unknown tags and End Collection, which also discards an unpaired Usage Minimum
        // or Maximum without complaint.
        ClearLocals();
        return error;
    }

    std::optional<Error> CheckPendingRange() const
    {
        if (m_pendingMin) {
            return MakeError("Usage Minimum without Usage Maximum");
        }
        if (m_pendingMax) {
            return MakeError("Usage Maximum without Usage Minimum");
        }
        return std::nullopt;
    }

    std::optional<Error> OnCollection()
    {
        // A half-finished usage range before a Collection is an error.
        if (auto error = CheckPendingRange()) {
            return error;
        }
        if (m_open.size() >= m_limits.maxCollectionDepth) {
            return MakeError(Format("collections nested deeper than %zu", m_limits.maxCollectionDepth));
        }
        OpenCollection open;
        // The collection is named by its first usage; with no usage the usage stays 0 and the page
        // is the current global one.
        if (!m_usages.empty()) {
            open.usagePage = m_usages.front().page.value_or(m_global.usagePage);
            open.usage = m_usages.front().min;
        } else {
            open.usagePage = m_global.usagePage;
        }
        // A new top-level collection also gets its link counter, which starts at 1 because index 0
        // is the collection itself, and an empty set of report ids per kind.
        if (m_open.empty()) {
            if (m_result.collections.size() >= m_limits.maxTopLevelCollections) {
                return MakeError(
                    Format("more than %zu top-level collections", m_limits.maxTopLevelCollections));
            }
            TopLevelCollection top;
            top.caps.usagePage = open.usagePage;
            top.caps.usage = open.usage;
            m_result.collections.push_back(std::move(top));
            m_linkCounts.push_back(1);
            m_reportIdSets.emplace_back();
            open.topLevel = m_result.collections.size() - 1;
            open.linkIndex = 0;
        } else {
            open.topLevel = m_open.back().topLevel;
            uint16_t& count = m_linkCounts[open.topLevel];
            // The counter is 16 bits wide, so nested link indices stop at 0xFFFE.
            if (count == 0xFFFF) {
                return MakeError("too many collections");
            }
            open.linkIndex = count++;
        }
        m_open.push_back(open);
        return std::nullopt;
    }

    std::optional<Error> OnField(HidReportKind kind, uint32_t flags)
    {
        if (auto error = CheckPendingRange()) {
            return error;
        }
        const uint32_t size = m_global.reportSize;
        const uint32_t count = m_global.reportCount;
        // The product is taken in 64 bits; an item whose size or count is 0 takes no room and adds
        // no capabilities.
        const uint64_t bits = static_cast<uint64_t>(size) * count;
        if (bits == 0) {
            return std::nullopt;
        }
        // The first field seen while no Report ID is in effect marks the descriptor as id-less,
        // which makes any later Report ID fail.
        if (!m_result.usesReportIds) {
            m_fieldWithoutId = true;
        } else if (m_global.reportId == 0) {
            // Pop can bring back the state from before the first Report ID.
            return MakeError("main item without a Report ID in a descriptor that uses report ids");
        }
        const auto kindIndex = static_cast<size_t>(kind);
        // Bits are counted separately for each report kind and report id; id 0 is the slot used
        // without ids.
        uint32_t& used = m_reportBits[kindIndex][m_global.reportId];
        // Bit positions count from a first byte that holds the report id, which is there even
        // without ids. Example: Report Size 8, Count 6 in report 1 after 16 bits gives start 24
        // and endBits 72, 9 bytes, and used becomes 64.
        const uint32_t start = 8 + used; // bit 0..7 is the report id byte
        const uint64_t endBits = static_cast<uint64_t>(start) + bits;
        if ((endBits + 7) / 8 > m_limits.maxReportBytes) {
            return MakeError(
                Format("report %u grows past %u bytes", m_global.reportId, m_limits.maxReportBytes));
        }
        used = static_cast<uint32_t>(endBits - 8);
        // A field outside every collection still advances the report length but is recorded in no
        // collection.
        if (m_open.empty()) {
            return std::nullopt; // a field outside every collection takes room but belongs to no interface
        }
        const OpenCollection& inner = m_open.back();
        // The id is recorded before padding is skipped, so a report holding only constant fields
        // still appears in the id list and length.
        m_reportIdSets[inner.topLevel][kindIndex].set(m_global.reportId);
        if (flags & kFlagConstant) {
            return std::nullopt; // padding
        }

        HidFieldCaps base;
        base.reportId = m_global.reportId;
        base.linkCollection = inner.linkIndex;
        base.linkUsagePage = inner.usagePage;
        base.linkUsage = inner.usage;
        base.isAbsolute = !(flags & kFlagRelative);
        base.hasNull = (flags & kFlagNullState) != 0;
        base.bitSize = static_cast<uint16_t>(size);
        base.logicalMin = m_global.logicalMin;
        base.logicalMax =
            ResolveMaximum(m_global.logicalMin, m_global.logicalMaxRaw, m_global.logicalMaxSigned);
        base.physicalMin = m_global.physicalMin;
        base.physicalMax =
            ResolveMaximum(m_global.physicalMin, m_global.physicalMaxRaw, m_global.physicalMaxSigned);
        base.unitExponent = m_global.unitExponent;
        base.units = m_global.unit;
        base.usagePage = m_global.usagePage;

        HidReportCaps& report = m_result.collections[inner.topLevel].caps.Report(kind);
        const bool isVariable = (flags & kFlagVariable) != 0;
        // Arrays and one-bit variables go to buttons, wider variables to values: 8 one-bit
        // variables are buttons, 2 sixteen-bit variables are values.
        const bool isButton = !isVariable || size == 1;
        std::vector<HidFieldCaps>& target = isButton ? report.buttons : report.values;

        // maxFields counts entries over the whole descriptor, not per collection.
        auto add = [&](HidFieldCaps caps) -> std::optional<Error> {
            if (m_fieldCount >= m_limits.maxFields) {
                return MakeError(Format("more than %zu fields", m_limits.maxFields));
            }
            ++m_fieldCount;
            target.push_back(caps);
            return std::nullopt;
        };
        auto withUsage = [&](HidFieldCaps caps, const UsageItem& item) {
            caps.usagePage = item.page.value_or(m_global.usagePage);
            caps.usageMin = item.min;
            caps.usageMax = item.max;
            caps.isRange = item.isRange;
            return caps;
        };

        // Each usage item becomes one entry sharing the array's position and count; arrayIndexMin
        // is where its usages start in the index space from Logical Minimum. Example: Logical
        // Minimum 0, Usage 0xE0 then range 4..29 gives indices 0 and 1. An array with no usages
        // adds nothing.
        if (!isVariable) {
            // An array: every element holds an index into the usage list, from Logical Minimum.
            base.isArray = true;
            base.bitPosition = start;
            base.reportCount = static_cast<uint16_t>(count);
            int64_t index = m_global.logicalMin;
            for (const UsageItem& item : m_usages) {
                HidFieldCaps caps = withUsage(base, item);
                // The index is kept in 64 bits so long usage lists cannot overflow it before it is
                // clamped.
                caps.arrayIndexMin = static_cast<int32_t>(std::clamp<int64_t>(index, INT32_MIN, INT32_MAX));
                index += item.max - item.min + 1;
                if (auto error = add(caps)) {
                    return error;
                }
            }
            return std::nullopt;
        }

        // Variable fields: the usages are handed to the elements in order; the last usage takes
        // every element that is left over, and usages beyond the last element are dropped.
        if (m_usages.empty()) {
            HidFieldCaps caps = base;
            caps.bitPosition = start;
            caps.reportCount = static_cast<uint16_t>(count);
            return add(caps);
        }
        uint32_t element = 0;
        // Example: Report Count 8 with range 1..4 and then Usage 9: the range takes 4 elements,
        // the last usage takes the other 4. With one range 1..16 and Count 8 the range takes 8 and
        // its usageMax is cut to 8.
        for (size_t i = 0; i < m_usages.size() && element < count; ++i) {
            const UsageItem& item = m_usages[i];
            const uint32_t span = static_cast<uint32_t>(item.max - item.min) + 1;
            const bool last = i + 1 == m_usages.size();
            // The last usage takes every element left, even more than its span, so a single Usage
            // with Count 4 covers all four.
            const uint32_t take = last ? count - element : std::min(span, count - element);
            HidFieldCaps caps = withUsage(base, item);
            if (item.isRange && take < span) {
                caps.usageMax = static_cast<uint16_t>(item.min + take - 1);
            }
            // Each entry starts at the bit of its first element within the item.
            caps.bitPosition = start + element * size;
            caps.reportCount = static_cast<uint16_t>(take);
            element += take;
            if (auto error = add(caps)) {
                return error;
            }
        }
        return std::nullopt;
    }

    // Called after every main item by OnMain.
    void ClearLocals()
    {
        m_usages.clear();
        m_pendingMin.reset();
        m_pendingMax.reset();
    }

    // For each top-level collection and kind, the ids are listed ascending and byteLength is the
    // longest of their reports, 1 + ceil(bits / 8): 64 bits give 9. A kind with no ids gets 0.
    // m_reportBits is shared by all collections, so an id used by two collections gives both the
    // whole report length.
    void Finish()
    {
        for (size_t c = 0; c < m_result.collections.size(); ++c) {
            TopLevelCollection& top = m_result.collections[c];
            for (size_t k = 0; k < kHidReportKindCount; ++k) {
                uint32_t longest = 0;
                for (size_t id = 0; id < 256; ++id) {
                    if (!m_reportIdSets[c][k].test(id)) {
                        continue;
                    }
                    top.reportIds[k].push_back(static_cast<uint8_t>(id));
                    longest = std::max(longest, 1 + (m_reportBits[k][id] + 7) / 8);
                }
                top.caps.reports[k].byteLength = static_cast<uint16_t>(longest);
            }
        }
    }

    std::span<const uint8_t> m_bytes;
    // A reference: the limits must outlive the Parser.
    const ReportDescriptorLimits& m_limits;
    size_t m_itemOffset = 0;
    GlobalState m_global;
    std::vector<GlobalState> m_pushed;
    std::vector<UsageItem> m_usages;
    std::optional<UsageItem> m_pendingMin;
    std::optional<UsageItem> m_pendingMax;
    std::vector<OpenCollection> m_open;
    std::vector<uint16_t> m_linkCounts;
    // One entry per top-level collection, parallel to m_result.collections and m_linkCounts.
    std::vector<std::array<std::bitset<256>, kHidReportKindCount>> m_reportIdSets;
    // Bits used so far in each report, by kind and id, without the id byte.
    std::array<std::array<uint32_t, 256>, kHidReportKindCount> m_reportBits{};
    bool m_fieldWithoutId = false;
    size_t m_fieldCount = 0;
    ParsedReportDescriptor m_result;
};

} // namespace

// The Parser is a temporary, so the limits it refers to only need to live for this call.
Result<ParsedReportDescriptor> ParseReportDescriptor(std::span<const uint8_t> bytes,
                                                     const ReportDescriptorLimits& limits)
{
    return Parser(bytes, limits).Run();
}

} // namespace korvalis
