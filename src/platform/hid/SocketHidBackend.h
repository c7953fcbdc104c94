#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/hid/HidBackend.h"

// The backend of a program that runs against korvalis-devsim: every HID call goes over the
// simulator's Unix socket (the messages of SimWire.h). DefaultHidBackend picks it when
// KORVALIS_SIM_SOCKET is set. When the simulator goes away, reads and writes fail at once and
// the next enumeration connects again.
namespace korvalis {

class SimWireSession;

class SocketHidBackend : public HidBackend {
public:
    explicit SocketHidBackend(std::string socketPath);
    ~SocketHidBackend() override;

    Result<std::vector<std::string>> EnumerateInterfaces() override;
    Result<std::shared_ptr<HidConnection>> Open(const std::string& path, const HidOpenFlags& flags) override;
    // Asks the simulator, on a connection of its own, to say when a device is plugged or
    // unplugged; null when it cannot be reached.
    std::unique_ptr<HotplugMonitor> CreateHotplugMonitor() override;

    // Sends a control command (a JSON text, see korvalis-devsim) and returns the server's JSON
    // answer.
    Result<std::string> Control(const std::string& json);

    const std::string& SocketPath() const { return m_path; }

    // KORVALIS_SIM_SOCKET when set and not empty, else korvalis-devsim.sock in the runtime folder.
    static std::string DefaultSocketPath();

private:
    Result<std::shared_ptr<SimWireSession>> Session();

    std::string m_path;
    std::mutex m_mutex;
    std::shared_ptr<SimWireSession> m_session;
};

} // namespace korvalis
