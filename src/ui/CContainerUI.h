#pragma once

#include "ui/CControlUI.h"

#include <vector>

namespace korvalis {

// A control with children. The container owns its children (unless auto-destroy is off) and
// gives each the whole inner rectangle; the layouts arrange them in rows or columns. A container
// with scrolling enabled moves its children by the scroll position and paints a thin bar.
class CContainerUI : public CControlUI {
public:
    CContainerUI() = default;
    ~CContainerUI() override;

    std::string_view GetClass() const override;
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kGrouping; }
    int GetAccessibleChildCount() const override { return GetCount(); }
    CControlUI* GetAccessibleChildAt(int index) const override { return GetItemAt(index); }

    // Lists answer these for their rows.
    virtual CControlUI* GetItemAt(int index) const;
    virtual int GetItemIndex(const CControlUI* control) const;
    virtual bool SetItemIndex(CControlUI* control, int newIndex);
    virtual int GetCount() const { return static_cast<int>(m_items.size()); }
    virtual bool Add(CControlUI* control);
    virtual bool AddAt(CControlUI* control, int index);
    // Removes a child and deletes it unless doNotDestroy (or auto-destroy is off).
    virtual bool Remove(CControlUI* control, bool doNotDestroy = false);
    virtual bool RemoveAt(int index, bool doNotDestroy = false);
    virtual void RemoveAll();
    void SetAutoDestroy(bool autoDestroy) { m_bAutoDestroy = autoDestroy; }
    bool IsAutoDestroy() const { return m_bAutoDestroy; }

    UIRect GetInset() const;
    void SetInset(const UIRect& inset);
    int GetChildPadding() const;
    void SetChildPadding(int padding);
    bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
    void SetMouseChildEnabled(bool enabled = true) { m_bMouseChildEnabled = enabled; }

    // The first descendant with that name, and all descendants of a class.
    CControlUI* FindSubControl(std::string_view name);
    std::vector<CControlUI*> FindSubControlsByClass(std::string_view className);

    // Scrolling. Range and position are in pixels; the position is kept inside the range.
    void EnableScrollBar(bool vertical = true, bool horizontal = false);
    bool IsVScrollEnabled() const { return m_bVScrollEnabled; }
    bool IsHScrollEnabled() const { return m_bHScrollEnabled; }
    UISize GetScrollPos() const { return m_szScrollPos; }
    UISize GetScrollRange() const { return m_szScrollRange; }
    virtual void SetScrollPos(UISize pos);
    void LineUp();
    void LineDown();
    void PageUp();
    void PageDown();
    void HomeUp();
    void EndDown();
    // Scrolls the least amount that shows the whole child (or descendant), when it is not shown.
    void EnsureVisible(const CControlUI* control);

    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetEnabled(bool enabled = true) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetPos(const UIRect& rc, bool needInvalidate = true) override;
    void DoPaint(UIPainter& painter, const UIRect& dirty) override;
    void DoEvent(TEventUI& event) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;
    CControlUI* FindControl(const FindControlProc& proc, uint32_t flags) override;
    // The scroll bars take the pointer before the children under them.
    CControlUI* HitTest(UIPoint pt) override;
    // Where the scroll bars' thumbs are; empty when a bar is not shown.
    UIRect GetVScrollThumbRect() const;
    UIRect GetHScrollThumbRect() const;

protected:
    // The rectangle children are laid out in: the control's rectangle less the inset.
    UIRect GetInnerRect() const;
    void LayoutFloat(CControlUI* control);
    // Records the space the children need and keeps the scroll position inside the range.
    void ProcessScrollBar(const UIRect& inner, int cxNeeded, int cyNeeded);
    virtual void PaintScrollBars(UIPainter& painter);
    // The part of the layout subclasses replace: positions the children inside inner.
    virtual void LayoutChildren(const UIRect& inner);
    // The row and column layouts: children one after the other along one axis, fixed sizes
    // kept, the rest shared by the stretching children within their limits, child padding
    // between them, each child's padding around it.
    void LayoutInLine(const UIRect& inner, bool vertical);

    std::vector<CControlUI*> m_items;
    UIRect m_rcInset;
    int m_iChildPadding = 0;
    bool m_bAutoDestroy = true;
    bool m_bMouseChildEnabled = true;
    bool m_bVScrollEnabled = false;
    bool m_bHScrollEnabled = false;
    UISize m_szScrollPos;
    UISize m_szScrollRange;
    // The strip along the inner right (bottom) edge where the bar is grabbed.
    UIRect GetVScrollStrip() const;
    UIRect GetHScrollStrip() const;

    int m_nScrollLine = 8;
    enum class ScrollDrag { kNone, kVertical, kHorizontal } m_scrollDrag = ScrollDrag::kNone;
    int m_scrollGrab = 0; // pointer offset inside the thumb
    UIColor m_dwScrollBarColor = 0x80808080;
};

// Shares total between stretching items whose sizes are limited to [min, max]: an item whose
// share falls outside its limits gets the limit and the rest is shared again by the others. The
// last item takes what integer division leaves over.
std::vector<int> DistributeStretch(const std::vector<std::pair<int, int>>& minMax, int total);

} // namespace korvalis
