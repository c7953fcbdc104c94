/*
 * Remembers property values per device, keyed by the device string and then by PropertyId, without
 * touching any device. Get reports nullopt for a value never set or erased, and EqGains reads all
 * ten equaliser bands, using 0 dB for those not set.
 */
#include "AudioBackend.h"

namespace korvalis::audioconf {

std::optional<double> PropertyStore::Get(const std::string& device, PropertyId id) const
{
    const auto d = m_values.find(device);
    if (d == m_values.end()) {
        return std::nullopt;
    }
    const auto v = d->second.find(id);
    if (v == d->second.end()) {
        return std::nullopt;
    }
    return v->second;
}

void PropertyStore::Set(const std::string& device, PropertyId id, double value)
{
    // The first write for a device creates its entry; writing the same id again overwrites the
    // value.
    m_values[device][id] = value;
}

void PropertyStore::Erase(const std::string& device, PropertyId id)
{
    if (const auto d = m_values.find(device); d != m_values.end()) {
        d->second.erase(id);
    }
}

std::array<double, kEqBandCount> PropertyStore::EqGains(const std::string& device) const
{
    std::array<double, kEqBandCount> gains{};
    for (int band = 0; band < kEqBandCount; ++band) {
        gains[band] = Get(device, EqSlider(band)).value_or(0.0);
    }
    return gains;
}

} // namespace korvalis::audioconf
