#pragma once

#include "AudioConfLib.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvalis::audioconf {

// Every property the library knows, in one table. A property belongs to one flow (or to both);
// asking a device of the other flow for it fails like an unknown name.
enum class PropertyId : uint8_t {
    MuteControl,
    VolumeScalarControl,
    VolumeControl,
    AAMuteControl,
    AAVolumeScalarControl,
    AAVolumeControl,
    GetAAMaxVol,
    EnableMagicVoice,
    EnableMicEcho,
    MagicVoiceSelection,
    EnableEncLfx,
    EnableEqGfx,
    EqSlider1, EqSlider2, EqSlider3, EqSlider4, EqSlider5,
    EqSlider6, EqSlider7, EqSlider8, EqSlider9, EqSlider10,
    EnableRfxGfx,
    RfxEnvironment,
    RfxRoomSize,
    VirtualSurroundEffectControl,
    GetSupportFeature,
};

enum class ValueKind : uint8_t { Integer, Real, ReadOnlyInteger, FeatureText };
enum class Scope : uint8_t { Input, Output, Both };
// Live properties act on the sound server or the sound card; stored ones are only kept.
enum class Backing : uint8_t { Live, Stored };
// What value 2 may carry with the property.
enum class SecondValue : uint8_t { None, Channel, SurroundBlock };

struct PropertyInfo {
    std::string_view name;
    PropertyId id;
    Scope scope;
    ValueKind kind;
    Backing backing;
    SecondValue second;
    double minimum;
    double maximum;
};

constexpr int kEqBandCount = 10;
constexpr int kVoiceEffectCount = 4;
// Equaliser band values are gains in dB.
constexpr double kEqGainLimitDb = 24.0;

const PropertyInfo* FindProperty(std::string_view asciiName);
const PropertyInfo& Info(PropertyId id);
bool AppliesTo(const PropertyInfo& info, AudioConfFlow flow);

inline int EqBandIndex(PropertyId id) // 0 … 9, or -1
{
    const int i = static_cast<int>(id) - static_cast<int>(PropertyId::EqSlider1);
    return i >= 0 && i < kEqBandCount ? i : -1;
}
inline PropertyId EqSlider(int band) // band 0 … 9
{
    return static_cast<PropertyId>(static_cast<int>(PropertyId::EqSlider1) + band);
}

// The property name of a call: UTF-16, at most 64 units, ASCII only (every name is); anything
// else is no property at all.
std::optional<std::string> NameFromWide(const uint16_t* name);

// Writes text into a value slot as NUL-terminated UTF-16; false when it does not fit.
bool WriteWideText(void* slot, std::string_view text);

// Decimal text of a value: integers plainly, reals with up to four decimals and no trailing
// zeros ("0.57", "1", "0").
std::string DecimalText(double value, ValueKind kind);

} // namespace korvalis::audioconf
