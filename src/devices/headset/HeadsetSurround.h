#pragma once

#include <cstdint>
#include <string_view>

// The headset's virtual 7.1 tab: the chip's surround, room effect (environment and room size) and
// microphone noise reduction. The audio library keeps these itself, so the tab shows what the
// headset holds and writes each change at once; nothing goes into the profile. Start-up gives
// them their defaults (HeadsetAudio::ProbeAudioProperties).
namespace korvalis {

class CContainerUI;
class HeadsetAudioPort;

class HeadsetSurround {
public:
    // What the headset holds. Room environments are 1..4 on the tab, 0..3 in the library.
    struct State {
        int32_t surround = 0;
        int32_t room = 0;
        int32_t environment = 1;
        int32_t roomSize = 0;
        int32_t noiseReduction = 0;

        bool operator==(const State&) const = default;
    };
    static constexpr int kEnvironments = 4;
    static constexpr int kRoomSizeMax = 100;
    // Value 2 of "VirtualSurroundEffectControl": the channel layout block the chip expects.
    static constexpr int32_t kSurroundBlock[3] = {4, -1, 0};

    // The port is null while the library is missing or has no headset: then nothing happens.
    void SetPort(HeadsetAudioPort* port) { m_port = port; }
    // The tab's controls: "surround_enable_option", "room_enable_option", "room_env_option_" + 1..4,
    // "room_size_slider", "noise_reduction_option" (missing controls are skipped).
    void SetPanel(CContainerUI* panel) { m_panel = panel; }

    // Reads the five properties; a failed read keeps its field.
    void Read();
    // Shows the state on the tab (without notifications); the room controls are enabled only
    // while the room effect is on.
    void Show();

    // The tab's notifications. Each writes what the control now shows; a write the headset
    // refuses puts the control back to what the headset holds.
    void OnSwitch(std::string_view controlName);
    void SelectEnvironment(int n);
    void SetRoomSize();

    const State& GetState() const { return m_state; }

private:
    bool SwitchShown(const char* name) const;
    int WriteSwitch(const char* property, bool output, bool on, int32_t& field);

    HeadsetAudioPort* m_port = nullptr;
    CContainerUI* m_panel = nullptr;
    State m_state;
};

} // namespace korvalis
