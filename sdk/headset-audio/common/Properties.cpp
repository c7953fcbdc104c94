/*
 * Holds the constant table that describes each property, and the helpers that find a property and
 * convert between the call's UTF-16 names and value slots and plain ASCII text. The table is
 * ordered by PropertyId, so Info indexes it directly, and a compile-time check enforces that
 * order. FindProperty searches by name, and AppliesTo then limits a property to its flow.
 * NameFromWide converts an incoming name, DecimalText formats a value read back, and WriteWideText
 * puts that text into the caller's slot.
 */
#include "Properties.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace korvalis::audioconf {
namespace {

using enum PropertyId;
// A short alias so the equaliser rows stay readable; those rows accept -24 to 24 dB.
constexpr double kG = kEqGainLimitDb;

// Each row holds the name, id, flow, value kind, backing, what value 2 may carry, then the minimum
// and maximum. Rows must stay in PropertyId order.
constexpr std::array kProperties{
    PropertyInfo{"MuteControl", MuteControl, Scope::Input, ValueKind::Integer, Backing::Live, SecondValue::None, 0, 1},
    PropertyInfo{"VolumeScalarControl", VolumeScalarControl, Scope::Input, ValueKind::Real, Backing::Live, SecondValue::Channel, 0, 1},
    PropertyInfo{"VolumeControl", VolumeControl, Scope::Input, ValueKind::Real, Backing::Stored, SecondValue::Channel, 0, 1},
    PropertyInfo{"AAMuteControl", AAMuteControl, Scope::Input, ValueKind::Integer, Backing::Live, SecondValue::None, 0, 1},
    PropertyInfo{"AAVolumeScalarControl", AAVolumeScalarControl, Scope::Input, ValueKind::Real, Backing::Live, SecondValue::Channel, 0, 1},
    PropertyInfo{"AAVolumeControl", AAVolumeControl, Scope::Input, ValueKind::Real, Backing::Stored, SecondValue::Channel, 0, 1},
    PropertyInfo{"GetAAMaxVol", GetAAMaxVol, Scope::Input, ValueKind::ReadOnlyInteger, Backing::Live, SecondValue::None, 0, 0},
    PropertyInfo{"Enable_MAGICVOICE", EnableMagicVoice, Scope::Input, ValueKind::Integer, Backing::Live, SecondValue::None, 0, 1},
    PropertyInfo{"Enable_MICECHO", EnableMicEcho, Scope::Input, ValueKind::Integer, Backing::Live, SecondValue::None, 0, 1},
    PropertyInfo{"MagicVoice_Selection", MagicVoiceSelection, Scope::Input, ValueKind::Integer, Backing::Live, SecondValue::None, 0, kVoiceEffectCount - 1},
    PropertyInfo{"Enable_ENC_LFX", EnableEncLfx, Scope::Input, ValueKind::Integer, Backing::Stored, SecondValue::None, 0, 1},
    PropertyInfo{"Enable_EQ_GFX", EnableEqGfx, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, 0, 1},
    PropertyInfo{"EQ_Slider1", EqSlider1, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider2", EqSlider2, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider3", EqSlider3, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider4", EqSlider4, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider5", EqSlider5, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider6", EqSlider6, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider7", EqSlider7, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider8", EqSlider8, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider9", EqSlider9, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"EQ_Slider10", EqSlider10, Scope::Output, ValueKind::Integer, Backing::Live, SecondValue::None, -kG, kG},
    PropertyInfo{"Enable_RFX_GFX", EnableRfxGfx, Scope::Output, ValueKind::Integer, Backing::Stored, SecondValue::None, 0, 1},
    PropertyInfo{"RFX_ENVIRONMENT", RfxEnvironment, Scope::Output, ValueKind::Integer, Backing::Stored, SecondValue::None, 0, 255},
    PropertyInfo{"RFX_ROOMSIZE", RfxRoomSize, Scope::Output, ValueKind::Integer, Backing::Stored, SecondValue::None, 0, 255},
    PropertyInfo{"VirtualSurroundEffectControl", VirtualSurroundEffectControl, Scope::Output, ValueKind::Integer, Backing::Stored, SecondValue::SurroundBlock, 0, 1},
    PropertyInfo{"GetSupportFeature", GetSupportFeature, Scope::Both, ValueKind::FeatureText, Backing::Live, SecondValue::None, 0, 0},
};

// True only when row i holds id i. Adding a row out of enum order therefore fails the build
// instead of making Info return the wrong row.
constexpr bool TableFollowsIds()
{
    for (size_t i = 0; i < kProperties.size(); ++i) {
        if (static_cast<size_t>(kProperties[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(TableFollowsIds(), "the property table is indexed by PropertyId");

// NameFromWide rejects a name that has a unit at this position, so 64 units before the terminator
// is the longest accepted name.
constexpr size_t kMaxNameUnits = 64;

} // namespace

// A linear, case-sensitive exact match; an unknown name gives nullptr. A found property must still
// pass AppliesTo for the device's flow.
const PropertyInfo* FindProperty(std::string_view asciiName)
{
    for (const PropertyInfo& p : kProperties) {
        if (p.name == asciiName) {
            return &p;
        }
    }
    return nullptr;
}

// Constant time, because the static_assert guarantees the table order. There is no bounds check,
// so id must be one of the enumerators.
const PropertyInfo& Info(PropertyId id)
{
    return kProperties[static_cast<size_t>(id)];
}

// Both matches either flow, while Input and Output match only their own constant. A flow value
// other than the two constants therefore matches only Both properties.
bool AppliesTo(const PropertyInfo& info, AudioConfFlow flow)
{
    switch (info.scope) {
    case Scope::Both: return true;
    case Scope::Input: return flow == kAudioConfInput;
    case Scope::Output: return flow == kAudioConfOutput;
    }
    return false;
}

// The loop stops at the terminator; an empty name gives an empty string, not nullopt, which
// FindProperty then fails to match.
std::optional<std::string> NameFromWide(const uint16_t* name)
{
    if (name == nullptr) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; name[i] != 0; ++i) {
        // Every unit must be printable ASCII (0x20 to 0x7E). A control character, a non-ASCII unit
        // or a 65th unit rejects the whole name.
        if (i >= kMaxNameUnits || name[i] > 0x7E || name[i] < 0x20) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(name[i]));
    }
    return out;
}

bool WriteWideText(void* slot, std::string_view text)
{
    // The slot holds 512 UTF-16 units including the terminator, so text of at most 511 characters
    // fits.
    if (text.size() + 1 > kAudioConfSlotBytes / 2) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(slot);
    for (size_t i = 0; i <= text.size(); ++i) {
        // Each byte widens to one unit, which is correct only for ASCII text. The final pass,
        // where i equals the size, writes the terminating 0.
        const uint16_t unit = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        // UTF-16 in the machine's order, as the caller reads it back as uint16_t/char16_t.
        std::memcpy(bytes + 2 * i, &unit, 2);
    }
    return true;
}

std::string DecimalText(double value, ValueKind kind)
{
    char text[48];
    // Non-real kinds are rounded half away from zero: 2.5 gives "3" and -0.4 gives "0".
    if (kind != ValueKind::Real) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
        return text;
    }
    // For example, 0.57 prints "0.5700" and trims to "0.57", 1.0 trims to "1", and -0.00001 goes
    // from "-0.0000" to "-0", which is replaced by "0".
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string out = text;
    while (!out.empty() && out.back() == '0') {
        out.pop_back();
    }
    if (!out.empty() && out.back() == '.') {
        out.pop_back();
    }
    if (out == "-0") {
        out = "0";
    }
    return out;
}

} // namespace korvalis::audioconf
