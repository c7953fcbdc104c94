#include "devices/mouse/MouseRecords.h"

#include <algorithm>

namespace korvalis {

namespace mr = mouse_record;

namespace {

void Put16(MouseSettingsRecord& r, size_t at, int value)
{
    const auto v = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

uint8_t MouseEffectCodeOf(int selectItem, std::span<const int> modeCodes)
{
    if (modeCodes.empty()) {
        return 0;
    }
    if (selectItem < 0 || selectItem >= mr::kFirstCustomMode ||
        static_cast<size_t>(selectItem) >= modeCodes.size()) {
        return static_cast<uint8_t>(modeCodes[0]);
    }
    return static_cast<uint8_t>(modeCodes[static_cast<size_t>(selectItem)]);
}

MouseSettingsRecord BuildMouseSettingsRecord(const MouseSettings& s, std::span<const int> modeCodes)
{
    MouseSettingsRecord r{};
    r[mr::kFirstByte] = s.firstByte;
    r[mr::kEffectCode] = MouseEffectCodeOf(s.light.mode, modeCodes);
    r[mr::kBrightness] = s.light.brightness;
    r[mr::kSpeed] = static_cast<uint8_t>(4 - std::min<int>(s.light.speed, 4));
    r[mr::kDirection] = s.light.direction;
    r[mr::kColourful] = s.light.multicolour;
    r[mr::kRed] = s.light.red;
    r[mr::kRed + 1] = s.light.green;
    r[mr::kRed + 2] = s.light.blue;
    r[mr::kReportRate] = static_cast<uint8_t>(s.system.reportStage);
    r[mr::kActiveStage] = static_cast<uint8_t>(std::clamp(s.activeStage, 0, 255));
    for (size_t i = 0; i < mr::kStageCount && i < s.stages.size(); ++i) {
        const DpiStage& stage = s.stages[i];
        const size_t at = mr::kStages + i * mr::kStageSize;
        r[at] = stage.enabled;
        r[at + 1] = stage.separateXY;
        Put16(r, at + 2, stage.dpiX);
        Put16(r, at + 4, stage.dpiY);
        r[at + 6] = stage.red;
        r[at + 7] = stage.green;
        r[at + 8] = stage.blue;
    }
    r[mr::kScreenFlag] = s.screenFlag;
    Put16(r, mr::kScreenWidth, s.screenWidth);
    Put16(r, mr::kScreenHeight, s.screenHeight);
    const auto selected = std::find_if(s.presets.begin(), s.presets.end(),
                                       [](const CorrectPreset& p) { return p.select != 0; });
    if (selected != s.presets.end()) {
        r[mr::kCorrectMinSq] = selected->minSq;
        r[mr::kCorrectPixThresh] = selected->pixThresh;
    }
    return r;
}

} // namespace korvalis
