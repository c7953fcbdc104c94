/*
 * Draws a bar-graph level meter from the last list given to SetLevels, keeping at most m_bars
 * values and repainting only on a change. Layout attributes set the bar count, full scale, colours
 * and gap, each range-checked. Unknown attributes pass to the base control.
 */
#include "controls/CAudioRecordUI.h"

#include <algorithm>
#include <charconv>

#include "ui/UIPainter.h"

namespace korvalis {

namespace {

bool ParsePositive(std::string_view text, int64_t& out)
{
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters, out-of-range numbers, and zero or negative values all fail, so "12px"
    // and "0" are refused.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

AttributeResult CAudioRecordUI::SetAttribute(std::string_view name, std::string_view value)
{
    int64_t number = 0;
    UIColor colour = 0;
    if (name == "bars") {
        if (!ParsePositive(value, number) || number > 500) {
            return AttributeResult::kBadValue;
        }
        m_bars = static_cast<size_t>(number);
    } else if (name == "fullscale") {
        if (!ParsePositive(value, number) || number > INT32_MAX) {
            return AttributeResult::kBadValue;
        }
        m_fullScale = static_cast<int32_t>(number);
    } else if (name == "barcolor" || name == "peakcolor") {
        if (!ParseUIColor(value, colour)) {
            return AttributeResult::kBadValue;
        }
        (name == "barcolor" ? m_barColour : m_peakColour) = colour;
    } else if (name == "bargap") {
        if (!ParsePositive(value, number) || number > 64) {
            return AttributeResult::kBadValue;
        }
        m_gap = static_cast<int>(number);
    } else {
        return CControlUI::SetAttribute(name, value);
    }
    Invalidate();
    return AttributeResult::kApplied;
}

void CAudioRecordUI::SetLevels(std::span<const int32_t> levels)
{
    const size_t shown = std::min(levels.size(), m_bars);
    // equal() runs only when the lengths match, and shown never exceeds levels.size(), so it reads
    // no further than either list holds.
    if (shown == m_levels.size() && std::equal(m_levels.begin(), m_levels.end(), levels.begin())) {
        return; // the same picture again
    }
    m_levels.assign(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(shown));
    Invalidate(); // nothing happens while the display cannot be seen; it paints what it has then
}

int CAudioRecordUI::BarHeight(size_t n, int height) const
{
    if (n >= m_levels.size() || height <= 0) {
        return 0;
    }
    // Levels are clamped to 0..fullscale first. With fullscale 2000 and a 100-pixel box, a level
    // of 500 stands 25 pixels and 3000 stands the full 100.
    const int64_t level = std::clamp<int64_t>(m_levels[n], 0, m_fullScale);
    return static_cast<int>(level * height / m_fullScale);
}

void CAudioRecordUI::PaintStatusImage(UIPainter& painter)
{
    ++m_paints;
    const UIRect& rc = GetPos();
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    if (m_bars == 0 || width <= 0 || height <= 0) {
        return;
    }
    const int slot = std::max(1, width / static_cast<int>(m_bars));
    const int barWidth = std::max(1, slot - m_gap);
    // The row of bars is centred, adding back one gap because the last bar has none after it. For
    // 25 bars in 260 pixels with gap 2: slot 10, bar 8, left offset (260 - 250 + 2) / 2 = 6.
    const int left = rc.left + (width - slot * static_cast<int>(m_bars) + m_gap) / 2;
    for (size_t n = 0; n < m_bars; ++n) {
        const int x = left + static_cast<int>(n) * slot;
        const int h = BarHeight(n, height);
        if (h <= 0) {
            // A silent band keeps a thin base line, so the display reads as a level meter.
            painter.FillRect({x, rc.bottom - 1, x + barWidth, rc.bottom}, m_barColour & 0x60FFFFFF);
            continue;
        }
        painter.FillRect({x, rc.bottom - h, x + barWidth, rc.bottom}, m_barColour);
        // A cap up to two pixels tall, in the peak colour, sits on top of each bar.
        painter.FillRect({x, rc.bottom - h, x + barWidth, rc.bottom - h + std::min(h, 2)}, m_peakColour);
    }
}

UIAccessibleRole CAudioRecordUI::GetAccessibleRole() const
{
    return UIAccessibleRole::kGraphic;
}

} // namespace korvalis
