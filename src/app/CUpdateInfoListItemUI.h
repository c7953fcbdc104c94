#pragma once

#include "ui/CListContainerElementUI.h"

#include <string>
#include <string_view>

namespace korvalis {

class COptionUI;

// One row of the settings window's update list, built from
// "XML/CustomControlXML/device_Update_list_item.xml": the check box with the entry's name, the
// installed and the new version, and the status (text, progress or done mark).
class CUpdateInfoListItemUI : public CListContainerElementUI {
public:
    static constexpr const char* kClassName = "UpdateInfoListItemUI";
    static constexpr const char* kLayout = "XML/CustomControlXML/device_Update_list_item.xml";

    std::string_view GetClass() const override { return kClassName; }

    void SetName(std::string_view name);
    void SetNewVersion(std::string_view text); // "updateRev" is hidden while the text is empty
    std::string GetNewVersion();
    void SetInstalledVersion(std::string_view text);
    // 0..8 change the status text, the progress display, the done mark and the check box's
    // colours; another value is only stored. Setting the current status again does nothing.
    void SetStatus(int status);
    int GetStatus() const { return m_status; }
    void SetChecked(bool checked); // raises the check box's selection notification
    bool IsChecked();
    void SetCheckEnabled(bool enabled);
    void SetProgress(int percent);
    bool IsHovered() const { return m_hover; }
    // A right click sends "menu" only while this is on (it is off in the settings window).
    void SetContextMenuUsed(bool used) { m_contextMenu = used; }

    void DoEvent(TEventUI& event) override;
    void PaintBorder(UIPainter& painter) override;

private:
    COptionUI* Check();
    CControlUI* Sub(std::string_view name);
    void ShowProgress(bool shown);

    int m_status = -1;
    bool m_hover = false;
    bool m_contextMenu = false;
};

} // namespace korvalis
