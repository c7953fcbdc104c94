/*
 * Provides ways to learn that HID interfaces came or went. PeriodicScanMonitor reports a possible
 * change after each full period and leaves the scan to find it. DescriptorHotplugMonitor polls
 * Descriptor() together with an eventfd that Interrupt signals, and asks DrainEvents whether a
 * relevant event arrived. UeventSocketMonitor's DrainEvents reads queued kernel uevent messages,
 * parses them with ParseUevent and counts only hidraw add and remove.
 */
#include "platform/hid/HotplugMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace korvalis {

bool PeriodicScanMonitor::WaitForChange(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // With a 100 ms timeout and a 1 s period it waits 100 ms and returns false; only a wait of the
    // full period reports a change. m_interrupted is never cleared, so after Interrupt every call
    // returns false at once.
    const auto wait = std::min(timeout, m_period);
    m_cv.wait_for(lock, wait, [this] { return m_interrupted; });
    // Every period is a possible change: the scan itself finds out.
    return !m_interrupted && wait == m_period;
}

void PeriodicScanMonitor::Interrupt()
{
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_cv.notify_all();
}

std::optional<Uevent> ParseUevent(std::span<const uint8_t> message)
{
    // Fields are NUL-ended; the last one must be too, or the message was cut.
    if (message.empty() || message.back() != 0) {
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
    const size_t headerEnd = text.find('\0');
    const std::string_view header = text.substr(0, headerEnd);
    const size_t at = header.find('@');
    // The header is "<action>@<devpath>"; an empty action or devpath is refused.
    if (at == std::string_view::npos || at == 0 || at + 1 >= header.size()) {
        return std::nullopt; // also udev's "libudev" messages, which carry a binary header
    }
    Uevent event;
    event.action = std::string(header.substr(0, at));
    event.devpath = std::string(header.substr(at + 1));
    std::string action;
    // The trailing NUL guarantees each field's end is found. Example:
    // "remove@/devices/x\0ACTION=remove\0SUBSYSTEM=hidraw\0" yields action "remove" and subsystem
    // "hidraw".
    for (size_t start = headerEnd + 1; start < text.size();) {
        const size_t end = text.find('\0', start);
        const std::string_view field = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = field.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = field.substr(0, eq);
        const std::string_view value = field.substr(eq + 1);
        if (key == "ACTION") {
            action = value;
        } else if (key == "SUBSYSTEM") {
            event.subsystem = value;
        } else if (key == "DEVNAME") {
            event.devname = value;
        }
    }
    // An absent ACTION field is accepted; only one that contradicts the header rejects the
    // message.
    if (!action.empty() && action != event.action) {
        return std::nullopt; // header and field disagree: not a message to trust
    }
    return event;
}

bool IsHidInterfaceChange(const Uevent& event)
{
    // Other actions, such as change or bind, do not count.
    return event.subsystem == "hidraw" && (event.action == "add" || event.action == "remove");
}

// If eventfd fails, m_cancelFd is -1; WaitForChange then always returns false and Interrupt does
// nothing.
DescriptorHotplugMonitor::DescriptorHotplugMonitor() : m_cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

DescriptorHotplugMonitor::~DescriptorHotplugMonitor()
{
    if (m_cancelFd >= 0) {
        ::close(m_cancelFd);
    }
}

void DescriptorHotplugMonitor::Interrupt()
{
    if (m_cancelFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_cancelFd, &one, sizeof(one));
    }
}

bool DescriptorHotplugMonitor::WaitForChange(std::chrono::milliseconds timeout)
{
    if (m_broken || m_cancelFd < 0) {
        return false;
    }
    using clock = std::chrono::steady_clock;
    const bool forever = timeout == kForever;
    const auto deadline = forever ? clock::time_point::max() : clock::now() + timeout;
    for (;;) {
        int waitMs = -1;
        if (!forever) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            // Capped at 2^30 ms so the value fits poll's int.
            waitMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
        }
        std::array<pollfd, 2> fds{{{Descriptor(), POLLIN, 0}, {m_cancelFd, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || fds[1].revents != 0) {
            return false; // interrupted (the eventfd stays readable, so later waits end too)
        }
        if (ready == 0) {
            return false;
        }
        bool broken = false;
        // Events are drained before the hang-up bits are judged, so a change that arrived with the
        // hang-up is still reported once; after that, m_broken makes every call return false.
        const bool changed = DrainEvents(broken);
        if (broken || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            m_broken = true;
            return changed;
        }
        if (changed) {
            return true;
        }
        // Only other subsystems' events came: keep waiting.
    }
}

UeventSocketMonitor::UeventSocketMonitor(int fd, std::string name) : m_fd(fd), m_name(std::move(name))
{
}

UeventSocketMonitor::~UeventSocketMonitor()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool UeventSocketMonitor::DrainEvents(bool& broken)
{
    bool changed = false;
    // The loop takes every queued message until EAGAIN, so a burst of events counts as one change.
    std::array<uint8_t, 8192> buffer;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // EAGAIN or EWOULDBLOCK only means the queue is empty; any other error marks the
            // socket broken.
            broken = errno != EAGAIN && errno != EWOULDBLOCK;
            return changed;
        }
        if (n == 0) {
            broken = true; // the other end is gone
            return changed;
        }
        if (const auto event = ParseUevent(std::span(buffer.data(), static_cast<size_t>(n)))) {
            changed = changed || IsHidInterfaceChange(*event);
        }
    }
}

} // namespace korvalis
