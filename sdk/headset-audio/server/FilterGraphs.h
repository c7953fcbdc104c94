#pragma once

#include "Properties.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace korvalis::audioconf {

// The filter graphs the library hosts, written as the argument text of PipeWire's filter-chain
// module (SPA JSON).

// Band layout of the equaliser: a low shelf, eight peaking bands an octave apart, a high shelf.
struct EqBand {
    const char* label; // the builtin biquad
    double frequency;
    double q;
};
constexpr std::array<EqBand, kEqBandCount> kEqBands{{
    {"bq_lowshelf", 31, 0.707},
    {"bq_peaking", 62, 1.41},
    {"bq_peaking", 125, 1.41},
    {"bq_peaking", 250, 1.41},
    {"bq_peaking", 500, 1.41},
    {"bq_peaking", 1000, 1.41},
    {"bq_peaking", 2000, 1.41},
    {"bq_peaking", 4000, 1.41},
    {"bq_peaking", 8000, 1.41},
    {"bq_highshelf", 16000, 0.707},
}};

constexpr const char* kEqSinkName = "korvalis_eq";
constexpr const char* kVoiceSourceName = "korvalis_voice";

// The control of band b (0 … 9) in a Props update: "eq_<b+1>:Gain".
std::string EqGainControl(int band);

// The equaliser in front of targetSink: a virtual stereo sink named kEqSinkName whose output
// plays into the headset's sink.
std::string EqualiserModuleArgs(const std::string& targetSink, const std::string& description,
                                const std::array<double, kEqBandCount>& gains);

// The four voice effects (MagicVoice_Selection 0 … 3).
enum class VoiceEffect { PitchUp = 0, PitchDown = 1, Robot = 2, Echo = 3 };
constexpr double kPitchShiftSemitones = 5;

// The microphone filter: captures targetSource and publishes the virtual source
// kVoiceSourceName. One graph holds every effect side by side; a selector mixer passes the
// chosen one (or the dry voice) and the microphone echo follows, so switching effects is a
// Props update and whoever records the virtual source keeps recording it.
using Controls = std::vector<std::pair<std::string, float>>;
Controls VoiceControls(bool effectOn, VoiceEffect effect, bool echo);
std::string VoiceModuleArgs(const std::string& targetSource, const std::string& description,
                            const Controls& controls);

// A text as an SPA JSON string: quoted, with quotes and backslashes escaped and control
// characters dropped, so a device name can never break the module arguments.
std::string SpaString(const std::string& text);

} // namespace korvalis::audioconf
