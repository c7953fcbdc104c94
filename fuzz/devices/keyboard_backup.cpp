// A backup file handed to "korvalis-ctl restore" (or to the running program) is checked against
// the keyboard before anything is written. Input: the file's bytes; the keyboard has 4 profiles
// and 104 keys.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devices/keyboard/KeyboardBackup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvalis;
    std::array<uint8_t, kDeviceInfoSize> bytes{};
    bytes[device_info::kProfileCount] = 4;
    bytes[device_info::kKeyCount] = 104;
    const DeviceInfoBlock info(bytes);
    std::string error;
    const KeyboardMemories m =
        ParseKeyboardBackup(std::string_view(reinterpret_cast<const char*>(data), size), info, error);
    if (error.empty()) {
        // Accepted: exactly the sizes of this keyboard, and it reads back as it was.
        if (m.parameters.size() != KeyboardParameterBytes(info) || m.matrix.size() != 3 * 104u) {
            std::abort();
        }
        std::string again;
        if (ParseKeyboardBackup(KeyboardBackupText(m, info, "", ""), info, again) != m || !again.empty()) {
            std::abort();
        }
    } else if (!m.parameters.empty() || !m.matrix.empty()) {
        std::abort();
    }
    return 0;
}
