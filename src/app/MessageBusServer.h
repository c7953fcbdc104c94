#pragma once

#include "platform/MessageBus.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace korvalis {

class IShellPlatform;
class WindowImplBase;

// The peers of the bus as the main window sees them: a peer stands for the window of another
// program (the audio companion, the "WorkTool" diagnostic window), found by the name it gave.
class IBusPeers {
public:
    virtual ~IBusPeers() = default;
    virtual bool HasPeer(std::string_view name) const = 0;
    // Sends a frame to the peer that gave name last; false when there is none or it could not
    // take the frame (it is then dropped).
    virtual bool SendToPeer(std::string_view name, const BusFrame& frame) = 0;
};

// Serves the local message bus on a Unix socket in the runtime folder (0600, this user only) on
// the UI thread, through the platform's descriptor watch. Each client first says its name
// (kHello); then its named messages reach the window as the registered message numbers of this
// run, and its blocks as kMsgCopyData with a CopyDataBlock, both sent synchronously. A frame
// that asked for it is answered with what the window returned. A client that breaks the framing,
// names a message the program does not take, or does not read what it is sent is closed.
class MessageBusServer : public IBusPeers {
public:
    static constexpr size_t kMaxClients = 32;
    // The named messages other programs may send to the window.
    static bool IsAcceptedMessage(std::string_view name);

    MessageBusServer(WindowImplBase& window, IShellPlatform& platform);
    ~MessageBusServer() override;
    MessageBusServer(const MessageBusServer&) = delete;
    MessageBusServer& operator=(const MessageBusServer&) = delete;

    bool Start(const std::string& path);
    const std::string& SocketPath() const { return m_path; }
    size_t ClientCount() const { return m_clients.size(); }

    // Called on the UI thread when a client has given its name.
    std::function<void(const std::string& name)> onPeerJoined;

    bool HasPeer(std::string_view name) const override;
    bool SendToPeer(std::string_view name, const BusFrame& frame) override;

private:
    struct Client {
        std::string name; // empty until its kHello
        uint64_t order = 0;
        BusFrameReader reader;
    };
    void Accept();
    void ReadClient(int fd);
    // False when the client was closed while handling the frame.
    bool Handle(int fd, const BusFrame& frame);
    void CloseClient(int fd, const std::string& why);
    int FindPeer(std::string_view name) const;

    WindowImplBase& m_window;
    IShellPlatform& m_platform;
    std::string m_path;
    int m_listenFd = -1;
    uint64_t m_nextOrder = 0;
    std::map<int, Client> m_clients;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace korvalis
