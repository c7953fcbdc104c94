// The key capture runs for every key of the desktop while it is on (with the kernel's event
// devices, for every key pressed anywhere): one kernel key code to a set-1 code, the search of the
// 113 scan-code rows and the editor's new code must cost next to nothing. The key labels of the
// keyboard page are named again after every save: 170 assignment texts.
#include "editors/KeySetRecords.h"
#include "platform/input/EvdevScanCodes.h"
#include "profiles/KeyNameTable.h"

#include <benchmark/benchmark.h>

namespace korvalis {
namespace {

void BM_CapturedKeyToItsCode(benchmark::State& state)
{
    KeySetFields fields;
    fields.function = keyset_function::kKeyboard;
    fields.modifier = 2;
    const KeyHalfRecord current{22, {0x20, 0x00, 0x1E}, 0};
    uint32_t code = 1;
    for (auto _ : state) {
        code = code % 127 + 1; // every key in turn, the unknown ones included
        const std::optional<input::Set1Code> set1 = input::Set1OfEvdev(code);
        if (set1) {
            std::optional<CapturedKey> captured =
                CaptureKeyRecord(set1->scanCode, set1->extended, fields, current, current, 0);
            if (captured) {
                benchmark::DoNotOptimize(BuildKeyRecord(captured->fields, captured->current, current, 0));
            }
        }
    }
}
BENCHMARK(BM_CapturedKeyToItsCode);

void BM_KeyboardPageAssignmentTexts(benchmark::State& state)
{
    const std::vector<std::string> macros{"macro 1", "macro 2"};
    for (auto _ : state) {
        for (const KeyCode& code : kKeyboardDefaultKeyTable) {
            benchmark::DoNotOptimize(AssignmentTextOf({code.type, static_cast<uint8_t>(code.high | 0x02), code.low},
                                                      AssignmentPage::kKeyboard, macros));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kKeyboardDefaultKeyTable.size()));
}
BENCHMARK(BM_KeyboardPageAssignmentTexts);

} // namespace
} // namespace korvalis
