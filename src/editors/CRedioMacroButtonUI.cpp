/*
 * Drives the pulsing recorder button. StartPulse saves the current normal image, shows the
 * "redioimage" image at full opacity and asks the manager for the pulse timer. Each tick in
 * DoEvent moves the fade one step and redraws, and StopPulse kills the timer and puts the saved
 * image back. DoInit arms the timer for a pulse started while the button had no manager yet.
 * m_timerSet records whether SetTimer succeeded, so a timer is killed only when one was set.
 */
#include "editors/CRedioMacroButtonUI.h"

#include <algorithm>

#include "platform/Text.h"
#include "ui/CControlFactory.h"
#include "ui/CPaintManagerUI.h"

namespace korvalis {

void RegisterRedioMacroButton()
{
    CControlFactory::Instance().RegisterControl("RedioMacroButton", [] { return new CRedioMacroButtonUI(); });
}

AttributeResult CRedioMacroButtonUI::SetAttribute(std::string_view name, std::string_view value)
{
    if (name == "redioimage") {
        SetRedioImage(value);
        return AttributeResult::kApplied;
    }
    return CButtonUI::SetAttribute(name, value);
}

void CRedioMacroButtonUI::StartPulse()
{
    // Without an image there is nothing to fade. A second start while pulsing would save the
    // already faded image as the one to restore.
    if (m_pulsing || m_redioImage.empty()) {
        return;
    }
    m_pulsing = true;
    m_restingImage = GetNormalImage();
    m_fade = kFadeHigh;
    m_direction = -1;
    ShowFade();
    if (m_pManager != nullptr) {
        m_timerSet = m_pManager->SetTimer(this, kPulseTimer, kPulsePeriodMs);
    }
}

void CRedioMacroButtonUI::StopPulse()
{
    // The timer is killed even when the pulse is already off, so the stray-tick branch in DoEvent
    // can clear a leftover timer.
    if (m_timerSet && m_pManager != nullptr) {
        m_pManager->KillTimer(this, kPulseTimer);
    }
    m_timerSet = false;
    if (!m_pulsing) {
        return;
    }
    m_pulsing = false;
    m_fade = kFadeHigh;
    SetNormalImage(m_restingImage);
}

void CRedioMacroButtonUI::DoInit()
{
    CButtonUI::DoInit();
    // A pulse started before the button joined its window gets its timer now.
    if (m_pulsing && !m_timerSet && m_pManager != nullptr) {
        m_timerSet = m_pManager->SetTimer(this, kPulseTimer, kPulsePeriodMs);
    }
}

void CRedioMacroButtonUI::ShowFade()
{
    // A bare file name becomes a description; a later fade='' overrides one the image carries.
    const bool described = m_redioImage.find('=') != std::string::npos;
    const std::string image = described ? m_redioImage : "file='" + m_redioImage + "'";
    SetNormalImage(image + Format(" fade='%d'", m_fade));
}

void CRedioMacroButtonUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_TIMER && event.wParam == kPulseTimer) {
        if (!m_pulsing) {
            StopPulse(); // a tick already queued when the pulse stopped
            return;
        }
        // Falling from 255 the ticks show 235, 215, … 95, and then 75 is clamped to 80 and the
        // direction turns. Rising from 80 they show 100, … 240, and then 260 is clamped to 255 and
        // it falls again.
        m_fade += m_direction * kFadeStep;
        if (m_fade <= kFadeLow) {
            m_fade = kFadeLow;
            m_direction = 1;
        } else if (m_fade >= kFadeHigh) {
            m_fade = kFadeHigh;
            m_direction = -1;
        }
        ShowFade();
        return;
    }
    CButtonUI::DoEvent(event);
}

} // namespace korvalis
