/*
 * Holds an ordered list of child controls and does the work shared by containers: adding, removing
 * and reordering children, and passing manager, visibility, hit tests and searches down the tree.
 * Children are placed in the inner rectangle, which is the item rectangle minus the scaled inset,
 * shifted back by the scroll position. SetPos calls the virtual LayoutChildren, which here lays
 * every child over the whole inner area. LayoutInLine instead lines children up in a row or
 * column, with DistributeStretch sharing the free length. Both end in ProcessScrollBar, whose
 * range is read by SetScrollPos, the thumb geometry and the drag handling in DoEvent.
 */
#include "ui/CContainerUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/UIPainter.h"

#include <algorithm>

namespace korvalis {

// m_items is emptied before any child is handled. With autodestroy off, the children survive,
// detached from manager and parent.
CContainerUI::~CContainerUI()
{
    // Children leave the window before their parent goes, so the manager never sees a child
    // whose parent is half destroyed.
    std::vector<CControlUI*> items;
    items.swap(m_items);
    for (CControlUI* item : items) {
        if (m_bAutoDestroy) {
            delete item;
        } else {
            item->SetManager(nullptr, nullptr, false);
        }
    }
}

std::string_view CContainerUI::GetClass() const
{
    return "Container";
}

// Any index outside the list, including -1, gives nullptr rather than failing.
CControlUI* CContainerUI::GetItemAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_items.size())) {
        return nullptr;
    }
    return m_items[static_cast<size_t>(index)];
}

int CContainerUI::GetItemIndex(const CControlUI* control) const
{
    auto it = std::find(m_items.begin(), m_items.end(), control);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// newIndex is the position after the move: moving A to 2 in A,B,C gives B,C,A. An unknown control
// or an index outside [0, size) fails.
bool CContainerUI::SetItemIndex(CControlUI* control, int newIndex)
{
    auto it = std::find(m_items.begin(), m_items.end(), control);
    int old = it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
    if (old < 0 || newIndex < 0 || newIndex >= static_cast<int>(m_items.size())) {
        return false;
    }
    m_items.erase(m_items.begin() + old);
    m_items.insert(m_items.begin() + newIndex, control);
    NeedUpdate();
    return true;
}

bool CContainerUI::Add(CControlUI* control)
{
    return AddAt(control, static_cast<int>(m_items.size()));
}

// index may equal the size, which appends. A null control, the container itself, or a control
// already present is rejected.
bool CContainerUI::AddAt(CControlUI* control, int index)
{
    if (control == nullptr || index < 0 || index > static_cast<int>(m_items.size()) || control == this ||
        std::find(m_items.begin(), m_items.end(), control) != m_items.end()) {
        return false;
    }
    m_items.insert(m_items.begin() + index, control);
    // The child takes the container's effective visibility. It is initialised with the manager
    // only when one is attached.
    control->SetInternVisible(IsVisible());
    if (m_pManager != nullptr) {
        control->SetManager(m_pManager, this, true);
    } else {
        control->SetManager(nullptr, this, false);
    }
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* control, bool doNotDestroy)
{
    auto it = std::find(m_items.begin(), m_items.end(), control);
    if (it == m_items.end()) {
        return false;
    }
    return RemoveAt(static_cast<int>(it - m_items.begin()), doNotDestroy);
}

bool CContainerUI::RemoveAt(int index, bool doNotDestroy)
{
    // The qualified call reads the list directly, so an override of GetItemAt cannot change what
    // is removed.
    CControlUI* control = CContainerUI::GetItemAt(index);
    if (control == nullptr) {
        return false;
    }
    m_items.erase(m_items.begin() + index);
    // The child is deleted only under autodestroy and without doNotDestroy; otherwise it is
    // detached and left to the caller.
    if (m_bAutoDestroy && !doNotDestroy) {
        delete control;
    } else {
        control->SetManager(nullptr, nullptr, false);
    }
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll()
{
    while (!m_items.empty()) {
        // Removes from the back through the base RemoveAt, so a subclass override of RemoveAt is
        // not run per item.
        CContainerUI::RemoveAt(static_cast<int>(m_items.size()) - 1);
    }
    m_szScrollPos = {};
    NeedUpdate();
}

UIRect CContainerUI::GetInset() const
{
    // Inset, child padding and scroll line are stored unscaled and scaled when read.
    return ScaleRect(m_rcInset);
}

void CContainerUI::SetInset(const UIRect& inset)
{
    m_rcInset = inset;
    NeedUpdate();
}

int CContainerUI::GetChildPadding() const
{
    return Scale(m_iChildPadding);
}

void CContainerUI::SetChildPadding(int padding)
{
    m_iChildPadding = padding < 0 ? 0 : padding;
    NeedUpdate();
}

// Depth-first: a child's own name is checked before its descendants, and the first match wins.
CControlUI* CContainerUI::FindSubControl(std::string_view name)
{
    for (CControlUI* item : m_items) {
        if (item->GetName() == name) {
            return item;
        }
        if (auto* container = dynamic_cast<CContainerUI*>(item)) {
            if (CControlUI* found = container->FindSubControl(name)) {
                return found;
            }
        }
    }
    return nullptr;
}

std::vector<CControlUI*> CContainerUI::FindSubControlsByClass(std::string_view className)
{
    std::vector<CControlUI*> result;
    for (CControlUI* item : m_items) {
        if (item->GetClass() == className) {
            result.push_back(item);
        }
        if (auto* container = dynamic_cast<CContainerUI*>(item)) {
            std::vector<CControlUI*> sub = container->FindSubControlsByClass(className);
            result.insert(result.end(), sub.begin(), sub.end());
        }
    }
    return result;
}

void CContainerUI::EnableScrollBar(bool vertical, bool horizontal)
{
    m_bVScrollEnabled = vertical;
    m_bHScrollEnabled = horizontal;
    // Turning an axis off also resets its offset, since ProcessScrollBar will give that axis a
    // range of 0.
    if (!vertical) {
        m_szScrollPos.cy = 0;
    }
    if (!horizontal) {
        m_szScrollPos.cx = 0;
    }
    NeedUpdate();
}

void CContainerUI::SetScrollPos(UISize pos)
{
    // Clamped to [0, range], with a negative range treated as 0. An unchanged position returns
    // early and sends no "scroll".
    pos.cx = std::clamp(pos.cx, 0, std::max(0, m_szScrollRange.cx));
    pos.cy = std::clamp(pos.cy, 0, std::max(0, m_szScrollRange.cy));
    if (pos == m_szScrollPos) {
        return;
    }
    m_szScrollPos = pos;
    // Re-place the children at once so that positions read right after scrolling are current.
    SetPos(m_rcItem, true);
    if (m_pManager != nullptr) {
        m_pManager->SendNotify(this, "scroll", 0, 0, true);
    }
}

void CContainerUI::LineUp()
{
    SetScrollPos({m_szScrollPos.cx, m_szScrollPos.cy - Scale(m_nScrollLine)});
}
void CContainerUI::LineDown()
{
    SetScrollPos({m_szScrollPos.cx, m_szScrollPos.cy + Scale(m_nScrollLine)});
}
void CContainerUI::PageUp()
{
    // A page is the inner height, so paging moves by exactly one visible screenful.
    SetScrollPos({m_szScrollPos.cx, m_szScrollPos.cy - GetInnerRect().Height()});
}
void CContainerUI::PageDown()
{
    SetScrollPos({m_szScrollPos.cx, m_szScrollPos.cy + GetInnerRect().Height()});
}
void CContainerUI::HomeUp()
{
    SetScrollPos({m_szScrollPos.cx, 0});
}
void CContainerUI::EndDown()
{
    SetScrollPos({m_szScrollPos.cx, m_szScrollRange.cy});
}

// Scrolls only as far as needed. With inner 0..100 and a child at 90..130, it moves 30 so the
// bottom shows. For a taller child at 20..170, the move is min(70, 20) = 20, which brings its top
// to the edge instead.
void CContainerUI::EnsureVisible(const CControlUI* control)
{
    if (control == nullptr) {
        return;
    }
    UIRect inner = GetInnerRect();
    UIRect rc = control->GetPos();
    UISize pos = m_szScrollPos;
    if (m_bVScrollEnabled) {
        if (rc.top < inner.top) {
            pos.cy -= inner.top - rc.top;
        } else if (rc.bottom > inner.bottom) {
            pos.cy += std::min(rc.bottom - inner.bottom, rc.top - inner.top);
        }
    }
    if (m_bHScrollEnabled) {
        if (rc.left < inner.left) {
            pos.cx -= inner.left - rc.left;
        } else if (rc.right > inner.right) {
            pos.cx += std::min(rc.right - inner.right, rc.left - inner.left);
        }
    }
    SetScrollPos(pos);
}

// An unchanged flag returns early. Otherwise the children get the container's resulting effective
// visibility, not just the flag.
void CContainerUI::SetVisible(bool visible)
{
    if (m_bVisible == visible) {
        return;
    }
    CControlUI::SetVisible(visible);
    for (CControlUI* item : m_items) {
        item->SetInternVisible(IsVisible());
    }
}

// No early return here: an ancestor's change always reaches the grandchildren.
void CContainerUI::SetInternVisible(bool visible)
{
    CControlUI::SetInternVisible(visible);
    for (CControlUI* item : m_items) {
        item->SetInternVisible(IsVisible());
    }
}

void CContainerUI::SetEnabled(bool enabled)
{
    CControlUI::SetEnabled(enabled);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init)
{
    // The container registers before its children, so names are learnt in tree order.
    CControlUI::SetManager(manager, parent, init);
    for (CControlUI* item : m_items) {
        item->SetManager(manager, this, init);
    }
}

// The scroll bars are not subtracted; their strips lie inside this rectangle and are painted over
// the children.
UIRect CContainerUI::GetInnerRect() const
{
    UIRect inner = m_rcItem.Deflate(GetInset());
    return inner;
}

void CContainerUI::SetPos(const UIRect& rc, bool needInvalidate)
{
    CControlUI::SetPos(rc, needInvalidate);
    LayoutChildren(GetInnerRect());
}

// Each child fills the inner area less its padding, unless its estimate is positive on an axis.
// The needed size is the largest child's, so scrolling covers the biggest one.
void CContainerUI::LayoutChildren(const UIRect& inner)
{
    int cxNeeded = 0;
    int cyNeeded = 0;
    for (CControlUI* item : m_items) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            LayoutFloat(item);
            continue;
        }
        UIRect pad = item->GetPadding();
        UIRect rcCtrl = inner.Deflate(pad).Offset(-m_szScrollPos.cx, -m_szScrollPos.cy);
        UISize sz = item->EstimateSize({inner.Width(), inner.Height()});
        // A positive estimate is clamped to the child's min and max; a zero estimate leaves the
        // full length.
        if (sz.cx > 0) {
            rcCtrl.right = rcCtrl.left + std::clamp(sz.cx, item->GetMinWidth(), item->GetMaxWidth());
        }
        if (sz.cy > 0) {
            rcCtrl.bottom = rcCtrl.top + std::clamp(sz.cy, item->GetMinHeight(), item->GetMaxHeight());
        }
        item->SetPos(rcCtrl, false);
        cxNeeded = std::max(cxNeeded, rcCtrl.Width() + pad.left + pad.right);
        cyNeeded = std::max(cyNeeded, rcCtrl.Height() + pad.top + pad.bottom);
    }
    ProcessScrollBar(inner, cxNeeded, cyNeeded);
}

// Float positions are relative to the item rectangle's corner, not the inner one, and ignore
// scrolling. A zero width or height falls back to the fixed size.
void CContainerUI::LayoutFloat(CControlUI* control)
{
    UIRect pos =
        m_pManager != nullptr ? m_pManager->ScaleRect(control->GetFloatPos()) : control->GetFloatPos();
    int cx = pos.Width() > 0 ? pos.Width() : control->GetFixedWidth();
    int cy = pos.Height() > 0 ? pos.Height() : control->GetFixedHeight();
    UIRect rc{m_rcItem.left + pos.left, m_rcItem.top + pos.top, m_rcItem.left + pos.left + cx,
              m_rcItem.top + pos.top + cy};
    control->SetPos(rc, false);
}

void CContainerUI::ProcessScrollBar(const UIRect& inner, int cxNeeded, int cyNeeded)
{
    // The range is the overflow: content needing 400 in an inner height of 100 gives 300.
    UISize range{m_bHScrollEnabled ? std::max(0, cxNeeded - inner.Width()) : 0,
                 m_bVScrollEnabled ? std::max(0, cyNeeded - inner.Height()) : 0};
    m_szScrollRange = range;
    UISize clamped{std::min(m_szScrollPos.cx, range.cx), std::min(m_szScrollPos.cy, range.cy)};
    // A shrunken range can strand the offset, so it is clamped and the children are laid out once
    // more.
    if (clamped != m_szScrollPos) {
        m_szScrollPos = clamped;
        LayoutChildren(inner);
    }
}

void CContainerUI::DoPaint(UIPainter& painter, const UIRect& dirty)
{
    if (!m_rcItem.Intersects(dirty)) {
        return;
    }
    CControlUI::DoPaint(painter, dirty);
    if (m_items.empty()) {
        return;
    }
    UIRect inner = GetInnerRect();
    // Flow children are clipped again to the inner rectangle; floating ones only to the container
    // and the dirty area.
    painter.PushClip(m_rcItem.Intersect(dirty));
    for (CControlUI* item : m_items) {
        if (!item->IsVisible() || !item->GetPos().Intersects(dirty)) {
            continue;
        }
        if (!item->IsFloat() && !item->GetPos().Intersects(inner)) {
            continue;
        }
        if (item->IsFloat()) {
            item->DoPaint(painter, dirty);
        } else {
            painter.PushClip(inner);
            item->DoPaint(painter, dirty);
            painter.PopClip();
        }
    }
    // Drawn after the children so the thumbs stay on top.
    PaintScrollBars(painter);
    painter.PopClip();
}

UIRect CContainerUI::GetVScrollStrip() const
{
    // Empty when there is nothing to scroll, so the strip takes no clicks then.
    if (m_szScrollRange.cy <= 0) {
        return {};
    }
    UIRect inner = GetInnerRect();
    return {inner.right - Scale(8), inner.top, inner.right, inner.bottom};
}

UIRect CContainerUI::GetHScrollStrip() const
{
    if (m_szScrollRange.cx <= 0) {
        return {};
    }
    UIRect inner = GetInnerRect();
    return {inner.left, inner.bottom - Scale(8), inner.right, inner.bottom};
}

UIRect CContainerUI::GetVScrollThumbRect() const
{
    UIRect inner = GetInnerRect();
    if (m_szScrollRange.cy <= 0 || inner.Height() <= 0) {
        return {};
    }
    int thickness = Scale(4);
    int total = inner.Height() + m_szScrollRange.cy;
    int thumb = std::max(thickness * 2, static_cast<int>(int64_t(inner.Height()) * inner.Height() / total));
    thumb = std::min(thumb, inner.Height());
    int top =
        inner.top + static_cast<int>(int64_t(inner.Height() - thumb) * m_szScrollPos.cy / m_szScrollRange.cy);
    return {inner.right - thickness, top, inner.right, top + thumb};
}

UIRect CContainerUI::GetHScrollThumbRect() const
{
    UIRect inner = GetInnerRect();
    if (m_szScrollRange.cx <= 0 || inner.Width() <= 0) {
        return {};
    }
    int thickness = Scale(4);
    int total = inner.Width() + m_szScrollRange.cx;
    int thumb = std::max(thickness * 2, static_cast<int>(int64_t(inner.Width()) * inner.Width() / total));
    thumb = std::min(thumb, inner.Width());
    int left =
        inner.left + static_cast<int>(int64_t(inner.Width() - thumb) * m_szScrollPos.cx / m_szScrollRange.cx);
    return {left, inner.bottom - thickness, left + thumb, inner.bottom};
}

void CContainerUI::PaintScrollBars(UIPainter& painter)
{
    UIRect v = GetVScrollThumbRect();
    if (!v.IsEmpty()) {
        painter.FillRect(v, m_dwScrollBarColor);
    }
    UIRect h = GetHScrollThumbRect();
    if (!h.IsEmpty()) {
        painter.FillRect(h, m_dwScrollBarColor);
    }
}

CControlUI* CContainerUI::HitTest(UIPoint pt)
{
    if (!IsVisible() || !m_rcItem.Contains(pt)) {
        return nullptr;
    }
    // The scroll strips claim the point before any child when the container takes the mouse.
    if (IsMouseEnabled() && (GetVScrollStrip().Contains(pt) || GetHScrollStrip().Contains(pt))) {
        return this;
    }
    if (m_bMouseChildEnabled) {
        UIRect inner = GetInnerRect();
        // Children are tried from last to first, so the one painted on top wins.
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            CControlUI* item = *it;
            if (!item->IsFloat() && !inner.Contains(pt)) {
                continue; // children in the flow are clipped to the inner rectangle
            }
            if (CControlUI* hit = item->HitTest(pt)) {
                return hit;
            }
        }
    }
    return IsMouseEnabled() ? this : nullptr;
}

void CContainerUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
        UIRect vThumb = GetVScrollThumbRect();
        UIRect hThumb = GetHScrollThumbRect();
        if (GetVScrollStrip().Contains(event.ptMouse)) {
            // Pressing beside the thumb sets the grab to half the thumb and falls through, so the
            // thumb centres there at once.
            m_scrollDrag = ScrollDrag::kVertical;
            // On the thumb: grab it where it was pressed; beside it: the thumb jumps there.
            m_scrollGrab =
                vThumb.Contains(event.ptMouse) ? event.ptMouse.y - vThumb.top : vThumb.Height() / 2;
        } else if (GetHScrollStrip().Contains(event.ptMouse)) {
            m_scrollDrag = ScrollDrag::kHorizontal;
            m_scrollGrab =
                hThumb.Contains(event.ptMouse) ? event.ptMouse.x - hThumb.left : hThumb.Width() / 2;
        } else {
            break;
        }
        [[fallthrough]];
    }
    case UIEVENT_MOUSEMOVE:
        if (m_scrollDrag != ScrollDrag::kNone) {
            UIRect inner = GetInnerRect();
            if (m_scrollDrag == ScrollDrag::kVertical) {
                int travel = inner.Height() - GetVScrollThumbRect().Height();
                // Maps the thumb's top to an offset. With travel 75 and range 300, a thumb top 38
                // below inner.top gives 38*300/75 = 152.
                int top = event.ptMouse.y - m_scrollGrab - inner.top;
                int pos = travel > 0 ? static_cast<int>(int64_t(top) * m_szScrollRange.cy / travel) : 0;
                SetScrollPos({m_szScrollPos.cx, pos});
            } else {
                int travel = inner.Width() - GetHScrollThumbRect().Width();
                int left = event.ptMouse.x - m_scrollGrab - inner.left;
                int pos = travel > 0 ? static_cast<int>(int64_t(left) * m_szScrollRange.cx / travel) : 0;
                SetScrollPos({pos, m_szScrollPos.cy});
            }
            return;
        }
        break;
    case UIEVENT_BUTTONUP:
        // Releasing ends a drag and consumes the event; without a drag, the base handles it.
        if (m_scrollDrag != ScrollDrag::kNone) {
            m_scrollDrag = ScrollDrag::kNone;
            return;
        }
        break;
    case UIEVENT_SCROLLWHEEL:
        // The wheel scrolls vertically when possible and horizontally only otherwise; wParam 0
        // means up or left. With nothing to scroll, the event goes to the base.
        if (m_szScrollRange.cy > 0 || m_szScrollRange.cx > 0) {
            if (m_szScrollRange.cy > 0) {
                event.wParam == 0 ? LineUp() : LineDown();
            } else {
                int step = Scale(m_nScrollLine);
                SetScrollPos({m_szScrollPos.cx + (event.wParam == 0 ? -step : step), m_szScrollPos.cy});
            }
            return;
        }
        break;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

AttributeResult CContainerUI::SetAttribute(std::string_view name, std::string_view value)
{
    UIRect r;
    int n = 0;
    bool b = false;
    if (name == "inset") {
        if (!ParseUIRect(value, r)) {
            return AttributeResult::kBadValue;
        }
        SetInset(r);
    } else if (name == "childpadding") {
        // A negative padding is refused here, although SetChildPadding itself would clamp it to 0.
        if (!ParseUIInt(value, n) || n < 0) {
            return AttributeResult::kBadValue;
        }
        SetChildPadding(n);
    } else if (name == "mousechild") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetMouseChildEnabled(b);
    } else if (name == "vscrollbar") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        EnableScrollBar(b, m_bHScrollEnabled);
    } else if (name == "hscrollbar") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        EnableScrollBar(m_bVScrollEnabled, b);
    } else if (name == "scrollstepsize") {
        if (!ParseUIInt(value, n) || n <= 0) {
            return AttributeResult::kBadValue;
        }
        // Stored without a relayout, since only scrolling reads it.
        m_nScrollLine = n;
    } else if (name == "autodestroy") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetAutoDestroy(b);
    } else {
        return CControlUI::SetAttribute(name, value);
    }
    return AttributeResult::kApplied;
}

// UIFIND_ME_FIRST tests the container before its children, otherwise after them. UIFIND_TOP_FIRST
// walks the children from last to first. A hit-test search skips the children when mouse-child is
// off.
CControlUI* CContainerUI::FindControl(const FindControlProc& proc, uint32_t flags)
{
    if ((flags & UIFIND_VISIBLE) != 0 && !IsVisible()) {
        return nullptr;
    }
    if ((flags & UIFIND_ENABLED) != 0 && !IsEnabled()) {
        return nullptr;
    }
    if ((flags & UIFIND_ME_FIRST) != 0 && proc(this)) {
        return this;
    }
    if ((flags & UIFIND_HITTEST) == 0 || m_bMouseChildEnabled) {
        if ((flags & UIFIND_TOP_FIRST) != 0) {
            for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
                if (CControlUI* found = (*it)->FindControl(proc, flags)) {
                    return found;
                }
            }
        } else {
            for (CControlUI* item : m_items) {
                if (CControlUI* found = item->FindControl(proc, flags)) {
                    return found;
                }
            }
        }
    }
    if ((flags & UIFIND_ME_FIRST) == 0 && proc(this)) {
        return this;
    }
    return nullptr;
}

// Each round offers every open item an equal share and fixes at its limit any item that the share
// does not fit. Example: 300 over limits (0,50), (0,1000), (0,1000). Round one's share of 100
// fixes the first at 50; round two splits the remaining 250 as 125 and 125.
std::vector<int> DistributeStretch(const std::vector<std::pair<int, int>>& minMax, int total)
{
    std::vector<int> sizes(minMax.size(), 0);
    std::vector<bool> fixed(minMax.size(), false);
    int remaining = std::max(0, total);
    size_t open = minMax.size();
    // Each round fixes at least one item at a limit, or shares out everything.
    while (open > 0) {
        // The share stays the same for the whole round, even after items in it are fixed.
        int share = remaining / static_cast<int>(open);
        bool changed = false;
        for (size_t i = 0; i < minMax.size(); ++i) {
            if (fixed[i]) {
                continue;
            }
            // Using max(min, max) as the upper bound makes the minimum win when the limits cross.
            int limited = std::clamp(share, minMax[i].first, std::max(minMax[i].first, minMax[i].second));
            if (limited != share) {
                sizes[i] = limited;
                fixed[i] = true;
                // A minimum larger than what is left drives remaining to 0, not below.
                remaining = std::max(0, remaining - limited);
                --open;
                changed = true;
            }
        }
        if (!changed) {
            int given = 0;
            size_t last = minMax.size();
            for (size_t i = 0; i < minMax.size(); ++i) {
                if (!fixed[i]) {
                    sizes[i] = share;
                    given += share;
                    last = i;
                }
            }
            // The last open item takes the integer-division remainder, capped at its maximum: 301
            // over two items gives 150 and 151.
            if (last < minMax.size()) {
                int extra = remaining - given;
                sizes[last] =
                    std::min(sizes[last] + extra, std::max(minMax[last].first, minMax[last].second));
            }
            break;
        }
    }
    return sizes;
}

} // namespace korvalis

namespace korvalis {

// The main axis is height when vertical and width otherwise. Children with a positive estimate
// keep it, and those estimating zero share the free main length.
void CContainerUI::LayoutInLine(const UIRect& inner, bool vertical)
{
    const UISize avail{inner.Width(), inner.Height()};
    const int childPadding = GetChildPadding();
    // Pass 1: fixed space and the stretching children.
    struct Entry {
        CControlUI* item;
        UISize size;
        UIRect pad;
        bool stretch;
    };
    std::vector<Entry> entries;
    std::vector<std::pair<int, int>> stretchLimits;
    int fixedMain = 0;
    for (CControlUI* item : m_items) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->IsFloat()) {
            LayoutFloat(item);
            continue;
        }
        Entry e{item, item->EstimateSize(avail), item->GetPadding(), false};
        // A negative estimate (a text padding larger than the text) asks for nothing.
        e.size.cx = std::max(0, e.size.cx);
        e.size.cy = std::max(0, e.size.cy);
        int main = vertical ? e.size.cy : e.size.cx;
        // A zero estimate on the main axis makes the child stretch.
        e.stretch = main == 0;
        int padMain = vertical ? e.pad.top + e.pad.bottom : e.pad.left + e.pad.right;
        if (main == 0) {
            stretchLimits.emplace_back(vertical ? item->GetMinHeight() : item->GetMinWidth(),
                                       vertical ? item->GetMaxHeight() : item->GetMaxWidth());
        } else {
            main = vertical ? std::clamp(main, item->GetMinHeight(),
                                         std::max(item->GetMinHeight(), item->GetMaxHeight()))
                            : std::clamp(main, item->GetMinWidth(),
                                         std::max(item->GetMinWidth(), item->GetMaxWidth()));
            (vertical ? e.size.cy : e.size.cx) = main;
            fixedMain += main;
        }
        fixedMain += padMain;
        entries.push_back(e);
    }
    if (!entries.empty()) {
        // n children have n-1 gaps. Example, vertical: estimates 20, 0, 30 with a gap of 5 give 60
        // fixed, so 140 of a 200 height goes to the stretching child.
        fixedMain += childPadding * static_cast<int>(entries.size() - 1);
    }
    int availMain = vertical ? avail.cy : avail.cx;
    // A negative free length counts as 0, so stretching children fall back to their minimums.
    std::vector<int> stretch = DistributeStretch(stretchLimits, availMain - fixedMain);
    // Pass 2: place them.
    size_t stretchIndex = 0;
    // Placement starts scrolled back by the offset, so the content moves up or left as the offset
    // grows.
    int pos = (vertical ? inner.top - m_szScrollPos.cy : inner.left - m_szScrollPos.cx);
    int needMain = 0;
    int needCross = 0;
    for (Entry& e : entries) {
        CControlUI* item = e.item;
        int& main = vertical ? e.size.cy : e.size.cx;
        int& cross = vertical ? e.size.cx : e.size.cy;
        if (e.stretch) {
            main = stretch[stretchIndex++];
        }
        int padCross = vertical ? e.pad.left + e.pad.right : e.pad.top + e.pad.bottom;
        int availCross = (vertical ? avail.cx : avail.cy) - padCross;
        // A zero cross estimate fills the available cross length less the padding.
        if (cross == 0) {
            cross = availCross;
        }
        int minCross = vertical ? item->GetMinWidth() : item->GetMinHeight();
        int maxCross = vertical ? item->GetMaxWidth() : item->GetMaxHeight();
        cross = std::clamp(cross, minCross, std::max(minCross, maxCross));
        UIRect rc;
        if (vertical) {
            rc.left = inner.left + e.pad.left - m_szScrollPos.cx;
            rc.top = pos + e.pad.top;
            rc.right = rc.left + cross;
            rc.bottom = rc.top + main;
            pos = rc.bottom + e.pad.bottom + childPadding;
            needCross = std::max(needCross, cross + padCross);
            needMain += main + e.pad.top + e.pad.bottom + childPadding;
        } else {
            rc.left = pos + e.pad.left;
            rc.top = inner.top + e.pad.top - m_szScrollPos.cy;
            rc.right = rc.left + main;
            rc.bottom = rc.top + cross;
            pos = rc.right + e.pad.right + childPadding;
            needCross = std::max(needCross, cross + padCross);
            needMain += main + e.pad.left + e.pad.right + childPadding;
        }
        item->SetPos(rc, false);
    }
    if (!entries.empty()) {
        // Drops the gap added after the last child.
        needMain -= childPadding;
    }
    // ProcessScrollBar takes width before height, so the main and cross totals swap places for a
    // column.
    if (vertical) {
        ProcessScrollBar(inner, needCross, needMain);
    } else {
        ProcessScrollBar(inner, needMain, needCross);
    }
}

} // namespace korvalis
