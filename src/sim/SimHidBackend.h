#pragma once

#include <memory>

#include "platform/hid/HidBackend.h"
#include "sim/SimWorld.h"

// The in-process simulated backend: interface paths of the world's plugged devices ("sim:…"),
// opened as connections whose capabilities come from the devices' report descriptors through the
// same parser the hidraw backend uses.
namespace korvalis::sim {

class SimHidBackend : public HidBackend {
public:
    explicit SimHidBackend(std::shared_ptr<SimWorld> world) : m_world(std::move(world)) {}

    Result<std::vector<std::string>> EnumerateInterfaces() override;
    Result<std::shared_ptr<HidConnection>> Open(const std::string& path, const HidOpenFlags& flags) override;

    const std::shared_ptr<SimWorld>& World() const { return m_world; }

private:
    std::shared_ptr<SimWorld> m_world;
};

// A connection to one collection of a simulated device; also used by the socket server, which
// serves these connections to its clients.
Result<std::shared_ptr<HidConnection>> OpenSimConnection(const SimPathTarget& target, const HidOpenFlags& flags);

} // namespace korvalis::sim
