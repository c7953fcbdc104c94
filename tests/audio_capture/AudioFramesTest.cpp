#include "AudioFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace korvalis::audio_capture {
namespace {

constexpr uint32_t kRate = 48000;

std::vector<float> Sine(double hz, float amplitude, size_t samples, int channels = 1)
{
    std::vector<float> out(samples * channels);
    for (size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate));
        for (int c = 0; c < channels; ++c) {
            out[i * channels + c] = v;
        }
    }
    return out;
}

std::vector<LevelFrame> Frames(AudioFrameAnalyser& a, const std::vector<float>& samples, int channels = 1,
                               size_t chunk = 0)
{
    std::vector<LevelFrame> frames;
    auto take = [&](const LevelFrame& f) { frames.push_back(f); };
    if (chunk == 0) {
        a.Push(samples, channels, take);
    } else {
        for (size_t at = 0; at < samples.size(); at += chunk * channels) {
            const size_t n = std::min(chunk * channels, samples.size() - at);
            a.Push(std::span<const float>(samples).subspan(at, n), channels, take);
        }
    }
    return frames;
}

// The sub-band (band × 4 + sub) with the highest level; ties go to the lower one.
int PeakSubBand(const LevelFrame& f)
{
    int best = 0;
    for (size_t band = 0; band < kBands; ++band) {
        for (size_t sub = 0; sub < kSubBands; ++sub) {
            const int k = static_cast<int>(band * kSubBands + sub);
            if (std::abs(f[SubBandIndex(band, sub)]) > std::abs(f[SubBandIndex(best / 4, best % 4)])) {
                best = k;
            }
        }
    }
    return best;
}

TEST(AudioFrames, ToneLandsInTheSubBandOfItsFrequency)
{
    struct Case {
        double hz;
    } cases[] = {{100}, {440}, {1000}, {3150}, {8000}, {12500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        AudioFrameAnalyser a(kRate);
        const auto frames = Frames(a, Sine(c.hz, 0.5f, kRate / 2));
        ASSERT_FALSE(frames.empty());
        const LevelFrame& last = frames.back();
        const int peak = PeakSubBand(last);
        const auto [lo, hi] = a.SubBandRange(peak);
        // Within one FFT bin of the tone: below a few hundred hertz several sub-bands share a bin.
        const double bin = static_cast<double>(kRate) / kFftSize;
        EXPECT_LE(lo - bin, c.hz) << "peak sub-band " << peak << " covers " << lo << "–" << hi;
        EXPECT_GE(hi + bin, c.hz) << "peak sub-band " << peak << " covers " << lo << "–" << hi;
        EXPECT_EQ(static_cast<size_t>(peak / 4), static_cast<size_t>(a.SubBandOf(c.hz) / 4))
            << "the tone's band";
        // Half full scale is −6 dBFS: 90 % of the scale on a 60 dB range.
        EXPECT_NEAR(std::abs(last[SubBandIndex(peak / 4, peak % 4)]), kFullLevel * 54 / 60, 25);
        // Value 5b+4 is the band's loudest sub-band; the far bands stay near the floor.
        EXPECT_EQ(std::abs(last[(peak / 4) * 5 + 4]), std::abs(last[SubBandIndex(peak / 4, peak % 4)]));
        const size_t far = peak / 4 < 12 ? 24 : 0;
        EXPECT_LT(std::abs(last[far * 5 + 4]), kFullLevel / 4);
        for (size_t i = 125; i < kFrameValues; ++i) {
            ASSERT_EQ(last[i], 0) << i;
        }
    }
}

TEST(AudioFrames, SilenceIsZeroAndLevelsFollowLoudness)
{
    AudioFrameAnalyser a(kRate);
    const auto silent = Frames(a, std::vector<float>(kRate / 4, 0.0f));
    ASSERT_FALSE(silent.empty());
    for (int32_t v : silent.back()) {
        ASSERT_EQ(v, 0);
    }
    int32_t previous = 0;
    for (float amplitude : {0.01f, 0.1f, 1.0f}) {
        AudioFrameAnalyser b(kRate);
        const LevelFrame last = Frames(b, Sine(1000, amplitude, kRate / 4)).back();
        const int peak = PeakSubBand(last);
        const int32_t level = std::abs(last[SubBandIndex(peak / 4, peak % 4)]);
        EXPECT_GT(level, previous + 250) << amplitude; // 20 dB apart: a third of the scale
        previous = level;
    }
    EXPECT_NEAR(previous, kFullLevel, 10);
}

TEST(AudioFrames, SignFlipsEveryFrameSoASteadyToneKeepsShowing)
{
    AudioFrameAnalyser a(kRate);
    const auto frames = Frames(a, Sine(1000, 0.5f, kRate / 2));
    ASSERT_GE(frames.size(), 10u);
    const int peak = PeakSubBand(frames.back());
    const size_t at = SubBandIndex(peak / 4, peak % 4);
    for (size_t i = frames.size() - 6; i < frames.size(); ++i) {
        EXPECT_LT(static_cast<int64_t>(frames[i][at]) * frames[i - 1][at], 0) << "never the same sign twice: " << i;
        // What the main window computes: the difference of consecutive frames, twice the level.
        EXPECT_NEAR(std::abs(frames[i][at] - frames[i - 1][at]), 2 * std::abs(frames[i][at]), 20);
    }
    EXPECT_GT(frames.front()[0], -1) << "the first frame after a start is positive";
}

TEST(AudioFrames, FramesDoNotDependOnHowTheSoundIsCut)
{
    const auto tone = Sine(2500, 0.3f, kRate / 3, 2);
    AudioFrameAnalyser whole(kRate);
    AudioFrameAnalyser pieces(kRate);
    const auto a = Frames(whole, tone, 2);
    const auto b = Frames(pieces, tone, 2, 37); // an odd size, never a multiple of the hop
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i], b[i]) << "frame " << i;
    }
    // Sixty frames a second.
    EXPECT_EQ(a.size(), (kRate / 3) / (kRate / kFramesPerSecond));
}

TEST(AudioFrames, ResetForgetsTheSoundAndStrangeInputIsSafe)
{
    AudioFrameAnalyser a(kRate);
    Frames(a, Sine(1000, 0.8f, kRate / 4));
    a.Reset();
    // Right after a reset the window holds only what came since: a hop of silence is silence.
    const auto frames = Frames(a, std::vector<float>(a.Hop(), 0.0f));
    ASSERT_EQ(frames.size(), 1u);
    for (int32_t v : frames[0]) {
        ASSERT_EQ(v, 0);
    }
    // Not-a-number, infinities and samples beyond full scale are taken as silence or full scale.
    std::vector<float> odd(kRate / 10, std::nanf(""));
    for (size_t i = 0; i < odd.size(); i += 3) {
        odd[i] = i % 2 ? INFINITY : 40.0f;
    }
    for (const LevelFrame& f : Frames(a, odd)) {
        for (int32_t v : f) {
            ASSERT_LE(std::abs(v), kFullLevel);
        }
    }
    EXPECT_TRUE(Frames(a, odd, 0).empty()) << "no channels: nothing";
    // A rate out of range is taken as the nearest one supported.
    EXPECT_EQ(AudioFrameAnalyser(100).SampleRate(), 8000u);
    EXPECT_EQ(AudioFrameAnalyser(kRate).SubBandOf(20.0), -1);
    EXPECT_EQ(AudioFrameAnalyser(kRate).SubBandOf(15999.0), 99);
}

} // namespace
} // namespace korvalis::audio_capture
