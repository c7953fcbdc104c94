// The simulated library: one KORVALIS headset (its output and its microphone) whose live
// properties behave like the sound-server build's, kept in memory. The demo and the tests load
// it in place of the real library, so the program runs without a sound server.
// KORVALIS_AUDIO_SIM_DEVICES=none makes it list no device (a desk without the headset).
#include "AudioBackend.h"

#include <cstdlib>
#include <cstring>

namespace korvalis::audioconf {
namespace {

constexpr const char* kSinkKey = "korvalis_sim.headset.analog-stereo";
constexpr const char* kSourceKey = "korvalis_sim.headset.mono-fallback";
constexpr int kSimCard = 3;
constexpr int kSimSidetoneMax = 31; // the raw range of a typical USB sidetone control

class SimAudioBackend final : public AudioBackend {
public:
    int Init() override { return kAudioConfOk; }

    std::vector<DeviceEntry> ListDevices(const PropertyStore&) override
    {
        if (const char* v = std::getenv("KORVALIS_AUDIO_SIM_DEVICES"); v && std::strcmp(v, "none") == 0) {
            return {};
        }
        DeviceEntry out;
        out.record = {0, kAudioConfHeadsetOutput, kSimCard, 1};
        out.flow = kAudioConfOutput;
        out.key = kSinkKey;
        out.description = "KORVALIS HS6533 Headset (simulated)";
        out.channels = 2;
        out.features = kAudioConfFeatureMute | kAudioConfFeatureLevel | kAudioConfFeatureEqualiser;
        DeviceEntry in;
        in.record = {0, kAudioConfHeadsetInput, kSimCard, 1};
        in.flow = kAudioConfInput;
        in.key = kSourceKey;
        in.description = "KORVALIS HS6533 Headset microphone (simulated)";
        in.channels = 1;
        in.features = kAudioConfFeatureMute | kAudioConfFeatureLevel | kAudioConfFeatureSidetone |
                      kAudioConfFeatureVoiceEffects;
        return {out, in};
    }

    int ReadLive(const DeviceEntry& device, PropertyId id, int, const PropertyStore& store, double& value) override
    {
        switch (id) {
        case PropertyId::GetAAMaxVol: value = kSimSidetoneMax; return kAudioConfOk;
        case PropertyId::MuteControl: value = m_micMute; return kAudioConfOk;
        case PropertyId::VolumeScalarControl: value = m_micLevel; return kAudioConfOk;
        case PropertyId::AAMuteControl: value = m_sidetoneMute; return kAudioConfOk;
        // The hardware control has kSimSidetoneMax + 1 steps; a level reads back on its step.
        case PropertyId::AAVolumeScalarControl: value = double(m_sidetoneStep) / kSimSidetoneMax; return kAudioConfOk;
        default: value = store.Get(device.key, id).value_or(0.0); return kAudioConfOk;
        }
    }

    int WriteLive(const DeviceEntry&, PropertyId id, int, double value, const PropertyStore&) override
    {
        switch (id) {
        case PropertyId::MuteControl: m_micMute = value; break;
        case PropertyId::VolumeScalarControl: m_micLevel = value; break;
        case PropertyId::AAMuteControl: m_sidetoneMute = value; break;
        case PropertyId::AAVolumeScalarControl: m_sidetoneStep = static_cast<int>(value * kSimSidetoneMax + 0.5); break;
        default: break; // equaliser and voice effects: the store holds them
        }
        return kAudioConfOk;
    }

private:
    double m_micMute = 0;
    double m_micLevel = 0.8;
    double m_sidetoneMute = 1;
    int m_sidetoneStep = 16;
};

} // namespace

std::unique_ptr<AudioBackend> CreateAudioBackend()
{
    return std::make_unique<SimAudioBackend>();
}

} // namespace korvalis::audioconf
