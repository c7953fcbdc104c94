/*
 * Implements one device's strip item. It finds its three child controls by name on demand, picks
 * icon files by device kind, and switches between the normal and synchro icon pairs. DoInit
 * registers it as a notifier on its paint manager so it can follow the user's option changes. Each
 * timer event is stopped and then handed to the strip's OnItemTimer, so a timer fires once per
 * start. The light-frame due time is kept atomically so that threads changing the lights can work
 * out how long to wait.
 */
#include "discovery/CDeviceOptionUI.h"

#include "devices/CHalvorynUSBDevice.h"
#include "discovery/DeviceStrip.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"
#include "ui/UIDefines.h"

namespace korvalis {

bool IconSetFor(int deviceType, int subKind, DeviceIconSet& icons)
{
    // Every path is built from the stem: "kb" gives devices/device_ico/kb_device_normal.svg and
    // the text id kb_device_name_text. The result is always true.
    auto set = [&icons](std::string_view stem) {
        const std::string base = "devices/device_ico/" + std::string(stem);
        icons.stem = stem;
        icons.normal = base + "_device_normal.svg";
        icons.selected = base + "_device_selected.svg";
        icons.nameTextId = std::string(stem) + "_device_name_text";
        icons.synchroSelected = base + "_device_synchro_selected.svg";
        icons.synchroNormal = base + "_device_synchro_normal.svg";
        return true;
    };
    // The icon table also knows two kinds no supported device has: 4, a second headset, and 5,
    // a hub.
    switch (deviceType) {
    case kDeviceKeyboard:
        return set("kb");
    case kDeviceMouse:
        return set("ms");
    case kDeviceMousePad:
        if (subKind == 0) {
            return set("hard_mp");
        }
        if (subKind == 1) {
            return set("soft_mp");
        }
        // Any other pad sub-kind leaves the icons untouched and reports false.
        return false;
    case 4:
    case kDeviceHeadset:
        return set("hd");
    case 5:
        return set("hub");
    default:
        // An unknown type still gets a full set, under the stem "unknow".
        return set("unknow");
    }
}

CDeviceOptionUI::CDeviceOptionUI()
{
    // Fills the paths from type 0, sub-kind 0, so the icon set is never empty before SetKind names
    // the real kind.
    IconSetFor(0, 0, m_icons);
}

CDeviceOptionUI::~CDeviceOptionUI()
{
    // Unhooks the item from its page, from the notifier list and from the manager's timers, so
    // none of them calls into a destroyed item.
    if (m_device) {
        m_device->SetStripItem(nullptr);
    }
    if (m_notifyManager) {
        m_notifyManager->RemoveNotifier(this);
    }
    if (m_pManager) {
        m_pManager->KillTimer(this);
    }
}

void CDeviceOptionUI::FindChildren()
{
    // Each pointer is searched for only while it is still null. A child that is found is never
    // looked up again, and a missing one is retried on every call.
    if (!m_select) {
        m_select = dynamic_cast<COptionUI*>(FindSubControl("device_select"));
    }
    if (!m_synchro) {
        m_synchro = dynamic_cast<COptionUI*>(FindSubControl("synchro_device_select"));
    }
    if (!m_name) {
        m_name = FindSubControl("device_select_name");
    }
}

COptionUI* CDeviceOptionUI::SelectOption()
{
    FindChildren();
    return m_select;
}

COptionUI* CDeviceOptionUI::SynchroOption()
{
    FindChildren();
    return m_synchro;
}

CControlUI* CDeviceOptionUI::NameLabel()
{
    FindChildren();
    return m_name;
}

void CDeviceOptionUI::DoInit()
{
    FindChildren();
    ApplyIcons();
    // The registration moves only when the item now belongs to a different manager, so it is never
    // added twice to the same one.
    if (m_pManager && m_notifyManager != m_pManager) {
        if (m_notifyManager) {
            m_notifyManager->RemoveNotifier(this);
        }
        m_notifyManager = m_pManager;
        m_notifyManager->AddNotifier(this);
    }
}

void CDeviceOptionUI::Notify(TNotifyUI& msg)
{
    if (msg.sType != DUI_MSGTYPE_SELECTCHANGED) {
        return;
    }
    COptionUI* synchro = SynchroOption();
    if (synchro && msg.pSender == synchro) {
        m_synchroImages = synchro->IsSelected();
        ApplyIcons();
        return;
    }
    // Chosen by the user: the option's binding already shows the page; the strip's own selection
    // brings the power display along. When the strip itself selected the option this repeats
    // what it just did, and leaves the item's visibility as the strip set it.
    COptionUI* option = SelectOption();
    // Only a selection of this item's own option reaches the strip, never a deselection. ShowItem
    // then switches the page and power tab and selects the option.
    if (option && msg.pSender == option && option->IsSelected() && m_strip) {
        const int index = m_strip->ItemIndex(this);
        if (index >= 0) {
            m_strip->ShowItem(index, IsOwnVisible(), true);
        }
    }
}

bool CDeviceOptionUI::IsOptionSelected()
{
    COptionUI* option = SelectOption();
    return option && option->IsSelected();
}

bool CDeviceOptionUI::IsSynchroSelected()
{
    COptionUI* option = SynchroOption();
    return option && option->IsSelected();
}

void CDeviceOptionUI::SetSynchroSelected(bool selected)
{
    if (COptionUI* option = SynchroOption()) {
        // The option is only changed when its state differs. The icon pair is reapplied in any
        // case, even when there is no synchro option.
        if (option->IsSelected() != selected) {
            option->Selected(selected, false);
        }
    }
    m_synchroImages = selected;
    ApplyIcons();
}

void CDeviceOptionUI::SetOptionGroup(std::string_view group)
{
    if (COptionUI* option = SelectOption()) {
        option->SetGroup(group);
    }
}

void CDeviceOptionUI::BindPage(std::string_view tabLayout, int index)
{
    m_pageTabIndex = index;
    if (COptionUI* option = SelectOption()) {
        option->BindTabLayout(tabLayout, index);
    }
}

void CDeviceOptionUI::SetKindName(std::string_view name)
{
    CControlUI* label = NameLabel();
    if (!label) {
        return;
    }
    // The kind's display name follows the language when the language file has it; the kind's
    // own word ("keyboard", "MousePad", …) is the fallback.
    const bool translated = CResourceManager::Instance().HasText(m_icons.nameTextId);
    label->SetResourceText(translated);
    label->SetText(translated ? std::string_view(m_icons.nameTextId) : name);
    // The tile has no text of its own: a screen reader says the kind's name (a language key is
    // looked up in the language in use).
    if (COptionUI* option = SelectOption()) {
        option->SetAccessibleName(translated ? std::string_view(m_icons.nameTextId) : name);
    }
}

void CDeviceOptionUI::SetKind(int type, int subKind)
{
    m_kindType = type;
    m_subKind = subKind;
    IconSetFor(type, subKind, m_icons);
    // A stable name per kind, so that scripts driving the window can pick an item.
    SetName("device_item_" + m_icons.stem);
    ApplyIcons();
}

void CDeviceOptionUI::ApplyIcons()
{
    COptionUI* option = SelectOption();
    if (!option) {
        return;
    }
    const std::string& normal = m_synchroImages ? m_icons.synchroNormal : m_icons.normal;
    const std::string& selected = m_synchroImages ? m_icons.synchroSelected : m_icons.selected;
    // Both images switch together, so the selected image always belongs to the same pair as the
    // normal one.
    option->SetNormalImage("file='" + normal + "'");
    option->SetSelectedImage("file='" + selected + "'");
}

void CDeviceOptionUI::UpdateNameColour()
{
    COptionUI* option = SelectOption();
    CControlUI* label = NameLabel();
    if (!option || !label) {
        return;
    }
    // The label's first colour is captured once, before this method ever changes it, and is the
    // colour the label returns to.
    if (!m_restingNameColourKnown) {
        m_restingNameColour = label->GetTextColor();
        m_restingNameColourKnown = true;
    }
    const bool lit = option->IsSelected() || (option->GetButtonState() & UISTATE_HOT) != 0;
    // An option whose hot text colour is 0 leaves the label at its resting colour, even while the
    // option is lit.
    const UIColor wanted = lit && option->GetHotTextColor() != 0 ? option->GetHotTextColor() : m_restingNameColour;
    if (label->GetTextColor() != wanted) {
        label->SetTextColor(wanted);
    }
}

void CDeviceOptionUI::DoPaint(UIPainter& painter, const UIRect& dirty)
{
    // Runs before every paint, so hover and selection changes show on the next repaint without a
    // handler of their own.
    UpdateNameColour();
    CHorizontalLayoutUI::DoPaint(painter, dirty);
}

void CDeviceOptionUI::StartDeviceTimer(uint32_t id, uint32_t elapseMs)
{
    if (m_pManager) {
        m_pManager->SetTimer(this, id, elapseMs);
    }
}

void CDeviceOptionUI::StopDeviceTimer(uint32_t id)
{
    if (m_pManager) {
        m_pManager->KillTimer(this, id);
    }
}

void CDeviceOptionUI::RequestLightFrames()
{
    if (!m_pManager) {
        return;
    }
    const uint64_t now = m_pManager->NowMs();
    const uint64_t due = m_nextFrameDueMs.load();
    // Waits only for the time that remains. With a frame due at 1040 ms and the clock at 1010 ms,
    // the timer starts at 30 ms; a due time already past starts it at 0.
    StartDeviceTimer(kTimerLightFrame, due > now ? static_cast<uint32_t>(due - now) : 0);
}

void CDeviceOptionUI::NoteLightFrameSent(uint32_t intervalMs)
{
    if (m_pManager) {
        // The due time is now plus the interval, for example 2000 ms plus the wired 5 ms gives
        // 2005 ms.
        m_nextFrameDueMs = m_pManager->NowMs() + intervalMs;
    }
}

bool CDeviceOptionUI::HasDeviceTimer(uint32_t id) const
{
    return m_pManager && m_pManager->HasTimer(this, id);
}

void CDeviceOptionUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_TIMER && m_strip) {
        const auto id = static_cast<uint32_t>(event.wParam);
        // Each timer is stopped before the strip handles it, and a handler that wants another tick
        // starts it again. Without a strip, the event goes to the base layout.
        StopDeviceTimer(id);
        m_strip->OnItemTimer(*this, id);
        return;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

} // namespace korvalis
