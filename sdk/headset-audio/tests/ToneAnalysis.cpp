/*
 * Measures recorded test tones: RMS level, a level ratio in decibels, and the strongest frequency
 * in a band, found by scanning whole-Hz Goertzel filters and refining the peak with a parabola
 * through its two neighbours.
 */
#include "ToneAnalysis.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace korvalis::audioconf::test {
namespace {

// Runs the Goertzel recurrence over the whole block; the last two filter states give the power at
// that one frequency.
double GoertzelPower(std::span<const float> samples, double rate, double hz)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (float x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

} // namespace

double Rms(std::span<const float> samples)
{
    // An empty span gives 0 instead of dividing by zero.
    if (samples.empty()) {
        return 0;
    }
    double sum = 0;
    for (float x : samples) {
        sum += double(x) * x;
    }
    return std::sqrt(sum / double(samples.size()));
}

double Decibels(double ratio)
{
    // A ratio of 2 gives about 6.02 dB; a ratio of 0 gives negative infinity.
    return 20 * std::log10(ratio);
}

double DominantFrequency(std::span<const float> samples, double rate, double lowHz, double highHz)
{
    std::vector<double> power;
    // One bin per whole Hz, both ends included: 150 to 1200 makes 1051 bins.
    for (double hz = lowHz; hz <= highHz; hz += 1) {
        power.push_back(GoertzelPower(samples, rate, hz));
    }
    size_t best = 0;
    for (size_t i = 1; i < power.size(); ++i) {
        if (power[i] > power[best]) {
            best = i;
        }
    }
    double offset = 0;
    // The peak is refined only when it has a neighbour on each side. For example, a=1, b=4, c=3
    // gives d=-4 and an offset of +0.25 Hz.
    if (best > 0 && best + 1 < power.size()) {
        const double a = power[best - 1];
        const double b = power[best];
        const double c = power[best + 1];
        const double d = a - 2 * b + c;
        if (d != 0) {
            offset = 0.5 * (a - c) / d;
        }
    }
    return lowHz + double(best) + offset;
}

} // namespace korvalis::audioconf::test
