#pragma once

#include <functional>
#include <string_view>

namespace korvalis {

// The program's diagnostics: each debug text becomes one UTF-8 line on stderr when the
// environment variable KORVALIS_DEBUG is set (to anything), and nothing otherwise. There is no
// log file and there are no levels; the fixed texts are kept word for word.
bool DebugEnabled();

// Reads KORVALIS_DEBUG again (the result is otherwise kept from the first call).
void RefreshDebugEnabled();

// Writes one debug text. Trailing line ends are dropped and exactly one is added, so a text
// written as "...\n" and one without give the same single line.
void DebugLine(std::string_view text);

// printf-style form for the many texts that carry numbers ("readjsonFile 错误吗：：%d\n").
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture the lines instead of reading stderr. While a sink is installed every line goes
// to it, whether or not KORVALIS_DEBUG is set. Pass an empty function to remove it.
using DebugSink = std::function<void(std::string_view line)>;
void SetDebugSink(DebugSink sink);

} // namespace korvalis
