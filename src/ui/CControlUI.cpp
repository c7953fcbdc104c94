/*
 * Implements the behaviour shared by every control: naming, text and tooltip resolution through
 * the resource manager, accessibility properties, visibility, enabling and focus, size limits,
 * attribute parsing from layout strings, invalidation, layered painting and default event
 * handling. Setters that change only appearance call Invalidate to repaint, while those that
 * change size or placement call NeedParentUpdate so the parent lays out again. Sizes, padding,
 * border widths and font sizes are stored unscaled and pass through the manager's scaling when
 * they are read or painted. Until SetManager attaches a manager, most of these calls only store
 * values; repaints, notifications and image drawing do nothing.
 */
#include "ui/CControlUI.h"

#include <atomic>

#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"
#include "ui/UIImageDescription.h"
#include "ui/UIPainter.h"

namespace korvalis {
namespace {
// Starts at 1 and only ever increases; relaxed ordering is enough because all the counter must
// give is a distinct value to each control, even when controls are built on different threads.
std::atomic<uint64_t> g_nextInstanceId{1};
} // namespace

CControlUI::CControlUI() : m_instanceId(g_nextInstanceId.fetch_add(1, std::memory_order_relaxed))
{
}

CControlUI::~CControlUI()
{
    // A control still attached to a manager calls ReapObjects on it with itself before the object
    // goes away; a detached control skips this.
    if (m_pManager != nullptr) {
        m_pManager->ReapObjects(this);
    }
}

std::string_view CControlUI::GetClass() const
{
    // This class name is not the "CControlUI" key under which the factory registers the class.
    return "Control";
}

void CControlUI::SetName(std::string_view name)
{
    if (m_sName == name) {
        return;
    }
    // The old name is copied before it is overwritten, so NameChanged receives the previous name
    // as its argument while the control already reports the new one.
    std::string old = m_sName;
    m_sName = name;
    if (m_pManager != nullptr) {
        m_pManager->NameChanged(this, old);
    }
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init)
{
    // ReapObjects is called only when moving to a different manager; a first attach (no manager
    // yet) and re-attaching to the same manager skip it.
    if (m_pManager != nullptr && m_pManager != manager) {
        m_pManager->ReapObjects(this);
    }
    m_pManager = manager;
    m_pParent = parent;
    // With init false, or with a null manager, only the two pointers are stored and InitControls
    // is not called.
    if (init && manager != nullptr) {
        manager->InitControls(this, parent);
    }
}

std::string CControlUI::GetText() const
{
    // With resource text on, m_sText holds a key that is looked up on every call, so a change of
    // the resource manager's text shows on the next read without setting the text again.
    if (m_bResourceText) {
        return CResourceManager::Instance().GetText(m_sText);
    }
    return m_sText;
}

void CControlUI::SetText(std::string_view text)
{
    // The comparison is against the stored string, so setting the same key again does nothing even
    // if the text it resolves to has changed.
    if (m_sText == text) {
        return;
    }
    m_sText = text;
    Invalidate();
    NotifyAccessible(UIAccessibleEvent::kNameChanged);
}

void CControlUI::SetResourceText(bool resource)
{
    if (m_bResourceText == resource) {
        return;
    }
    // Repaints for the new meaning of the stored string but sends no name-changed notification,
    // unlike SetText.
    m_bResourceText = resource;
    Invalidate();
}

std::string CControlUI::GetToolTip() const
{
    // Layouts name tooltips by their language key also on controls whose own text is plain
    // ("settings_tip" on an icon button): a key the language knows is always shown as its text.
    const CResourceManager& resources = CResourceManager::Instance();
    // An empty tooltip returns empty without any lookup; otherwise the key is resolved when
    // resource text is on or when the resource manager has text for it, and returned as stored in
    // any other case.
    if (!m_sToolTip.empty() && (m_bResourceText || resources.HasText(m_sToolTip))) {
        return resources.GetText(m_sToolTip);
    }
    return m_sToolTip;
}

std::string CControlUI::GetAccessibleName() const
{
    // Precedence: an explicit accessible name (resolved when it is a known key), then the
    // control's text, then its tooltip. Example: an icon button with no text and tooltip
    // "settings_tip" is named by that tooltip's resolved text.
    if (!m_sAccName.empty()) {
        const CResourceManager& resources = CResourceManager::Instance();
        return resources.HasText(m_sAccName) ? resources.GetText(m_sAccName) : m_sAccName;
    }
    std::string text = GetText();
    if (!text.empty()) {
        return text;
    }
    return GetToolTip();
}

std::string CControlUI::GetAccessibleDescription() const
{
    std::string tip = GetToolTip();
    // When the tooltip already served as the name, the description is empty, so the same string is
    // not reported twice.
    return tip == GetAccessibleName() ? std::string() : tip;
}

void CControlUI::SetAccessibleName(std::string_view name)
{
    if (m_sAccName == name) {
        return;
    }
    m_sAccName = name;
    NotifyAccessible(UIAccessibleEvent::kNameChanged);
}

uint32_t CControlUI::GetAccessibleState() const
{
    uint32_t state = 0;
    if (IsFocusable()) {
        state |= UIACC_FOCUSABLE;
    }
    if (IsFocused()) {
        state |= UIACC_FOCUSED;
    }
    if (!IsEnabled()) {
        state |= UIACC_DISABLED;
    }
    if (!IsVisible()) {
        state |= UIACC_INVISIBLE;
    }
    return state;
}

bool CControlUI::IsFocusable() const
{
    // Both conditions are needed, so a control with keyboard input enabled but a non-interactive
    // role reports itself as not focusable.
    return IsKeyboardEnabled() && IsInteractiveRole(GetAccessibleRole());
}

void CControlUI::NotifyAccessible(UIAccessibleEvent event)
{
    // Without a manager the event is dropped.
    if (m_pManager != nullptr) {
        m_pManager->NotifyAccessible(this, event);
    }
}

void CControlUI::SetVisible(bool visible)
{
    // The early return looks only at m_bVisible, while relayout and the shown/hidden event below
    // depend on whether IsVisible() changed, which can differ when other visibility state also
    // applies.
    if (m_bVisible == visible) {
        return;
    }
    bool wasVisible = IsVisible();
    m_bVisible = visible;
    // Focus is taken away through the manager only when the control itself is being hidden while
    // focused.
    if (m_bFocused && !visible && m_pManager != nullptr) {
        m_pManager->SetFocus(nullptr);
    }
    if (IsVisible() != wasVisible) {
        // Only an effective change of IsVisible() asks the parent to lay out again and reports
        // shown or hidden.
        NeedParentUpdate();
        NotifyAccessible(IsVisible() ? UIAccessibleEvent::kShown : UIAccessibleEvent::kHidden);
    }
}

void CControlUI::SetInternVisible(bool visible)
{
    // Unlike SetVisible, the flag is stored on every call and no parent relayout is requested;
    // only the accessibility event depends on an effective change.
    bool wasVisible = IsVisible();
    m_bInternVisible = visible;
    if (!visible && m_bFocused && m_pManager != nullptr) {
        m_pManager->SetFocus(nullptr);
    }
    if (IsVisible() != wasVisible) {
        NotifyAccessible(IsVisible() ? UIAccessibleEvent::kShown : UIAccessibleEvent::kHidden);
    }
}

void CControlUI::SetEnabled(bool enabled)
{
    if (m_bEnabled == enabled) {
        return;
    }
    m_bEnabled = enabled;
    // A focused control that becomes disabled loses focus through the manager before repainting.
    if (!enabled && m_bFocused && m_pManager != nullptr) {
        m_pManager->SetFocus(nullptr);
    }
    Invalidate();
    NotifyAccessible(UIAccessibleEvent::kStateChanged);
}

void CControlUI::SetFocus()
{
    if (m_pManager != nullptr) {
        m_pManager->SetFocus(this);
    }
}

void CControlUI::SetFloat(bool isFloat)
{
    if (m_bFloat == isFloat) {
        return;
    }
    m_bFloat = isFloat;
    NeedParentUpdate();
}

void CControlUI::SetFloatPos(const UIRect& pos)
{
    // The float rectangle also becomes the fixed size: pos 10,10,110,40 gives a fixed width of 100
    // and height of 30.
    m_rcFloat = pos;
    m_cxyFixed = {pos.Width(), pos.Height()};
    NeedParentUpdate();
}

int CControlUI::Scale(int value) const
{
    // Without a manager values are returned unscaled.
    return m_pManager != nullptr ? m_pManager->ScaleValue(value) : value;
}

UIRect CControlUI::ScaleRect(const UIRect& rect) const
{
    return m_pManager != nullptr ? m_pManager->ScaleRect(rect) : rect;
}

int CControlUI::GetFixedWidth() const
{
    return Scale(m_cxyFixed.cx);
}
int CControlUI::GetFixedHeight() const
{
    return Scale(m_cxyFixed.cy);
}
int CControlUI::GetMinWidth() const
{
    return Scale(m_cxyMin.cx);
}
int CControlUI::GetMinHeight() const
{
    return Scale(m_cxyMin.cy);
}
int CControlUI::GetMaxWidth() const
{
    // 9999 or more means no real maximum and is returned as 9999 without scaling, so the limit
    // does not grow with the scale factor; smaller limits go through ScaleValue.
    return m_cxyMax.cx >= 9999 ? 9999 : Scale(m_cxyMax.cx);
}
int CControlUI::GetMaxHeight() const
{
    return m_cxyMax.cy >= 9999 ? 9999 : Scale(m_cxyMax.cy);
}
UIRect CControlUI::GetPadding() const
{
    return ScaleRect(m_rcPadding);
}
UIRect CControlUI::GetTextPadding() const
{
    return ScaleRect(m_rcTextPadding);
}

void CControlUI::SetFixedWidth(int cx)
{
    // Negative widths are ignored, and an unchanged width returns before asking for a relayout.
    if (cx < 0 || m_cxyFixed.cx == cx) {
        return;
    }
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy)
{
    if (cy < 0 || m_cxyFixed.cy == cy) {
        return;
    }
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx)
{
    // Unlike the fixed-size setters, the min and max setters do not skip unchanged values, so each
    // call with a non-negative value requests a relayout.
    if (cx >= 0) {
        m_cxyMin.cx = cx;
        NeedParentUpdate();
    }
}

void CControlUI::SetMinHeight(int cy)
{
    if (cy >= 0) {
        m_cxyMin.cy = cy;
        NeedParentUpdate();
    }
}

void CControlUI::SetMaxWidth(int cx)
{
    if (cx >= 0) {
        m_cxyMax.cx = cx;
        NeedParentUpdate();
    }
}

void CControlUI::SetMaxHeight(int cy)
{
    if (cy >= 0) {
        m_cxyMax.cy = cy;
        NeedParentUpdate();
    }
}

void CControlUI::SetPadding(const UIRect& padding)
{
    m_rcPadding = padding;
    NeedParentUpdate();
}

void CControlUI::SetTextPadding(const UIRect& padding)
{
    m_rcTextPadding = padding;
    Invalidate();
}

void CControlUI::SetPos(const UIRect& rc, bool needInvalidate)
{
    UIRect pos = rc;
    // An inverted rectangle is clamped to zero size: left 50 and right 40 give right 50.
    if (pos.right < pos.left) {
        pos.right = pos.left;
    }
    if (pos.bottom < pos.top) {
        pos.bottom = pos.top;
    }
    // A control that moves repaints where it was and where it is now; layouts rely on this
    // instead of repainting the whole window.
    bool moved = m_rcItem != pos;
    if (moved) {
        // This call must come before m_rcItem is assigned because Invalidate reads m_rcItem, so it
        // repaints the old area; the call below repaints the new one.
        Invalidate();
    }
    m_rcItem = pos;
    // The pending update flag is cleared because the position has now been applied.
    m_bUpdateNeeded = false;
    if (moved || needInvalidate) {
        Invalidate();
    }
}

UISize CControlUI::EstimateSize(UISize)
{
    // The default estimate is the scaled fixed size, whatever space is offered.
    return {GetFixedWidth(), GetFixedHeight()};
}

void CControlUI::SetBkColor(UIColor color)
{
    if (m_dwBackColor != color) {
        m_dwBackColor = color;
        Invalidate();
    }
}

void CControlUI::SetBkImage(std::string_view image)
{
    if (m_sBkImage != image) {
        m_sBkImage = image;
        Invalidate();
    }
}

void CControlUI::SetBorderColor(UIColor color)
{
    m_dwBorderColor = color;
    Invalidate();
}

void CControlUI::SetBorderSize(int size)
{
    // Negative border sizes are stored as 0, which makes PaintBorder skip the border.
    m_nBorderSize = size < 0 ? 0 : size;
    Invalidate();
}

void CControlUI::SetBorderRound(int radius)
{
    m_nBorderRound = radius < 0 ? 0 : radius;
    Invalidate();
}

void CControlUI::SetTextColor(UIColor color)
{
    m_dwTextColor = color;
    Invalidate();
}

void CControlUI::SetDisabledTextColor(UIColor color)
{
    m_dwDisabledTextColor = color;
    Invalidate();
}

void CControlUI::SetFont(int id)
{
    m_iFont = id;
    Invalidate();
}

void CControlUI::SetTextStyle(uint32_t style)
{
    m_uTextStyle = style;
    Invalidate();
}

namespace {

// Returns false on the first unknown word, leaving style partly changed; the caller passes a copy,
// so the control keeps its style in that case. "center" means DT_CENTER for align and DT_VCENTER
// for valign, while "vcenter", "top" and "bottom" are taken in both. Example: align="center top"
// sets DT_CENTER and clears DT_VCENTER and DT_BOTTOM.
bool ParseAlign(std::string_view value, uint32_t& style, bool vertical)
{
    // Horizontal: left | center | right; vertical: top | vcenter/center | bottom. Several words
    // may be given, separated by commas or spaces.
    bool any = false;
    size_t i = 0;
    while (i < value.size()) {
        size_t end = value.find_first_of(", ", i);
        std::string_view word =
            value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? value.size() : end + 1;
        // Adjacent separators, as in "left, top", produce empty words that are skipped.
        if (word.empty()) {
            continue;
        }
        if (!vertical && word == "left") {
            style &= ~(DT_CENTER | DT_RIGHT);
        } else if (!vertical && word == "center") {
            style = (style & ~DT_RIGHT) | DT_CENTER;
        } else if (!vertical && word == "right") {
            style = (style & ~DT_CENTER) | DT_RIGHT;
        } else if (word == "top") {
            style &= ~(DT_VCENTER | DT_BOTTOM);
        } else if (word == "vcenter" || (vertical && word == "center")) {
            style = (style & ~DT_BOTTOM) | DT_VCENTER;
        } else if (word == "bottom") {
            style = (style & ~DT_VCENTER) | DT_BOTTOM;
        } else {
            return false;
        }
        any = true;
    }
    // A value that is empty or holds only separators sets nothing and is rejected.
    return any;
}

} // namespace

AttributeResult CControlUI::SetAttribute(std::string_view name, std::string_view value)
{
    auto applied = [](bool ok) { return ok ? AttributeResult::kApplied : AttributeResult::kBadValue; };
    int n = 0;
    bool b = false;
    UIColor c = 0;
    UIRect r;
    UISize s;
    if (name == "name") {
        SetName(value);
    } else if (name == "text") {
        SetText(value);
    } else if (name == "tooltip") {
        SetToolTip(value);
    } else if (name == "accname") {
        SetAccessibleName(value);
    } else if (name == "tabindex") {
        if (!ParseUIInt(value, n) || n < 0) {
            return AttributeResult::kBadValue;
        }
        SetTabIndex(n);
    } else if (name == "userdata") {
        SetUserData(value);
    } else if (name == "tag") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        // The parsed int is converted to uintptr_t, so -1 becomes the largest uintptr_t value.
        SetTag(static_cast<uintptr_t>(n));
    } else if (name == "resourcetext") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetResourceText(b);
    } else if (name == "visible") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetVisible(b);
    } else if (name == "enabled") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetEnabled(b);
    } else if (name == "mouse") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetMouseEnabled(b);
    } else if (name == "keyboard") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetKeyboardEnabled(b);
    } else if (name == "float") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetFloat(b);
    } else if (name == "pos") {
        if (!ParseUIRect(value, r)) {
            return AttributeResult::kBadValue;
        }
        // Sets the float rectangle and fixed size but not the float flag, which comes from the
        // separate "float" attribute.
        SetFloatPos(r);
    } else if (name == "width" || name == "height" || name == "minwidth" || name == "minheight" ||
               name == "maxwidth" || name == "maxheight") {
        // The six size attributes share one parse and non-negative check before dispatching to
        // their setter.
        if (!ParseUIInt(value, n) || n < 0) {
            return AttributeResult::kBadValue;
        }
        if (name == "width") {
            SetFixedWidth(n);
        } else if (name == "height") {
            SetFixedHeight(n);
        } else if (name == "minwidth") {
            SetMinWidth(n);
        } else if (name == "minheight") {
            SetMinHeight(n);
        } else if (name == "maxwidth") {
            SetMaxWidth(n);
        } else {
            SetMaxHeight(n);
        }
    } else if (name == "size") {
        // Both parts must be non-negative, otherwise neither the width nor the height is changed.
        if (!ParseUISize(value, s) || s.cx < 0 || s.cy < 0) {
            return AttributeResult::kBadValue;
        }
        SetFixedWidth(s.cx);
        SetFixedHeight(s.cy);
    } else if (name == "padding") {
        if (!ParseUIRect(value, r)) {
            return AttributeResult::kBadValue;
        }
        SetPadding(r);
    } else if (name == "textpadding") {
        if (!ParseUIRect(value, r)) {
            return AttributeResult::kBadValue;
        }
        SetTextPadding(r);
    } else if (name == "bkcolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        SetBkColor(c);
    } else if (name == "bkimage") {
        UIImageDescription d;
        // The description is parsed only to reject bad values; the raw string is stored and parsed
        // again by DrawImage on every paint.
        if (!ParseUIImageDescription(value, d)) {
            return AttributeResult::kBadValue;
        }
        SetBkImage(value);
    } else if (name == "bordercolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        SetBorderColor(c);
    } else if (name == "bordersize") {
        if (!ParseUIInt(value, n) || n < 0) {
            return AttributeResult::kBadValue;
        }
        SetBorderSize(n);
    } else if (name == "borderround") {
        // Accepts a pair and uses its first part, or a single integer: "4,6" gives a radius of 4.
        // A negative integer passes here and SetBorderRound stores 0.
        if (ParseUISize(value, s)) {
            n = s.cx;
        } else if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        SetBorderRound(n);
    } else if (name == "textcolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        SetTextColor(c);
    } else if (name == "disabledtextcolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        SetDisabledTextColor(c);
    } else if (name == "font") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        SetFont(n);
    } else if (name == "align" || name == "valign") {
        // Starts from the current style, so align and valign each change only their own axis and
        // keep the other flags.
        uint32_t style = m_uTextStyle;
        if (!ParseAlign(value, style, name == "valign")) {
            return AttributeResult::kBadValue;
        }
        SetTextStyle(style);
    } else if (name == "endellipsis" || name == "multiline" || name == "wordbreak") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        // "multiline" and "wordbreak" both map to DT_WORDBREAK and also toggle DT_SINGLELINE the
        // opposite way, while "endellipsis" leaves DT_SINGLELINE alone. Example: multiline="true"
        // adds DT_WORDBREAK and removes DT_SINGLELINE.
        uint32_t flag = name == "endellipsis" ? DT_END_ELLIPSIS : DT_WORDBREAK;
        uint32_t style = b ? (m_uTextStyle | flag) : (m_uTextStyle & ~flag);
        if (name != "endellipsis") {
            style = b ? (style & ~DT_SINGLELINE) : (style | DT_SINGLELINE);
        }
        SetTextStyle(style);
    } else if (name == "virtualwnd") {
        SetVirtualWnd(value);
    } else if (name == "style") {
        // Without a manager, or for a style name it does not know, the attribute is rejected.
        const std::string* list = m_pManager != nullptr ? m_pManager->GetStyle(value) : nullptr;
        if (list == nullptr) {
            return AttributeResult::kBadValue;
        }
        std::string copy = *list; // applying may add styles
        ApplyAttributeList(copy);
    } else {
        // Names this class does not handle are reported separately from bad values.
        return AttributeResult::kUnknownName;
    }
    return applied(true);
}

// Returns false at the first malformed pair, after the pairs before it were already applied.
// Leading whitespace is skipped and trailing spaces are trimmed from names. A value ends at the
// next copy of its opening quote, with no escapes, so text='say "hi"' keeps its double quotes.
bool ForEachAttribute(std::string_view list,
                      const std::function<void(std::string_view name, std::string_view value)>& apply)
{
    // name="value" pairs; values may use either quote.
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) {
            ++i;
        }
        if (i >= list.size()) {
            break;
        }
        size_t eq = list.find('=', i);
        if (eq == std::string_view::npos) {
            return false;
        }
        std::string_view name = list.substr(i, eq - i);
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        size_t q = eq + 1;
        while (q < list.size() && list[q] == ' ') {
            ++q;
        }
        if (q >= list.size() || (list[q] != '"' && list[q] != '\'')) {
            return false;
        }
        char quote = list[q];
        size_t end = list.find(quote, q + 1);
        if (end == std::string_view::npos) {
            return false;
        }
        apply(name, list.substr(q + 1, end - q - 1));
        i = end + 1;
    }
    return true;
}

void CControlUI::ApplyAttributeList(std::string_view list)
{
    // A style may name another style; one that names itself must not recurse for ever.
    static thread_local int depth = 0;
    // Nested application deeper than 8 levels is silently dropped; the counter is thread_local, so
    // each thread counts its own depth, and the guard lowers it again on every exit.
    if (depth >= 8) {
        return;
    }
    struct DepthGuard {
        DepthGuard() { ++depth; }
        ~DepthGuard() { --depth; }
    } guard;
    // Neither the list's parse result nor each attribute's result is reported to the caller.
    ForEachAttribute(list,
                     [this](std::string_view name, std::string_view value) { SetAttribute(name, value); });
}

void CControlUI::Invalidate()
{
    // Nothing is repainted without a manager, for an invisible control or for an empty rectangle.
    if (m_pManager == nullptr || !IsVisible() || m_rcItem.IsEmpty()) {
        return;
    }
    // Only the part inside every ancestor can be seen.
    UIRect rc = m_rcItem;
    // Example: a child at 0,0,100,100 inside a parent at 50,50,80,80 invalidates only 50,50,80,80;
    // a rectangle clipped away entirely invalidates nothing.
    for (CControlUI* p = m_pParent; p != nullptr; p = p->m_pParent) {
        rc = rc.Intersect(p->m_rcItem);
        if (rc.IsEmpty()) {
            return;
        }
    }
    m_pManager->Invalidate(rc);
}

void CControlUI::NeedUpdate()
{
    // An invisible control neither marks itself for update nor asks the manager.
    if (!IsVisible()) {
        return;
    }
    m_bUpdateNeeded = true;
    Invalidate();
    if (m_pManager != nullptr) {
        m_pManager->NeedUpdate();
    }
}

void CControlUI::NeedParentUpdate()
{
    // With a parent, the parent is marked and repainted; a top-level control marks itself. The
    // manager is asked for an update in both cases.
    if (m_pParent != nullptr) {
        m_pParent->NeedUpdate();
        m_pParent->Invalidate();
    } else {
        NeedUpdate();
    }
    if (m_pManager != nullptr) {
        m_pManager->NeedUpdate();
    }
}

void CControlUI::DoPaint(UIPainter& painter, const UIRect& dirty)
{
    // A control outside the dirty rectangle paints nothing at all.
    if (!m_rcItem.Intersects(dirty)) {
        return;
    }
    // With rounded corners every layer is clipped to the control's rectangle, and the pop below
    // matches this push. Layers are drawn background color, background image, status image, text,
    // then border, each over the previous.
    if (m_nBorderRound > 0) {
        painter.PushClip(m_rcItem);
    }
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    PaintText(painter);
    PaintBorder(painter);
    if (m_nBorderRound > 0) {
        painter.PopClip();
    }
}

void CControlUI::PaintBkColor(UIPainter& painter)
{
    // A color with zero alpha is not filled.
    if (ColorA(m_dwBackColor) == 0) {
        return;
    }
    if (m_nBorderRound > 0) {
        // The radius is stored unscaled and scaled at paint time.
        painter.FillRoundRect(m_rcItem, Scale(m_nBorderRound), m_dwBackColor);
    } else {
        painter.FillRect(m_rcItem, m_dwBackColor);
    }
}

void CControlUI::PaintBkImage(UIPainter& painter)
{
    if (!m_sBkImage.empty()) {
        DrawImage(painter, m_sBkImage);
    }
}

// Empty hook: the base control has no status image or text to paint.
void CControlUI::PaintStatusImage(UIPainter&)
{
}

void CControlUI::PaintText(UIPainter&)
{
}

void CControlUI::PaintBorder(UIPainter& painter)
{
    // A border needs both a positive size and a color with non-zero alpha.
    if (m_nBorderSize <= 0 || ColorA(m_dwBorderColor) == 0) {
        return;
    }
    if (m_nBorderRound > 0) {
        painter.DrawRoundRect(m_rcItem, Scale(m_nBorderSize), Scale(m_nBorderRound), m_dwBorderColor);
    } else {
        painter.DrawRect(m_rcItem, Scale(m_nBorderSize), m_dwBorderColor);
    }
}

bool CControlUI::DrawImage(UIPainter& painter, std::string_view description, const UIRect* rc,
                           const UIImageDraw* extra)
{
    if (m_pManager == nullptr || description.empty()) {
        return false;
    }
    UIImageDescription d;
    if (!ParseUIImageDescription(description, d) || d.IsEmpty()) {
        return false;
    }
    // Example, at a scale that leaves rectangles unchanged: a dest of 0,0,16,16 in an area at left
    // 100, top 50 becomes 100,50,116,66, then is cut to the area; a dest falling outside the area
    // leaves nothing and returns false.
    UIRect area = rc != nullptr ? *rc : m_rcItem;
    UIRect dest = area;
    if (!d.dest.IsEmpty()) {
        UIRect scaled = ScaleRect(d.dest);
        dest = scaled.Offset(area.left, area.top).Intersect(area);
    }
    if (dest.IsEmpty()) {
        return false;
    }
    // The image is requested at the destination size.
    std::shared_ptr<UIImage> image = m_pManager->GetImage(d.file, {dest.Width(), dest.Height()});
    if (!image) {
        return false;
    }
    UIImageDraw how;
    if (extra != nullptr) {
        // The caller's settings are copied first, and the description's fields then override them,
        // except fade, which is multiplied.
        how = *extra;
    }
    how.source = d.source;
    how.corner = d.corner;
    // Combines both fades: 200 from the caller and 128 from the description give 200 * 128 / 255 =
    // 100 after integer division.
    how.fade = static_cast<uint8_t>(how.fade * d.fade / 255);
    how.mask = d.mask;
    how.hole = d.hole;
    how.xtiled = d.xtiled;
    how.ytiled = d.ytiled;
    painter.DrawImage(*image, dest, how);
    return true;
}

void CControlUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    // Focus changes set the flag and repaint, and are not forwarded to the parent.
    case UIEVENT_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        return;
    // Timer and context-menu events become notifications with the event's wParam and lParam.
    case UIEVENT_TIMER:
        SendNotify(DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
        return;
    case UIEVENT_CONTEXTMENU:
        SendNotify(DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
    case UIEVENT_MOUSEHOVER:
    // Pointer enter, leave, hover and cursor events stop here rather than reaching the parent.
    case UIEVENT_SETCURSOR:
        return;
    default:
        break;
    }
    // Everything else the control does not use goes to its parent (a label inside a list row
    // lets the row see the click).
    if (m_pParent != nullptr) {
        // A parent using this same base handling forwards the event again, so it climbs until some
        // control handles it or a control without parent is reached.
        m_pParent->DoEvent(event);
    }
}

bool CControlUI::Activate()
{
    // Returns true only for a visible, enabled control; the base class performs no action.
    return IsVisible() && IsEnabled();
}

CControlUI* CControlUI::FindControl(const FindControlProc& proc, uint32_t flags)
{
    // The flags filter first, so proc is called only for a control that passes them.
    if ((flags & UIFIND_VISIBLE) != 0 && !IsVisible()) {
        return nullptr;
    }
    if ((flags & UIFIND_ENABLED) != 0 && !IsEnabled()) {
        return nullptr;
    }
    return proc(this) ? this : nullptr;
}

CControlUI* CControlUI::HitTest(UIPoint pt)
{
    if (!IsVisible() || !m_rcItem.Contains(pt)) {
        return nullptr;
    }
    // A control with the mouse disabled returns null even when the point lies inside it.
    return IsMouseEnabled() ? this : nullptr;
}

std::string CControlUI::GetVirtualWnd() const
{
    // The nearest control, starting with this one, that has a non-empty virtual window name
    // decides; the result is empty when none has one.
    for (const CControlUI* c = this; c != nullptr; c = c->m_pParent) {
        if (!c->m_sVirtualWnd.empty()) {
            return c->m_sVirtualWnd;
        }
    }
    return {};
}

UIFont CControlUI::GetPaintFont(int id) const
{
    if (m_pManager == nullptr) {
        return {};
    }
    UIFont font = m_pManager->GetFont(id);
    // Font sizes are stored unscaled and scaled on every call.
    font.size = m_pManager->ScaleValue(font.size);
    return font;
}

void CControlUI::SendNotify(const char* type, WPARAM wParam, LPARAM lParam, bool async)
{
    if (m_pManager != nullptr) {
        // Without a manager the notification is dropped.
        m_pManager->SendNotify(this, type, wParam, lParam, async);
    }
}

} // namespace korvalis
