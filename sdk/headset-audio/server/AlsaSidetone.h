#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvalis::audioconf {

// A mixer element of a sound card as far as the sidetone probe cares.
struct MixerElement {
    std::string name; // the simple element name ("Sidetone", "Mic", …)
    bool playbackVolume = false;
    bool playbackSwitch = false;
};

// Which element of a card carries the hardware sidetone (the microphone mixed into the
// headphones): the first playback-volume element among the known names, in their order of
// preference, compared ignoring case. -1 when the card has none.
int ChooseSidetoneElement(const std::vector<MixerElement>& elements);

// The sidetone control of one ALSA card through alsa-lib's simple mixer. Each call opens the
// card's mixer afresh, so a headset unplugged in between gives a clean failure.
class AlsaSidetone {
public:
    explicit AlsaSidetone(int card) : m_card(card) {}

    // The control's raw maximum; nullopt when the card has no sidetone control.
    std::optional<long> MaxVolume() const;
    std::optional<bool> Muted() const;
    std::optional<double> Level() const; // 0 … 1 over the control's raw range
    bool SetMuted(bool mute) const;
    bool SetLevel(double scalar) const;

private:
    int m_card;
};

} // namespace korvalis::audioconf
