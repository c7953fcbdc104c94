/*
 * Keeps the headset's surround, room effect and noise reduction in step between the audio port and
 * the tab. Read pulls each property into m_state, and Show pushes m_state onto the controls. Each
 * notification writes the value its control shows and updates m_state only when the port returns
 * 0. It then calls Show, so a refused write sets the control back to what the headset holds. Every
 * entry point returns at once while the port or panel it needs is null.
 */
#include "devices/headset/HeadsetSurround.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "devices/headset/HeadsetAudio.h"
#include "platform/Text.h"
#include "ui/CContainerUI.h"
#include "ui/COptionUI.h"
#include "ui/CSliderUI.h"

namespace korvalis {

namespace {

constexpr AudioFlow kOut = AudioFlow::Output;
constexpr AudioFlow kIn = AudioFlow::Input;

// Accepts only text that is wholly a base-10 number fitting int32_t: "12" gives 12, while "12 " or
// "1.5" give nullopt, because from_chars must stop exactly at the end.
std::optional<int32_t> ParseWhole(const std::string& text)
{
    int32_t v = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, v);
    return ec == std::errc() && at == end ? std::optional<int32_t>(v) : std::nullopt;
}

// The framework draws a control by its own enabled flag, so a part is enabled control by control.
void EnableWithChildren(CControlUI* control, bool enable)
{
    control->SetEnabled(enable);
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (int i = 0; i < container->GetCount(); ++i) {
            EnableWithChildren(container->GetItemAt(i), enable);
        }
    }
}

COptionUI* OptionIn(CContainerUI* panel, const std::string& name)
{
    return panel ? dynamic_cast<COptionUI*>(panel->FindSubControl(name)) : nullptr;
}

} // namespace

void HeadsetSurround::Read()
{
    if (!m_port) {
        return;
    }
    std::string text;
    // One text buffer serves every read; a nonzero return from ReadText, or a value outside
    // lowest..highest, leaves field as it was.
    auto read = [&](AudioFlow device, const char* name, int32_t& field, int32_t lowest, int32_t highest) {
        if (m_port->ReadText(device, name, text) != 0) {
            return;
        }
        if (const std::optional<int32_t> v = ParseWhole(text); v && *v >= lowest && *v <= highest) {
            field = *v;
        }
    };
    // The surround switch is read with the three-value block, the same way WriteSwitch writes it.
    if (m_port->ReadTextWithBlock(kOut, "VirtualSurroundEffectControl", text, kSurroundBlock, 3) == 0) {
        if (const std::optional<int32_t> v = ParseWhole(text); v && (*v == 0 || *v == 1)) {
            m_state.surround = *v;
        }
    }
    read(kOut, "Enable_RFX_GFX", m_state.room, 0, 1);
    // The library counts environments from 0 and the tab from 1: a held 3 is read into 2 and goes
    // back as 3. If the read fails, the old value minus one is restored unchanged.
    int32_t environment = m_state.environment - 1;
    read(kOut, "RFX_ENVIRONMENT", environment, 0, kEnvironments - 1);
    m_state.environment = environment + 1;
    read(kOut, "RFX_ROOMSIZE", m_state.roomSize, 0, kRoomSizeMax);
    read(kIn, "Enable_ENC_LFX", m_state.noiseReduction, 0, 1);
}

void HeadsetSurround::Show()
{
    if (!m_panel) {
        return;
    }
    auto show = [&](const char* name, bool on) {
        if (COptionUI* option = OptionIn(m_panel, name)) {
            option->Selected(on, false);
        }
    };
    show("surround_enable_option", m_state.surround != 0);
    show("room_enable_option", m_state.room != 0);
    show("noise_reduction_option", m_state.noiseReduction != 0);
    for (int n = 1; n <= kEnvironments; ++n) {
        show(Format("room_env_option_%d", n).c_str(), n == m_state.environment);
    }
    if (auto* slider = dynamic_cast<CSliderUI*>(m_panel->FindSubControl("room_size_slider"))) {
        slider->SetValue(m_state.roomSize);
    }
    if (CControlUI* roomParts = m_panel->FindSubControl("room_option_layout")) {
        // Recurses into containers, so every child of the room layout is greyed or enabled with
        // it.
        EnableWithChildren(roomParts, m_state.room != 0);
    }
}

bool HeadsetSurround::SwitchShown(const char* name) const
{
    const COptionUI* option = OptionIn(m_panel, name);
    return option != nullptr && option->IsSelected();
}

int HeadsetSurround::WriteSwitch(const char* property, bool output, bool on, int32_t& field)
{
    const int32_t value = on ? 1 : 0;
    // Only the surround property goes through the block write; the other switches use a plain
    // integer write on the output or input device. m_port must be set, which OnSwitch checks.
    const int result = std::string_view(property) == "VirtualSurroundEffectControl"
                           ? m_port->WriteIntegerWithBlock(kOut, property, value, kSurroundBlock, 3)
                           : m_port->WriteInteger(output ? kOut : kIn, property, value);
    if (result == 0) {
        field = value;
    }
    return result;
}

void HeadsetSurround::OnSwitch(std::string_view controlName)
{
    if (!m_port || !m_panel) {
        return;
    }
    struct Row {
        std::string_view control;
        const char* property;
        bool output;
        int32_t State::*field;
    };
    static constexpr Row kSwitches[] = {
        {"surround_enable_option", "VirtualSurroundEffectControl", true, &State::surround},
        {"room_enable_option", "Enable_RFX_GFX", true, &State::room},
        {"noise_reduction_option", "Enable_ENC_LFX", false, &State::noiseReduction},
    };
    for (const Row& row : kSwitches) {
        // Control names are matched without regard to case; a name not in kSwitches does nothing.
        if (!EqualsNoCase(row.control, controlName)) {
            continue;
        }
        const std::string name(row.control);
        // The value written is the selection the user just made; Show afterwards restores the
        // control if the write failed.
        WriteSwitch(row.property, row.output, SwitchShown(name.c_str()), m_state.*row.field);
        Show();
        return;
    }
}

void HeadsetSurround::SelectEnvironment(int n)
{
    if (!m_port || n < 1 || n > kEnvironments) {
        return;
    }
    // Sends n - 1 for the library's 0-based numbering, so option 4 writes 3.
    if (m_port->WriteInteger(kOut, "RFX_ENVIRONMENT", n - 1) == 0) {
        m_state.environment = n;
    }
    Show();
}

void HeadsetSurround::SetRoomSize()
{
    auto* slider = m_panel ? dynamic_cast<CSliderUI*>(m_panel->FindSubControl("room_size_slider")) : nullptr;
    if (!m_port || !slider) {
        return;
    }
    // Clamped to 0..kRoomSizeMax before writing, whatever range the slider allows.
    const int32_t size = std::clamp(slider->GetValue(), 0, kRoomSizeMax);
    if (m_port->WriteInteger(kOut, "RFX_ROOMSIZE", size) == 0) {
        m_state.roomSize = size;
    }
    Show();
}

} // namespace korvalis
