// The update server's answer is the one input of the program that comes over the network. Each
// input is decided as a firmware answer and as a program answer; the texts that reach the list
// must be bounded valid UTF-8, and nothing may crash.
#include "platform/Text.h"
#include "update/UpdateCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvalis;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    for (bool hexadecimal : {true, false}) {
        for (int32_t version : {0, 0x0102, 102, 0x7FFFFFFF}) {
            UpdateInfo info = DecideUpdate(reply, version, hexadecimal);
            for (const std::string* text :
                 {&info.name, &info.newVersionText, &info.downloadPath, &info.versionName}) {
                if (text->size() > 1024 || !IsValidUtf8(*text)) {
                    std::abort();
                }
            }
            if (info.status != kUpdateStatusNeeded && info.status != kUpdateStatusCurrent) {
                std::abort();
            }
        }
    }
    return 0;
}
