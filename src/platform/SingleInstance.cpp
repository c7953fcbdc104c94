/*
 * Implements the one-copy-per-session rule with an exclusive file lock plus a Unix stream socket
 * that carries one newline-ended text line each way. The first copy takes the lock, then replaces
 * any stale socket and listens. Later copies connect, send a line and read a one-line answer,
 * which the first copy gives through AcceptMessage. Both sides read with ReadLine, one byte at a
 * time against a deadline, and write with WriteText, so messages and answers share the kMaxMessage
 * limit.
 */
#include "platform/SingleInstance.h"

#include "platform/DebugLog.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace korvalis {
namespace {

constexpr size_t kMaxMessage = 16 * 1024; // a request of korvalis-ctl carries a path in hexadecimal

// A path that does not fit sun_path together with its terminating NUL is refused rather than cut,
// since a shortened path would name another file.
bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads up to a line end or until the time-out; the line without its end.
std::optional<std::string> ReadLine(int fd, int timeoutMs)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reading one byte per call leaves nothing after the newline consumed from the socket; a line
    // that reaches kMaxMessage bytes ends the loop and is returned as it stands.
    while (line.size() < kMaxMessage) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll is retried against the same deadline, so signals do not stretch the
        // wait.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // peer closed: take what came
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
    // A peer that closes before sending any byte gives nothing, so an empty line is returned only
    // when the peer sent just a newline.
    if (line.empty()) {
        return std::nullopt;
    }
    return line;
}

// MSG_NOSIGNAL makes a write to a peer that has gone away fail instead of raising SIGPIPE; the
// result is not checked, and the other side treats a missing line as no answer.
void WriteText(int fd, const std::string& text)
{
    (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

} // namespace

SingleInstance::SingleInstance(std::string name, std::string folder)
{
    if (folder.empty()) {
        folder = RuntimeFolder();
    }
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    m_lockPath = folder + name + ".lock";
    m_socketPath = folder + name + ".sock";
}

SingleInstance::~SingleInstance()
{
    // Only the listening copy removes the socket file, so a later copy never deletes the first
    // copy's socket.
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str());
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd); // releases the lock
    }
}

bool SingleInstance::IsHeld(const std::string& name, std::string folder)
{
    SingleInstance probe(name, std::move(folder));
    const int fd = ::open(probe.m_lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false; // never started in this session
    }
    // The shared lock fails with EWOULDBLOCK only while some copy holds the exclusive one; any
    // other failure counts as not held.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // releases the shared lock when it was taken
    return held;
}

bool SingleInstance::TryBecomePrimary()
{
    if (IsPrimary()) {
        return true;
    }
    // The lock descriptor is kept between calls, so a copy that lost can try again later without
    // reopening the file.
    if (m_lockFd < 0) {
        m_lockFd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0) {
            DebugPrintf("single instance: cannot open %s: %s", m_lockPath.c_str(), std::strerror(errno));
            return false;
        }
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    sockaddr_un address{};
    if (!FillAddress(m_socketPath, address)) {
        return false;
    }
    ::unlink(m_socketPath.c_str()); // left by a copy that crashed; we hold the lock now
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    const mode_t old = ::umask(0077); // the socket is the user's alone
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
        DebugPrintf("single instance: cannot listen on %s: %s", m_socketPath.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    return true;
}

bool SingleInstance::SendToPrimary(const std::string& message, std::chrono::milliseconds timeout)
{
    sockaddr_un address{};
    if (!FillAddress(m_socketPath, address)) {
        return false;
    }
    // Connecting is retried every 20 ms while the first copy may still be binding. Once connected,
    // the remaining time bounds the wait for the answer, never less than 1 ms: with 1000 ms and a
    // connect at 300 ms, 700 ms are left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            WriteText(fd, message + "\n");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const auto answer = ReadLine(fd, static_cast<int>(std::max<int64_t>(left.count(), 1)));
            ::close(fd);
            return answer && *answer == "ok";
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<std::string> SingleInstance::AcceptMessage()
{
    return AcceptMessage([](const std::string&) { return std::string("ok"); });
}

std::optional<std::string> SingleInstance::AcceptMessage(const std::function<std::string(const std::string&)>& answer)
{
    if (m_listenFd < 0) {
        return std::nullopt;
    }
    // The listening socket is non-blocking, so when no connection is waiting accept4 fails at once
    // and nothing is returned.
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    auto line = ReadLine(fd, 500);
    if (line) {
        std::string text = answer(*line);
        // Newlines become spaces and the text is cut to kMaxMessage - 1 bytes, so with its newline
        // the answer is one line that the sender's ReadLine takes whole.
        std::replace(text.begin(), text.end(), '\n', ' ');
        text.resize(std::min(text.size(), kMaxMessage - 1));
        WriteText(fd, text + "\n");
    }
    ::close(fd);
    return line;
}

std::optional<std::string> SingleInstance::AskPrimary(const std::string& message, std::chrono::milliseconds timeout)
{
    sockaddr_un address{};
    if (!FillAddress(m_socketPath, address)) {
        return std::nullopt;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd); // nobody listens (no copy runs, or a crashed copy's socket is left)
        return std::nullopt;
    }
    WriteText(fd, message + "\n");
    const auto answer = ReadLine(fd, static_cast<int>(std::max<int64_t>(timeout.count(), 1)));
    ::close(fd);
    return answer.value_or(std::string());
}

} // namespace korvalis
