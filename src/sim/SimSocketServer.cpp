/*
 * Serves a SimWorld to clients over a Unix socket. Run polls the listening socket, a wake pipe and
 * every client, and feeds each client's received bytes to Serve. Serve decodes SimWire messages
 * from the client's stream, acts on the world or on an open handle, and holds the replies so that
 * they are sent once per read. A handle opened for reading gets a pump thread that blocks on
 * ReadInputReport and sends input reports itself, so each Client's sends are serialised by its
 * sendMutex. Stop writes to the wake pipe, and Run then leaves its loop and drops every client,
 * joining the pump threads before the client is freed.
 */
#include "sim/SimSocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <span>
#include <system_error>
#include <vector>
#include <thread>

#include "platform/DebugLog.h"
#include "platform/JsonFile.h"
#include "platform/hid/SimWire.h"
#include "sim/SimControl.h"
#include "sim/SimHidBackend.h"

namespace korvalis::sim {

// Each open handle has a thread; a client that only opens must not exhaust the simulator.
constexpr size_t kMaxHandlesPerClient = 64;

// One connected client, owned by m_clients. Its fd, stream, held bytes and handles are used by the
// serving loop, while Send and SendBytes are also used by pump threads and world listeners.
struct SimSocketServer::Client {
    struct Handle {
        std::shared_ptr<HidConnection> connection;
        std::thread pump;
    };

    explicit Client(int socket) : fd(socket) {}

    // The listener captures this Client by reference, so Drop removes it before the Client is
    // destroyed.
    uint64_t watchId = 0; // the world's change listener after Watch

    // The socket is non-blocking (the serving loop must never wait on one client); a client that
    // does not take what it is sent within a second is given up. Callable from any thread.
    bool Send(const SimWireMessage& message) { return SendBytes(EncodeSimWire(message)); }

    // The serving loop's replies to the requests of one read are held and sent together
    // (Flush), so that a batch of requests costs the client one wakeup, not one per reply.
    void Hold(const SimWireMessage& message)
    {
        // Encoded messages are appended in order, so a later Flush sends the replies in the order
        // the requests were served.
        const std::vector<uint8_t> bytes = EncodeSimWire(message);
        held.insert(held.end(), bytes.begin(), bytes.end());
    }

    bool Flush()
    {
        if (held.empty()) {
            return true;
        }
        std::vector<uint8_t> bytes;
        // Swapping empties held before the send, so a failed send never leaves old replies to be
        // sent again.
        bytes.swap(held);
        return SendBytes(bytes);
    }

    bool SendBytes(const std::vector<uint8_t>& bytes)
    {
        // One lock per client keeps the serving loop, the pump threads and the change listener
        // from interleaving the bytes of their messages.
        std::lock_guard lock(sendMutex);
        size_t sent = 0;
        // A partial send resumes at the offset it reached. For example, if 10000 bytes are to be
        // sent and send takes 6000 then reports EAGAIN, the loop waits for POLLOUT and sends the
        // remaining 4000.
        while (sent < bytes.size() && !broken) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd out{fd, POLLOUT, 0};
                // A client gets up to 1000 ms per stall to make room. If poll times out or fails,
                // n is still -1 and the check below marks the client broken.
                if (::poll(&out, 1, 1000) == 1) {
                    continue;
                }
            }
            if (n <= 0) {
                broken = true;
                ::shutdown(fd, SHUT_RDWR); // the serving loop sees the hang-up and drops the client
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return !broken;
    }

    void CloseHandle(uint32_t handle)
    {
        auto it = handles.find(handle);
        if (it == handles.end()) {
            return;
        }
        // The pump waits in ReadInputReport with no timeout, and only Cancel wakes it. Joining
        // before cancelling would wait forever.
        it->second->connection->Cancel();
        if (it->second->pump.joinable()) {
            it->second->pump.join();
        }
        // The entry is erased only after the join, so the thread has ended before its Handle goes
        // away. An unknown handle number is ignored above.
        handles.erase(it);
    }

    int fd;
    SimWireStream stream;
    bool broken = false; // guarded by sendMutex
    std::vector<uint8_t> held; // the serving loop's only
    std::mutex sendMutex;
    std::map<uint32_t, std::unique_ptr<Handle>> handles; // only the serving loop touches it
    // Starts at 1 and only grows, so a closed handle's number is not handed out again on this
    // connection.
    uint32_t nextHandle = 1;
};

SimSocketServer::SimSocketServer(std::shared_ptr<SimWorld> world) : m_world(std::move(world))
{
    // If the pipe cannot be made, both ends stay -1. Stop then writes nothing, and poll ignores a
    // negative descriptor.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wakePipe[0] = m_wakePipe[1] = -1;
    }
}

SimSocketServer::~SimSocketServer()
{
    // Clients are dropped first so their pump threads are joined before the descriptors are
    // closed.
    DropAll();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
    for (int fd : m_wakePipe) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

Status SimSocketServer::Listen(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL. With Linux's 108-byte sun_path, a path may have
    // at most 107 characters.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return Error{"socket path is empty or longer than " + std::to_string(sizeof(address.sun_path) - 1) +
                     " bytes: " + path};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat st {};
    // lstat does not follow a symbolic link, so a link at the path counts as "not a socket".
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return Error{path + " exists and is not a socket"};
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A successful connect means a live server owns the path. A refused one means the file is
        // stale, so it is removed and bound again.
        bool answered = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        if (probe >= 0) {
            ::close(probe);
        }
        if (answered) {
            return Error{"another device simulator is serving " + path};
        }
        ::unlink(path.c_str()); // left behind by a simulator that died
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Error{std::string("socket: ") + std::strerror(errno)};
    }
    // The listen backlog is 16 pending connections.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
        int e = errno;
        ::close(fd);
        return Error{"cannot listen on " + path + ": " + std::strerror(e)};
    }
    ::chmod(path.c_str(), 0600);
    m_listenFd = fd;
    m_path = path;
    return Done{};
}

void SimSocketServer::Run()
{
    std::vector<pollfd> fds;
    std::vector<Client*> polled;
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        // The list is rebuilt on each pass because clients come and go. Index 0 is the listening
        // socket, index 1 the wake pipe, and client i sits at index i + 2, matching polled[i].
        fds.assign({{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}});
        polled.clear();
        for (const auto& c : m_clients) {
            fds.push_back({c->fd, POLLIN, 0});
            polled.push_back(c.get());
        }
        int ready = ::poll(fds.data(), fds.size(), -1);
        // After an EINTR every revents is still the 0 that assign set, so nothing below acts and
        // the loop polls again.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents != 0) {
            char drain[16];
            // The wake pipe is drained, and any event on it ends the loop.
            while (::read(m_wakePipe[0], drain, sizeof(drain)) > 0) {
            }
            break;
        }
        // polled holds raw pointers. Dropping one client erases only its own list entry, so the
        // other Client objects stay where they are.
        for (size_t i = 0; i < polled.size(); ++i) {
            if (fds[i + 2].revents == 0) {
                continue;
            }
            Client& client = *polled[i];
            // n == 0 means the peer closed, or SendBytes shut the socket down after a failed send.
            ssize_t n = ::recv(client.fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (n <= 0 || !Serve(client, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)))) {
                Drop(client);
            }
        }
        if ((fds[0].revents & POLLIN) != 0) {
            // New clients are admitted after the existing ones are served and are polled from the
            // next pass. SOCK_NONBLOCK is what SendBytes' EAGAIN handling expects.
            int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                Admit(fd);
            }
        }
    }
    DropAll();
}

// Every client is served by the loop of Run; only the clients' open handles have a thread each
// (for their input reports). Past kMaxClients a connection is closed at once with a debug line,
// and the simulator goes on serving the others.
void SimSocketServer::Admit(int fd)
{
    // m_mutex is taken because ClientCount may read m_clients from another thread.
    std::lock_guard lock(m_mutex);
    if (m_clients.size() >= kMaxClients) {
        DebugPrintf("devsim: refusing a client: %zu connections are open", m_clients.size());
        ::close(fd);
        return;
    }
    m_clients.push_back(std::make_unique<Client>(fd));
}

void SimSocketServer::Drop(Client& client)
{
    // The listener is removed, then every handle is closed (which joins its pump), then the socket
    // is closed. The Client is freed last, so nothing still running refers to it.
    if (client.watchId != 0) {
        m_world->RemoveChangeListener(client.watchId);
    }
    while (!client.handles.empty()) {
        // CloseHandle erases the entry, so begin() moves on until the map is empty.
        client.CloseHandle(client.handles.begin()->first);
    }
    ::shutdown(client.fd, SHUT_RDWR);
    ::close(client.fd);
    std::lock_guard lock(m_mutex);
    m_clients.remove_if([&](const std::unique_ptr<Client>& c) { return c.get() == &client; });
}

void SimSocketServer::DropAll()
{
    while (!m_clients.empty()) {
        // Drop erases the front entry each time, so the loop ends when the list is empty.
        Drop(*m_clients.front());
    }
}

void SimSocketServer::Stop()
{
    if (m_wakePipe[1] >= 0) {
        char c = 'x';
        // A single write to a pipe is allowed in a signal handler. If the non-blocking pipe is
        // full, the write fails, but a byte is already waiting for Run.
        [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
    }
}

size_t SimSocketServer::ClientCount() const
{
    std::lock_guard lock(m_mutex);
    return m_clients.size();
}

bool SimSocketServer::Serve(Client& client, std::span<const uint8_t> bytes)
{
    SimWireStream& stream = client.stream;
    bool open = true;
    {
        // The stream keeps bytes across calls. A message split between two reads is decoded once
        // its last byte arrives.
        stream.Append(bytes);
        for (;;) {
            auto next = stream.Next();
            // A malformed stream ends the connection. An empty optional means the rest of the
            // message has not arrived yet.
            if (!next) {
                DebugLine("devsim: dropping a client: " + next.ErrorMessage());
                open = false;
                break;
            }
            if (!next.Value()) {
                break;
            }
            SimWireMessage& m = *next.Value();
            SimWireMessage reply;
            // Each reply carries its request's number so the client can match it.
            reply.request = m.request;
            switch (m.type) {
            case SimWireType::Enumerate:
                reply.type = SimWireType::EnumerateReply;
                reply.paths = m_world->EnumeratePaths();
                client.Hold(reply);
                break;
            case SimWireType::Open: {
                reply.type = SimWireType::OpenReply;
                // Bits 0, 1 and 2 of m.flags fill the first, second and fourth fields of
                // HidOpenFlags, and the third is set to true.
                HidOpenFlags flags{(m.flags & 1) != 0, (m.flags & 2) != 0, true, (m.flags & 4) != 0};
                auto target = m_world->Resolve(m.text);
                Result<std::shared_ptr<HidConnection>> connection =
                    target ? OpenSimConnection(target.Value(), flags) : Error{target.ErrorMessage()};
                // The limit is applied after a successful open, so the extra connection is
                // discarded and the client gets this error instead of a handle.
                if (connection && client.handles.size() >= kMaxHandlesPerClient) {
                    connection = Error{"too many open interfaces on one connection"};
                }
                if (!connection) {
                    reply.ok = 0;
                    reply.text = connection.ErrorMessage();
                    client.Hold(reply);
                    break;
                }
                uint32_t handle = client.nextHandle++;
                // SimHidConnection's GetAttributes always returns a value, so Value() is read
                // without a check.
                auto attributes = connection.Value()->GetAttributes();
                reply.ok = 1;
                reply.handle = handle;
                reply.vendorId = attributes.Value().vendorId;
                reply.productId = attributes.Value().productId;
                reply.version = attributes.Value().versionNumber;
                reply.collection = target.Value().collection;
                // The interface was found once already in OpenSimConnection for the same device
                // and number, and the device's interface list is set at construction.
                reply.bytes = target.Value().device->FindInterface(target.Value().interfaceNumber)->descriptor;
                auto state = std::make_unique<Client::Handle>();
                state->connection = connection.Value();
                client.Hold(reply);
                // Flushing here sends the OpenReply, and any earlier replies of this batch, before
                // the pump thread can send its first input report for this handle.
                client.Flush(); // the reply goes before the handle's first input report
                if (flags.read) {
                    std::shared_ptr<HidConnection> c = state->connection;
                    try {
                    // The Client is captured by reference. This holds because Drop and CloseHandle
                    // join the pump before the Client or its Handle is destroyed.
                    state->pump = std::thread([&client, c, handle] {
                        std::vector<uint8_t> report(4096);
                        for (;;) {
                            size_t got = 0;
                            HidIoStatus status = c->ReadInputReport(report, kHidInfinite, got);
                            SimWireMessage push;
                            push.handle = handle;
                            if (status == HidIoStatus::Ok) {
                                push.type = SimWireType::InputReport;
                                push.bytes.assign(report.begin(), report.begin() + static_cast<ptrdiff_t>(got));
                                // A failed send means the client is broken, so the thread ends.
                                // The handle stays in the map until it is closed or the client is
                                // dropped.
                                if (!client.Send(push)) {
                                    return;
                                }
                                continue;
                            }
                            // Failed comes from an unplugged device, and the client is told the
                            // handle is gone. Cancelled, from CloseHandle, ends the thread
                            // quietly.
                            if (status == HidIoStatus::Failed) {
                                push.type = SimWireType::HandleGone;
                                client.Send(push);
                            }
                            return;
                        }
                    });
                    } catch (const std::system_error& e) {
                        // Without a thread no input report would ever arrive: the handle is gone.
                        DebugPrintf("devsim: no thread for the input reports of handle %u (%s)", handle, e.what());
                        // The OpenReply with ok = 1 has already been sent, so HandleGone follows
                        // it. break skips storing the handle, which destroys its connection.
                        SimWireMessage gone;
                        gone.type = SimWireType::HandleGone;
                        gone.handle = handle;
                        client.Send(gone);
                        break;
                    }
                }
                // Stored only once its pump, if any, is running.
                client.handles[handle] = std::move(state);
                break;
            }
            case SimWireType::Write: {
                reply.type = SimWireType::WriteReply;
                auto it = client.handles.find(m.handle);
                size_t written = 0;
                // An unknown handle reports Failed with a count of 0. The status enumerator is
                // sent as its numeric value.
                HidIoStatus status = it == client.handles.end()
                                         ? HidIoStatus::Failed
                                         : it->second->connection->WriteOutputReport(m.bytes, m.timeoutMs, written);
                reply.status = static_cast<uint8_t>(status);
                reply.count = static_cast<uint32_t>(written);
                client.Hold(reply);
                break;
            }
            case SimWireType::SetOutputReport: {
                reply.type = SimWireType::SetOutputReply;
                auto it = client.handles.find(m.handle);
                Status status = it == client.handles.end() ? Status(Error{"no such handle"})
                                                           : it->second->connection->SetOutputReport(m.bytes);
                reply.ok = status ? 1 : 0;
                reply.text = status ? "" : status.ErrorMessage();
                client.Hold(reply);
                break;
            }
            case SimWireType::Close:
                // No reply is sent for Close, and an unknown handle is ignored.
                client.CloseHandle(m.handle);
                break;
            case SimWireType::Watch:
                // A client has at most one listener, so a repeated Watch adds nothing. The
                // listener may run on any thread the world calls it from, which Send allows.
                if (client.watchId == 0) {
                    client.watchId = m_world->AddChangeListener([&client] {
                        SimWireMessage changed;
                        changed.type = SimWireType::InterfacesChanged;
                        client.Send(changed);
                    });
                }
                break;
            case SimWireType::Control: {
                reply.type = SimWireType::ControlReply;
                // The message text is the JSON command of SimControl. The reply carries the styled
                // JSON answer, or the error.
                auto answer = ExecuteSimControlText(*m_world, m.text);
                reply.ok = answer ? 1 : 0;
                reply.text = answer ? ToStyledJson(answer.Value()) : answer.ErrorMessage();
                client.Hold(reply);
                break;
            }
            default:
                // Any type not handled above, including the reply types the server sends itself,
                // ends the connection.
                DebugLine("devsim: dropping a client that sent a reply type");
                open = false;
                break;
            }
            if (!open) {
                break;
            }
        }
    }
    // Replies held before a bad message are still sent. If the flush fails, the socket is shut
    // down and the next poll drops the client.
    client.Flush(); // a client that does not take it is dropped by the serving loop
    return open;
}

} // namespace korvalis::sim
