#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/MessageBus.h" // the kinds of the blocks

// The audio companion's blocks as the main window takes them: level frames (copy-data kind 1)
// smoothed into 25 band means, of which every third frame goes to the first keyboard page, and
// colour blocks (kind 2). Blocks of another size are refused whole, never read past their end.
namespace korvalis {

class AudioFrameStep {
public:
    static constexpr size_t kFrameValues = 500;
    static constexpr size_t kFrameBytes = kFrameValues * sizeof(int32_t); // 2000
    static constexpr size_t kBands = 25;
    using Levels = std::array<int32_t, kFrameValues>;

    // One level frame of exactly kFrameBytes bytes. On every third frame: the level list for the
    // keyboard (the 25 band means, then zeros). Nothing for the other frames and for a block of
    // another size (which is not counted).
    std::optional<Levels> Take(std::span<const std::byte> block);

    const std::array<uint32_t, kBands>& Means() const { return m_means; }
    const std::array<uint32_t, kBands>& Deviations() const { return m_deviations; }
    uint32_t FrameCount() const { return m_frames; }

private:
    std::array<int32_t, kFrameValues> m_previous{};
    std::array<uint32_t, kBands> m_means{};
    std::array<uint32_t, kBands> m_deviations{};
    uint32_t m_frames = 0;
};

// A colour block: whole 32-bit values, at least red, green and blue and at most six. Nothing for
// a block of another size.
std::optional<std::array<int32_t, 6>> ReadAudioColourBlock(std::span<const std::byte> block);

} // namespace korvalis
