#pragma once

#include "app/SkinObserver.h"
#include "ui/WindowImplBase.h"

#include <memory>
#include <string>

namespace korvalis {

class CControlUI;

// The skin picker: a pop-up hanging right-aligned under the main window's "skinbtn" with
// background pictures, colours, the default, and a picture of the user's own. A choice is
// broadcast to the receivers of skin changes and kept for the next start. It closes when the
// user clicks outside it (or presses Escape) and deletes itself.
class CSkinFrame : public WindowImplBase {
public:
    static constexpr const char* kClassName = "UISkinFrame";

    // Creates and shows the picker below anchor; null when it could not be built.
    static CSkinFrame* Open(WindowImplBase* owner, CControlUI* anchor);

    std::string GetWindowClassName() const override { return kClassName; }
    std::string GetSkinFile() override { return "skin.xml"; }
    void Notify(TNotifyUI& msg) override;
    void OnHostActivate(bool active) override;
    void OnHostKey(const HostKeyEvent& event) override;
    void OnFinalMessage() override;

    // What a click on the picker does, for the control clicked.
    void HandleClick(CControlUI* control);

private:
    CSkinFrame() = default;
    static void Apply(const SkinChangedParam& param);
    void ShowPage(int page);

    WindowImplBase* m_owner = nullptr;
    std::weak_ptr<int> m_ownerAlive;
};

} // namespace korvalis
