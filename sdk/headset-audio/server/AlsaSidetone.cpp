/*
 * Finds and drives a sound card's sidetone control through alsa-lib's simple mixer. OpenSidetone
 * opens hw:<card>, loads its active simple elements and lets ChooseSidetoneElement pick one by
 * name. Every AlsaSidetone method calls it anew, and the returned unique_ptr closes the mixer when
 * the method returns, so the element pointer is only valid while that pair lives. Reads use the
 * front-left channel and writes set all channels, with levels mapped linearly between the
 * control's raw minimum and maximum.
 */
#include "AlsaSidetone.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

namespace korvalis::audioconf {
namespace {

// USB audio class headsets name the feature unit that feeds the microphone into the output
// after the microphone's terminal; vendors use "Sidetone" or "Side Tone" too.
constexpr const char* kSidetoneNames[] = {"Sidetone", "Side Tone", "Mic", "Headset Mic", "Mic Monitor", "Monitor"};

// Case-insensitive equality of whole names; the length check stops "Mic" from matching "Mic
// Monitor".
bool SameName(const std::string& a, const char* b)
{
    const std::string bs = b;
    return a.size() == bs.size() &&
           std::equal(a.begin(), a.end(), bs.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Lets every return path in OpenSidetone close the mixer.
struct MixerCloser {
    void operator()(snd_mixer_t* m) const { snd_mixer_close(m); }
};
using Mixer = std::unique_ptr<snd_mixer_t, MixerCloser>;

// alsa-lib prints its own errors on stderr by default; a card without the control is an
// answer here, not an error, and the program's stderr is its debug log.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The card's mixer and its sidetone element, or nothing.
std::pair<Mixer, snd_mixer_elem_t*> OpenSidetone(int card)
{
    // A negative card means the device has no ALSA card, so there is nothing to open.
    if (card < 0) {
        return {};
    }
    // The handler is installed once, on first use, and stays in effect for every later alsa-lib
    // call in the process.
    static const bool quiet = [] {
        snd_lib_error_set_handler(QuietAlsaErrors);
        return true;
    }();
    (void)quiet;
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0) {
        return {};
    }
    // The handle is owned from here on, so a failing attach, register or load still closes it.
    Mixer mixer(raw);
    const std::string device = "hw:" + std::to_string(card);
    if (snd_mixer_attach(raw, device.c_str()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0 ||
        snd_mixer_load(raw) < 0) {
        return {};
    }
    // infos and elems are filled in step, so the index chosen from infos selects the matching
    // element.
    std::vector<MixerElement> infos;
    std::vector<snd_mixer_elem_t*> elems;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(raw); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e)) {
            continue;
        }
        infos.push_back({snd_mixer_selem_get_name(e), snd_mixer_selem_has_playback_volume(e) != 0,
                         snd_mixer_selem_has_playback_switch(e) != 0});
        elems.push_back(e);
    }
    const int chosen = ChooseSidetoneElement(infos);
    if (chosen < 0) {
        return {};
    }
    // The mixer travels with the element because the element belongs to it; dropping the mixer
    // first would leave the pointer dangling.
    return {std::move(mixer), elems[chosen]};
}

} // namespace

// The outer loop runs over the names, so preference beats position: with "Mic" at index 0 and
// "Sidetone" at 3, the result is 3. A name match without playback volume is passed over.
int ChooseSidetoneElement(const std::vector<MixerElement>& elements)
{
    for (const char* wanted : kSidetoneNames) {
        for (size_t i = 0; i < elements.size(); ++i) {
            if (elements[i].playbackVolume && SameName(elements[i].name, wanted)) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

std::optional<long> AlsaSidetone::MaxVolume() const
{
    auto [mixer, elem] = OpenSidetone(m_card);
    long min = 0;
    long max = 0;
    // A range with max not above min is treated as no usable control.
    if (!elem || snd_mixer_selem_get_playback_volume_range(elem, &min, &max) < 0 || max <= min) {
        return std::nullopt;
    }
    return max;
}

std::optional<bool> AlsaSidetone::Muted() const
{
    auto [mixer, elem] = OpenSidetone(m_card);
    if (!elem) {
        return std::nullopt;
    }
    if (snd_mixer_selem_has_playback_switch(elem)) {
        int on = 0;
        // A switch value of 0 means the sidetone is muted.
        if (snd_mixer_selem_get_playback_switch(elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) {
            return std::nullopt;
        }
        return on == 0;
    }
    // Without a switch the sidetone is off exactly when its volume is at the bottom.
    long min = 0;
    long max = 0;
    long v = 0;
    snd_mixer_selem_get_playback_volume_range(elem, &min, &max);
    if (snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0) {
        return std::nullopt;
    }
    return v <= min;
}

std::optional<double> AlsaSidetone::Level() const
{
    auto [mixer, elem] = OpenSidetone(m_card);
    long min = 0;
    long max = 0;
    long v = 0;
    if (!elem || snd_mixer_selem_get_playback_volume_range(elem, &min, &max) < 0 || max <= min ||
        snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0) {
        return std::nullopt;
    }
    // With a range of 0 to 31 and a raw value of 15, this gives 15/31, about 0.48.
    return double(v - min) / double(max - min);
}

bool AlsaSidetone::SetMuted(bool mute) const
{
    auto [mixer, elem] = OpenSidetone(m_card);
    if (!elem) {
        return false;
    }
    if (snd_mixer_selem_has_playback_switch(elem)) {
        // On all channels, switch value 0 mutes and 1 unmutes.
        return snd_mixer_selem_set_playback_switch_all(elem, mute ? 0 : 1) >= 0;
    }
    if (!mute) {
        return true; // nothing to switch on; the level decides
    }
    long min = 0;
    long max = 0;
    snd_mixer_selem_get_playback_volume_range(elem, &min, &max);
    // Muting without a switch drops the volume to the minimum; the earlier level is not kept, so
    // unmuting leaves it there.
    return snd_mixer_selem_set_playback_volume_all(elem, min) >= 0;
}

bool AlsaSidetone::SetLevel(double scalar) const
{
    auto [mixer, elem] = OpenSidetone(m_card);
    long min = 0;
    long max = 0;
    if (!elem || snd_mixer_selem_get_playback_volume_range(elem, &min, &max) < 0 || max <= min) {
        return false;
    }
    // The scalar is clamped to 0 to 1; for example 0.57 over a range of 0 to 31 gives
    // lround(17.67), which is 18.
    const long raw = min + std::lround(std::clamp(scalar, 0.0, 1.0) * double(max - min));
    return snd_mixer_selem_set_playback_volume_all(elem, raw) >= 0;
}

} // namespace korvalis::audioconf
