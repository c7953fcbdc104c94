// The audio companion's copy-data blocks come from another process. Each input is a run of
// blocks (one byte kind, two bytes size, then the bytes), taken as the main window takes them; the
// level lists and colours that come out are drawn in every audio picture, so that no level a
// companion may send reads outside the grids or overflows.
#include "app/AudioFrames.h"
#include "devices/keyboard/KeyboardAudioLighting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace korvalis;

struct Rig {
    AudioFrameStep step;
    KeyboardAudioLighting audio;
    LightingEngine engine{kMaxLights};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig rig;
    rig.engine.Settings()[light_setting::kBrightness] = 5;
    std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
    uint8_t frameNumber = 0;
    while (input.size() >= 3) {
        const auto kind = static_cast<uint8_t>(input[0]);
        const size_t length = static_cast<size_t>(input[1]) | static_cast<size_t>(input[2]) << 8;
        input = input.subspan(3);
        const std::span<const std::byte> block = input.first(std::min(length, input.size()));
        input = input.subspan(block.size());
        rig.engine.Settings()[light_setting::kDirection] = kind & 1;
        if (kind % 2 == 0) {
            if (const auto levels = rig.step.Take(block)) {
                rig.audio.StoreBands(*levels);
                rig.audio.AddBeat(rig.audio.TakeBands());
                rig.audio.StoreBands(*levels);
            }
        } else if (const auto colour = ReadAudioColourBlock(block)) {
            rig.audio.StoreColour(*colour);
            rig.audio.CompanionColour(rig.engine);
        }
        AudioLightInfoRecord record;
        record.mode = static_cast<uint8_t>(frameNumber++ % audio_mode::kCount);
        record.multicolour = kind >> 7;
        rig.audio.Frame(rig.engine, record);
    }
    return 0;
}
