/*
 * Runs the automation socket on the UI thread. Start binds and listens on a non-blocking Unix
 * socket and asks the platform to call Accept when it is readable. Accept keeps each client's
 * descriptor with an empty buffer and watches it for ReadClient, which collects bytes and answers
 * each complete line through Automation. ReadClient also drops clients that stop reading or
 * overrun kMaxLine. CloseClient undoes what Accept did, and the destructor closes every client
 * before the listener and removes the socket file.
 */
#include "app/AutomationServer.h"

#include "app/ShellPlatform.h"
#include "platform/DebugLog.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvalis {

AutomationServer::AutomationServer(Host& host, IShellPlatform& platform)
    : m_automation(host, &platform), m_platform(platform)
{
}

AutomationServer::~AutomationServer()
{
    // CloseClient erases the entry, so begin() moves on each time.
    while (!m_clients.empty()) {
        CloseClient(m_clients.begin()->first);
    }
    if (m_listenFd >= 0) {
        m_platform.UnwatchReadable(m_listenFd);
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
}

std::string AutomationServer::DefaultSocketPath()
{
    const char* env = std::getenv("KORVALIS_AUTOMATION");
    // A value without '/', such as 1, only turns the server on and keeps the default path.
    if (env != nullptr && std::strchr(env, '/') != nullptr) {
        return env;
    }
    return RuntimeFolder() + "korvalis-control-center.automation";
}

bool AutomationServer::Start(const std::string& path)
{
    sockaddr_un addr{};
    // One byte is kept for the terminating zero that memcpy copies with the path.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        DebugLine("automation: socket path too long: " + path);
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // Created private: nobody else may drive the program.
    mode_t old = ::umask(0177);
    // Binding under umask 0177 creates the socket file as 0600 at once, so it is never open to
    // others between bind and chmod.
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    // Allows a backlog of 4 pending connections; m_listenFd stays -1 on failure, so the destructor
    // leaves the listener alone.
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
        DebugLine("automation: cannot listen on " + path + ": " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_path = path;
    m_platform.WatchReadable(fd, [this] { Accept(); });
    DebugLine("automation: listening on " + path);
    return true;
}

void AutomationServer::Accept()
{
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    if (m_clients.size() >= kMaxClients) {
        // Told why, so that a script does not wait for an answer that never comes.
        Json::Value refusal(Json::objectValue);
        refusal["ok"] = false;
        refusal["error"] = Format("too many automation clients: %zu are connected", m_clients.size());
        const std::string line = ToJsonLine(refusal) + "\n";
        (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::close(fd);
        return;
    }
    m_clients[fd] = {};
    m_platform.WatchReadable(fd, [this, fd] { ReadClient(fd); });
}

void AutomationServer::ReadClient(int fd)
{
    auto it = m_clients.find(fd);
    if (it == m_clients.end()) {
        return;
    }
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    // A read of 0 means the peer closed; EAGAIN and EINTR leave the client open for the next
    // readable event.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        CloseClient(fd);
        return;
    }
    if (n < 0) {
        return;
    }
    it->second.append(buffer, static_cast<size_t>(n));
    size_t end;
    // Each complete line is cut from the buffer before it is handled, so bytes after the last '\n'
    // wait for the next read.
    while ((end = it->second.find('\n')) != std::string::npos) {
        std::string line = it->second.substr(0, end);
        it->second.erase(0, end + 1);
        std::string answer = m_automation.HandleLine(line) + "\n";
        // Answers are small; a client that does not read them is dropped.
        size_t sent = 0;
        int tries = 0;
        // A full socket buffer is retried up to 100 times, 1 ms apart, which is about 100 ms on
        // the UI thread, before the client is dropped.
        while (sent < answer.size() && tries < 100) {
            ssize_t w = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (w > 0) {
                sent += static_cast<size_t>(w);
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                ++tries;
                ::usleep(1000);
            } else {
                break;
            }
        }
        if (sent < answer.size()) {
            CloseClient(fd);
            return;
        }
        // The entry is looked up again rather than keeping the iterator across the handling of a
        // line.
        it = m_clients.find(fd);
        if (it == m_clients.end()) {
            return;
        }
    }
    // This check runs after every complete line has been taken out, so only an unfinished line
    // over 64 KiB ends the client.
    if (it->second.size() > kMaxLine) {
        std::string answer = ToJsonLine([] {
                                 Json::Value v(Json::objectValue);
                                 v["ok"] = false;
                                 v["error"] = "line too long";
                                 return v;
                             }()) +
                             "\n";
        (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        CloseClient(fd);
    }
}

void AutomationServer::CloseClient(int fd)
{
    m_platform.UnwatchReadable(fd);
    ::close(fd);
    m_clients.erase(fd);
}

} // namespace korvalis
