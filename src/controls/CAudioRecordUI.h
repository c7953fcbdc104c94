#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ui/CControlUI.h"

namespace korvalis {

// The level display of the music lighting: one bar per value of the level list it was given last
// (the first "bars" values), each as high as its value is of the full scale ("fullscale",
// 2000 by default), over the control's background. It repaints only when a list that differs
// from the shown one arrives, and only while it can be seen.
class CAudioRecordUI : public CControlUI {
public:
    static constexpr const char* kClassName = "AudioRecord";

    std::string_view GetClass() const override { return kClassName; }
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

    void SetLevels(std::span<const int32_t> levels);
    const std::vector<int32_t>& Levels() const { return m_levels; }
    // How tall bar n stands in a content box of height pixels (0 when there is no such value).
    int BarHeight(size_t n, int height) const;

    void PaintStatusImage(UIPainter& painter) override;
    UIAccessibleRole GetAccessibleRole() const override;

    // Paints so far (tests look at what a frame costs).
    uint64_t PaintCount() const { return m_paints; }

private:
    std::vector<int32_t> m_levels;
    size_t m_bars = 25;
    int32_t m_fullScale = 2000;
    UIColor m_barColour = 0xFFFF5A1F;
    UIColor m_peakColour = 0xFFFFB38F;
    int m_gap = 2;
    uint64_t m_paints = 0;
};

} // namespace korvalis
