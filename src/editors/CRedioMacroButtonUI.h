#pragma once

#include <cstdint>
#include <string>

#include "ui/CButtonUI.h"

// The recorder's button ("RedioMacroButton"): a plain button that can also pulse an image while a
// recording runs. The image is the attribute "redioimage"; while pulsing, the button's normal image
// is that image at an opacity that falls by 20 a tick from 255 to 80 and rises back, one tick every
// 50 ms (timer 100). The timer runs only between StartPulse and StopPulse; stopping restores the
// normal image the button had before, so a button that never pulses costs nothing.
namespace korvalis {

class CRedioMacroButtonUI : public CButtonUI {
public:
    static constexpr uint32_t kPulseTimer = 100;
    static constexpr uint32_t kPulsePeriodMs = 50;
    static constexpr int kFadeStep = 20;
    static constexpr int kFadeHigh = 255;
    static constexpr int kFadeLow = 80;

    std::string_view GetClass() const override { return "RedioMacroButton"; }

    void SetRedioImage(std::string_view image) { m_redioImage = image; }
    const std::string& GetRedioImage() const { return m_redioImage; }

    void StartPulse();
    void StopPulse();
    bool IsPulsing() const { return m_pulsing; }
    // The opacity the next tick shows; 255 when not pulsing.
    int Fade() const { return m_fade; }

    void DoEvent(TEventUI& event) override;
    void DoInit() override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

private:
    void ShowFade();

    std::string m_redioImage;
    std::string m_restingImage; // the normal image to go back to
    bool m_pulsing = false;
    bool m_timerSet = false;
    int m_fade = kFadeHigh;
    int m_direction = -1;
};

// Registers "RedioMacroButton" with the control factory.
void RegisterRedioMacroButton();

} // namespace korvalis
