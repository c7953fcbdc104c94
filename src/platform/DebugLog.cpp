/*
 * Sends debug texts either to an installed sink or to stderr, both under one mutex. Whether stderr
 * output is on is read from the environment once, lazily, and kept in an atomic. g_hasSink mirrors
 * whether a sink is set, so DebugPrintf can skip formatting without taking the lock.
 */
#include "platform/DebugLog.h"

#include "platform/Text.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace korvalis {
namespace {

// Function-local statics are built on first use, whichever thread logs first.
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
// Stays -1 until DebugEnabled or RefreshDebugEnabled first runs.
std::atomic<int> g_enabled{-1}; // -1: not read yet
std::atomic<bool> g_hasSink{false};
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
    // A sink takes precedence over stderr and gets the text without any line end.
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
    // The flag is read without the lock; SetDebugSink updates it while holding the lock.
    if (!g_hasSink.load(std::memory_order_relaxed) && !DebugEnabled()) {
        return; // light frames dump on every send: skip the formatting when nobody listens
    }
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    DebugLine(text);
}

void SetDebugSink(DebugSink sink)
{
    std::lock_guard lock(SinkMutex());
    // The flag and the sink change together under the mutex, so DebugLine never sees one without
    // the other.
    g_hasSink = static_cast<bool>(sink);
    Sink() = std::move(sink);
}

} // namespace korvalis
