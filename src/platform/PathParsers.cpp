/*
 * Reads vendor, product, interface and collection numbers from an interface path: each finds its
 * key and parses the hexadecimal digits after it through one shared helper.
 */
#include "platform/PathParsers.h"

#include "platform/Text.h"

namespace korvalis {
namespace {

uint16_t ParseKey(std::string_view path, std::string_view key)
{
    const size_t at = FindNoCase(path, key);
    if (at == std::string_view::npos) {
        return 0;
    }
    // After "&col" in "...&mi_01&col04" the text is "04", giving 4; a value wider than 16 bits
    // keeps only its low 16.
    return static_cast<uint16_t>(ParseLeadingHex(path.substr(at + key.size())) & 0xFFFF);
}

} // namespace

uint16_t ParseVid(std::string_view path) { return ParseKey(path, "vid_"); }
uint16_t ParsePid(std::string_view path) { return ParseKey(path, "pid_"); }
uint16_t ParseInterfaceNumber(std::string_view path) { return ParseKey(path, "&mi_"); }
uint16_t ParseCollectionNumber(std::string_view path) { return ParseKey(path, "&col"); }

} // namespace korvalis
