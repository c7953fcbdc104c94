#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// What the audio companion computes from the sound the desktop plays: one frame of 500 signed
// 32-bit values about sixty times a second, sent to the main window as copy-data kind 1.
//
// A frame holds 25 bands spaced evenly on a log scale from kLowestHz to kHighestHz, five values
// each: values 5b … 5b+3 are the levels of the band's four sub-bands, value 5b+4 the highest of
// the four; values 125 … 499 are 0. A level is the sub-band's loudest component on a decibel
// scale, 0 at −60 dBFS (and below) up to kFullLevel for a full-scale sine. The sign of every
// value flips from one frame to the next: the main window works on the difference between
// consecutive frames, which then reads as the sum of the two levels, so that a steady sound
// shows as steadily as a beat.
//
// No sound server here: tests feed synthetic tones.
namespace korvalis::audio_capture {

inline constexpr size_t kFrameValues = 500;
inline constexpr size_t kBands = 25;
inline constexpr size_t kSubBands = 4;
inline constexpr double kLowestHz = 40.0;
inline constexpr double kHighestHz = 16000.0;
inline constexpr int32_t kFullLevel = 1000;
inline constexpr double kFloorDb = -60.0;
inline constexpr int kFramesPerSecond = 60;
inline constexpr int kFftSize = 2048;

using LevelFrame = std::array<int32_t, kFrameValues>;

// The frame index of sub-band s (0–3) of band b (0–24).
constexpr size_t SubBandIndex(size_t band, size_t sub)
{
    return band * 5 + sub;
}

class AudioFrameAnalyser {
public:
    // sampleRate: of the samples given to Push (8 000 – 384 000 Hz).
    explicit AudioFrameAnalyser(uint32_t sampleRate);
    ~AudioFrameAnalyser();
    AudioFrameAnalyser(const AudioFrameAnalyser&) = delete;
    AudioFrameAnalyser& operator=(const AudioFrameAnalyser&) = delete;

    uint32_t SampleRate() const { return m_rate; }
    // Samples between two frames.
    size_t Hop() const { return m_hop; }
    // The sub-band (0–99, band × 4 + sub) a frequency falls in; -1 outside the frame's range.
    int SubBandOf(double hz) const;
    // The frequencies a sub-band covers.
    std::pair<double, double> SubBandRange(int subBand) const;

    // Takes interleaved samples of channels channels (mixed down to one) and calls onFrame for
    // every frame they complete. Chunks may have any size; the frames do not depend on it.
    void Push(std::span<const float> interleaved, int channels, const std::function<void(const LevelFrame&)>& onFrame);
    // Forgets the samples and the sign of the last frame (the next frame is positive).
    void Reset();

private:
    void Compute(LevelFrame& frame);

    uint32_t m_rate;
    size_t m_hop;
    std::vector<float> m_history; // the last kFftSize samples, oldest first
    size_t m_sinceFrame = 0;
    size_t m_filled = 0;
    bool m_negative = false;
    std::vector<float> m_window;
    float m_windowGain = 1.0f; // amplitude of a full-scale sine after windowing
    std::vector<float> m_timeData;
    struct Fft;
    std::unique_ptr<Fft> m_fft;
    // For each sub-band the first and last FFT bin it takes the maximum of.
    std::array<std::pair<int, int>, kBands * kSubBands> m_bins{};
};

} // namespace korvalis::audio_capture
