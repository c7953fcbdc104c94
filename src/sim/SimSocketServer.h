#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/Result.h"
#include "sim/SimWorld.h"

// Serves a simulated world on a Unix socket with the messages of platform/hid/SimWire.h: the
// HID calls of SocketHidBackend clients and the control commands of korvalis-devsim. One loop
// (Run) serves every client; an open handle has a thread that pushes its input reports. Both are
// bounded (kMaxClients connections, 64 handles each); a connection past the bound is closed at once.
namespace korvalis::sim {

class SimSocketServer {
public:
    static constexpr size_t kMaxClients = 128;

    explicit SimSocketServer(std::shared_ptr<SimWorld> world);
    ~SimSocketServer();
    SimSocketServer(const SimSocketServer&) = delete;
    SimSocketServer& operator=(const SimSocketServer&) = delete;

    // Binds the socket. A stale socket file is replaced; a path where another simulator still
    // answers is an error.
    Status Listen(const std::string& path);

    // Accepts and serves clients until Stop.
    void Run();

    // Ends Run and every client connection; safe from any thread and from a signal handler.
    void Stop();

    // Clients currently connected.
    size_t ClientCount() const;

    const std::shared_ptr<SimWorld>& World() const { return m_world; }

private:
    struct Client;
    void Admit(int fd);
    // Handles the messages the bytes complete; false when the client is to be dropped.
    bool Serve(Client& client, std::span<const uint8_t> bytes);
    void Drop(Client& client);
    void DropAll();

    std::shared_ptr<SimWorld> m_world;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<Client>> m_clients;
};

} // namespace korvalis::sim
