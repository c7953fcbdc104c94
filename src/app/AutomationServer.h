#pragma once

#include "app/Automation.h"

#include <map>
#include <memory>
#include <string>

namespace korvalis {

// Serves the automation protocol on a Unix socket in the runtime folder, readable and writable
// by this user only (0600). Started only when KORVALIS_AUTOMATION is set. Everything runs on the
// UI thread through the platform's descriptor watch: one loop for every client, no thread each.
// Past kMaxClients a new connection gets one answer saying so and is closed.
class AutomationServer {
public:
    static constexpr size_t kMaxLine = 64 * 1024;
    static constexpr size_t kMaxClients = 32;

    AutomationServer(Host& host, IShellPlatform& platform);
    ~AutomationServer();
    AutomationServer(const AutomationServer&) = delete;
    AutomationServer& operator=(const AutomationServer&) = delete;

    // The socket: KORVALIS_AUTOMATION when it names a path (contains '/'), else
    // "<runtime folder>/korvalis-control-center.automation".
    static std::string DefaultSocketPath();

    bool Start(const std::string& path);
    const std::string& SocketPath() const { return m_path; }

private:
    void Accept();
    void ReadClient(int fd);
    void CloseClient(int fd);

    Automation m_automation;
    IShellPlatform& m_platform;
    std::string m_path;
    int m_listenFd = -1;
    std::map<int, std::string> m_clients; // fd → bytes of an unfinished line
};

} // namespace korvalis
