/*
 * Writes one line, with a newline added, to stderr, but only when KORVALIS_DEBUG was set at the
 * first call.
 */
#include "LibraryLog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvalis::audioconf {

void LibraryLog(std::string_view text)
{
    static const bool enabled = std::getenv("KORVALIS_DEBUG") != nullptr;
    if (!enabled) {
        return;
    }
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace korvalis::audioconf
