#pragma once

#include "ui/WindowImplBase.h"
#include "update/UpdateCheck.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvalis {

class CComboUI;
class CListUI;
class CUpdateInfoListItemUI;

// The settings window: the language selector, and the update list of the program and the
// connected devices' firmware, checked against the update server on a worker thread when the
// window opens. Run modally by the main window.
class CSetWnd : public WindowImplBase {
public:
    static constexpr const char* kClassName = "SetWnd";
    static constexpr int kWidth = 630;
    static constexpr int kHeight = 548;

    // Window status display (ShowUpdateStatus): checking, updates found, no answer, up to date,
    // and (this program's own) no update server set.
    static constexpr int kShowChecking = 0;
    static constexpr int kShowHaveUpdate = 1;
    static constexpr int kShowNoInfo = 2;
    static constexpr int kShowUpToDate = 4;
    static constexpr int kShowServerOff = 5;

    CSetWnd();
    ~CSetWnd() override;

    std::string GetWindowClassName() const override { return kClassName; }
    std::string GetSkinFile() override { return "setwnd.xml"; }
    void InitWindow() override;
    void OnFinalMessage() override;
    CControlUI* CreateControl(std::string_view className) override;
    void Notify(TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    LRESULT OnClose(WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    // Set by the main window before the window runs.
    void SetMainWindow(WindowImplBase* main) { m_main = main; }
    void SetLanguageIndex(int index) { m_languageIndex = index; }
    int GetLanguageIndex() const { return m_languageIndex; }
    void SetEntries(std::vector<UpdateEntry> entries) { m_entries = std::move(entries); }
    // Takes 48, 72, 96, 120, 144, 168 or 192; anything else is refused with a debug line and 96 used.
    void SetDpi(int dpi);
    // The update server to ask; by default UpdateServerUrl() when the window opens.
    void SetServerUrl(std::string url) { m_serverUrl = std::move(url); }

    void ShowUpdateStatus(int n);
    int LastStatusShown() const { return m_lastStatus; }
    const std::string& LastCheckDate() const { return m_lastCheckDate; }
    std::vector<CUpdateInfoListItemUI*> Rows() const;
    const std::vector<UpdateInfo>& Infos() const { return m_infos; }
    bool IsChecking() const { return m_thread.joinable() && !m_finished; }

    // The row a download of the confirmed updates works on; the messages relayed from the main
    // window (MsgSettingsRelay) act on it. -1: none (nothing here designates one).
    void SetCurrentRow(int index) { m_currentRow = index; }
    void OnRelayedMessage(WPARAM wParam, LPARAM lParam);

    // Stops the update thread: asks it to end, waits up to 500 ms, and reports how it went.
    void StopUpdateThread();

    // "updatetime.config" in the user's data folder, and today's date in its format.
    static std::string UpdateTimeFile();
    static std::string TodayText();
    // Where downloaded installers would go: "UpdateData/" in the user's data folder (created).
    static std::string InstallerFolder();

private:
    struct CheckState {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::vector<std::pair<size_t, UpdateInfo>> done;
    };

    void OnWindowInit();
    void FillLanguageSelector();
    void ReadLastCheckDate();
    void StartCheck();
    void RestartCheck();
    void ShowServerSetting();
    void OnServerEdited();
    // The start-up option: reads the autostart entry; switches it and shows what it became.
    void ShowAutostart();
    void OnAutostartChanged();
    CUpdateInfoListItemUI* AddRow(const UpdateEntry& entry);
    void FillRow(CUpdateInfoListItemUI* row, UpdateInfo& info);
    void OnEntryChecked();
    void OnCheckFinished(int failures);
    void ConfirmUpdates();
    void OnRowCheckChanged();
    void ShowUpdateButton(bool shown);
    void UpdateMaxRestore();
    std::string LanguageText(std::string_view key);
    static std::string RowName(const UpdateEntry& entry);
    static std::string RowInstalledText(const UpdateEntry& entry);

    WindowImplBase* m_main = nullptr;
    int m_languageIndex = -1;
    int m_dpi = 96;
    int m_lastStatus = 0;
    std::vector<UpdateEntry> m_entries;
    std::vector<UpdateInfo> m_infos;
    std::optional<std::string> m_serverUrl;
    std::string m_lastCheckDate;
    CListUI* m_list = nullptr;
    CComboUI* m_languages = nullptr;
    CControlUI* m_pMaxBtn = nullptr;
    CControlUI* m_pRestoreBtn = nullptr;
    bool m_forceClose = false;
    bool m_finished = false;
    bool m_anyUpdate = false;
    int m_failures = 0;
    int m_currentRow = -1;
    LPARAM m_generation = 0;
    std::shared_ptr<CheckState> m_check;
    std::thread m_thread;
};

} // namespace korvalis
