#pragma once

#include "ui/SparseText.h"
#include "ui/UIAccessible.h"
#include "ui/UIDefines.h"
#include "ui/UIFont.h"
#include "ui/UIGeometry.h"

#include <functional>
#include <string>
#include <string_view>

namespace korvalis {

class CPaintManagerUI;
class UIPainter;

// What SetAttribute made of one attribute: the builder reports unknown names and bad values
// with the skin file and line.
enum class AttributeResult { kApplied, kUnknownName, kBadValue };

// FindControl flags.
inline constexpr uint32_t UIFIND_ALL = 0x00;
inline constexpr uint32_t UIFIND_VISIBLE = 0x01;
inline constexpr uint32_t UIFIND_ENABLED = 0x02;
inline constexpr uint32_t UIFIND_HITTEST = 0x04;   // the point of the search must lie inside
inline constexpr uint32_t UIFIND_TOP_FIRST = 0x08; // later (top-most) children first
inline constexpr uint32_t UIFIND_ME_FIRST = 0x80;  // a container tests itself before its children

// Calls apply for each pair of a list of the form name="value" name2='value2' (default and
// style entries of a skin); false when the list is malformed (the pairs before the fault are
// applied).
bool ForEachAttribute(std::string_view list,
                      const std::function<void(std::string_view name, std::string_view value)>& apply);

// The predicate of a tree search; the first control for which it returns true is the result.
using FindControlProc = std::function<bool(CControlUI*)>;

// The base of every control: a rectangle in its window with a name, a text, colours, images and
// layout hints. Sizes and positions given by the skin are at 96 DPI; getters used for layout
// answer scaled values.
class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual std::string_view GetClass() const;

    const std::string& GetName() const { return m_sName; }
    virtual void SetName(std::string_view name);

    CPaintManagerUI* GetManager() const { return m_pManager; }
    CControlUI* GetParent() const { return m_pParent; }
    // A number no other control of the process ever carries, fixed at construction. Work posted
    // for later names its control by address and this number, so that a control created at the
    // address of a destroyed one is never taken for it.
    uint64_t InstanceId() const { return m_instanceId; }
    // Attaches the control (and a container's children) to a window. With init, names are
    // registered and DoInit runs.
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);

    // In resource-text mode the stored text is a language key and GetText answers the current
    // language's text for it (the key itself when the language lacks it).
    virtual std::string GetText() const;
    virtual void SetText(std::string_view text);
    const std::string& GetRawText() const { return m_sText; }
    bool IsResourceText() const { return m_bResourceText; }
    void SetResourceText(bool resource);

    std::string GetToolTip() const;
    void SetToolTip(std::string_view tip) { m_sToolTip = tip; }
    const std::string& GetUserData() const { return m_sUserData; }
    void SetUserData(std::string_view data) { m_sUserData = data; }
    uintptr_t GetTag() const { return m_uTag; }
    void SetTag(uintptr_t tag) { m_uTag = tag; }

    virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
    bool IsOwnVisible() const { return m_bVisible; }
    virtual void SetVisible(bool visible = true);
    // Visibility given by the parent (a hidden container hides its children).
    virtual void SetInternVisible(bool visible = true);
    virtual bool IsEnabled() const { return m_bEnabled; }
    virtual void SetEnabled(bool enabled = true);
    bool IsMouseEnabled() const { return m_bMouseEnabled; }
    virtual void SetMouseEnabled(bool enabled = true) { m_bMouseEnabled = enabled; }
    bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
    void SetKeyboardEnabled(bool enabled = true) { m_bKeyboardEnabled = enabled; }
    bool IsFocused() const { return m_bFocused; }
    virtual void SetFocus();

    // A floating control ignores its parent's flow and sits at its fixed position ("pos",
    // relative to the parent's top-left corner).
    bool IsFloat() const { return m_bFloat; }
    void SetFloat(bool isFloat = true);
    UIRect GetFloatPos() const { return m_rcFloat; }
    void SetFloatPos(const UIRect& pos);

    // Layout hints; 0 fixed size = stretch. Getters answer pixels at the window's DPI.
    int GetFixedWidth() const;
    int GetFixedHeight() const;
    void SetFixedWidth(int cx);
    void SetFixedHeight(int cy);
    int GetMinWidth() const;
    int GetMinHeight() const;
    int GetMaxWidth() const;
    int GetMaxHeight() const;
    void SetMinWidth(int cx);
    void SetMinHeight(int cy);
    void SetMaxWidth(int cx);
    void SetMaxHeight(int cy);
    UIRect GetPadding() const;
    void SetPadding(const UIRect& padding);

    const UIRect& GetPos() const { return m_rcItem; }
    virtual void SetPos(const UIRect& rc, bool needInvalidate = true);
    int GetWidth() const { return m_rcItem.Width(); }
    int GetHeight() const { return m_rcItem.Height(); }
    // The size the control asks its parent for; 0 in a dimension means "stretch".
    virtual UISize EstimateSize(UISize available);

    UIColor GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(UIColor color);
    const std::string& GetBkImage() const { return m_sBkImage; }
    void SetBkImage(std::string_view image);
    UIColor GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(UIColor color);
    int GetBorderSize() const { return m_nBorderSize; }
    void SetBorderSize(int size);
    int GetBorderRound() const { return m_nBorderRound; }
    void SetBorderRound(int radius);
    UIColor GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(UIColor color);
    UIColor GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    void SetDisabledTextColor(UIColor color);
    int GetFont() const { return m_iFont; }
    void SetFont(int id);
    uint32_t GetTextStyle() const { return m_uTextStyle; }
    void SetTextStyle(uint32_t style);
    UIRect GetTextPadding() const;
    void SetTextPadding(const UIRect& padding);

    // Skin attributes by name, as in the XML. ApplyAttributeList takes the form
    // name="value" name2="value2" of default and style entries.
    virtual AttributeResult SetAttribute(std::string_view name, std::string_view value);
    void ApplyAttributeList(std::string_view list);

    // Repaint and relayout requests.
    virtual void Invalidate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void NeedUpdate();
    void NeedParentUpdate();

    virtual void DoInit() {}
    virtual void DoPaint(UIPainter& painter, const UIRect& dirty);
    virtual void PaintBkColor(UIPainter& painter);
    virtual void PaintBkImage(UIPainter& painter);
    virtual void PaintStatusImage(UIPainter& painter);
    virtual void PaintText(UIPainter& painter);
    virtual void PaintBorder(UIPainter& painter);
    // Draws a skin image description within rc (the control's rectangle by default); false
    // when the description is invalid or its file cannot be loaded.
    bool DrawImage(UIPainter& painter, std::string_view description, const UIRect* rc = nullptr,
                   const struct UIImageDraw* extra = nullptr);

    virtual void DoEvent(TEventUI& event);
    // What a click does; false when the control is not active (hidden, disabled).
    virtual bool Activate();
    virtual CControlUI* FindControl(const FindControlProc& proc, uint32_t flags);
    // The control that takes pointer input at pt: the top-most visible, mouse-enabled one, only
    // where its containers show it.
    virtual CControlUI* HitTest(UIPoint pt);

    // The virtual window (pump name) notifications of this control are routed to.
    std::string GetVirtualWnd() const;
    void SetVirtualWnd(std::string_view name) { m_sVirtualWnd = name; }

    // The font to paint with, scaled, from the window's font table.
    UIFont GetPaintFont(int id) const;

    // Accessibility: what a screen reader is told about the control. Every class answers a
    // role (interactive roles take the keyboard focus); a new class overrides what differs.
    virtual UIAccessibleRole GetAccessibleRole() const { return UIAccessibleRole::kNone; }
    // The skin's "accname" (a language key or plain text), else the text, else the tool tip.
    virtual std::string GetAccessibleName() const;
    // The tool tip when the name came from elsewhere.
    virtual std::string GetAccessibleDescription() const;
    const std::string& GetRawAccessibleName() const { return m_sAccName; }
    void SetAccessibleName(std::string_view name);
    // Focusable, focused, disabled and invisible here; classes add checked and selected.
    virtual uint32_t GetAccessibleState() const;
    // The value as text (an edit's text, a combo's chosen row); empty for controls without one.
    virtual std::string GetAccessibleValue() const { return {}; }
    // Sliders and progress bars: the value and its range; false for others.
    virtual bool GetAccessibleRange(UIAccessibleRange& /*range*/) const { return false; }
    // An assistive client sets the value of a range (a slider); false when the control has none.
    virtual bool SetAccessibleRangeValue(int /*value*/) { return false; }
    // What "press" does for assistive clients; the same as a click by default.
    virtual bool DoAccessibleAction() { return Activate(); }
    // The children announced below the control (a container's items).
    virtual int GetAccessibleChildCount() const { return 0; }
    virtual CControlUI* GetAccessibleChildAt(int /*index*/) const { return nullptr; }
    // A stop of the Tab key: an interactive role that takes keyboard input.
    virtual bool IsFocusable() const;
    // Tab order: controls with a positive "tabindex" come first, ascending; the others follow in
    // layout order.
    int GetTabIndex() const { return m_nTabIndex; }
    void SetTabIndex(int index) { m_nTabIndex = index; }

protected:
    // Hides or shows this control inside a container that only draws some of its children.
    bool IsInternVisible() const { return m_bInternVisible; }
    int Scale(int value) const;
    UIRect ScaleRect(const UIRect& rect) const;
    void SendNotify(const char* type, WPARAM wParam = 0, LPARAM lParam = 0, bool async = false);
    // Tells the window's host what changed (nothing when no assistive client listens).
    void NotifyAccessible(UIAccessibleEvent event);

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    const uint64_t m_instanceId;
    std::string m_sName;
    std::string m_sText;
    SparseText m_sToolTip;
    SparseText m_sUserData;
    SparseText m_sVirtualWnd;
    SparseText m_sAccName;
    int m_nTabIndex = 0;
    uintptr_t m_uTag = 0;
    bool m_bResourceText = false;
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    bool m_bKeyboardEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    bool m_bUpdateNeeded = true;
    UIRect m_rcItem;
    UIRect m_rcFloat;
    UIRect m_rcPadding;
    UISize m_cxyFixed;
    UISize m_cxyMin;
    UISize m_cxyMax{9999, 9999};
    UIColor m_dwBackColor = 0;
    UIColor m_dwBorderColor = 0;
    int m_nBorderSize = 0;
    int m_nBorderRound = 0;
    SparseText m_sBkImage;
    UIColor m_dwTextColor = 0;
    UIColor m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    uint32_t m_uTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    UIRect m_rcTextPadding;
};

} // namespace korvalis
