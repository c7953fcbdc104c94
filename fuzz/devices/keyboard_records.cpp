// What a keyboard sends back is read into the page's key maps and settings: its information
// block's key count, its key matrix and attribute table, and its settings record. Input: one byte
// of key count, one byte of macro count, 27 bytes of settings record, then the matrix and the
// attribute table split in the middle of the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "devices/keyboard/KeyboardRecords.h"
#include "profiles/DeviceDefaultTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvalis;
    if (size < 2 + keyboard_record::kSize) {
        return 0;
    }
    const int keyCount = data[0];
    const size_t macroCount = data[1] % 60;
    KeyboardSettingsRecord record{};
    std::copy_n(data + 2, record.size(), record.begin());
    const std::span<const uint8_t> rest(data + 2 + record.size(), size - 2 - record.size());
    const std::span<const uint8_t> matrix = rest.first(std::min<size_t>(rest.size() / 2, 512));
    const std::span<const uint8_t> attributes = rest.subspan(rest.size() / 2);

    const std::vector<int> codes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                 22, 23, 24, 25, 26, 27, 28, 29, 30};
    const ParsedKeyboardSettings parsed = ParseKeyboardSettingsRecord(record, codes);
    if (parsed.light.speed > 4) {
        std::abort();
    }
    const KeyboardKeyMaps maps = BuildKeyMaps(matrix, attributes, keyCount);
    std::vector<KeyAssignmentEntry> keys;
    for (size_t i = 0; i < kKeyboardPageKeys; ++i) {
        const uint8_t b = rest.empty() ? 0 : rest[i % rest.size()];
        keys.push_back({static_cast<uint16_t>(i), static_cast<uint8_t>(b & 1 ? 0x70 : 0x20), b, 0,
                        static_cast<uint16_t>(i), 0x20, 0, 0x04});
    }
    const KeyMatrixPlan plan = BuildKeyMatrix(matrix.first(matrix.size() / 3 * 3), maps, keys, macroCount);
    if (plan.matrix.size() != matrix.size() / 3 * 3) {
        std::abort();
    }
    for (int m : plan.usedMacros) {
        if (m < 0 || static_cast<size_t>(m) >= macroCount) {
            std::abort();
        }
    }
    std::vector<LightColor> colours(kKeyboardPageKeys, LightColor{1, 2, 3, 4});
    (void)BuildCustomColourPage(colours, maps, true);
    return 0;
}
