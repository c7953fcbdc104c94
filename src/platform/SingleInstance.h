#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace korvalis {

// One running copy per user session. The first copy is the one that holds an exclusive flock on
// "<name>.lock" in the runtime folder; only it listens on "<name>.sock". A later copy fails to
// take the lock and sends its message ("wake") to the first one over the socket instead.
// Deciding by the lock, not by who binds the socket first, keeps two simultaneous starts from
// both becoming first copies; a socket left over by a crashed copy is simply replaced.
class SingleInstance {
public:
    explicit SingleInstance(std::string name, std::string folder = {}); // folder: RuntimeFolder()
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this copy is (or just became) the first copy.
    bool TryBecomePrimary();
    bool IsPrimary() const { return m_listenFd >= 0; }

    // Second copy: delivers message to the first copy and waits for its answer. The first copy
    // may still be starting (lock taken, socket not yet bound), so connecting is retried until
    // the time-out. True when the first copy confirmed the message.
    bool SendToPrimary(const std::string& message,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    // First copy: the listening socket, to watch for readability in an event loop.
    int ListenFd() const { return m_listenFd; }

    // First copy: accepts one waiting connection and reads its message (one line), answering
    // "ok". Nothing when no connection is waiting or the peer sent nothing usable in time.
    std::optional<std::string> AcceptMessage();
    // The same, answering with what answer returns for the message (one line, cut to the message limit)
    // once it has been handled, so that the sender learns the outcome.
    std::optional<std::string> AcceptMessage(const std::function<std::string(const std::string&)>& answer);

    // Any copy: when a first copy is listening, delivers message and returns its answer line
    // (empty when it gave none within the time-out). Nothing, at once, when no copy listens: the
    // caller then does the work itself. Connecting is tried once; it never waits for a start.
    std::optional<std::string> AskPrimary(const std::string& message, std::chrono::milliseconds timeout);

    const std::string& SocketPath() const { return m_socketPath; }

    // Whether a first copy of name holds its lock now (without becoming one). The look takes a
    // shared lock for a moment, so a copy starting at that instant should try again shortly.
    static bool IsHeld(const std::string& name, std::string folder = {});

private:
    std::string m_lockPath;
    std::string m_socketPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
};

} // namespace korvalis
