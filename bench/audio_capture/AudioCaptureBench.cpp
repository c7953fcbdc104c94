// The audio companion's hot path: what one second of desktop sound costs (analysis and the bus
// frames it sends), and how long a sound takes to show in a frame and to cross the bus.
//
//   korvalis_bench_audio_capture --benchmark_counters_tabular=true
// "cpu_share" is the fraction of one core the companion's analysis needs while music plays.

#include "AudioFrames.h"
#include "platform/MessageBus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvalis;
using namespace korvalis::audio_capture;

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kQuantum = 1024; // a typical PipeWire period at 48 kHz

// One second of something like music: a few tones, a beat and noise, in stereo.
std::vector<float> Music()
{
    std::vector<float> out(kRate * 2);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (size_t i = 0; i < kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double beat = (i % (kRate / 2)) < 2400 ? 0.5 * std::sin(2 * std::numbers::pi * 60 * t) : 0.0;
        const double v = 0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1760 * t) +
                         0.05 * std::sin(2 * std::numbers::pi * 7040 * t) + beat;
        out[2 * i] = static_cast<float>(v) + noise(random);
        out[2 * i + 1] = static_cast<float>(v) + noise(random);
    }
    return out;
}

// Analysis and the bus frame of every result, as the companion does for each period it gets.
void BM_OneSecondOfMusic(benchmark::State& state)
{
    const std::vector<float> music = Music();
    AudioFrameAnalyser analyser(kRate);
    size_t frames = 0;
    size_t bytes = 0;
    auto onFrame = [&](const LevelFrame& f) {
        auto encoded = EncodeBusFrame(BusFrame::CopyData(
            kCopyDataAudioFrame, 1, {reinterpret_cast<const uint8_t*>(f.data()), f.size() * 4}));
        bytes += encoded.Value().size();
        ++frames;
    };
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < music.size(); at += kQuantum * 2) {
            analyser.Push(std::span<const float>(music).subspan(at, std::min(kQuantum * 2, music.size() - at)), 2, onFrame);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frames_per_s"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["cpu_share"] = seconds / static_cast<double>(state.iterations()); // per second of sound
    state.counters["bus_bytes_per_s"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneSecondOfMusic)->Unit(benchmark::kMillisecond);

// From the first sample of a tone to the first frame that shows it at full level less 10 dB, in
// milliseconds of sound (what the window adds on top: its frame counting, and the keyboard's
// 2-tick light frames).
void BM_SoundToFrameLatency(benchmark::State& state)
{
    double latencyMs = 0;
    for (auto _ : state) {
        AudioFrameAnalyser analyser(kRate);
        std::vector<float> silence(kRate / 2, 0.0f);
        analyser.Push(silence, 1, [](const LevelFrame&) {});
        size_t fed = 0;
        bool seen = false;
        std::vector<float> chunk(64);
        while (!seen && fed < kRate) {
            for (size_t i = 0; i < chunk.size(); ++i) {
                chunk[i] = 0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * double(fed + i) / kRate));
            }
            fed += chunk.size();
            analyser.Push(chunk, 1, [&](const LevelFrame& f) {
                for (size_t b = 0; b < kBands; ++b) {
                    seen = seen || std::abs(f[b * 5 + 4]) >= kFullLevel - 1000 * 10 / 60;
                }
            });
        }
        latencyMs = 1000.0 * static_cast<double>(fed) / kRate;
        benchmark::DoNotOptimize(seen);
    }
    state.counters["sound_to_frame_ms"] = latencyMs;
}
BENCHMARK(BM_SoundToFrameLatency)->Unit(benchmark::kMillisecond);

// One audio frame across the bus: encoded, written to a Unix socket, read and checked on the
// other side (the main window's part up to the copy-data block).
void BM_FrameAcrossTheBus(benchmark::State& state)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    LevelFrame frame{};
    for (size_t i = 0; i < 125; ++i) {
        frame[i] = static_cast<int32_t>(i * 8);
    }
    BusFrameReader reader;
    uint8_t buffer[8192];
    for (auto _ : state) {
        auto bytes = EncodeBusFrame(BusFrame::CopyData(kCopyDataAudioFrame, 1,
                                                       {reinterpret_cast<const uint8_t*>(frame.data()), frame.size() * 4}));
        (void)SendAllBytes(pair[0], bytes.Value(), std::chrono::milliseconds(100));
        std::optional<BusFrame> got;
        while (!got) {
            const ssize_t n = ::recv(pair[1], buffer, sizeof buffer, 0);
            if (n <= 0) {
                state.SkipWithError("the socket closed");
                break;
            }
            reader.Append({buffer, static_cast<size_t>(n)});
            got = reader.Next();
        }
        benchmark::DoNotOptimize(got);
    }
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_FrameAcrossTheBus)->Unit(benchmark::kMicrosecond);

} // namespace
