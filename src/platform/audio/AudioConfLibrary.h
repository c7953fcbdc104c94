#pragma once

#include "AudioConfLib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

enum class AudioFlow : int { Output = kAudioConfOutput, Input = kAudioConfInput };

// One zeroed value slot of the calling contract (AudioConfLib.h).
struct AudioValueSlot {
    alignas(4) std::array<std::byte, kAudioConfSlotBytes> bytes{};
    void* data() { return bytes.data(); }
    // Value 1 of a read: the UTF-16 decimal text, as UTF-8 (the library answers ASCII).
    std::string Text() const;
    void Clear() { bytes.fill(std::byte{0}); }
};

// Which build of the library the program loads: the sound-server one, or the simulated one
// (KORVALIS_AUDIO_LIBRARY=sim, or the demo: KORVALIS_DEMO=1 or a simulator socket in
// KORVALIS_SIM_SOCKET). KORVALIS_AUDIO_LIBRARY may also name a library file by its path.
// The file lives in the program data folder's "SDK/<arch>/"; a build-tree run falls back to
// the build's own SDK folder.
std::string AudioLibraryPath();

// The headset audio configuration library, loaded at run time with dlopen. The entry points
// are looked up by name; the object owns the handle and closes it when destroyed.
class AudioConfLibrary {
public:
    // nullptr and a reason when the file is missing or lacks an entry point.
    static std::unique_ptr<AudioConfLibrary> Load(const std::string& path, std::string& error);
    ~AudioConfLibrary();
    AudioConfLibrary(const AudioConfLibrary&) = delete;
    AudioConfLibrary& operator=(const AudioConfLibrary&) = delete;

    const std::string& Path() const { return m_path; }

    int ConfLibInit();
    int CreateDeviceList();
    int GetDeviceCount(AudioFlow flow, int& count);
    int GetDeviceById(AudioFlow flow, int index, AudioConfDevice& device);
    // The raw call: name is the property's name, value2 may be null.
    int PropertyControl(const AudioConfDevice& device, std::u16string_view name, void* value1, void* value2,
                        int direction);

    // Typed forms over fresh zeroed slots. value2 is passed only where given.
    int ReadText(const AudioConfDevice& device, std::string_view name, std::string& text,
                 std::optional<int32_t> value2 = std::nullopt);
    // A read as a number; a text that is no number fails like a failed read.
    int ReadNumber(const AudioConfDevice& device, std::string_view name, double& value,
                   std::optional<int32_t> value2 = std::nullopt);
    int WriteInteger(const AudioConfDevice& device, std::string_view name, int32_t value,
                     std::optional<int32_t> value2 = std::nullopt);
    int WriteReal(const AudioConfDevice& device, std::string_view name, float value,
                  std::optional<int32_t> value2 = std::nullopt);
    // A write whose value 2 is a block of int32 values ("VirtualSurroundEffectControl").
    int WriteIntegerWithBlock(const AudioConfDevice& device, std::string_view name, int32_t value,
                              const int32_t* block, size_t count);

private:
    AudioConfLibrary() = default;

    std::string m_path;
    void* m_handle = nullptr;
    AudioConfLibInitFn m_init = nullptr;
    AudioConfCreateDeviceListFn m_createList = nullptr;
    AudioConfGetDeviceCountFn m_count = nullptr;
    AudioConfGetDeviceByIdFn m_byId = nullptr;
    AudioConfPropertyControlFn m_property = nullptr;
};

// The devices the program works with (the device choice of the audio library's interface):
// output = the first output record whose state is 1 and whose type is 1, failing that 12,
// then 7, then 4; input = the first input record of type 2. Each chosen device's
// "GetSupportFeature" gives its three feature values (items 0, 4 and 6).
struct AudioDeviceChoice {
    std::optional<AudioConfDevice> output;
    std::optional<AudioConfDevice> input;
    std::array<int32_t, 3> outputFeatures{};
    std::array<int32_t, 3> inputFeatures{};
    // A chosen device whose feature text had fewer than 7 items ("UpdateAPOAvailable failed!").
    bool featureReadFailed = false;
};

// The output the program works with among the list's output records, in list order.
std::optional<AudioConfDevice> ChooseOutputDevice(const std::vector<AudioConfDevice>& outputs);

// Builds the list (CreateDeviceList) and chooses. With no output device the choice is empty
// and a debug line says so (no sound server, or no headset on it).
AudioDeviceChoice ChooseAudioDevices(AudioConfLibrary& library);

// The three feature values of a "GetSupportFeature" text; nullopt with fewer than 7 items or
// a non-number among items 0, 4 and 6.
std::optional<std::array<int32_t, 3>> ParseFeatureText(std::string_view text);

} // namespace korvalis
