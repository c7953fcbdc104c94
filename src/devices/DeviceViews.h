#pragma once

#include <cstdint>
#include <span>

// What a device object tells the views that show it outside its page. The device strip's item
// and the status bar's power display (src/discovery) implement these, so that a device never
// depends on the layer that finds and lists it.
namespace korvalis {

class IDeviceStripView {
public:
    // The device is going away: the view forgets it.
    virtual void DetachDevice() = 0;
    // The device asked to be synchronised with the lighting of the others (its event channel
    // reported 0x401/0x402); the view starts its synchronise timer with afterMs. Callable from
    // any thread.
    virtual void RequestSynchronise(uint32_t afterMs) = 0;
    // The device's lights changed while the view's frame timer was idle: the view starts it.
    // Callable from any thread.
    virtual void RequestLightFrames() = 0;

protected:
    ~IDeviceStripView() = default;
};

class IDevicePowerView {
public:
    // The 6-byte status block, as read from the device.
    virtual void SetStatusBlock(std::span<const uint8_t> block) = 0;
    virtual void ShowPowerLayout(bool show) = 0;

protected:
    ~IDevicePowerView() = default;
};

} // namespace korvalis
