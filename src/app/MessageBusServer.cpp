/*
 * Runs the local message bus on the UI thread. Start listens on the socket and has the platform
 * call Accept whenever a connection waits. Accept gives each client a rising order number and its
 * own read watch, and ReadClient feeds the client's bytes to its frame reader. Handle turns each
 * complete frame into a synchronous window message and can send the result back as a reply. Window
 * code run by SendMessage or onPeerJoined can close clients or destroy the server, so each step
 * after it re-checks the client map and the m_alive token. FindPeer resolves a name to the newest
 * client that gave it.
 */
#include "app/MessageBusServer.h"

#include "app/ShellMessages.h"
#include "app/ShellPlatform.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "ui/WindowImplBase.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace korvalis {
namespace {

// A peer that does not read its frames within this time is dropped, so that the UI thread never
// waits longer on one.
constexpr std::chrono::milliseconds kSendTimeout(100);

} // namespace

bool MessageBusServer::IsAcceptedMessage(std::string_view name)
{
    // The four game names, the WorkTool query, the light-owner set and the same-mode name are
    // accepted; any other name, even a registered one such as kMsgInstanceName, is refused.
    for (std::string_view game : kGameMessageNames) {
        if (name == game) {
            return true;
        }
    }
    return name == kMsgWorkToolQueryName || name == kMsgLightOwnerSetName || name == kSameModeMessage;
}

MessageBusServer::MessageBusServer(WindowImplBase& window, IShellPlatform& platform)
    : m_window(window), m_platform(platform)
{
}

MessageBusServer::~MessageBusServer()
{
    // CloseClient erases the entry, so this loop empties the map; the empty reason keeps the
    // teardown out of the log.
    while (!m_clients.empty()) {
        CloseClient(m_clients.begin()->first, {});
    }
    // Only true after a successful Start; unlink removes the socket file so the path is not left
    // behind.
    if (m_listenFd >= 0) {
        m_platform.UnwatchReadable(m_listenFd);
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
}

bool MessageBusServer::Start(const std::string& path)
{
    Result<int> fd = ListenPrivateSocket(path, 8);
    if (!fd) {
        DebugLine("message bus: " + fd.ErrorMessage());
        return false;
    }
    m_listenFd = fd.Value();
    m_path = path;
    // From here Accept runs on the UI thread through the platform's descriptor watch.
    m_platform.WatchReadable(m_listenFd, [this] { Accept(); });
    DebugLine("message bus: listening on " + path);
    return true;
}

void MessageBusServer::Accept()
{
    // Accepts every pending connection in one callback and stops at the first accept4 failure,
    // whatever its cause. New sockets are non-blocking and close-on-exec.
    while (true) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        // A 33rd client is still accepted and then closed at once, which also takes it off the
        // pending queue.
        if (m_clients.size() >= kMaxClients) {
            DebugPrintf("message bus: %zu clients connected, one more refused", m_clients.size());
            ::close(fd);
            continue;
        }
        // Orders start at 1, so 0 never names a client and FindPeer can start its search from
        // newest = 0.
        m_clients[fd].order = ++m_nextOrder;
        m_platform.WatchReadable(fd, [this, fd] { ReadClient(fd); });
    }
}

void MessageBusServer::ReadClient(int fd)
{
    auto it = m_clients.find(fd);
    if (it == m_clients.end()) {
        return;
    }
    uint8_t buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // A wake-up with nothing to read, or an interrupted call, is ignored. A return of 0 means the
    // peer hung up, and any other error also closes the client without a log line.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        CloseClient(fd, {});
        return;
    }
    // Append fails when the bytes break the framing; the reader's error text is the reason that
    // gets logged.
    if (!it->second.reader.Append({buffer, static_cast<size_t>(n)})) {
        CloseClient(fd, it->second.reader.Error());
        return;
    }
    // Taken before any frame is handled; it expires if window code destroys the server during
    // Handle.
    std::weak_ptr<int> alive = m_alive;
    while (true) {
        // Looked up again on each turn because Handle may have erased this client, which
        // invalidates it.
        it = m_clients.find(fd);
        if (it == m_clients.end()) {
            return;
        }
        std::optional<BusFrame> frame = it->second.reader.Next();
        if (!frame) {
            return;
        }
        // Stops when Handle closed the client or the server is gone; otherwise the next buffered
        // frame is handled.
        if (!Handle(fd, *frame) || alive.expired()) {
            return;
        }
    }
}

bool MessageBusServer::Handle(int fd, const BusFrame& frame)
{
    // at cannot throw here, since ReadClient found fd just before calling.
    Client& client = m_clients.at(fd);
    if (frame.type == BusFrameType::kHello) {
        // A client may name itself once; a second kHello closes it.
        if (!client.name.empty()) {
            CloseClient(fd, "a second name from " + client.name);
            return false;
        }
        client.name = frame.name;
        DebugLine("message bus: " + client.name + " connected");
        if (onPeerJoined) {
            std::weak_ptr<int> alive = m_alive;
            // The callback may close this client or destroy the server, so the return value
            // reports whether both still exist.
            onPeerJoined(frame.name);
            return !alive.expired() && m_clients.count(fd) != 0;
        }
        return true;
    }
    if (client.name.empty()) {
        CloseClient(fd, "a client that did not give its name first");
        return false;
    }
    if (frame.type == BusFrameType::kReply) {
        return true; // this side never asks a client anything
    }
    std::weak_ptr<int> alive = m_alive;
    const std::string from = client.name;
    // -1 is the reply for an unknown name and for any frame type other than message or copy-data.
    LRESULT result = -1;
    if (frame.type == BusFrameType::kMessage) {
        uint32_t id = 0;
        // The same-mode name is never registered, so it maps to the fixed private number 3102.
        // Other accepted names get their number for this run, and 0 from FindRegisteredMessage
        // only logs the frame and leaves the connection open.
        if (frame.name == kSameModeMessage) {
            id = kMsgSameModeRequest;
        } else if (IsAcceptedMessage(frame.name)) {
            id = FindRegisteredMessage(frame.name);
        }
        if (id == 0) {
            DebugLine("message bus: " + from + " sent \"" + frame.name + "\", which the program does not take");
        } else {
            result = m_window.SendMessage(id, static_cast<WPARAM>(frame.wParam), static_cast<LPARAM>(frame.lParam));
        }
    } else if (frame.type == BusFrameType::kCopyData) {
        // block points into frame.data, which holds only while the synchronous SendMessage below
        // runs.
        CopyDataBlock block;
        block.kind = frame.kind;
        block.size = static_cast<uint32_t>(frame.data.size());
        block.data = frame.data.data();
        result = m_window.SendMessage(kMsgCopyData, static_cast<WPARAM>(frame.wParam), reinterpret_cast<LPARAM>(&block));
    }
    // The window's handler may have closed this client or destroyed the server.
    if (alive.expired() || m_clients.count(fd) == 0) {
        return false;
    }
    // The reply carries the window's return value; a client that does not read it within
    // kSendTimeout is closed.
    if (frame.WantsReply()) {
        Result<std::vector<uint8_t>> bytes = EncodeBusFrame(BusFrame::Reply(result));
        if (Status sent = SendAllBytes(fd, bytes.Value(), kSendTimeout); !sent) {
            CloseClient(fd, from + ": " + sent.ErrorMessage());
            return false;
        }
    }
    return true;
}

int MessageBusServer::FindPeer(std::string_view name) const
{
    // When a name is given twice, the newest connection wins: clients with orders 3 and 7 both
    // named "A" give the fd of order 7. -1 means no client has the name.
    int found = -1;
    uint64_t newest = 0;
    for (const auto& [fd, client] : m_clients) {
        if (client.name == name && client.order > newest) {
            newest = client.order;
            found = fd;
        }
    }
    return found;
}

bool MessageBusServer::HasPeer(std::string_view name) const
{
    return FindPeer(name) >= 0;
}

bool MessageBusServer::SendToPeer(std::string_view name, const BusFrame& frame)
{
    const int fd = FindPeer(name);
    if (fd < 0) {
        return false;
    }
    Result<std::vector<uint8_t>> bytes = EncodeBusFrame(frame);
    if (!bytes) {
        DebugLine("message bus: " + bytes.ErrorMessage());
        return false;
    }
    if (Status sent = SendAllBytes(fd, bytes.Value(), kSendTimeout); !sent) {
        // Once a failed peer is closed, the next send to the same name goes to an older client
        // with that name, if there is one.
        CloseClient(fd, std::string(name) + ": " + sent.ErrorMessage());
        return false;
    }
    return true;
}

void MessageBusServer::CloseClient(int fd, const std::string& why)
{
    auto it = m_clients.find(fd);
    if (it == m_clients.end()) {
        return;
    }
    if (!why.empty()) {
        DebugLine("message bus: connection closed: " + why);
    }
    // The watch is removed before close, so a later connection that reuses the fd number does not
    // inherit this callback.
    m_platform.UnwatchReadable(fd);
    ::close(fd);
    m_clients.erase(it);
}

} // namespace korvalis
