// A backup file handed to "korvalis-ctl restore" (or to the running program) is checked against
// the keyboard before anything is written. Input: the file's bytes; the keyboard has 4 profiles
// and 104 keys and 8 units of macro memory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "devices/keyboard/KeyboardBackup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvalis;
    std::array<uint8_t, kDeviceInfoSize> bytes{};
    bytes[device_info::kProfileCount] = 4;
    bytes[device_info::kKeyCount] = 104;
    bytes[device_info::kMacroMemory] = 8;
    const DeviceInfoBlock info(bytes);
    std::string error;
    std::optional<KeyboardWrittenMemories> written;
    const KeyboardMemories m =
        ParseKeyboardBackup(std::string_view(reinterpret_cast<const char*>(data), size), info, written, error);
    if (error.empty()) {
        // Accepted: exactly the sizes of this keyboard, and it reads back as it was.
        if (m.parameters.size() != KeyboardParameterBytes(info) || m.matrix.size() != 3 * 104u) {
            std::abort();
        }
        if (written && (written->customColours.size() != kCustomColourPageUsed ||
                        written->macro.size() > info.MacroMemoryBytes())) {
            std::abort();
        }
        // Written again as the current version, it reads back as the same memories and files.
        std::string again;
        std::optional<KeyboardWrittenMemories> writtenAgain;
        const KeyboardWrittenMemories parts = written.value_or(KeyboardWrittenMemories{
            {}, 0, std::vector<uint8_t>(kCustomColourPageUsed), "{}", "", {}});
        if (ParseKeyboardBackup(KeyboardBackupText(m, parts, info, "", ""), info, writtenAgain, again) != m ||
            !again.empty() || writtenAgain != parts) {
            std::abort();
        }
    } else if (!m.parameters.empty() || !m.matrix.empty() || written) {
        std::abort();
    }
    return 0;
}
