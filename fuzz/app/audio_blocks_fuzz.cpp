// The audio companion's copy-data blocks come from another process. Each input is a run of
// blocks (one byte kind, two bytes size, then the bytes), taken as the main window takes them; the
// level lists and colours that come out are drawn in the audio pictures, so that no level a
// companion may send reads outside the grids or overflows.
//
// The kind byte: bit 0 a level frame (0) or a colour block (1); bit 1 the direction; bits 2-4 the
// audio picture (7 is none the page has); bits 5-6 how many frames the light thread draws before
// the next block arrives (1, 4, 16 or 64, so that ripples and fades run their course); bit 7 the
// multicolour flag. A block the main window refuses (a size it does not take) changes nothing and
// draws nothing. At most kMaxFrames frames are drawn per input: a run of tiny blocks costs no more
// than a few long ones.
#include "app/AudioFrames.h"
#include "devices/keyboard/KeyboardAudioLighting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace korvalis;

constexpr int kMaxFrames = 256;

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
    int framesLeft = kMaxFrames;
    while (input.size() >= 3 && framesLeft > 0) {
        const auto kind = static_cast<uint8_t>(input[0]);
        const size_t length = static_cast<size_t>(input[1]) | static_cast<size_t>(input[2]) << 8;
        input = input.subspan(3);
        const std::span<const std::byte> block = input.first(std::min(length, input.size()));
        input = input.subspan(block.size());
        bool taken = false;
        if ((kind & 1) == 0) {
            taken = block.size() == AudioFrameStep::kFrameBytes;
            if (const auto levels = rig.step.Take(block)) {
                rig.audio.StoreBands(*levels);
                rig.audio.AddBeat(rig.audio.TakeBands());
                rig.audio.StoreBands(*levels);
            }
        } else if (const auto colour = ReadAudioColourBlock(block)) {
            taken = true;
            rig.audio.StoreColour(*colour);
            rig.audio.CompanionColour(rig.engine);
        }
        if (!taken) {
            continue;
        }
        rig.engine.Settings()[light_setting::kDirection] = (kind >> 1) & 1;
        AudioLightInfoRecord record;
        record.mode = static_cast<uint8_t>((kind >> 2) & 7);
        record.multicolour = kind >> 7;
        for (int n = std::min(1 << (2 * ((kind >> 5) & 3)), framesLeft); n > 0; --n, --framesLeft) {
            rig.audio.Frame(rig.engine, record);
        }
    }
    return 0;
}
