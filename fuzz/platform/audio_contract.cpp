// The headset audio library's entry points take whatever a caller passes: property names,
// binary values, value 2 blocks, directions. This throws arbitrary calls at the simulated
// library through the program's loader; every one must get an answer code, never a crash, and
// every text it answers must parse or be refused by the program's reader.
#include "platform/audio/AudioConfLibrary.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace korvalis;

namespace {
std::unique_ptr<AudioConfLibrary> g_library;
AudioDeviceChoice g_choice;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("KORVALIS_AUDIO_LIBRARY", "sim", 1);
    std::string error;
    g_library = AudioConfLibrary::Load(AudioLibraryPath(), error);
    if (!g_library || g_library->ConfLibInit() != kAudioConfOk) {
        std::abort();
    }
    g_choice = ChooseAudioDevices(*g_library);
    return 0;
}

// Input: direction, device (0 output, 1 input, else a made-up record), value-2 mode (none,
// four bytes, a block), 4 bytes of value 1, 12 bytes of value 2, then the name in UTF-16 units.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 19) {
        return 0;
    }
    const int direction = data[0] % 4; // 2 and 3 are invalid directions
    AudioConfDevice device{};
    if (data[1] % 3 == 0 && g_choice.output) {
        device = *g_choice.output;
    } else if (data[1] % 3 == 1 && g_choice.input) {
        device = *g_choice.input;
    } else {
        std::memcpy(&device, data + 3, 4);
    }
    AudioValueSlot v1;
    AudioValueSlot v2;
    std::memcpy(v1.data(), data + 3, 4);
    std::memcpy(v2.data(), data + 7, 12);
    std::u16string name;
    for (size_t i = 19; i + 1 < size && name.size() < 600; i += 2) {
        name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    // The loader passes the name NUL-terminated, as the contract says.
    const int r = g_library->PropertyControl(device, name, v1.data(), data[2] % 2 ? v2.data() : nullptr, direction);
    if (r == kAudioConfOk && direction == kAudioConfRead) {
        (void)ParseFeatureText(v1.Text());
    }
    return 0;
}
