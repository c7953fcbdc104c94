#pragma once

#include <span>

namespace korvalis::audioconf::test {

// Measurements on recorded mono float samples.
double Rms(std::span<const float> samples);
double Decibels(double ratio);
// The strongest frequency between lowHz and highHz (Goertzel scan, 1 Hz steps, refined by
// parabolic interpolation of the neighbours).
double DominantFrequency(std::span<const float> samples, double rate, double lowHz, double highHz);

} // namespace korvalis::audioconf::test
