#pragma once

#include "ui/CVerticalLayoutUI.h"

namespace korvalis {

// The panel that holds a device picture's key buttons. Dragging over it spans a rectangle; when
// the button is released every direct "DeviceKeyButton" child is marked picked or not by whether
// it overlaps the rectangle, and the panel sends "click_select_end".
class CSelectPanelUI : public CVerticalLayoutUI {
public:
    static constexpr const char* kClassName = "SelectPanel";
    static constexpr const char* kSelectEnd = "click_select_end";

    std::string_view GetClass() const override { return kClassName; }
    void DoEvent(TEventUI& event) override;

    bool IsArmed() const { return m_armed; }
    bool IsDragging() const { return m_dragging; }
    // The last drag's rectangle, normalised, in window client pixels.
    const UIRect& GetSelectRect() const { return m_selectRect; }

private:
    void FinishDrag();

    bool m_armed = false;
    bool m_dragging = false;
    UIPoint m_start;
    UIPoint m_current;
    UIRect m_selectRect;
};

} // namespace korvalis
