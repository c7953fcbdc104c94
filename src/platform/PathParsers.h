#pragma once

#include <cstdint>
#include <string_view>

// Readers of the identifying numbers in an interface path such as
// "/dev/hidraw3#vid_320f&pid_505b&mi_01&col04". Each finds its key case-insensitively, reads the
// hexadecimal number that follows the four-character key and returns its low 16 bits; a path
// without the key gives 0.
namespace korvalis {

uint16_t ParseVid(std::string_view path);
uint16_t ParsePid(std::string_view path);
uint16_t ParseInterfaceNumber(std::string_view path);
uint16_t ParseCollectionNumber(std::string_view path);

} // namespace korvalis
