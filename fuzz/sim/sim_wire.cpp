// Arbitrary bytes into the simulator's socket protocol, as either side receives them: whole
// bodies through the decoder, and the same bytes as a stream cut at arbitrary places. What decodes
// must encode to the same body again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/hid/SimWire.h"

using namespace korvalis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    auto body = DecodeSimWireBody(bytes);
    if (body) {
        std::vector<uint8_t> again = EncodeSimWire(body.Value());
        if (again.size() != size + 4 || !std::equal(again.begin() + 4, again.end(), bytes.begin())) {
            std::abort();
        }
    }

    SimWireStream stream;
    size_t at = 0;
    size_t step = size == 0 ? 1 : (data[0] % 17) + 1;
    while (at < size) {
        size_t n = std::min(step, size - at);
        stream.Append(bytes.subspan(at, n));
        at += n;
        for (;;) {
            auto next = stream.Next();
            if (!next || !next.Value()) {
                break;
            }
        }
    }
    return 0;
}
