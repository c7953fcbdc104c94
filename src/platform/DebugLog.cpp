#include "platform/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace korvalis {
namespace {

std::mutex& SinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

DebugSink& Sink()
{
    static DebugSink sink;
    return sink;
}

} // namespace

namespace {
std::atomic<int> g_enabled{-1}; // -1: not read yet
} // namespace

void RefreshDebugEnabled()
{
    g_enabled = std::getenv("KORVALIS_DEBUG") != nullptr ? 1 : 0;
}

bool DebugEnabled()
{
    if (g_enabled.load(std::memory_order_relaxed) < 0) {
        RefreshDebugEnabled();
    }
    return g_enabled.load(std::memory_order_relaxed) == 1;
}

void DebugLine(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
        Sink()(text);
        return;
    }
    if (!DebugEnabled()) {
        return;
    }
    std::string line(text);
    line.push_back('\n');
    // One write per line so that lines of different threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void DebugPrintf(const char* format, ...)
{
    {
        std::lock_guard lock(SinkMutex());
        if (!Sink() && !DebugEnabled()) {
            return; // formatting costs time on hot paths; skip it when nobody listens
        }
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    DebugLine(text);
}

void SetDebugSink(DebugSink sink)
{
    std::lock_guard lock(SinkMutex());
    Sink() = std::move(sink);
}

} // namespace korvalis
