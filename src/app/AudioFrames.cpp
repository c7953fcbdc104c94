/*
 * Turns the audio companion's level frames into band levels and checks its colour blocks. Take
 * copies a 500-value frame and takes each value's absolute change from the previous frame. It
 * folds four changes per band into running means and deviations, and returns the means on every
 * third frame. ReadAudioColourBlock copies 3 to 6 whole values into a zero-filled array.
 */
#include "app/AudioFrames.h"

#include <algorithm>
#include <cstring>

namespace korvalis {

namespace {

// Integer square root rounded down, found one result bit per step; for example, v = 10 gives 3.
uint32_t SquareRoot(uint32_t v)
{
    uint32_t root = 0;
    for (uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return root;
}

} // namespace

std::optional<AudioFrameStep::Levels> AudioFrameStep::Take(std::span<const std::byte> block)
{
    if (block.size() != kFrameBytes) {
        return std::nullopt;
    }
    Levels frame;
    std::memcpy(frame.data(), block.data(), kFrameBytes);
    ++m_frames;

    std::array<uint32_t, kFrameValues> change;
    for (size_t i = 0; i < kFrameValues; ++i) {
        // In 64 bits: the difference of two 32-bit values does not fit in 32.
        const int64_t d = static_cast<int64_t>(frame[i]) - static_cast<int64_t>(m_previous[i]);
        change[i] = static_cast<uint32_t>(d < 0 ? -d : d);
    }
    m_previous = frame;

    // Each band takes four neighbouring values (the fifth is left out); the sums wrap as 32-bit
    // unsigned numbers do.
    for (size_t j = 0; j < kBands; ++j) {
        const uint32_t* v = &change[5 * j];
        m_means[j] = (m_means[j] + v[0] + v[1] + v[2] + v[3]) / 4;
        uint32_t spread = m_deviations[j];
        for (size_t k = 0; k < 4; ++k) {
            const uint32_t off = v[k] - m_means[j];
            spread += off * off;
        }
        m_deviations[j] = SquareRoot(spread / 3);
    }

    // m_frames counts 1, 2, 3: the first two frames return nothing, and the third resets the count
    // and yields the levels.
    if (m_frames <= 2) {
        return std::nullopt;
    }
    m_frames = 0;
    Levels levels{};
    for (size_t j = 0; j < kBands; ++j) {
        levels[j] = static_cast<int32_t>(std::min<uint32_t>(m_means[j], INT32_MAX));
    }
    return levels;
}

std::optional<std::array<int32_t, 6>> ReadAudioColourBlock(std::span<const std::byte> block)
{
    if (block.size() % sizeof(int32_t) != 0 || block.size() < 3 * sizeof(int32_t) ||
        block.size() > 6 * sizeof(int32_t)) {
        return std::nullopt;
    }
    // Values past the block's end stay zero, so a three-value block has zeros in places 3 to 5.
    std::array<int32_t, 6> values{};
    std::memcpy(values.data(), block.data(), block.size());
    return values;
}

} // namespace korvalis
