// The main window's step for one level frame from the audio companion (2000 bytes: the change
// against the last frame, 25 band means and deviations), as it runs on the UI thread for every
// frame the companion sends.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/AudioFrames.h"

namespace {

using namespace korvalis;

void AudioFrameStepOneFrame(benchmark::State& state)
{
    AudioFrameStep step;
    std::vector<int32_t> frame(AudioFrameStep::kFrameValues);
    std::vector<std::byte> bytes(AudioFrameStep::kFrameBytes);
    uint32_t t = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<int32_t>((t * 131 + i * 17) % 4096);
        }
        ++t;
        std::memcpy(bytes.data(), frame.data(), bytes.size());
        benchmark::DoNotOptimize(step.Take(bytes));
    }
}
BENCHMARK(AudioFrameStepOneFrame);

} // namespace
