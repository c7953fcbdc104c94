// The five entry points. They check every argument against the calling contract of
// AudioConfLib.h, keep the stored properties, and hand valid calls on live properties to the
// backend of this build.
#include "AudioBackend.h"
#include "LibraryLog.h"

#include <cmath>
#include <cstring>
#include <mutex>

// C linkage and default visibility keep the entry points reachable by their plain names, even in a
// build whose other symbols are hidden.
#define AUDIOCONF_EXPORT extern "C" __attribute__((visibility("default")))

namespace korvalis::audioconf {
namespace {

// Reported as the fourth item of the feature text.
constexpr int kFeatureApiVersion = 1;

// All of the library's state sits behind one mutex, and each entry point takes it before touching
// anything.
struct Library {
    std::mutex lock;
    std::unique_ptr<AudioBackend> backend;
    bool ready = false;
    std::vector<DeviceEntry> devices;
    PropertyStore store;

    // Runs at static destruction when the library is unloaded, so the backend can undo what it
    // changed on the sound server.
    ~Library()
    {
        if (backend) {
            backend->Shutdown();
        }
    }
};

Library& State()
{
    static Library library;
    return library;
}

// Both id and type must match. Ids are renumbered on every new list, so a record is only looked up
// against the current list.
const DeviceEntry* FindDevice(const Library& lib, const AudioConfDevice& record)
{
    for (const DeviceEntry& d : lib.devices) {
        if (d.record.id == record.id && d.record.type == record.type) {
            return &d;
        }
    }
    return nullptr;
}

// "features,channels,card,api version,equaliser bands,voice effects,sidetone": the program
// takes items 0, 4 and 6.
std::string FeatureText(const DeviceEntry& d)
{
    // An input device reports 0 equaliser bands whatever its features, and a device without the
    // voice-effects bit reports 0 effects.
    const bool output = d.flow == kAudioConfOutput;
    const bool effects = (d.features & kAudioConfFeatureVoiceEffects) != 0;
    return std::to_string(d.features) + "," + std::to_string(d.channels) + "," + std::to_string(d.record.card) +
           "," + std::to_string(kFeatureApiVersion) + "," + std::to_string(output ? kEqBandCount : 0) + "," +
           std::to_string(effects ? kVoiceEffectCount : 0) + "," +
           std::to_string((d.features & kAudioConfFeatureSidetone) ? 1 : 0);
}

// memcpy reads the caller's slot without assuming it is aligned for int32_t.
int32_t ReadInt32(const void* slot)
{
    int32_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

// The channel a level call names through value 2: none or -1 for all, else one channel.
bool ChannelOf(const PropertyInfo& info, const DeviceEntry& d, const void* value2, int& channel)
{
    channel = -1;
    if (info.second != SecondValue::Channel || value2 == nullptr) {
        return true;
    }
    channel = ReadInt32(value2);
    // With 2 channels, -1, 0 and 1 are accepted, and 2 or -2 are refused.
    return channel >= -1 && channel < d.channels;
}

int Read(Library& lib, const PropertyInfo& info, const DeviceEntry& d, int channel, void* value1)
{
    std::string text;
    // Feature text is built from the entry, stored values come from the store, and live values
    // come from the backend.
    if (info.kind == ValueKind::FeatureText) {
        text = FeatureText(d);
    } else if (info.backing == Backing::Stored) {
        const auto v = lib.store.Get(d.key, info.id);
        if (!v) {
            return kAudioConfUnavailable; // never given a value yet
        }
        text = DecimalText(*v, info.kind);
    } else {
        double v = 0;
        if (const int r = lib.backend->ReadLive(d, info.id, channel, lib.store, v); r != kAudioConfOk) {
            return r;
        }
        text = DecimalText(v, info.kind);
    }
    // The slot is cleared first, so bytes past the text are zero. A text that WriteWideText cannot
    // place is reported as a bad argument.
    std::memset(value1, 0, kAudioConfSlotBytes);
    return WriteWideText(value1, text) ? kAudioConfOk : kAudioConfBadArgument;
}

int Write(Library& lib, const PropertyInfo& info, const DeviceEntry& d, int channel, const void* value1)
{
    // Read-only kinds are refused before value1 is even read.
    if (info.kind == ValueKind::ReadOnlyInteger || info.kind == ValueKind::FeatureText) {
        return kAudioConfBadArgument;
    }
    double value = 0;
    // Real properties arrive as a float and all others as int32. Both are widened to double for
    // the range check.
    if (info.kind == ValueKind::Real) {
        float f;
        std::memcpy(&f, value1, sizeof f);
        value = f;
    } else {
        value = ReadInt32(value1);
    }
    // NaN and infinities fail isfinite. Both bounds are inclusive.
    if (!std::isfinite(value) || value < info.minimum || value > info.maximum) {
        return kAudioConfBadArgument;
    }
    const auto previous = lib.store.Get(d.key, info.id);
    // The store is updated before WriteLive, because a backend that rebuilds a whole filter reads
    // the new value from the store.
    lib.store.Set(d.key, info.id, value);
    if (info.backing == Backing::Stored) {
        return kAudioConfOk;
    }
    const int r = lib.backend->WriteLive(d, info.id, channel, value, lib.store);
    if (r != kAudioConfOk) {
        // A refused write leaves the library's idea of the value as it was.
        if (previous) {
            lib.store.Set(d.key, info.id, *previous);
        } else {
            lib.store.Erase(d.key, info.id);
        }
    }
    return r;
}

} // namespace
} // namespace korvalis::audioconf

using namespace korvalis::audioconf;

// A second call after success does nothing. After a failure the same backend is kept and Init is
// tried again.
AUDIOCONF_EXPORT int ConfLibInit(void)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    if (lib.ready) {
        return kAudioConfOk;
    }
    if (!lib.backend) {
        lib.backend = CreateAudioBackend();
    }
    const int r = lib.backend ? lib.backend->Init() : kAudioConfServerFailed;
    lib.ready = r == kAudioConfOk;
    return r;
}

AUDIOCONF_EXPORT int CreateDeviceList(void)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    if (!lib.ready) {
        return kAudioConfNotInitialised;
    }
    // The list is replaced whole, and ids run from 1 in list order across outputs and inputs
    // alike.
    lib.devices = lib.backend->ListDevices(lib.store);
    int32_t id = 1; // a zeroed record names no device
    for (DeviceEntry& d : lib.devices) {
        d.record.id = id++;
    }
    if (lib.devices.empty()) {
        LibraryLog("audio library: no headset on the sound server");
    }
    return kAudioConfOk;
}

AUDIOCONF_EXPORT int GetDeviceCount(int flow, int* count)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    // Does not require initialisation: before any list exists, the count is 0.
    if (count == nullptr || (flow != kAudioConfOutput && flow != kAudioConfInput)) {
        return kAudioConfBadArgument;
    }
    *count = 0;
    for (const DeviceEntry& d : lib.devices) {
        *count += d.flow == flow ? 1 : 0;
    }
    return kAudioConfOk;
}

AUDIOCONF_EXPORT int GetDeviceById(int flow, int index, AudioConfDevice* device)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    if (device == nullptr || (flow != kAudioConfOutput && flow != kAudioConfInput) || index < 0) {
        return kAudioConfBadArgument;
    }
    for (const DeviceEntry& d : lib.devices) {
        // index counts only entries of the asked flow. With a list of output, input, output, flow
        // output with index 1 gives the third entry.
        if (d.flow == flow && index-- == 0) {
            *device = d.record;
            return kAudioConfOk;
        }
    }
    return kAudioConfNoDevice;
}

AUDIOCONF_EXPORT int PropertyControl(AudioConfDevice device, const uint16_t* name, void* value1, void* value2,
                                     int direction)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    if (!lib.ready) {
        return kAudioConfNotInitialised;
    }
    if (value1 == nullptr || (direction != kAudioConfRead && direction != kAudioConfWrite)) {
        return kAudioConfBadArgument;
    }
    // A name that cannot be converted is answered like an unknown one.
    const auto ascii = NameFromWide(name);
    const PropertyInfo* info = ascii ? FindProperty(*ascii) : nullptr;
    if (info == nullptr) {
        return kAudioConfUnknownProperty;
    }
    const DeviceEntry* d = FindDevice(lib, device);
    if (d == nullptr) {
        return kAudioConfNoDevice;
    }
    // A property of the other flow is reported as unknown, not as a bad argument.
    if (!AppliesTo(*info, d->flow)) {
        return kAudioConfUnknownProperty;
    }
    int channel = -1;
    if (!ChannelOf(*info, *d, value2, channel)) {
        return kAudioConfBadArgument;
    }
    return direction == kAudioConfRead ? Read(lib, *info, *d, channel, value1) : Write(lib, *info, *d, channel, value1);
}
