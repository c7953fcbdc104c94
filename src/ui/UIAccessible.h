#pragma once

#include <cstdint>

// What the framework tells assistive technology (screen readers, magnifiers, test drivers)
// about its controls. The core answers with these values; a host translates them into its
// platform's accessibility interface (the Qt host: QAccessibleInterface, and through it AT-SPI).
namespace korvalis {

// The kind of a control as a screen reader announces it.
enum class UIAccessibleRole {
    kNone,        // decoration and spacers
    kGrouping,    // a layout that holds other controls
    kLabel,       // static text
    kGraphic,     // a picture that takes no input
    kButton,
    kCheckBox,    // an option on its own: toggles
    kRadioButton, // an option of a group
    kPageTab,     // an option of a group that shows a page of a tab layout
    kSlider,
    kProgressBar,
    kEdit,
    kComboBox,
    kList,
    kListItem,
    kMenu,
    kMenuItem,
};

// State bits of a control (CControlUI::GetAccessibleState).
inline constexpr uint32_t UIACC_FOCUSABLE = 0x0001;
inline constexpr uint32_t UIACC_FOCUSED = 0x0002;
inline constexpr uint32_t UIACC_DISABLED = 0x0004;
inline constexpr uint32_t UIACC_INVISIBLE = 0x0008;
inline constexpr uint32_t UIACC_CHECKABLE = 0x0010;
inline constexpr uint32_t UIACC_CHECKED = 0x0020;
inline constexpr uint32_t UIACC_SELECTABLE = 0x0040;
inline constexpr uint32_t UIACC_SELECTED = 0x0080;
inline constexpr uint32_t UIACC_READONLY = 0x0100;
inline constexpr uint32_t UIACC_HASPOPUP = 0x0200;
inline constexpr uint32_t UIACC_EXPANDED = 0x0400;

// What changed about a control; reported to the host window (HostWindow::OnAccessibleEvent),
// which passes it on only while an assistive client listens.
enum class UIAccessibleEvent {
    kCreated,      // joined the window's tree
    kDestroyed,    // leaves the tree; the control is still alive during the call
    kShown,
    kHidden,
    kNameChanged,  // text, tool tip or accessible name
    kValueChanged, // slider and progress value, edit text, combo selection
    kStateChanged, // checked, selected, enabled
    kFocus,        // took the keyboard focus
    kSelection,    // a list or combo row was selected
};

// The numeric value of a slider or progress bar.
struct UIAccessibleRange {
    int value = 0;
    int min = 0;
    int max = 0;
    int step = 1;
};

// True for roles that take the keyboard focus and stop the Tab key.
constexpr bool IsInteractiveRole(UIAccessibleRole role)
{
    switch (role) {
    case UIAccessibleRole::kButton:
    case UIAccessibleRole::kCheckBox:
    case UIAccessibleRole::kRadioButton:
    case UIAccessibleRole::kPageTab:
    case UIAccessibleRole::kSlider:
    case UIAccessibleRole::kEdit:
    case UIAccessibleRole::kComboBox:
    case UIAccessibleRole::kList:
        return true;
    default:
        return false;
    }
}

} // namespace korvalis
