/*
 * Builds the event block that the devices keep in macro memory, and decides whether a device
 * folder's macros fit that memory. PlanMacroBlock reads the macro list and each macro's file once.
 * BuildMacroBlock and PrepareMacroSend both start from that plan, so the length that is checked is
 * the length that gets built. EventBlockLength serves both the plan and BuildEventBlock, so the
 * header's length, the offset table and the appended records agree.
 */
#include "profiles/macro/MacroBlock.h"

#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/JsonAccess.h"
#include "profiles/macro/MacroList.h"

namespace korvalis {
namespace {

// Only the low 16 bits are kept, low byte first. That is why BuildEventBlock checks kMaxLength
// before it writes any field.
void AppendLe16(std::vector<uint8_t>& bytes, size_t value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

} // namespace

// Example: two lists holding 3 events and 0 events give 16 + 2*2 + (4 + 12) + (4 + 0) = 40 bytes.
size_t EventBlockLength(const EventLists& lists)
{
    size_t length = event_block::kHeaderSize + 2 * lists.size();
    for (const auto& events : lists) {
        length += event_block::kRecordHeaderSize + event_block::kEventSize * events.size();
    }
    return length;
}

std::optional<std::vector<uint8_t>> BuildEventBlock(const EventLists& lists)
{
    using namespace event_block;
    const size_t length = EventBlockLength(lists);
    // The block is refused here because the length field and every offset are 16 bits and would
    // wrap above 0xFFFF.
    if (length > kMaxLength) {
        return std::nullopt;
    }
    std::vector<uint8_t> block;
    block.reserve(length);
    AppendLe16(block, kSignature);
    AppendLe16(block, length);
    AppendLe16(block, lists.size());
    // Three u16 fields fill 6 bytes, and the resize pads the 10 reserved bytes with zeros up to
    // the offset table at 16.
    block.resize(kHeaderSize, 0); // reserved bytes
    // The first record starts right after the offset table. Each later one starts after the
    // previous record's 4-byte header and events. For lists of 3 and 0 events the offsets are 20
    // and 36.
    size_t offset = kHeaderSize + 2 * lists.size();
    for (const auto& events : lists) {
        AppendLe16(block, offset);
        offset += kRecordHeaderSize + kEventSize * events.size();
    }
    for (const auto& events : lists) {
        AppendLe16(block, events.size());
        AppendLe16(block, 0);
        for (const MacroEvent& e : events) {
            const auto code = EncodeMacroEvent(e);
            block.insert(block.end(), code.begin(), code.end());
        }
    }
    return block;
}

// Each number, in order, becomes one event list, so record i of the block belongs to numbers[i]. A
// negative number still adds a record, with no events.
std::optional<MacroBlockPlan> PlanMacroBlock(const std::string& folder, const std::vector<int>& numbers)
{
    const Json::Value doc = ReadJsonFile(folder + kMacroListFileName);
    if (doc.isNull() || numbers.empty()) {
        return std::nullopt;
    }
    const Json::Value& info = JsonMember(doc, "MacroInfo");
    MacroBlockPlan plan;
    for (const int number : numbers) {
        std::vector<MacroEvent> events;
        if (number >= 0) {
            const std::string guid = JsonStringMember(JsonElement(info, static_cast<Json::ArrayIndex>(number)), "Guid");
            if (IsPlainFileName(guid)) {
                events = ReadMacroEvents(JsonMember(ReadJsonFile(folder + guid + kMacroFileExtension), "Events"));
            }
        }
        plan.macros.push_back(std::move(events));
    }
    // The length comes from the same lists that BuildEventBlock will encode.
    plan.length = EventBlockLength(plan.macros);
    return plan;
}

std::optional<std::vector<uint8_t>> BuildMacroBlock(const std::string& folder, const std::vector<int>& numbers)
{
    const auto plan = PlanMacroBlock(folder, numbers);
    if (!plan) {
        return std::nullopt;
    }
    return BuildEventBlock(plan->macros);
}

MacroSendPlan PrepareMacroSend(const std::string& folder, const std::vector<int>& numbers, uint8_t infoByte6)
{
    MacroSendPlan send;
    const auto plan = PlanMacroBlock(folder, numbers);
    if (!plan) {
        // Without a plan the result stays 0 and the block stays empty, so the caller sends
        // nothing.
        return send;
    }
    const size_t capacity = MacroCapacity(infoByte6);
    if (plan->length > capacity) {
        // Example: L = 1000 and infoByte6 = 6 give a capacity of 768. Then (1000 - 768) / 4 + 1 =
        // 59.
        send.result = static_cast<int>((plan->length - capacity) / 4 + 1);
        return send;
    }
    auto block = BuildEventBlock(plan->macros);
    if (!block) {
        send.result = -1;
        return send;
    }
    send.block = std::move(*block);
    return send;
}

} // namespace korvalis
