/*
 * Two headset panels that find their layout controls by name on first use. Each public method
 * first calls its panel's FindControls, which searches only once and caches every control pointer,
 * leaving null where the layout lacks a control. Setters then write a value without firing
 * notifications, and getters read the control back; both cope with a missing control. The preset
 * and effect options are put into groups of their own for each panel instance, so selecting one
 * cannot clear the options on another page.
 */
#include "editors/CVoice6533ControlUI.h"

#include "platform/Text.h"
#include "ui/CComboUI.h"
#include "ui/CContainerUI.h"
#include "ui/CControlFactory.h"
#include "ui/CListLabelElementUI.h"
#include "ui/COptionUI.h"
#include "ui/CSliderUI.h"

namespace korvalis {

void RegisterHeadsetAudioControls()
{
    // Each factory entry builds a new panel for every element of that name the layout loader
    // meets.
    CControlFactory::Instance().RegisterControl("Voice6533Control", [] { return new CVoice6533ControlUI(); });
    CControlFactory::Instance().RegisterControl("MagicControl", [] { return new CMagicControlUI(); });
}

namespace {

// Option groups belong to the whole window: each panel gets groups of its own so that two
// headset pages do not deselect each other's options.
void GroupOptions(COptionUI* const* options, int count, const std::string& group)
{
    // Null entries, which are controls the layout lacks, are skipped.
    for (int i = 0; i < count; ++i) {
        if (options[i]) {
            options[i]->SetGroup(group);
        }
    }
}

// A container's enabled state does not reach its children by itself: they are set with it, so
// that they paint disabled and take no keyboard focus.
void SetEnabledWithChildren(CControlUI* control, bool enable)
{
    control->SetEnabled(enable);
    // The recursion walks the whole subtree depth first, so nested containers are set down to
    // their leaves.
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (int i = 0; i < container->GetCount(); ++i) {
            SetEnabledWithChildren(container->GetItemAt(i), enable);
        }
    }
}

} // namespace

// ---- voice panel ----

void CVoice6533ControlUI::FindControls()
{
    if (m_searched) {
        return;
    }
    // The flag is set before searching, so a layout that lacks some controls is not searched again
    // on every call.
    m_searched = true;
    // Preset names are numbered from 1 while band names start at 0: option 1 goes into slot 0, and
    // slider 0 also goes into slot 0.
    for (int n = 1; n <= kPresetOptionCount; ++n) {
        m_presets[n - 1] = dynamic_cast<COptionUI*>(FindSubControl(Format("6533_eq_option_%d", n)));
    }
    for (int i = 0; i < kBandCount; ++i) {
        m_bands[i] = dynamic_cast<CSliderUI*>(FindSubControl(Format("6533_eq_hz_slider_%d", i)));
    }
    m_customPart = FindSubControl("custom_eq_option_layout");
    m_micSwitch = dynamic_cast<COptionUI*>(FindSubControl("6533_MicIn_option"));
    m_monitorSwitch = dynamic_cast<COptionUI*>(FindSubControl("6533_MicMoniter_option"));
    m_micLevel = dynamic_cast<CSliderUI*>(FindSubControl("6533_MicIn_slider"));
    m_monitorLevel = dynamic_cast<CSliderUI*>(FindSubControl("6533_MicMoniter_slider"));
    m_nameEdit = FindSubControl("custom_eq_name_edit");
    m_names = dynamic_cast<CComboUI*>(FindSubControl("custom_eq_name_combo"));
    // The panel's own address makes the group name unique to each instance: two voice pages get
    // two distinct preset groups.
    GroupOptions(m_presets, kPresetOptionCount, Format("eq_presets_%p", static_cast<void*>(this)));
}

void CVoice6533ControlUI::ShowPreset(int n)
{
    FindControls();
    for (COptionUI* option : m_presets) {
        if (option) {
            option->Selected(false, false);
        }
    }
    // For example, n = 14 or n = -1 leaves every preset cleared and m_preset at 0, while n = 13
    // selects slot 12.
    m_preset = n >= 1 && n <= kPresetOptionCount ? n : 0;
    if (m_preset != 0 && m_presets[m_preset - 1]) {
        m_presets[m_preset - 1]->Selected(true, false);
    }
}

void CVoice6533ControlUI::EnableCustomPart(bool enable)
{
    FindControls();
    if (m_customPart) {
        SetEnabledWithChildren(m_customPart, enable);
    }
}

bool CVoice6533ControlUI::IsCustomPartEnabled()
{
    FindControls();
    // Only the container's own flag is read; SetEnabledWithChildren keeps it in step with the
    // children.
    return m_customPart && m_customPart->IsEnabled();
}

void CVoice6533ControlUI::ShowBand(int i, int value)
{
    FindControls();
    if (i >= 0 && i < kBandCount && m_bands[i]) {
        m_bands[i]->SetValue(value);
    }
}

int CVoice6533ControlUI::ReadBand(int i)
{
    FindControls();
    // The -1 result covers both an index outside 0..9 and a band missing from the layout.
    return i >= 0 && i < kBandCount && m_bands[i] ? m_bands[i]->GetValue() : -1;
}

void CVoice6533ControlUI::ShowMicSwitch(bool on)
{
    FindControls();
    if (m_micSwitch) {
        m_micSwitch->Selected(on, false);
    }
}

void CVoice6533ControlUI::ShowMonitorSwitch(bool on)
{
    FindControls();
    if (m_monitorSwitch) {
        m_monitorSwitch->Selected(on, false);
    }
}

bool CVoice6533ControlUI::ReadMicSwitch()
{
    FindControls();
    return m_micSwitch && m_micSwitch->IsSelected();
}

bool CVoice6533ControlUI::ReadMonitorSwitch()
{
    FindControls();
    return m_monitorSwitch && m_monitorSwitch->IsSelected();
}

void CVoice6533ControlUI::ShowMicLevel(int value)
{
    FindControls();
    if (m_micLevel) {
        m_micLevel->SetValue(value);
    }
}

int CVoice6533ControlUI::ReadMicLevel()
{
    FindControls();
    return m_micLevel ? m_micLevel->GetValue() : -1;
}

void CVoice6533ControlUI::ShowMonitorLevel(int value)
{
    FindControls();
    if (m_monitorLevel) {
        m_monitorLevel->SetValue(value);
    }
}

int CVoice6533ControlUI::ReadMonitorLevel()
{
    FindControls();
    return m_monitorLevel ? m_monitorLevel->GetValue() : -1;
}

void CVoice6533ControlUI::SetNameText(const std::string& text)
{
    FindControls();
    if (m_nameEdit) {
        m_nameEdit->SetText(text);
    }
}

std::string CVoice6533ControlUI::ReadNameText()
{
    FindControls();
    return m_nameEdit ? m_nameEdit->GetText() : std::string();
}

void CVoice6533ControlUI::AddCustomName(const std::string& name)
{
    FindControls();
    if (!m_names) {
        return;
    }
    // The name is stored both as the shown text and as user data; GetCustomName reads back only
    // the text.
    auto* item = new CListLabelElementUI();
    item->SetText(name);
    item->SetUserData(name);
    item->SetFixedHeight(kCustomItemHeight);
    m_names->Add(item);
}

int CVoice6533ControlUI::GetCustomSelection()
{
    FindControls();
    return m_names ? m_names->GetCurSel() : -1;
}

int CVoice6533ControlUI::GetCustomCount()
{
    FindControls();
    return m_names ? m_names->GetCount() : 0;
}

void CVoice6533ControlUI::SelectCustomName(int i)
{
    FindControls();
    if (m_names) {
        m_names->SelectItem(i, false, false);
    }
    // This runs even when the combo is missing, so the name edit is emptied whatever happens to
    // the selection.
    SetNameText({});
}

void CVoice6533ControlUI::RemoveCustomName(int i)
{
    FindControls();
    // Indices out of range are ignored rather than passed to the combo.
    if (m_names && i >= 0 && i < m_names->GetCount()) {
        m_names->RemoveAt(i);
    }
}

void CVoice6533ControlUI::ClearCustomNames()
{
    FindControls();
    if (m_names) {
        m_names->RemoveAll();
    }
}

std::string CVoice6533ControlUI::GetCustomName(int i)
{
    FindControls();
    if (!m_names || i < 0 || i >= m_names->GetCount()) {
        return {};
    }
    CControlUI* item = m_names->GetItemAt(i);
    return item ? item->GetText() : std::string();
}

// ---- voice effect panel ----

void CMagicControlUI::FindControls()
{
    if (m_searched) {
        return;
    }
    m_searched = true;
    m_optionLayout = FindSubControl("magic_option_layout");
    m_switch = dynamic_cast<COptionUI*>(FindSubControl("magic_enable_option"));
    for (int n = 1; n <= kEffectCount; ++n) {
        m_effects[n - 1] = dynamic_cast<COptionUI*>(FindSubControl(Format("magic_option_%d", n)));
    }
    // Grouping happens after the lookup, so only the options that were found join this instance's
    // group.
    GroupOptions(m_effects, kEffectCount, Format("voice_effects_%p", static_cast<void*>(this)));
}

void CMagicControlUI::EnableEffectOptions(bool enable)
{
    FindControls();
    if (m_optionLayout) {
        SetEnabledWithChildren(m_optionLayout, enable);
    }
}

bool CMagicControlUI::AreEffectOptionsEnabled()
{
    FindControls();
    return m_optionLayout && m_optionLayout->IsEnabled();
}

void CMagicControlUI::ShowVoiceEffectSwitch(bool on)
{
    FindControls();
    if (m_switch) {
        m_switch->Selected(on, false);
    }
    // The effect options stay usable only while the switch is shown on; the container and all its
    // children follow the switch.
    EnableEffectOptions(on);
}

bool CMagicControlUI::ReadVoiceEffectSwitch()
{
    FindControls();
    return m_switch && m_switch->IsSelected();
}

void CMagicControlUI::ShowVoiceEffect(int n)
{
    FindControls();
    for (COptionUI* option : m_effects) {
        if (option) {
            option->Selected(false, false);
        }
    }
    // The same rule as ShowPreset applies: n = 5 or n = 0 clears all four effects and remembers 0.
    m_effect = n >= 1 && n <= kEffectCount ? n : 0;
    if (m_effect != 0 && m_effects[m_effect - 1]) {
        m_effects[m_effect - 1]->Selected(true, false);
    }
}

} // namespace korvalis
