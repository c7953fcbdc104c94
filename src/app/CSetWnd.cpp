/*
 * Runs the settings window: a language selector, an autostart option, an editable update-server
 * address and a list of update rows, one per UpdateEntry given by the main window. OnWindowInit
 * fills the controls and starts a check; a worker thread asks the server about each entry and
 * hands results over through the shared CheckState, posting kMsgUpdateEntryChecked and
 * kMsgUpdateCheckFinished tagged with a generation number. HandleCustomMessage takes those
 * messages on the window's thread, where OnEntryChecked and OnCheckFinished fill the rows and the
 * status line. StopUpdateThread must run before the window or its CheckState goes away, which the
 * destructor, OnFinalMessage and every close path do.
 */
#include "app/CSetWnd.h"

#include "app/DeviceHook.h"

#include "app/CUpdateInfoListItemUI.h"
#include "app/ShellMessages.h"
#include "app/ShellWindows.h"
#include "platform/Autostart.h"
#include "platform/DebugLog.h"
#include "platform/Event.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "ui/CComboUI.h"
#include "ui/CDialogBuilder.h"
#include "ui/CListLabelElementUI.h"
#include "ui/CListUI.h"
#include "ui/COptionUI.h"
#include "ui/CTabLayoutUI.h"
#include "update/HttpClient.h"

#include <json/value.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace korvalis {

namespace {

// The only DPI values SetDpi accepts; any other value falls back to 96.
constexpr int kDpiValues[] = {48, 72, 96, 120, 144, 168, 192};
// Only decides which debug line StopUpdateThread logs, not how long it blocks.
constexpr auto kStopWait = std::chrono::milliseconds(500);

// Lowers only the ASCII letters A to Z and leaves every other byte alone, so UTF-8 names pass
// through unchanged; Notify uses it to compare control names without regard to case.
std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// One row per status code: n is the code given to ShowUpdateStatus, ring shows the busy ring
// instead of the status image, and textKey is the language key for the status text.
struct StatusDisplay {
    int n;
    bool ring;
    const char* textKey;
};
// Only kShowChecking shows the ring. A code with no entry here, such as 3, makes ShowUpdateStatus
// change nothing.
constexpr StatusDisplay kStatusDisplays[] = {
    {CSetWnd::kShowChecking, true, "GetUpdateInfoText"},
    {CSetWnd::kShowHaveUpdate, false, "HaveUpdateInfoText"},
    {CSetWnd::kShowNoInfo, false, "NoUpdateInfoText"},
    {CSetWnd::kShowUpToDate, false, "UpdateIsLastText"},
    {CSetWnd::kShowServerOff, false, "UpdateServerOffText"},
};

} // namespace

CSetWnd::CSetWnd() = default;

CSetWnd::~CSetWnd()
{
    // Joins the worker first, because its lambda holds this and posts messages to the window.
    StopUpdateThread();
    ShellWindows::Remove(this);
}

void CSetWnd::InitWindow()
{
    // Registers the window with ShellWindows; the destructor and OnFinalMessage remove it again.
    ShellWindows::Add(this);
    m_pMaxBtn = m_PaintManager.FindControl("maxbtn");
    m_pRestoreBtn = m_PaintManager.FindControl("restorebtn");
    // The list and the combo may be missing from the skin; every later use checks them for null.
    m_list = dynamic_cast<CListUI*>(m_PaintManager.FindControl("device_update_list_info"));
    m_languages = dynamic_cast<CComboUI*>(m_PaintManager.FindControl("Language_combox_info"));
    if (CControlUI* capture = m_PaintManager.FindControl("key_capture_source")) {
        capture->SetResourceText(true);
        // Resource text on, so the control shows the language text for the id CDeviceHook
        // supplies, not the id itself.
        capture->SetText(CDeviceHook::CaptureSourceTextId());
    }
    // kWidth and kHeight are at 96 DPI; ScaleValue turns them into the current DPI's pixels.
    ResizeClient(m_PaintManager.ScaleValue(kWidth), m_PaintManager.ScaleValue(kHeight));
}

void CSetWnd::OnFinalMessage()
{
    // Mirrors the destructor; StopUpdateThread returns at once when no thread is joinable, so
    // running it twice is harmless.
    StopUpdateThread();
    ShellWindows::Remove(this);
}

CControlUI* CSetWnd::CreateControl(std::string_view className)
{
    // The layout names the row class as "UpdateInfoListItem", matched regardless of case; any
    // other name gets null.
    if (EqualsNoCase(className, "UpdateInfoListItem")) {
        return new CUpdateInfoListItemUI;
    }
    return nullptr;
}

void CSetWnd::SetDpi(int dpi)
{
    // An unchanged value returns early, so repeated DPI messages do not resize the window again.
    if (dpi == m_dpi) {
        return;
    }
    bool known = false;
    for (int d : kDpiValues) {
        // Example: 100 is in no slot, so known stays false and 96 is used with a debug line.
        known = known || d == dpi;
    }
    if (!known) {
        DebugLine("SET_WND DPI SET ERROR");
        dpi = 96;
    }
    m_dpi = dpi;
    m_PaintManager.SetDPI(dpi);
    // Before the window exists only the paint manager takes the DPI; InitWindow resizes later.
    if (IsWindow()) {
        ResizeClient(m_PaintManager.ScaleValue(kWidth), m_PaintManager.ScaleValue(kHeight));
    }
}

// Translates a language key through the hidden control "text_test": with resource text on, setting
// the key as its text makes GetText return the translation. Without that control the key comes
// back unchanged.
std::string CSetWnd::LanguageText(std::string_view key)
{
    CControlUI* probe = m_PaintManager.FindControl("text_test");
    if (probe == nullptr) {
        return std::string(key);
    }
    probe->SetResourceText(true);
    probe->SetText(key);
    return probe->GetText();
}

// ---- notifications -----------------------------------------------------------------------------

void CSetWnd::Notify(TNotifyUI& msg)
{
    // The window's controls exist only from here on, so filling them and starting the check waits
    // for this message.
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        OnWindowInit();
        WindowImplBase::Notify(msg);
        return;
    }
    // Names are lowered, so the skin's "Language_combox_info" matches "language_combox_info"
    // below; a message without a sender gets an empty name.
    const std::string name = msg.pSender != nullptr ? LowerAscii(msg.pSender->GetName()) : std::string();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == "closebtn" || name == "laterbtn") {
            // The thread is joined before Close so no posted message reaches a window that is
            // closing.
            StopUpdateThread();
            Close(0);
            return;
        }
        if (name == "minbtn") {
            SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        } else if (name == "maxbtn") {
            SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        } else if (name == "restorebtn") {
            SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        } else if (name == "set_in_update_wnd_btn") {
            if (CControlUI* tip = m_PaintManager.FindControl("update_tishi_layout")) {
                tip->SetVisible(false);
            }
            // With the tip hidden the client area is reset to the standard scaled size.
            ResizeClient(m_PaintManager.ScaleValue(kWidth), m_PaintManager.ScaleValue(kHeight));
        } else if (name == "update_fw_and_ap") {
            if (auto* tab =
                    dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl("get_update_tab_layout"))) {
                // Page 1 of the tab layout is the confirmation page; ConfirmUpdates and Cancel go
                // back to page 0.
                tab->SelectItem(1);
            }
        } else if (name == "update_ok_btn") {
            ConfirmUpdates();
        } else if (name == "update_cancel_btn") {
            if (auto* tab =
                    dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl("get_update_tab_layout"))) {
                tab->SelectItem(0);
            }
        }
        // "menubtn" and "homepage_btn" have no action.
    } else if ((msg.sType == DUI_MSGTYPE_KILLFOCUS || msg.sType == DUI_MSGTYPE_RETURN) &&
               name == "update_server_edit") {
        // Both losing focus and Enter commit the address, so an unchanged text can arrive twice;
        // OnServerEdited ignores it when it equals the stored value.
        OnServerEdited();
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && name == "check_name_select") {
        OnRowCheckChanged();
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && name == "autostart_option") {
        OnAutostartChanged();
    } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && name == "language_combox_info" &&
               m_languages != nullptr) {
        // GetCurSel may be -1 when nothing is selected; only an index of 0 or more is passed to
        // the main window.
        m_languageIndex = m_languages->GetCurSel();
        if (m_main != nullptr && m_languageIndex >= 0) {
            m_main->SendMessage(kMsgLanguageChanged, static_cast<WPARAM>(m_languageIndex), 0);
        }
    }
    WindowImplBase::Notify(msg);
}

void CSetWnd::OnWindowInit()
{
    // Order matters: the status text of the first check, up to date, appends m_lastCheckDate, so
    // ReadLastCheckDate runs before StartCheck.
    FillLanguageSelector();
    ShowServerSetting();
    ShowAutostart();
    ReadLastCheckDate();
    StartCheck();
}

void CSetWnd::ShowAutostart()
{
    if (auto* option = dynamic_cast<COptionUI*>(m_PaintManager.FindControl("autostart_option"))) {
        // The second argument false sets the mark without raising a selection change, which would
        // call OnAutostartChanged again.
        option->Selected(IsAutostartOn(), false);
    }
}

void CSetWnd::OnAutostartChanged()
{
    auto* option = dynamic_cast<COptionUI*>(m_PaintManager.FindControl("autostart_option"));
    if (option == nullptr) {
        return;
    }
    const bool on = option->IsSelected();
    // A failed write is only logged; the re-read below then puts the option back to the real
    // state.
    if (!SetAutostart(on)) {
        DebugLine(std::string("autostart: could not ") + (on ? "write " : "remove ") + AutostartEntryPath());
    }
    option->Selected(IsAutostartOn(), false); // shows what the session will do
}

void CSetWnd::FillLanguageSelector()
{
    if (m_languages == nullptr) {
        return;
    }
    // Rebuilt from scratch each time, so running it twice does not duplicate the languages.
    m_languages->RemoveAll();
    Json::Value config = ReadJsonFile(DefaultDataFolder() + "Language.config");
    const Json::Value list = config.isObject() ? config["Language"] : Json::Value();
    if (list.isArray()) {
        for (const Json::Value& entry : list) {
            auto* item = new CListLabelElementUI;
            item->SetResourceText(true);
            // Each entry's "Language_text" is a language key shown translated; an entry without a
            // string gets an empty item, so item positions still match the file's array positions.
            item->SetText(entry.isObject() && entry["Language_text"].isString()
                              ? entry["Language_text"].asString()
                              : std::string());
            m_languages->Add(item);
        }
    }
    // m_languageIndex comes from the main window; an index outside the list leaves nothing
    // selected.
    if (m_languageIndex >= 0 && m_languageIndex < m_languages->GetCount()) {
        m_languages->SelectItem(m_languageIndex, false, false);
    }
}

// ---- the update server ---------------------------------------------------------------------------

void CSetWnd::ShowServerSetting()
{
    CControlUI* edit = m_PaintManager.FindControl("update_server_edit");
    if (edit == nullptr) {
        return;
    }
    const char* env = std::getenv("KORVALIS_UPDATE_URL");
    // An empty variable counts as unset, so the stored setting is used.
    const bool fromEnvironment = env != nullptr && *env != '\0';
    // The environment wins over the stored server; the field then only shows it.
    edit->SetText(fromEnvironment ? std::string(env) : SettingsStore().GetString("UpdateServer", ""));
    // Disabling the field also keeps OnServerEdited from storing anything while the environment
    // decides.
    edit->SetEnabled(!fromEnvironment);
}

void CSetWnd::OnServerEdited()
{
    CControlUI* edit = m_PaintManager.FindControl("update_server_edit");
    // A disabled field means the address comes from the environment, so edits are not stored.
    if (edit == nullptr || !edit->IsEnabled()) {
        return;
    }
    // Surrounding blanks and trailing slashes are not part of the address.
    std::string url = edit->GetText();
    while (!url.empty() && (url.back() == ' ' || url.back() == '/')) {
        url.pop_back();
    }
    while (!url.empty() && url.front() == ' ') {
        url.erase(url.begin());
    }
    SettingsStore store;
    const std::string stored = store.GetString("UpdateServer", "");
    if (url == stored) {
        return;
    }
    // An empty address passes and is stored; the restarted check then finds no server and shows
    // kShowServerOff.
    if (!url.empty() && !IsUpdateServerUrl(url)) {
        // Kept in the field for the user to mend; nothing is stored and the check stays as it was.
        if (CControlUI* label = m_PaintManager.FindControl("Update_Status_text")) {
            label->SetResourceText(true);
            label->SetText("UpdateServerBadText");
        }
        return;
    }
    if (!store.SetString("UpdateServer", url)) {
        DebugLine("update server: the setting could not be stored");
        return;
    }
    // Shows the trimmed form, so the next focus loss compares equal to the stored value and
    // returns early.
    edit->SetText(url);
    // Dropping the override makes StartCheck ask UpdateServerUrl() again.
    m_serverUrl.reset();
    RestartCheck();
}

void CSetWnd::RestartCheck()
{
    // The old worker must be joined before the rows it reports on are removed.
    StopUpdateThread();
    m_thread = std::thread();
    if (m_list != nullptr) {
        // StartCheck adds a fresh row per entry, so the old rows and infos are cleared first to
        // keep rows[k], m_infos[k] and m_entries[k] in step.
        m_list->RemoveAll();
    }
    m_infos.clear();
    ShowUpdateButton(false);
    StartCheck();
}

// ---- the last check's date ---------------------------------------------------------------------

std::string CSetWnd::UpdateTimeFile()
{
    // UserDataRoot() ends in the folder separator, as the plain concatenation relies on.
    return UserDataRoot() + "updatetime.config";
}

std::string CSetWnd::TodayText()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // No zero padding: single-digit months and days are written with one digit.
    return Format("%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

namespace {

void WriteCheckDate(const std::string& date)
{
    // The file holds {"updatelasttime": {"value": date}}, the shape ReadLastCheckDate expects.
    Json::Value doc(Json::objectValue);
    doc["updatelasttime"]["value"] = date;
    WriteJsonFile(CSetWnd::UpdateTimeFile(), doc);
}

} // namespace

void CSetWnd::ReadLastCheckDate()
{
    // A missing or unreadable file gives a non-object value and takes the today branch below.
    Json::Value doc = ReadJsonFile(UpdateTimeFile());
    const Json::Value& value = doc.isObject() && doc["updatelasttime"].isObject()
                                   ? doc["updatelasttime"]["value"]
                                   : Json::Value::nullSingleton();
    // A date is short text; anything else in the file is replaced by today's.
    if (value.isString() && value.asString().size() <= 32 && IsValidUtf8(value.asString())) {
        m_lastCheckDate = value.asString();
        return;
    }
    // The file is rewritten only when its value was unusable; a good value is kept as read.
    m_lastCheckDate = TodayText();
    WriteCheckDate(m_lastCheckDate);
}

// ---- the check ---------------------------------------------------------------------------------

std::string CSetWnd::RowName(const UpdateEntry& entry)
{
    // The program's own entry is recognised by its firmware code and gets the fixed kAppRowName;
    // every other entry shows its displayName.
    return entry.firmwareCode == kAppFirmwareCode ? std::string(kAppRowName) : entry.displayName;
}

std::string CSetWnd::RowInstalledText(const UpdateEntry& entry)
{
    // Kind 0 shows the entry's extraText in the installed column; any other kind shows its version
    // formatted.
    return entry.kind != 0 ? InstalledVersionText(entry.version, true) : entry.extraText;
}

CUpdateInfoListItemUI* CSetWnd::AddRow(const UpdateEntry& entry)
{
    if (m_list == nullptr) {
        return nullptr;
    }
    CDialogBuilder builder;
    // Each row is built from the row layout; CreateControl above supplies the row class when the
    // builder meets its name.
    CControlUI* built = builder.Create(CUpdateInfoListItemUI::kLayout, this, &m_PaintManager);
    auto* row = dynamic_cast<CUpdateInfoListItemUI*>(built);
    if (row == nullptr) {
        DebugPrintf("update row could not be built: %s", builder.GetErrorText().c_str());
        // A failed build adds no row and no info, so m_infos keeps matching the list rows.
        delete built;
        return nullptr;
    }
    UpdateInfo info;
    // Every row starts as current with no new version until the worker reports on it.
    info.status = kUpdateStatusCurrent;
    info.name = RowName(entry);
    info.installedVersionText = RowInstalledText(entry);
    m_list->Add(row);
    FillRow(row, info);
    m_infos.push_back(info);
    return row;
}

std::string CSetWnd::InstallerFolder()
{
    const std::string folder = UserDataRoot() + "UpdateData/";
    EnsureFolder(folder);
    return folder;
}

void CSetWnd::FillRow(CUpdateInfoListItemUI* row, UpdateInfo& info)
{
    // The installer path is only set for a name usable as a file name; any other name leaves it
    // empty.
    info.installerPath = IsPlainFileName(info.name) ? InstallerFolder() + info.name + ".exe" : std::string();
    row->SetFixedHeight(50);
    row->SetName(info.name);
    row->SetInstalledVersion(info.installedVersionText);
    // A current row shows no new version even when the info carries one.
    row->SetNewVersion(info.status == kUpdateStatusCurrent ? std::string() : info.newVersionText);
    row->SetStatus(info.status);
    row->SetUserData(info.downloadPath);
    // Check boxes stay off until OnCheckFinished enables those rows that have an update.
    row->SetCheckEnabled(false);
}

void CSetWnd::StartCheck()
{
    ShowUpdateStatus(kShowChecking);
    // Rows are added afresh here; on the first check the list holds none, and RestartCheck has
    // cleared it before any later one.
    m_infos.clear();
    for (const UpdateEntry& entry : m_entries) {
        AddRow(entry);
    }
    // An address given by SetServerUrl wins over UpdateServerUrl() until OnServerEdited resets it.
    const std::string server = m_serverUrl ? *m_serverUrl : UpdateServerUrl();
    if (server.empty()) {
        // With no server the rows stay as added and the check counts as finished, so IsChecking is
        // false.
        m_finished = true;
        ShowUpdateStatus(kShowServerOff);
        return;
    }
    m_finished = false;
    m_failures = 0;
    m_anyUpdate = false;
    auto state = std::make_shared<CheckState>();
    // The worker and the window share the state through the shared_ptr, so it outlives whichever
    // side lets go first.
    m_check = state;
    // Messages of an earlier check (the server was changed meanwhile) carry its number and are
    // dropped.
    const LPARAM generation = ++m_generation;
    // The worker works on copies of the entries and the address, so changes to m_entries while it
    // runs do not reach it.
    std::vector<UpdateEntry> entries = m_entries;
    m_thread = std::thread([this, state, entries, server, generation] {
        int failures = 0;
        // The stop flag is read between entries and also passed to CheckUpdate, so a stop ends the
        // loop at the next entry.
        for (size_t k = 0; k < entries.size() && !state->stop; ++k) {
            const UpdateEntry& e = entries[k];
            UpdateInfo info = CheckUpdate(server, MakeAppKey(e), e.version, e.kind != 0, &state->stop);
            if (EqualsNoCase(info.name, kNoLinkServer)) {
                ++failures;
            }
            {
                std::lock_guard lock(state->mutex);
                // Results carry their entry index, so the window can place them even when several
                // arrive under one message.
                state->done.emplace_back(k, std::move(info));
            }
            // One message per entry, but OnEntryChecked takes all results queued so far; later
            // messages may then find nothing left.
            PostMessage(kMsgUpdateEntryChecked, 0, generation);
        }
        // After a stop no finish message is posted, so OnCheckFinished never runs for a stopped
        // check.
        if (!state->stop) {
            PostMessage(kMsgUpdateCheckFinished, static_cast<WPARAM>(failures), generation);
        }
    });
}

void CSetWnd::OnEntryChecked()
{
    // Swapping under the lock leaves the worker an empty vector to go on filling while the rows
    // are updated here.
    std::vector<std::pair<size_t, UpdateInfo>> done;
    if (m_check) {
        std::lock_guard lock(m_check->mutex);
        done.swap(m_check->done);
    }
    std::vector<CUpdateInfoListItemUI*> rows = Rows();
    for (auto& [k, info] : done) {
        // An index beyond the current entries is skipped.
        if (k >= m_entries.size()) {
            continue;
        }
        const UpdateEntry& entry = m_entries[k];
        // A result named kNoLinkServer is a failed request: it is counted and then handled below
        // as "no information", which leaves the row current with its installed text.
        if (EqualsNoCase(info.name, kNoLinkServer)) {
            ++m_failures;
            info.name.clear();
        }
        if (info.name.empty()) {
            info.installedVersionText = RowInstalledText(entry);
            info.newVersionText.clear();
            info.status = kUpdateStatusCurrent;
        }
        // The server's name is always replaced by the row's own name, so rows keep the names
        // AddRow gave them.
        info.name = RowName(entry);
        // Rows and infos are written only where a row exists; a row that failed to build leaves
        // its result unused.
        if (k < rows.size()) {
            FillRow(rows[k], info);
            m_infos[k] = info;
        }
        // The date shown keeps the previous check until the window opens again.
        WriteCheckDate(TodayText());
    }
}

void CSetWnd::OnCheckFinished(int)
{
    // The worker's failure count in the argument is not used; m_failures, counted in
    // OnEntryChecked, decides the status below.
    m_finished = true;
    m_anyUpdate = false;
    for (CUpdateInfoListItemUI* row : Rows()) {
        const int status = row->GetStatus();
        // Rows neither current nor less are offered for update: enabled and checked by default,
        // and the update button shown.
        if (status != kUpdateStatusCurrent && status != kUpdateStatusLess) {
            row->SetCheckEnabled(true);
            row->SetChecked(true);
            ShowUpdateButton(true);
            m_anyUpdate = true;
        } else {
            row->SetCheckEnabled(false);
        }
    }
    if (m_anyUpdate) {
        ShowUpdateStatus(kShowHaveUpdate);
    } else if (m_failures == static_cast<int>(m_entries.size())) {
        ShowUpdateStatus(kShowNoInfo);
    } else {
        ShowUpdateStatus(kShowUpToDate);
    }
}

void CSetWnd::StopUpdateThread()
{
    if (!m_thread.joinable()) {
        return;
    }
    // m_check is set whenever a thread was started, so it is not null here.
    auto state = m_check;
    state->stop = true;
    Event ended;
    // The join runs on a helper thread so that the wait below can be bounded for the log line.
    std::thread waiter([&] {
        m_thread.join();
        ended.Set();
    });
    // Logs whether the worker ended within kStopWait.
    if (ended.WaitFor(kStopWait)) {
        DebugLine("所有对象处于激发状态");
    } else {
        // A request still in libcurl ends at its next progress call, at most about a second on.
        DebugLine("所有对象处于非激发状态，超时");
    }
    // This join blocks until the worker has really ended, whatever the wait above reported, so the
    // thread is never left running.
    waiter.join();
    m_finished = true;
}

std::vector<CUpdateInfoListItemUI*> CSetWnd::Rows() const
{
    // Only items of the row type are returned, so a position in this vector can differ from the
    // list's own index if other items are present.
    std::vector<CUpdateInfoListItemUI*> rows;
    if (m_list == nullptr) {
        return rows;
    }
    for (int i = 0; i < m_list->GetCount(); ++i) {
        if (auto* row = dynamic_cast<CUpdateInfoListItemUI*>(m_list->GetItemAt(i))) {
            rows.push_back(row);
        }
    }
    return rows;
}

void CSetWnd::ShowUpdateButton(bool shown)
{
    if (CControlUI* button = m_PaintManager.FindControl("update_fw_and_ap")) {
        // Enabled and visible together, so a hidden button cannot be clicked through the keyboard.
        button->SetEnabled(shown);
        button->SetVisible(shown);
    }
}

void CSetWnd::OnRowCheckChanged()
{
    bool any = false;
    // The button stays shown while at least one row is checked.
    for (CUpdateInfoListItemUI* row : Rows()) {
        any = any || row->IsChecked();
    }
    ShowUpdateButton(any);
}

void CSetWnd::ConfirmUpdates()
{
    std::vector<CUpdateInfoListItemUI*> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        CUpdateInfoListItemUI* row = rows[i];
        // Only rows marked as needing an update take part; every other row is left as it is.
        if (row->GetStatus() != kUpdateStatusNeeded && row->GetStatus() != kUpdateStatusNeeded2) {
            continue;
        }
        if (row->IsChecked()) {
            row->SetStatus(kUpdateStatusWaiting);
            if (i < m_infos.size()) {
                // m_infos is kept in step with the row's status where an info exists at that
                // position.
                m_infos[i].status = kUpdateStatusWaiting;
            }
        } else {
            row->SetCheckEnabled(false);
        }
    }
    if (CControlUI* button = m_PaintManager.FindControl("update_fw_and_ap")) {
        button->SetEnabled(false);
    }
    if (auto* tab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl("get_update_tab_layout"))) {
        tab->SelectItem(0);
    }
}

void CSetWnd::ShowUpdateStatus(int n)
{
    const StatusDisplay* display = nullptr;
    // If several entries had the same code the last would win; each code appears once.
    for (const StatusDisplay& d : kStatusDisplays) {
        if (d.n == n) {
            display = &d;
        }
    }
    if (display == nullptr) {
        return;
    }
    if (CControlUI* ring = m_PaintManager.FindControl("update_status_ring")) {
        ring->SetVisible(display->ring);
    }
    if (CControlUI* image = m_PaintManager.FindControl("update_status_image")) {
        image->SetVisible(!display->ring);
    }
    if (CControlUI* label = m_PaintManager.FindControl("Update_Status_text")) {
        // The up-to-date text joins the translated key and the last check date, so resource text
        // is turned off and the text translated here; all other codes set the key itself for the
        // control to translate.
        if (n == kShowUpToDate) {
            label->SetResourceText(false);
            label->SetText(LanguageText(display->textKey) + m_lastCheckDate);
        } else {
            label->SetResourceText(true);
            label->SetText(display->textKey);
        }
    }
    // Remembered so a language change can redraw the up-to-date text, whose translation was fixed
    // when it was set.
    m_lastStatus = n;
    if (m_main != nullptr) {
        // Only up to date and updates found touch the main window's settings badge; the other
        // codes leave it as it is.
        if (n == kShowUpToDate) {
            m_main->SendMessage(kMsgClearSettingsBadge, 0, 0);
        } else if (n == kShowHaveUpdate) {
            m_main->SendMessage(kMsgSetSettingsBadge, 0, 0);
        }
    }
}

// ---- window messages ---------------------------------------------------------------------------

void CSetWnd::OnRelayedMessage(WPARAM wParam, LPARAM lParam)
{
    std::vector<CUpdateInfoListItemUI*> rows = Rows();
    // Relayed messages act on m_currentRow; an index outside the rows is logged and the message
    // dropped.
    if (m_currentRow < 0 || static_cast<size_t>(m_currentRow) >= rows.size()) {
        DebugPrintf("update relay %u: no row is being updated", static_cast<unsigned>(wParam));
        return;
    }
    CUpdateInfoListItemUI* row = rows[static_cast<size_t>(m_currentRow)];
    switch (wParam) {
    // The new version becomes the installed one and the row leaves the update set.
    case 1: { // the row's update is installed
        row->SetInstalledVersion(row->GetNewVersion());
        row->SetNewVersion("");
        row->SetStatus(kUpdateStatusCurrent);
        row->SetChecked(false);
        bool pending = false;
        for (CUpdateInfoListItemUI* r : rows) {
            // Another checked row that is not yet current means the batch is still running.
            pending = pending || (r->IsChecked() && r->GetStatus() != kUpdateStatusCurrent);
        }
        if (!pending) {
            bool anyUpdate = false;
            for (CUpdateInfoListItemUI* r : rows) {
                if (r->GetStatus() != kUpdateStatusCurrent) {
                    // With the batch done, the check boxes of rows still not current are enabled
                    // again for another round.
                    r->SetCheckEnabled(true);
                    anyUpdate = true;
                }
            }
            ShowUpdateStatus(anyUpdate ? kShowHaveUpdate : kShowUpToDate);
        }
        break;
    }
    // Both codes mark the row failed, which OnClose then lets close.
    case 2:
    case 3:
        row->SetStatus(kUpdateStatusFailed);
        break;
    case 4:
        // The progress value comes in lParam.
        row->SetProgress(static_cast<int>(lParam));
        break;
    default:
        break;
    }
}

LRESULT CSetWnd::HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled)
{
    switch (uMsg) {
    case kMsgUpdateEntryChecked:
        // Only messages of the current check count; those of a check replaced by RestartCheck
        // carry an older generation and are ignored.
        if (lParam == m_generation) {
            OnEntryChecked();
        }
        bHandled = true;
        return 0;
    case kMsgUpdateCheckFinished:
        if (lParam == m_generation) {
            OnEntryChecked(); // anything posted before the end is in
            OnCheckFinished(static_cast<int>(wParam));
        }
        bHandled = true;
        return 0;
    case kMsgLanguageChanged:
        // The up-to-date text was composed with the old language, so it is rebuilt; other statuses
        // set a key the paint manager translates again on redraw.
        if (m_lastStatus == kShowUpToDate) {
            ShowUpdateStatus(kShowUpToDate);
        }
        m_PaintManager.NeedUpdate();
        m_PaintManager.Invalidate();
        bHandled = true;
        return 0;
    case WM_DPICHANGED:
        // The low word of wParam is the new DPI; SetDpi checks it against the accepted values.
        SetDpi(static_cast<int>(wParam & 0xFFFF));
        // Cached images were loaded for the old DPI.
        m_PaintManager.ClearImageCache();
        m_PaintManager.NeedUpdate();
        m_PaintManager.Invalidate();
        bHandled = true;
        return 0;
    default:
        break;
    }
    // MsgSettingsRelay is a registered message id; 0 means it was not registered and must not
    // match.
    if (Messages().MsgSettingsRelay != 0 && uMsg == Messages().MsgSettingsRelay) {
        OnRelayedMessage(wParam, lParam);
        bHandled = true;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT CSetWnd::OnClose(WPARAM, LPARAM, bool& bHandled)
{
    // m_forceClose is set only by the window manager's close in OnSysCommand, which skips the row
    // check.
    if (!m_forceClose) {
        for (CUpdateInfoListItemUI* row : Rows()) {
            const int s = row->GetStatus();
            // Current, needed, needed2 and failed rows allow closing; a row in any other status
            // keeps the window open.
            if (s != kUpdateStatusCurrent && s != kUpdateStatusNeeded && s != kUpdateStatusNeeded2 &&
                s != kUpdateStatusFailed) {
                // An update is under way (waiting, downloading, installing): the window stays.
                bHandled = true;
                return 0;
            }
        }
    }
    StopUpdateThread();
    // bHandled false lets the base class go on with closing the window.
    bHandled = false;
    return 0;
}

LRESULT CSetWnd::OnSysCommand(WPARAM wParam, LPARAM, bool& bHandled)
{
    bHandled = true;
    // The low four bits of a system command are reserved, so they are masked before comparing.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        // The window manager's close ends this window whatever its rows say, and only this
        // window (ending the program's loop from here would quit the whole program).
        StopUpdateThread();
        m_forceClose = true;
        Close(0);
        return 0;
    }
    // The state is read before and after the default handling, so the max and restore buttons are
    // swapped only when the maximized state really changed.
    bool wasMaximized = GetHostWindow() != nullptr && GetHostWindow()->State() == HostWindowState::kMaximized;
    DefaultSysCommand(wParam);
    bool isMaximized = GetHostWindow() != nullptr && GetHostWindow()->State() == HostWindowState::kMaximized;
    if (wasMaximized != isMaximized) {
        UpdateMaxRestore();
    }
    return 0;
}

void CSetWnd::UpdateMaxRestore()
{
    // Exactly one of the two buttons is visible: restore while maximized, maximize otherwise.
    bool maximized = GetHostWindow() != nullptr && GetHostWindow()->State() == HostWindowState::kMaximized;
    if (m_pMaxBtn != nullptr) {
        m_pMaxBtn->SetVisible(!maximized);
    }
    if (m_pRestoreBtn != nullptr) {
        m_pRestoreBtn->SetVisible(maximized);
    }
}

} // namespace korvalis
