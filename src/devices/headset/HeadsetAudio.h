#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/headset/HeadsetSurround.h"
#include "platform/audio/AudioConfLibrary.h"
#include "profiles/DeviceDefaultTables.h"
#include "profiles/ProfileRecords.h"

// The headset page's audio side: start-up of the audio library, the headset settings it reads
// from the headset, and the editing operations the voice panels are routed to. Audio never goes
// over HID; every call goes through the audio configuration library on the devices it chose.
namespace korvalis {

class CContainerUI;
class CHs6533Profiledata;
class CMagicControlUI;
class CVoice6533ControlUI;

// The presets, their count and the band count are the profile's (profiles/DeviceDefaultTables.h).
inline constexpr int kCustomEqType = 13;
inline constexpr int kMaxCustomEqs = 20;

// What the page calls in the library, on the output or the input device the library chose.
// Every call answers the library's result (0 success). The program's port is the process-wide
// HeadsetAudioLibrary; tests put their own in its place.
class HeadsetAudioPort {
public:
    virtual ~HeadsetAudioPort() = default;
    virtual int ReadText(AudioFlow device, std::string_view name, std::string& text,
                         std::optional<int32_t> value2 = std::nullopt) = 0;
    virtual int WriteInteger(AudioFlow device, std::string_view name, int32_t value,
                             std::optional<int32_t> value2 = std::nullopt) = 0;
    virtual int WriteReal(AudioFlow device, std::string_view name, float value,
                          std::optional<int32_t> value2 = std::nullopt) = 0;
    virtual int WriteIntegerWithBlock(AudioFlow device, std::string_view name, int32_t value,
                                      const int32_t* block, size_t count) = 0;
    // A read whose value 2 is a block of int32 values ("VirtualSurroundEffectControl").
    virtual int ReadTextWithBlock(AudioFlow device, std::string_view name, std::string& text, const int32_t* block,
                                  size_t count) = 0;
    // The input device's three feature values ("GetSupportFeature" items 0, 4 and 6).
    virtual std::array<int32_t, 3> InputFeatures() const = 0;
};

// The library the whole process shares: loaded and started once, with the devices it chose.
// All calls are made on the UI thread.
class HeadsetAudioLibrary final : public HeadsetAudioPort {
public:
    enum class State { NotStarted, NotLoaded, NoDevice, Ready };

    static HeadsetAudioLibrary& Shared();

    // Loads the library (AudioLibraryPath), starts it and chooses the devices. Runs once; later
    // calls answer the state of the first. message is shown for "ConfLibInit called failed!" and
    // "UpdateAPOAvailable failed!".
    State Start(const std::function<void(std::string_view)>& message);
    // Lists the devices again and chooses anew (the headset came back): Ready or NoDevice.
    State Rechoose();
    State GetState() const { return m_state; }
    // Ends the library (tests start another one after it).
    void Reset();

    int ReadText(AudioFlow device, std::string_view name, std::string& text,
                 std::optional<int32_t> value2 = std::nullopt) override;
    int WriteInteger(AudioFlow device, std::string_view name, int32_t value,
                     std::optional<int32_t> value2 = std::nullopt) override;
    int WriteReal(AudioFlow device, std::string_view name, float value,
                  std::optional<int32_t> value2 = std::nullopt) override;
    int WriteIntegerWithBlock(AudioFlow device, std::string_view name, int32_t value, const int32_t* block,
                              size_t count) override;
    int ReadTextWithBlock(AudioFlow device, std::string_view name, std::string& text, const int32_t* block,
                          size_t count) override;
    std::array<int32_t, 3> InputFeatures() const override { return m_choice.inputFeatures; }
    AudioConfLibrary* Library() { return m_library.get(); }

private:
    const AudioConfDevice* Device(AudioFlow flow) const;

    State m_state = State::NotStarted;
    std::unique_ptr<AudioConfLibrary> m_library;
    AudioDeviceChoice m_choice;
};

// The page's audio state and operations. The panels and the profile are the page's; any of
// them may be missing (a page without its panels still keeps its settings).
class HeadsetAudio {
public:
    struct Parts {
        CVoice6533ControlUI* voice = nullptr;
        CMagicControlUI* magic = nullptr;
        CContainerUI* surround = nullptr; // the virtual 7.1 tab (HeadsetSurround)
        CHs6533Profiledata* profile = nullptr;
        // Writes the profile document (the page's ApplyProfile).
        std::function<void()> applyProfile;
    };
    void SetParts(Parts parts)
    {
        m_parts = std::move(parts);
        m_surround.SetPanel(m_parts.surround);
    }
    // Where the library's start-up messages go (the main window's message box).
    static void SetMessageSink(std::function<void(std::string_view)> sink);
    static void ShowMessage(std::string_view text);
    // The language text id the message box shows for a start-up message (the message itself goes
    // to the debug log as it stands); empty for a message without one.
    static std::string_view MessageTextId(std::string_view message);

    // Start-up, once per page: the shared library (started by the first page), then
    // ProbeAudioProperties and ReadAudioState. Without a port (library missing, no device) every
    // audio operation does nothing from then on. The second form takes a port of the caller's.
    void InitAudio();
    void InitAudio(HeadsetAudioPort* port);
    bool IsActive() const { return m_port != nullptr; }

    // Gives every property the page uses a value: read it, write the default when the read fails.
    void ProbeAudioProperties();
    // The headset's microphone, monitoring and voice effect state into the headset settings; a
    // failed read keeps its field.
    void ReadAudioState();

    // The profile's part of LoadProfile: headset settings, equaliser values, custom names.
    void LoadFromProfile();
    // The end of RefreshPage: the headset settings on the panels.
    void ShowSettings();
    // The headset came (back): the stored equaliser, levels, mutes and voice effect are written
    // to it so that it sounds as before. The library lists its devices again first; a page
    // whose library had no device at start-up takes the headset now if the library finds it.
    void ApplyToHeadset();
    // The headset's arrival (the page's ReadAllFromDevice): reloadProfile (the page's
    // LoadProfile, which calls LoadFromProfile), ApplyToHeadset, ReadAudioState. What the user
    // changed since the page was bound stays: saved edits come back with the profile and the
    // headset holds them; equaliser bands moved but not yet saved as a custom equaliser live
    // only on the panel and in the headset, so they are kept over the reload and given to the
    // headset again.
    void OnHeadsetArrival(const std::function<void()>& reloadProfile);

    // The editing operations the main window routes the panels' notifications to.
    void SelectEqPreset(int n);
    void SetEqBand(int i);
    void SelectCustomEq();
    // -1 nothing saved (a 21st custom equaliser, or no name and no slot), 0 the name is taken
    // (ignoring case), 1 saved.
    int SaveCustomEq();
    void DeleteCustomEq();
    void SetMicLevel();
    void SetMonitorLevel();
    void ToggleMicMute();
    void ToggleMonitorMute();
    void ToggleVoiceEffect();
    void SelectVoiceEffect(int n);

    // The virtual 7.1 tab, which the main window routes its controls to.
    HeadsetSurround& Surround() { return m_surround; }

    const HeadsetSettingsRecord& Settings() const { return m_settings; }
    void SetSettings(const HeadsetSettingsRecord& settings) { m_settings = settings; }
    const std::vector<int>& EqValues() const { return m_eqValues; }
    const std::vector<std::string>& CustomNames() const { return m_customNames; }
    int32_t MicMute() const { return m_micMute; }
    int32_t MonitorMute() const { return m_monitorMute; }

    // Level in percent from the library's real 0.0..1.0 (rounded to the nearest percent).
    static int PercentOfLevel(double level);

private:
    void Save();
    void WriteBands(const std::vector<int>& values);
    void ShowBands();

    Parts m_parts;
    void SetPort(HeadsetAudioPort* port)
    {
        m_port = port;
        m_surround.SetPort(port);
    }

    HeadsetAudioPort* m_port = nullptr;
    HeadsetSurround m_surround;
    bool m_usesSharedLibrary = false;
    bool m_arrivedBefore = false;
    // Set by SetEqBand, cleared when the bands are stored or replaced: the panel's bands are
    // then newer than the equaliser values.
    bool m_bandsMoved = false;
    HeadsetSettingsRecord m_settings;
    std::vector<int> m_eqValues = std::vector<int>(kEqBandCount, 0);
    std::vector<std::string> m_customNames;
    int32_t m_micMute = 0;
    int32_t m_monitorMute = 0;
};

} // namespace korvalis
