#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Result.h"
#include "platform/hid/HidBackend.h"

// Our reader of HID report descriptors (HID 1.11, section 6.2.2). It decodes one item at a time,
// checks every read against the end of the descriptor, holds explicit limits, and turns the main
// items into the capability tables of each top-level collection. A descriptor it cannot trust is
// rejected with a message that names the offset and the reason.
namespace korvalis {

struct ReportDescriptorLimits {
    size_t maxBytes = 16384;        // a descriptor longer than this is refused
    size_t maxCollectionDepth = 32; // nested Collection items
    size_t maxPushDepth = 16;       // nested Push items
    size_t maxUsagesPerItem = 1024; // Usage / Usage Minimum+Maximum items before one main item
    size_t maxTopLevelCollections = 64;
    size_t maxFields = 4096;        // capability entries over the whole descriptor
    uint32_t maxReportSize = 256;   // bits per element
    uint32_t maxReportCount = 4096; // elements per main item
    uint32_t maxReportBytes = 4096; // one report including its id byte
};

struct TopLevelCollection {
    HidCapabilities caps;
    // Report ids of each kind that carry fields of this collection, ascending (indexed by
    // HidReportKind). Without report ids the list of a kind is {0} when the kind has fields.
    std::array<std::vector<uint8_t>, kHidReportKindCount> reportIds;
};

struct ParsedReportDescriptor {
    bool usesReportIds = false;
    std::vector<TopLevelCollection> collections; // in descriptor order; "&col" numbers count from 1
};

Result<ParsedReportDescriptor> ParseReportDescriptor(std::span<const uint8_t> bytes,
                                                     const ReportDescriptorLimits& limits = {});

} // namespace korvalis
