#pragma once

#include "AudioConfLib.h"
#include "Properties.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvalis::audioconf {

// One device of the list as the library keeps it: the record handed out, and the names the
// backend needs to reach it again.
struct DeviceEntry {
    AudioConfDevice record{};
    AudioConfFlow flow = kAudioConfOutput;
    std::string key;         // the sound server's sink or source name; stable across lists
    std::string description; // what a person would call it
    int channels = 2;
    uint32_t features = 0;   // AudioConfFeature bits
};

// The values the library keeps per device (keyed by DeviceEntry::key), so that a rebuilt list
// finds them again. Live properties keep their last written value here too: the equaliser and
// voice effects are rebuilt from it.
class PropertyStore {
public:
    std::optional<double> Get(const std::string& device, PropertyId id) const;
    void Set(const std::string& device, PropertyId id, double value);
    void Erase(const std::string& device, PropertyId id);
    bool Has(const std::string& device, PropertyId id) const { return Get(device, id).has_value(); }
    std::array<double, kEqBandCount> EqGains(const std::string& device) const;

private:
    std::map<std::string, std::map<PropertyId, double>> m_values;
};

// What differs between the sound-server library and the simulated one. The entry points
// (ConfLibExports.cpp) check every argument, the property's flow, kind and range, and keep
// stored properties; a backend sees only valid calls on its live properties.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // kAudioConfOk, or why the library cannot start. A missing sound server is no failure:
    // the list is then empty.
    virtual int Init() = 0;
    // The current devices, outputs and inputs; ids are assigned by the caller. A backend that
    // runs filters for a device follows the list: gone devices lose them, returning devices get
    // them back as the store describes.
    virtual std::vector<DeviceEntry> ListDevices(const PropertyStore& store) = 0;
    // Reads a live property (never GetSupportFeature). channel is -1 for all channels. The
    // equaliser and voice effect settings live in the store, whose values a backend answers.
    virtual int ReadLive(const DeviceEntry& device, PropertyId id, int channel, const PropertyStore& store,
                         double& value) = 0;
    // Writes a live property; the store already holds the new value (and every other value of
    // the device), so a backend that rebuilds a whole filter reads what it needs from it.
    virtual int WriteLive(const DeviceEntry& device, PropertyId id, int channel, double value,
                          const PropertyStore& store) = 0;
    // The library is unloaded: undo what was changed on the sound server.
    virtual void Shutdown() {}
};

// Each build of the library provides its backend.
std::unique_ptr<AudioBackend> CreateAudioBackend();

} // namespace korvalis::audioconf
