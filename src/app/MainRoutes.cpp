/*
 * Builds the main window's notification routing table and the small helpers its rows call.
 * BuildMainRoutes fills a Builder with MainRoute rows, one per control name or prefix. Each row
 * pairs a notification type with a handler that forwards to the window, the current device page,
 * the headset audio, the lighting editor, the profile bar or an editor namespace. SplitIndexedName
 * and RouteMatches decide whether a sender's name reaches a row, and for prefix rows the number
 * after the last underscore becomes the handler's index. Handlers that need a page read it again
 * from CMainWnd::CurrentPage through dynamic_cast on each call and test it before use, so nothing
 * is cached between notifications.
 */
#include "app/MainRoutes.h"

#include "app/CMainWnd.h"
#include "app/DesktopSettings.h"
#include "app/KeyEditorRoutes.h"
#include "app/MacroRoutes.h"
#include "app/ShellMessages.h"
#include "app/ShootRoutes.h"
#include "devices/CHalvorynUSBDevice.h"
#include "devices/headset/CHalvorynHS6533Device.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "editors/CDeviceProfileUI.h"
#include "editors/CLightControlUI.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "ui/COptionUI.h"

#include <charconv>

namespace korvalis {

// Who handles each row, and where: rows without a handler name the layer that will hold it.
namespace owner {
// Each string here is copied into the owner field of every row built with it, so one constant can
// label rows of several notification types.
constexpr const char* kKeyEditor = "key assignment editor in src/editors";
constexpr const char* kLightEditor = "lighting editor in src/editors";
constexpr const char* kMacroEditor = "macro editor in src/editors";
constexpr const char* kShootEditor = "shoot pattern editor in src/editors";
constexpr const char* kProfiles = "profile bar in src/editors";
constexpr const char* kStrip = "device strip in src/discovery";
constexpr const char* kKeyboard = "keyboard page in src/devices/keyboard";
constexpr const char* kMouse = "mouse page in src/devices/mouse";
constexpr const char* kPage = "device pages in src/devices";
constexpr const char* kVoice = "voice and EQ editor in src/editors";
constexpr const char* kHostLight = "lighting synchronisation in src/app";
constexpr const char* kSkin = "skin picker in src/app";
constexpr const char* kSettings = "settings window in src/app";
constexpr const char* kDesktop = "desktop settings launcher in src/app";
constexpr const char* kWindow = "main window";
} // namespace owner

// Holds plain control names; nothing in this file reads the list. keyset_function_combo and
// keyset_macro_over_combo also have ITEMSELECT rows below.
const std::vector<std::string> kKeySaveOnSelectLists = {
    "keyset_function_combo",   "keyset_mousekey_combo", "keyset_mouseswing_combo", "keyset_mousewheel_combo",
    "keyset_mousedpi_combo",   "keyset_media_combo",    "keyset_system_combo",     "keyset_macro_combo",
    "keyset_macro_over_combo", "keyset_gunkey_combo",   "keyset_combokey_combo",
};

// Only the last underscore counts, so "key_butt_keysave" splits to ("key_butt_", 0) and not to a
// "key_" prefix. A name ending in an underscore, such as "key_", keeps its prefix with index 0.
std::pair<std::string, int> SplitIndexedName(std::string_view name)
{
    // Searching from the end lets a prefix hold underscores of its own, such as "DPI_slider_".
    size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos) {
        return {std::string(), 0};
    }
    // The prefix keeps the underscore, so route prefixes must end with one to compare equal.
    std::string prefix(name.substr(0, underscore + 1));
    std::string_view rest = name.substr(underscore + 1);
    int index = 0;
    // from_chars reads an optional minus sign and decimal digits only, so "key_-3" yields -3,
    // while "key_+3", "key_ 3" and "key_3a" all fail the test below.
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
    // This covers both a parse error (no digits, or a value beyond int, which gives
    // result_out_of_range) and trailing characters left after the digits; either way the index
    // falls back to 0.
    if (ec != std::errc() || end != rest.data() + rest.size()) {
        index = 0;
    }
    return {prefix, index};
}

// Prefix rows compare the whole prefix, not a leading substring: "audiocolor_option_3" gives
// "audiocolor_option_" and so never reaches the "color_option_" row, and "zynto_DPI_slider_2"
// never reaches "DPI_slider_".
bool RouteMatches(const MainRoute& route, std::string_view name)
{
    switch (route.match) {
    case RouteMatch::kName:
        return EqualsNoCase(route.name, name);
    case RouteMatch::kNameExactCase:
        return route.name == name;
    case RouteMatch::kPrefix: {
        // The index is ignored here; whoever calls the handler supplies it separately.
        const auto [prefix, index] = SplitIndexedName(name);
        (void)index;
        // A name with no underscore yields an empty prefix, which never matches a prefix row.
        return !prefix.empty() && EqualsNoCase(route.name, prefix);
    }
    }
    // Reached only if route.match holds a value outside the three enumerators.
    return false;
}

namespace {

using Handler = std::function<void(CMainWnd&, TNotifyUI&, int)>;

// Collects rows in call order, so the order of the Named, NamedCase and Prefix calls in
// BuildMainRoutes is the order of the table.
struct Builder {
    std::vector<MainRoute> rows;

    // Each name in the list becomes its own row sharing the type, owner and handler. With no
    // handler given, the rows keep an empty std::function.
    void Named(const char* type, std::initializer_list<const char*> names, const char* who, Handler h = {})
    {
        for (const char* n : names) {
            rows.push_back({type, n, RouteMatch::kName, who, h});
        }
    }
    // Same as Named, but the rows ask for a case-sensitive comparison.
    void NamedCase(const char* type, std::initializer_list<const char*> names, const char* who,
                   Handler h = {})
    {
        for (const char* n : names) {
            rows.push_back({type, n, RouteMatch::kNameExactCase, who, h});
        }
    }
    // Each entry is stored as a route name to be compared against the part of a sender name up to
    // and including its last underscore.
    void Prefix(const char* type, std::initializer_list<const char*> prefixes, const char* who,
                Handler h = {})
    {
        for (const char* p : prefixes) {
            rows.push_back({type, p, RouteMatch::kPrefix, who, h});
        }
    }
};

// Sends rather than posts, so the window's WM_SYSCOMMAND handling runs before the click handler
// returns.
void SysCommand(CMainWnd& w, WPARAM command)
{
    w.SendMessage(WM_SYSCOMMAND, command, 0);
}

// dynamic_cast yields nullptr both when no page is current and when the page is not a
// CHalvorynUSBDevice, so callers test only for null.
CHalvorynUSBDevice* Page(CMainWnd& w)
{
    return dynamic_cast<CHalvorynUSBDevice*>(w.CurrentPage());
}

CHalvorynKeyboardDevice* KeyboardPage(CMainWnd& w)
{
    return dynamic_cast<CHalvorynKeyboardDevice*>(w.CurrentPage());
}

// The headset's audio side, when the current page is a headset page (device type 7).
HeadsetAudio* HeadsetAudioOf(CMainWnd& w)
{
    auto* page = dynamic_cast<CHalvorynHS6533Device*>(w.CurrentPage());
    // Both tests must pass: a CHalvorynHS6533Device page whose device type is anything other than
    // kDeviceHeadset yields nullptr.
    return page && page->DeviceType() == kDeviceHeadset ? &page->Audio() : nullptr;
}

// An option of a group tells of the one it deselected too: only the newly selected one acts.
bool IsNewlySelected(TNotifyUI& msg)
{
    // A sender that is not a COptionUI, including a null sender, counts as not selected.
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    return option && option->IsSelected();
}

// Serves the two EQ buttons: the save name is tested, and every other sender name deletes the
// custom EQ.
void OnVoiceButton(CMainWnd& w, TNotifyUI& msg, int)
{
    HeadsetAudio* audio = HeadsetAudioOf(w);
    if (!audio || !msg.pSender) {
        return;
    }
    if (EqualsNoCase(msg.pSender->GetName(), "hs_EQ_btn_save")) {
        // Only a result of 0 shows a message; any other result is silent here.
        if (audio->SaveCustomEq() == 0) {
            w.Message("message_text_5");
        }
    } else {
        audio->DeleteCustomEq();
    }
}

// The index n comes from the router's split of the sender's name; the prefix decides whether it
// selects an EQ preset or a voice effect.
void OnVoiceOption(CMainWnd& w, TNotifyUI& msg, int n)
{
    HeadsetAudio* audio = HeadsetAudioOf(w);
    if (!audio || !msg.pSender || !IsNewlySelected(msg)) {
        return;
    }
    const auto [prefix, index] = SplitIndexedName(msg.pSender->GetName());
    (void)index;
    // Any other prefix routed here, such as "magic_option_", selects a voice effect.
    if (EqualsNoCase(prefix, "6533_eq_option_")) {
        audio->SelectEqPreset(n);
    } else {
        audio->SelectVoiceEffect(n);
    }
}

// The third name routed here, "6533_MicMoniter_option", reaches the final branch. Each branch
// toggles, so the sender's new state is not read.
void OnVoiceSwitch(CMainWnd& w, TNotifyUI& msg, int)
{
    HeadsetAudio* audio = HeadsetAudioOf(w);
    if (!audio || !msg.pSender) {
        return;
    }
    const std::string& name = msg.pSender->GetName();
    if (EqualsNoCase(name, "magic_enable_option")) {
        audio->ToggleVoiceEffect();
    } else if (EqualsNoCase(name, "6533_MicIn_option")) {
        audio->ToggleMicMute();
    } else {
        audio->ToggleMonitorMute();
    }
}

// Shared by the "6533_eq_hz_slider_" prefix row and the two named mic sliders. Only EQ band
// sliders use n; the mic sliders take no argument.
void OnVoiceSlider(CMainWnd& w, TNotifyUI& msg, int n)
{
    HeadsetAudio* audio = HeadsetAudioOf(w);
    if (!audio || !msg.pSender) {
        return;
    }
    const std::string& name = msg.pSender->GetName();
    if (EqualsNoCase(name, "6533_MicIn_slider")) {
        audio->SetMicLevel();
    } else if (EqualsNoCase(name, "6533_MicMoniter_slider")) {
        audio->SetMonitorLevel();
    } else {
        // Reached by the EQ band sliders, whose index picks the band.
        audio->SetEqBand(n);
    }
}

// The virtual 7.1 tab.
void OnSurroundSwitch(CMainWnd& w, TNotifyUI& msg, int)
{
    // The sender's name is passed on so the surround object can tell which of its three switches
    // changed.
    if (HeadsetAudio* audio = HeadsetAudioOf(w); audio && msg.pSender) {
        audio->Surround().OnSwitch(msg.pSender->GetName());
    }
}

CHalvorynMouseDevice* MousePage(CMainWnd& w)
{
    return dynamic_cast<CHalvorynMouseDevice*>(w.CurrentPage());
}

// Returns nullptr when there is no device page. A non-null bar therefore always comes with a
// non-null Page(w).
CDeviceProfileUI* Bar(CMainWnd& w)
{
    CHalvorynUSBDevice* page = Page(w);
    return page ? page->ProfileBar() : nullptr;
}

// Runs a lighting editor handler on the current page's editor.
template <class F> void WithLightEditor(CMainWnd& w, F&& f)
{
    // The lambda runs only when both the page and its lighting editor exist; otherwise the
    // notification has no effect.
    CHalvorynUSBDevice* page = Page(w);
    if (page && page->LightControl()) {
        f(*page->LightControl(), *page);
    }
}

// Two device types count as keyboards; both are gated on by the custom colour buttons and the
// custom lighting combos.
bool IsKeyboard(CHalvorynUSBDevice& page)
{
    return page.DeviceType() == kDeviceKeyboard || page.DeviceType() == kDeviceKeyboardReceiver;
}

// Options of a group report both the one chosen and the one left; only the chosen one acts.
bool SenderSelected(TNotifyUI& msg)
{
    // Behaves exactly like IsNewlySelected; a null pSender returns false, which lets callers
    // dereference pSender afterwards.
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    return option && option->IsSelected();
}

// Reads only the last character, case-insensitively: "deng_edit_G" gives green, "deng_audioedit_b"
// blue. Any other character, or an empty name, gives red.
ColourComponent ComponentOf(std::string_view name)
{
    const char last = name.empty() ? 'R' : name.back();
    return last == 'G' || last == 'g'   ? ColourComponent::kGreen
           : last == 'B' || last == 'b' ? ColourComponent::kBlue
                                        : ColourComponent::kRed;
}

// A profile written to the device: its result shown, and the write state left after a success
// or a failed transfer.
void ShowWrite(CMainWnd& w, int result)
{
    // The result is always shown, whatever its value.
    w.ShowProfileWriteResult(result);
    // Only results 0 and -1 change the edit state; any other result is shown but leaves the state
    // as it was.
    if (result == 0 || result == -1) {
        w.SetEditState(true, true);
    }
}

// Dispatches by sender name among the seven profile bar buttons; an unknown name matches no branch
// and does nothing.
void OnProfileButton(CMainWnd& w, TNotifyUI& msg, int)
{
    CDeviceProfileUI* bar = Bar(w);
    if (!bar || !msg.pSender) {
        return;
    }
    const std::string& name = msg.pSender->GetName();
    auto is = [&](const char* n) { return EqualsNoCase(name, n); };
    if (is("device_add_btn")) {
        // A refused add is only logged; the user sees no message.
        if (!bar->AddProfile()) {
            DebugLine("profile add: the list is full");
        }
    } else if (is("device_copy_btn")) {
        bar->CopyProfile();
    } else if (is("device_sub_btn")) {
        if (bar->DeleteProfile()) {
            // The entry before the deleted one is now current: the page follows it.
            ShowWrite(w, Page(w)->TakeSelectedProfile());
        }
    } else if (is("device_import_btn")) {
        // Cancelling the dialog gives an empty optional and skips the import; a refused import
        // shows a message.
        if (std::optional<std::string> file = w.AskOpenFile(kProfileFileFilter)) {
            if (!bar->ImportProfile(*file)) {
                w.Message("message_import_refused");
            }
        }
    } else if (is("device_export_btn")) {
        // Unlike import, an empty file name is also treated as cancelled.
        if (std::optional<std::string> file = w.AskSaveFile(kProfileFileFilter); file && !file->empty()) {
            if (!bar->ExportProfile(*file)) {
                w.Message("message_export_failed");
            }
        }
    } else if (is("device_reset_btn")) {
        // Only a confirmation result of exactly 1 proceeds; any other answer leaves the profile
        // untouched.
        if (w.Message("message_text_22", true) != 1) {
            return;
        }
        if (!bar->ResetProfile()) {
            w.Message("message_reset_failed");
            return;
        }
        // After a successful reset the selected profile is taken by the page and written, with the
        // same result handling as delete and default.
        ShowWrite(w, Page(w)->TakeSelectedProfile());
    } else if (is("device_profile_edit_save_btn")) {
        const std::string text = bar->GetNameText();
        // An empty name text is ignored without a message.
        if (text.empty()) {
            return;
        }
        // Results 0 and 2 each show their own message; any other result is silent.
        const int result = bar->RenameProfile(text);
        if (result == 0) {
            w.Message("message_text_5");
        } else if (result == 2) {
            w.Message("message_text_25");
        }
    }
}

void OnEditorTab(CMainWnd& w, TNotifyUI& msg, int)
{
    // A null sender or a non-option sender fails the cast and ends the handler, as does having no
    // device page.
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    CHalvorynUSBDevice* page = Page(w);
    if (!option || !page || !option->IsSelected()) {
        return; // the tab that lost the selection
    }
    // The tab number is the 1-based position of the sender's name in kEditorTabNames; for example,
    // a match at kEditorTabNames[2] selects function page 3 on both the page and its profile bar.
    // The comparison here is case-sensitive, unlike the route match that led here.
    for (int n = 1; n <= 8; ++n) {
        if (option->GetName() == kEditorTabNames[n - 1]) {
            page->SelectFunctionPage(n);
            if (CDeviceProfileUI* bar = page->ProfileBar()) {
                bar->SelectTab(n);
            }
            // Stops at the first match; a name found in none of the eight entries changes nothing.
            return;
        }
    }
}

} // namespace

std::vector<MainRoute> BuildMainRoutes()
{
    Builder b;
    // Each row copies the type string, so these locals only shorten the calls below.
    const char* click = DUI_MSGTYPE_CLICK;

    // Clicks: the window's own controls first.
    b.Named(click, {"closebtn"}, owner::kWindow, [](CMainWnd& w, TNotifyUI&, int) { w.OnCloseButton(); });
    b.Named(click, {"nodevice_ok_btn"}, owner::kWindow, [](CMainWnd& w, TNotifyUI&, int) { w.OnNoDeviceOk(); });
    b.Named(click, {"control_light_status"}, owner::kWindow,
            [](CMainWnd& w, TNotifyUI&, int) { w.ToggleLightOwner(); });
    b.Named(click, {"minbtn"}, owner::kWindow,
            [](CMainWnd& w, TNotifyUI&, int) { SysCommand(w, SC_MINIMIZE); });
    b.Named(click, {"maxbtn"}, owner::kWindow,
            [](CMainWnd& w, TNotifyUI&, int) { SysCommand(w, SC_MAXIMIZE); });
    b.Named(click, {"restorebtn"}, owner::kWindow,
            [](CMainWnd& w, TNotifyUI&, int) { SysCommand(w, SC_RESTORE); });
    b.Named(click, {"skinbtn"}, owner::kSkin, [](CMainWnd& w, TNotifyUI&, int) { w.OpenSkinPicker(); });
    b.Named(click, {"setbtn"}, owner::kSettings, [](CMainWnd& w, TNotifyUI&, int) { w.OpenSettingsWindow(false); });
    // Then indexed names.
    b.Prefix(click, {"key_"}, owner::kKeyEditor, [](CMainWnd& w, TNotifyUI&, int n) {
        // On the lighting tab of the per-key colour effect a key click paints the key; on the
        // keys tab it chooses the key for the key assignment editor.
        if (CHalvorynKeyboardDevice* kb = KeyboardPage(w); kb && kb->GetFunctionPage() == 1) {
            // A keyboard page on function page 1 takes the click; any other page, including a
            // non-keyboard one, goes to the key assignment editor.
            kb->PaintCustomKey(n);
        } else {
            key_editor::OnKeyClick(w, n);
        }
    });
    // The index n is the preset number from the sender's name, for example 4 for "color_option_4".
    b.Prefix(click, {"color_option_"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int n) {
        WithLightEditor(w, [n](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnPresetClicked(p, n); });
    });
    b.Prefix(click, {"audiocolor_option_"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int n) {
        WithLightEditor(w, [n](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnAudioPresetClicked(p, n); });
    });
    b.Prefix(click, {"windowdeviceset_"}, owner::kDesktop, [](CMainWnd& w, TNotifyUI&, int n) {
        // Only indices 0 and 1 have a settings page; 0 opens the keyboard page and 1 the mouse
        // page, and any other index is ignored.
        if (n != 0 && n != 1) {
            return;
        }
        // A failed launch is reported to the user with a message.
        if (!LaunchDesktopSettings(n == 0 ? DesktopSettingsPage::kKeyboard : DesktopSettingsPage::kMouse)) {
            w.Message("message_desktop_settings_missing");
        }
    });
    // Then the remaining names.
    b.Named(click, {"default_btn"}, owner::kPage, [](CMainWnd& w, TNotifyUI&, int) {
        CHalvorynUSBDevice* page = Page(w);
        // The page test comes first, so no confirmation is asked for when there is no device page.
        if (!page || w.Message("message_text_22", true) != 1) {
            return;
        }
        page->LoadDefaultProfile();
        // The defaults are loaded into the page before the write, and the write's result decides
        // the edit state through ShowWrite.
        ShowWrite(w, page->WriteProfileToDevice());
    });
    b.Named(click, {"reset_repeat_btn"}, owner::kKeyboard, [](CMainWnd& w, TNotifyUI&, int) {
        if (CHalvorynKeyboardDevice* kb = KeyboardPage(w)) {
            kb->ClearRepeatTest();
        }
    });
    // All seven profile buttons share one handler, which tells them apart by sender name.
    b.Named(click,
            {"device_add_btn", "device_sub_btn", "device_copy_btn", "device_export_btn", "device_import_btn",
             "device_reset_btn", "device_profile_edit_save_btn"},
            owner::kProfiles, OnProfileButton);
    b.Named(click, {"key_butt_keysave", "key_butt_keydefalut", "key_butt_keycancel", "key_butt_prosave"},
            owner::kKeyEditor, [](CMainWnd& w, TNotifyUI& msg, int) { key_editor::OnButton(w, msg); });
    b.Named(click,
            {"macro_btn_starredio", "macro_btn_stopredio", "macro_btn_name_add", "macro_btn_name_sub",
             "macro_btn_name_edit", "macro_btn_save", "macro_btn_cancel", "macro_btn_export",
             "macro_btn_import", "macro_btn_up", "macro_btn_down", "macro_btn_uptop", "macro_btn_downbottom",
             "macro_btn_delete", "macro_btn_deleteall"},
            owner::kMacroEditor, [](CMainWnd& w, TNotifyUI& msg, int) { macro_editor::OnButton(w, msg); });
    b.Named(click,
            {"shootdate_save_btn", "shootdate_reset_btn", "shootdate_import_btn", "shootdate_export_btn",
             "bullet_selected_prev", "bullet_selected_next"},
            owner::kShootEditor, [](CMainWnd& w, TNotifyUI& msg, int) { shoot_editor::OnButton(w, msg); });
    // Both buttons fill the custom keys; the argument is true only for the bright colour button.
    // The handler acts only on keyboard device types.
    b.Named(click, {"custom_bright_color_btn", "custom_off_color_btn"}, owner::kLightEditor,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                CHalvorynUSBDevice* page = Page(w);
                if (page && IsKeyboard(*page) && msg.pSender) {
                    page->FillCustomKeys(EqualsNoCase(msg.pSender->GetName(), "custom_bright_color_btn"));
                }
            });
    b.Named(click, {"deng_same_mode"}, owner::kHostLight, [](CMainWnd& w, TNotifyUI&, int) { w.OnSameMode(); });
    b.Named(click, {"hs_EQ_btn_save", "hs_EQ_btn_delete"}, owner::kVoice, OnVoiceButton);
    // Each click flips the profile menu between shown and hidden.
    b.NamedCase(click, {"profile_fun_spread_btn"}, owner::kProfiles, [](CMainWnd& w, TNotifyUI&, int) {
        if (CDeviceProfileUI* bar = Bar(w)) {
            bar->ShowProfileMenu(!bar->IsProfileMenuShown());
        }
    });
    b.NamedCase(click,
                {"macro_inset_moveleftkey_btn", "macro_inset_moverightkey_btn", "macro_inset_moveupkey_btn",
                 "macro_inset_movedownkey_btn"},
                owner::kMacroEditor, [](CMainWnd& w, TNotifyUI& msg, int) { macro_editor::OnButton(w, msg); });
    // These strip buttons have no handler in this table.
    b.Named(click, {"device_select_prev", "device_select_next"}, owner::kStrip);
    b.Named(click, {"Close_bkColor_btn"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnAudioBackgroundOff(p); });
    });

    // Selection changes: indexed names first.
    const char* sel = DUI_MSGTYPE_SELECTCHANGED;
    // Unlike most option rows, this one acts on deselection too and passes the new checked state
    // with the DPI level index.
    b.Prefix(sel, {"DPI_enable_check_"}, owner::kMouse, [](CMainWnd& w, TNotifyUI& msg, int n) {
        auto* option = dynamic_cast<COptionUI*>(msg.pSender);
        if (CHalvorynMouseDevice* mouse = MousePage(w); mouse && option) {
            mouse->OnDpiEnableCheck(n, option->IsSelected());
        }
    });
    // Acts only on the newly selected option, so the option that lost the selection does not
    // switch the page back.
    b.Prefix(sel, {"mouse_device_seting_option_"}, owner::kMouse, [](CMainWnd& w, TNotifyUI& msg, int n) {
        if (CHalvorynMouseDevice* mouse = MousePage(w); mouse && SenderSelected(msg)) {
            mouse->SelectSettingsPage(n);
        }
    });
    // A keyboard page receives a polling rate choice; otherwise a mouse page receives a report
    // rate choice; any other page ignores it.
    b.Prefix(sel, {"polling_rate_option_"}, owner::kPage, [](CMainWnd& w, TNotifyUI& msg, int n) {
        auto* option = dynamic_cast<COptionUI*>(msg.pSender);
        if (!option || !option->IsSelected()) {
            return;
        }
        if (CHalvorynKeyboardDevice* kb = KeyboardPage(w)) {
            kb->OnPollingRateOption(n);
        } else if (CHalvorynMouseDevice* mouse = MousePage(w)) {
            mouse->OnReportRateOption(n);
        }
    });
    // The index n is the delay choice from the name; deselection of the previous option is
    // ignored.
    b.Prefix(sel, {"repeat_delay_check_"}, owner::kKeyboard, [](CMainWnd& w, TNotifyUI& msg, int n) {
        auto* option = dynamic_cast<COptionUI*>(msg.pSender);
        if (CHalvorynKeyboardDevice* kb = KeyboardPage(w); kb && option && option->IsSelected()) {
            kb->OnRepeatDelayOption(n);
        }
    });
    // The shoot editor's function is stored directly, so it must have the Handler signature.
    b.Prefix(sel, {"shoot_gun_op_", "bullet_op_"}, owner::kShootEditor, shoot_editor::OnOption);
    // Both prefixes share OnVoiceOption, which looks at the prefix again to decide what the index
    // means.
    b.Prefix(sel, {"magic_option_", "6533_eq_option_"}, owner::kVoice, OnVoiceOption);
    b.Prefix(sel, {"key_ComBox_check_"}, owner::kKeyEditor,
             [](CMainWnd& w, TNotifyUI& msg, int n) { key_editor::OnModifierOption(w, msg, n); });
    // The check's new state is forwarded in both directions; the else branch handles
    // "scrolls_page_check".
    b.Named(sel, {"pointer_precision_check", "scrolls_page_check"}, owner::kMouse,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                auto* check = dynamic_cast<COptionUI*>(msg.pSender);
                CHalvorynMouseDevice* mouse = MousePage(w);
                if (!check || !mouse) {
                    return;
                }
                if (EqualsNoCase(check->GetName(), "pointer_precision_check")) {
                    mouse->OnPointerPrecisionChanged(check->IsSelected());
                } else {
                    mouse->OnScrollsPageChanged(check->IsSelected());
                }
            });
    // The sender's name is passed on, so the keyboard page decides which of the three lock options
    // changed.
    b.Named(sel, {"winlockflag_option", "wflag_option", "6flag_option"}, owner::kKeyboard,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                if (CHalvorynKeyboardDevice* kb = KeyboardPage(w); kb && msg.pSender) {
                    kb->OnLockOption(msg.pSender->GetName());
                }
            });
    // "device_select" is the strip item's own option; the item handles it (CDeviceOptionUI).
    b.Named(sel,
            {"deng_Op_tab", "key_Op_tab", "macro_Op_tab", "system_Op_tab", "cursor_Op_tab",
             "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"},
            owner::kPage, OnEditorTab);
    // Only the newly chosen direction acts. Because SenderSelected is false for a null sender,
    // pSender is known to be non-null below.
    b.Named(sel, {"deng_FXL_check", "deng_FXR_check"}, owner::kLightEditor,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                if (!SenderSelected(msg)) {
                    return;
                }
                // true for the FXL check, false for FXR.
                const bool fxl = EqualsNoCase(msg.pSender->GetName(), "deng_FXL_check");
                WithLightEditor(
                    w, [fxl](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnDirectionClicked(p, fxl); });
            });
    // Fires on both selection and deselection; the editor reads the state itself.
    b.Named(sel, {"deng_7color_check"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnMulticolorClicked(p); });
    });
    // The same editor call as the audio mode combo row further down.
    b.Named(sel, {"deng_7audiocolor_check"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnAudioModeChanged(p); });
    });
    b.Named(sel, {"bullet_x_check", "bullet_y_check"}, owner::kShootEditor,
            [](CMainWnd& w, TNotifyUI& msg, int) { shoot_editor::OnDirectionCheck(w, msg); });
    b.Named(sel, {"magic_enable_option", "6533_MicIn_option", "6533_MicMoniter_option"}, owner::kVoice,
            OnVoiceSwitch);
    b.Named(sel, {"surround_enable_option", "room_enable_option", "noise_reduction_option"}, owner::kVoice,
            OnSurroundSwitch);
    // The index n picks the room environment; only the newly selected option acts.
    b.Prefix(sel, {"room_env_option_"}, owner::kVoice, [](CMainWnd& w, TNotifyUI& msg, int n) {
        if (HeadsetAudio* audio = HeadsetAudioOf(w); audio && IsNewlySelected(msg)) {
            audio->Surround().SelectEnvironment(n);
        }
    });
    // Both colour type checks lead to the same call, and only the newly selected one acts.
    b.Named(sel, {"audio_BkColor_check", "audio_FgColor_check"}, owner::kLightEditor,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                if (SenderSelected(msg)) {
                    WithLightEditor(
                        w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnAudioColorTypeClicked(p); });
                }
            });

    // Sliders.
    const char* val = DUI_MSGTYPE_VALUECHANGED;
    // The same prefix has a MOVEVALUECHANGED row as well; the notification type keeps the two rows
    // apart.
    b.Prefix(val, {"DPI_slider_"}, owner::kMouse, [](CMainWnd& w, TNotifyUI&, int n) {
        if (CHalvorynMouseDevice* mouse = MousePage(w)) {
            mouse->OnDpiSliderChanged(n);
        }
    });
    // EQ band sliders share OnVoiceSlider with the mic sliders.
    b.Prefix(val, {"6533_eq_hz_slider_"}, owner::kVoice, OnVoiceSlider);
    b.Named(val, {"pointer_speed_slider", "scroll_speed_slider", "double_click_slider"}, owner::kMouse,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                CHalvorynMouseDevice* mouse = MousePage(w);
                // The name is copied before the page test. A null sender gives an empty name,
                // which falls through to the double-click branch.
                const std::string name = msg.pSender ? msg.pSender->GetName() : std::string();
                if (!mouse) {
                    return;
                }
                if (EqualsNoCase(name, "pointer_speed_slider")) {
                    mouse->OnPointerSpeedChanged();
                } else if (EqualsNoCase(name, "scroll_speed_slider")) {
                    mouse->OnScrollSpeedChanged();
                } else {
                    mouse->OnDoubleClickChanged();
                }
            });
    b.Named(val, {"repeat_rate_slider"}, owner::kKeyboard, [](CMainWnd& w, TNotifyUI&, int) {
        if (CHalvorynKeyboardDevice* kb = KeyboardPage(w)) {
            kb->OnRepeatRateChanged();
        }
    });
    // VALUECHANGED reports the settled value; the MOVEVALUECHANGED row for the same slider calls
    // OnSliderMoved instead.
    b.Named(val, {"deng_light_slider"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnBrightnessChanged(p); });
    });
    b.Named(val, {"deng_speed_slider"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnSpeedChanged(p); });
    });
    b.Named(val, {"6533_MicIn_slider", "6533_MicMoniter_slider"}, owner::kVoice, OnVoiceSlider);
    b.Named(val, {"room_size_slider"}, owner::kVoice, [](CMainWnd& w, TNotifyUI&, int) {
        if (HeadsetAudio* audio = HeadsetAudioOf(w)) {
            audio->Surround().SetRoomSize();
        }
    });
    // Fires while the slider moves, as opposed to the VALUECHANGED row above that calls
    // OnDpiSliderChanged.
    b.Prefix(DUI_MSGTYPE_MOVEVALUECHANGED, {"DPI_slider_"}, owner::kMouse, [](CMainWnd& w, TNotifyUI&, int n) {
        if (CHalvorynMouseDevice* mouse = MousePage(w)) {
            mouse->OnDpiSliderMoved(n);
        }
    });
    // Handled by the window itself; this row never reaches the mouse page.
    b.Prefix(DUI_MSGTYPE_MOVEVALUECHANGED, {"zynto_DPI_slider_"}, owner::kWindow,
             [](CMainWnd& w, TNotifyUI& msg, int n) { w.MirrorDpiSlider(msg, n); });
    b.Named(DUI_MSGTYPE_MOVEVALUECHANGED, {"deng_light_slider", "deng_speed_slider"}, owner::kLightEditor,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                // Capturing the name by reference holds because WithLightEditor calls the lambda
                // before this handler returns.
                const std::string name = msg.pSender ? msg.pSender->GetName() : std::string();
                WithLightEditor(w,
                                [&name](CLightControlUI& e, CHalvorynUSBDevice&) { e.OnSliderMoved(name); });
            });

    // List selections.
    const char* item = DUI_MSGTYPE_ITEMSELECT;
    b.Named(item, {"device_profile_combo"}, owner::kWindow, [](CMainWnd& w, TNotifyUI&, int) {
        // The selection itself switches nothing here; it only sets the profile switch timer with
        // its delay.
        w.SetTimer(CMainWnd::kTimerProfileSwitch, CMainWnd::kProfileSwitchDelayMs);
    });
    b.Named(item, {"light_combo_modeSelect"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnModeSelected(p); });
    });
    b.Named(item, {"light_combo_custommodeSelect"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        // The custom group combo acts only on keyboard device types.
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) {
            if (IsKeyboard(p)) {
                e.OnCustomGroupSelected(p);
            }
        });
    });
    b.Named(item, {"light_combo_ZZCCmodeSelect"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        // As with the custom group combo, only keyboard device types react.
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) {
            if (IsKeyboard(p)) {
                e.OnSecondaryModeSelected(p);
            }
        });
    });
    b.Named(item, {"light_combo_audiomodeSelect"}, owner::kLightEditor, [](CMainWnd& w, TNotifyUI&, int) {
        WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnAudioModeChanged(p); });
    });
    b.Named(item, {"keyset_function_combo", "keyset_macro_over_combo"}, owner::kKeyEditor,
            [](CMainWnd& w, TNotifyUI& msg, int) { key_editor::OnListChosen(w, msg); });
    b.Named(item, {"macro_name_list"}, owner::kMacroEditor,
            [](CMainWnd& w, TNotifyUI&, int) { macro_editor::OnMacroChosen(w); });
    b.Named(item, {"custom_eq_name_combo"}, owner::kVoice, [](CMainWnd& w, TNotifyUI&, int) {
        if (HeadsetAudio* audio = HeadsetAudioOf(w)) {
            audio->SelectCustomEq();
        }
    });

    // Edits losing the focus.
    const char* kill = DUI_MSGTYPE_KILLFOCUS;
    // "zynto_DPI_edit_3" splits to "zynto_DPI_edit_", so it never reaches the "DPI_edit_" row
    // below and the window handles it alone.
    b.Prefix(kill, {"zynto_DPI_edit_"}, owner::kWindow,
             [](CMainWnd& w, TNotifyUI& msg, int index) { w.ClampDpiEdit(msg, index); });
    // The index n is the DPI level from the name; the mouse page does the rest when the edit loses
    // focus.
    b.Prefix(kill, {"DPI_edit_"}, owner::kMouse, [](CMainWnd& w, TNotifyUI&, int n) {
        if (CHalvorynMouseDevice* mouse = MousePage(w)) {
            mouse->OnDpiEditDone(n);
        }
    });
    b.Named(kill, {"deng_edit_R", "deng_edit_G", "deng_edit_B"}, owner::kLightEditor,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                // The colour component comes from the last letter of the edit's name; a null
                // sender gives red.
                const ColourComponent c = ComponentOf(msg.pSender ? msg.pSender->GetName() : std::string());
                WithLightEditor(w, [c](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnColorEdited(p, c); });
            });
    b.Named(kill, {"deng_audioedit_R", "deng_audioedit_G", "deng_audioedit_B"}, owner::kLightEditor,
            [](CMainWnd& w, TNotifyUI& msg, int) {
                const ColourComponent c = ComponentOf(msg.pSender ? msg.pSender->GetName() : std::string());
                WithLightEditor(
                    w, [c](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnAudioColorEdited(p, c); });
            });
    // The edit losing focus only posts kMsgKeyCapture to the window, with both parameters zero.
    b.Named(kill, {"keyset_keyboard_text_edit"}, owner::kWindow,
            [](CMainWnd& w, TNotifyUI&, int) { w.PostMessage(kMsgKeyCapture, 0, 0); });
    b.Named(kill, {"bullet_x_eidt", "bullet_y_eidt", "bullet_delay_eidt"}, owner::kShootEditor,
            [](CMainWnd& w, TNotifyUI&, int) { shoot_editor::OnEditDone(w); });
    b.Named(kill, {"macro_delay"}, owner::kMacroEditor,
            [](CMainWnd& w, TNotifyUI&, int) { macro_editor::OnDelayEdited(w); });
    // Leaving any of these nine numeric edits saves the current key assignment at once.
    b.Named(kill,
            {"keyset_mouseswing_num_edit", "keyset_mouseswing_delay_edit", "keyset_mouseswing_speed_edit",
             "keyset_mousewheel_num_edit", "keyset_mousewheel_delay_edit", "keyset_mousewheel_speed_edit",
             "keyset_mousefire_interval_edit", "keyset_mousefire_num_edit", "keyset_macro_cycle_edit"},
            owner::kKeyEditor, [](CMainWnd& w, TNotifyUI&, int) { key_editor::Save(w); });

    // Palettes and drags.
    b.Named(DUI_MSGTYPE_COLORCHANGED, {"deng_Color_Pallet"}, owner::kLightEditor,
            [](CMainWnd& w, TNotifyUI&, int) {
                WithLightEditor(w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnPaletteChanged(p); });
            });
    b.Named(DUI_MSGTYPE_COLORCHANGED, {"deng_audioColor_Pallet"}, owner::kLightEditor,
            [](CMainWnd& w, TNotifyUI&, int) {
                WithLightEditor(
                    w, [](CLightControlUI& e, CHalvorynUSBDevice& p) { e.OnAudioPaletteChanged(p); });
            });
    // "click_select_end" is a notification type given as a literal string rather than a
    // DUI_MSGTYPE constant.
    b.Named("click_select_end", {"device_key_light"}, owner::kKeyboard, [](CMainWnd& w, TNotifyUI&, int) {
        // In the per-key colour effect the picked keys take the colour; elsewhere the pick
        // only marks them.
        if (CHalvorynKeyboardDevice* kb = KeyboardPage(w)) {
            // The keys chosen on the picture are passed to PaintCustomKeys, so the painting
            // applies to the picked set in one call.
            kb->PaintCustomKeys(kb->SelectedPictureKeys());
        }
    });
    // On a mouse page, the end of a pick makes the page read the picked lights.
    b.Named("click_select_end", {"mouse_device_key_light"}, owner::kMouse, [](CMainWnd& w, TNotifyUI&, int) {
        if (CHalvorynMouseDevice* mouse = MousePage(w)) {
            mouse->ReadPickedLights();
        }
    });
    // The rows are moved out of the local builder, which is discarded on return.
    return std::move(b.rows);
}

} // namespace korvalis
