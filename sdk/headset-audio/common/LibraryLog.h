#pragma once

#include <string_view>

namespace korvalis::audioconf {

// The library's debug lines: one line on stderr when KORVALIS_DEBUG is set, as the program's
// own debug log does (the library is loaded into the program and shares its stderr).
void LibraryLog(std::string_view text);

} // namespace korvalis::audioconf
