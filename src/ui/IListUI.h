#pragma once

#include "ui/CControlUI.h"

#include <string>
#include <vector>

// The contract between lists (CListUI, CComboUI) and their rows.
namespace korvalis {

// How the rows of one list look, shared by all of them; the column rectangles come from the
// list's header.
struct TListInfoUI {
    int nColumns = 0;
    std::vector<UIRect> rcColumn;
    int nFont = -1;
    uint32_t uTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    UIRect rcTextPadding;
    UIColor dwTextColor = 0;
    UIColor dwBkColor = 0;
    UIColor dwSelectedTextColor = 0;
    UIColor dwSelectedBkColor = 0;
    UIColor dwHotTextColor = 0;
    UIColor dwHotBkColor = 0;
    UIColor dwDisabledTextColor = 0;
    UIColor dwLineColor = 0;
    std::string sBkImage;
    std::string sSelectedImage;
    std::string sHotImage;
};

// Reads the "item…" attributes of a list or combo into its row look; kUnknownName for others.
AttributeResult SetListInfoAttribute(TListInfoUI& info, std::string_view name, std::string_view value);

class IListOwnerUI {
public:
    virtual ~IListOwnerUI() = default;
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    // Selects row index (-1 clears the selection); sends "itemselect" (wParam new, lParam old)
    // when it changed and triggerEvent is set. False for an index outside the rows.
    virtual bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) = 0;
    // The owner as a control (the sender of its notifications).
    virtual CControlUI* GetOwnerControl() = 0;
};

class IListItemUI {
public:
    virtual ~IListItemUI() = default;
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int index) = 0;
    virtual IListOwnerUI* GetOwner() const = 0;
    virtual void SetOwner(IListOwnerUI* owner) = 0;
    virtual bool IsSelected() const = 0;
    // Marks the row; the owner calls it. Sends nothing.
    virtual bool Select(bool select = true) = 0;
};

} // namespace korvalis
