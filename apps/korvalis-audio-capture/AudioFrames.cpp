/*
 * Turns interleaved float samples into level frames. Push mixes each sample set down to mono and
 * writes it into a ring holding the last kFftSize samples. Every m_hop samples it calls Compute,
 * which reads the ring oldest first, applies a Hann window and runs a real FFT through the
 * kiss_fftr plan held in Fft. Compute then maps each sub-band's strongest bin to a level from 0 to
 * kFullLevel. The constructor works out the window, its gain and each sub-band's bin range once
 * for the sample rate. m_negative flips on every Compute, and Reset clears the ring, the hop
 * counter and that sign together.
 */
#include "AudioFrames.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <kiss_fftr.h>

namespace korvalis::audio_capture {

// Owns the kiss_fftr plan and its output of kFftSize / 2 + 1 complex bins (1025 for 2048). Copying
// is deleted so that no two objects free the same plan.
struct AudioFrameAnalyser::Fft {
    kiss_fftr_cfg cfg = nullptr;
    std::vector<kiss_fft_cpx> out;
    Fft() : cfg(kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr)), out(kFftSize / 2 + 1) {}
    ~Fft() { kiss_fftr_free(cfg); }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;
};

namespace {

// Edge k of 100 geometric steps from kLowestHz to kHighestHz. The ratio per step is 400^(1/100) ≈
// 1.0617, so k = 0 gives 40 Hz, k = 50 gives 800 Hz and k = 100 gives 16000 Hz.
double SubBandEdge(int k)
{
    return kLowestHz * std::pow(kHighestHz / kLowestHz, static_cast<double>(k) / (kBands * kSubBands));
}

} // namespace

// The rate is clamped before the hop is derived from it: 48000 Hz gives 800 samples per frame, and
// 44100 Hz gives 735.
AudioFrameAnalyser::AudioFrameAnalyser(uint32_t sampleRate)
    : m_rate(std::clamp<uint32_t>(sampleRate, 8000, 384000)), m_hop(m_rate / kFramesPerSecond),
      m_history(kFftSize, 0.0f), m_window(kFftSize), m_timeData(kFftSize), m_fft(std::make_unique<Fft>())
{
    double sum = 0;
    for (int i = 0; i < kFftSize; ++i) {
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));
        sum += m_window[i];
    }
    m_windowGain = static_cast<float>(sum / 2); // a sine of amplitude 1 gives |X| = sum / 2
    // At 48000 Hz each bin spans 48000 / 2048 = 23.4375 Hz, and bin 1024 sits at the Nyquist
    // frequency.
    const double binHz = static_cast<double>(m_rate) / kFftSize;
    const int lastBin = kFftSize / 2;
    for (int k = 0; k < static_cast<int>(m_bins.size()); ++k) {
        const double lo = SubBandEdge(k);
        const double hi = SubBandEdge(k + 1);
        // A sub-band takes the bins whose centre lies in [lo, hi). For sub-band 0 at 48000 Hz, 40
        // / 23.4375 = 1.71 gives first = 2, and 42.47 / 23.4375 = 1.81 gives last = 1. That is
        // empty, so the next branch picks round(41.22 / 23.4375) = bin 2.
        int first = static_cast<int>(std::ceil(lo / binHz));
        int last = static_cast<int>(std::ceil(hi / binHz)) - 1;
        if (first > last) {
            // Narrower than a bin (the low bands): the bin nearest to its middle.
            first = last = static_cast<int>(std::lround(std::sqrt(lo * hi) / binHz));
        }
        // Clamping to 1…1024 keeps the DC bin out and every index inside the FFT output. At low
        // rates, sub-bands above Nyquist all read bin 1024; at 8000 Hz, 16000 / 3.906 = 4096 is
        // clamped to 1024.
        m_bins[k] = {std::clamp(first, 1, lastBin), std::clamp(last, 1, lastBin)};
    }
}

AudioFrameAnalyser::~AudioFrameAnalyser() = default;

// The position is the log fraction of the span times 100: 800 Hz gives log 20 / log 400 = 0.5, so
// sub-band 50.
int AudioFrameAnalyser::SubBandOf(double hz) const
{
    // Written as a negated test so that NaN is also rejected; the range is half-open, so 16000 Hz
    // itself gives -1.
    if (!(hz >= kLowestHz && hz < kHighestHz)) {
        return -1;
    }
    const double position = std::log(hz / kLowestHz) / std::log(kHighestHz / kLowestHz) * (kBands * kSubBands);
    // The clamp guards against rounding pushing a frequency just below kHighestHz to 100.
    return std::clamp(static_cast<int>(position), 0, static_cast<int>(kBands * kSubBands) - 1);
}

// Returns [lower, upper) from the same SubBandEdge the constructor used to pick the bins; subBand
// is not range-checked.
std::pair<double, double> AudioFrameAnalyser::SubBandRange(int subBand) const
{
    return {SubBandEdge(subBand), SubBandEdge(subBand + 1)};
}

// With the ring all zeros, the write position can restart at 0 without changing any later frame.
void AudioFrameAnalyser::Reset()
{
    std::fill(m_history.begin(), m_history.end(), 0.0f);
    m_sinceFrame = 0;
    m_filled = 0;
    m_negative = false;
}

// Nothing is touched when channels < 1. count rounds down, so a trailing partial sample set is
// dropped rather than carried into the next call. m_sinceFrame persists between calls, which is
// what makes the frame timing independent of chunk size. The same frame object is reused for every
// callback, so onFrame must copy it if it needs the values afterwards.
void AudioFrameAnalyser::Push(std::span<const float> interleaved, int channels,
                              const std::function<void(const LevelFrame&)>& onFrame)
{
    if (channels < 1) {
        return;
    }
    const size_t count = interleaved.size() / static_cast<size_t>(channels);
    const float scale = 1.0f / static_cast<float>(channels);
    LevelFrame frame{};
    for (size_t i = 0; i < count; ++i) {
        float mixed = 0;
        for (int c = 0; c < channels; ++c) {
            const float s = interleaved[i * channels + c];
            // Non-finite samples count as silence and each channel is clamped to ±1 before
            // averaging.
            mixed += std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        }
        m_history[m_filled] = mixed * scale;
        // After the increment, m_filled points at the oldest sample, which Compute relies on.
        // Until kFftSize samples have arrived, the ring's remaining zeros act as silence.
        m_filled = (m_filled + 1) % kFftSize;
        if (++m_sinceFrame >= m_hop) {
            m_sinceFrame = 0;
            Compute(frame);
            onFrame(frame);
        }
    }
}

void AudioFrameAnalyser::Compute(LevelFrame& frame)
{
    // m_filled is the oldest sample of the ring.
    for (int i = 0; i < kFftSize; ++i) {
        m_timeData[i] = m_history[(m_filled + i) % kFftSize] * m_window[i];
    }
    kiss_fftr(m_fft->cfg, m_timeData.data(), m_fft->out.data());
    // Only values up to 124 are written below, so 125…499 stay 0.
    frame.fill(0);
    const int32_t sign = m_negative ? -1 : 1;
    // The sign alternates per computed frame and is kept across Push calls; only Reset sets it
    // back to positive.
    m_negative = !m_negative;
    for (size_t band = 0; band < kBands; ++band) {
        int32_t loudest = 0;
        for (size_t sub = 0; sub < kSubBands; ++sub) {
            const auto [first, last] = m_bins[band * kSubBands + sub];
            float peak = 0;
            for (int b = first; b <= last; ++b) {
                const kiss_fft_cpx& x = m_fft->out[b];
                // Compares squared magnitudes and takes one square root afterwards.
                peak = std::max(peak, x.r * x.r + x.i * x.i);
            }
            // Dividing by the window gain makes a full-scale sine read 1.0 and a sine of amplitude
            // 0.5 read 0.5.
            const double amplitude = std::sqrt(static_cast<double>(peak)) / m_windowGain;
            int32_t level = 0;
            // Zero amplitude stays at level 0, which also keeps log10(0) out.
            if (amplitude > 0) {
                const double db = 20 * std::log10(amplitude);
                // Level = (dB + 60) / 60 × 1000. 0 dB gives 1000, −6.02 dB (amplitude 0.5) gives
                // 900, and −60 dB gives 0; the clamp covers values below the floor and above 0 dB.
                level = static_cast<int32_t>(std::lround((db - kFloorDb) / -kFloorDb * kFullLevel));
                level = std::clamp(level, 0, kFullLevel);
            }
            loudest = std::max(loudest, level);
            frame[SubBandIndex(band, sub)] = sign * level;
        }
        // The fifth value of each band is the loudest of its four sub-bands, with the same
        // alternating sign.
        frame[band * 5 + 4] = sign * loudest;
    }
}

} // namespace korvalis::audio_capture
