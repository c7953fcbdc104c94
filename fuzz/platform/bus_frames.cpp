// What arrives on the message bus socket from another program: any bytes, cut anywhere. The
// reader gives whole, checked frames or one error, never a crash; a frame it gives encodes back
// to exactly the bytes it came from; a kind 5 block decodes to a table or a message.
#include "platform/MessageBus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvalis;
    if (size == 0) {
        return 0;
    }
    // The first byte chooses how the stream is cut.
    const size_t piece = 1 + data[0] % 64;
    std::span<const uint8_t> stream(data + 1, size - 1);
    BusFrameReader reader;
    std::vector<uint8_t> again;
    for (size_t at = 0; at < stream.size(); at += piece) {
        if (!reader.Append(stream.subspan(at, std::min(piece, stream.size() - at)))) {
            break;
        }
    }
    while (std::optional<BusFrame> frame = reader.Next()) {
        Result<std::vector<uint8_t>> bytes = EncodeBusFrame(*frame);
        if (!bytes) {
            __builtin_trap(); // a frame that was read can always be written
        }
        again.insert(again.end(), bytes.Value().begin(), bytes.Value().end());
        if (frame->type == BusFrameType::kCopyData && frame->kind == kCopyDataDeviceTable) {
            Result<DeviceTable> table = DecodeDeviceTable(frame->data);
            if (table && EncodeDeviceTable(table.Value()).size() != kDeviceTableBytes) {
                __builtin_trap();
            }
        }
    }
    // The frames read are the stream's prefix, byte for byte.
    if (again.size() > stream.size() || !std::equal(again.begin(), again.end(), stream.begin())) {
        __builtin_trap();
    }
    (void)DecodeBusFrame(stream);
    return 0;
}
