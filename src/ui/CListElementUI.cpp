/*
 * Implements the plain list row and two static helpers shared by every row kind. HandleRowEvent
 * turns clicks, double clicks, Return and hover into itemclick, owner selection and activation.
 * PaintRowBackground picks the background colour, image and separator line from the owner's
 * TListInfoUI according to the selected and hot states. SetListInfoAttribute parses the item* skin
 * attributes into a TListInfoUI and reports kUnknownName for other names, so the caller can fall
 * back to its own handling. Rows keep no colours of their own.
 */
#include "ui/CListElementUI.h"

#include "ui/CPaintManagerUI.h"
#include "ui/UIImageDescription.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

namespace korvalis {

bool CListElementUI::Select(bool select)
{
    if (m_bSelected == select) {
        return true;
    }
    m_bSelected = select;
    Invalidate();
    return true;
}

bool CListElementUI::Activate()
{
    if (!CControlUI::Activate()) {
        return false;
    }
    SendNotify(DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

// Returns true when the event was consumed, so the caller skips its base handler. state is the
// row's hover bits and is updated in place.
bool CListElementUI::HandleRowEvent(CControlUI* self, IListItemUI* item, uint32_t& state, TEventUI& event)
{
    CPaintManagerUI* manager = self->GetManager();
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        if (self->IsEnabled()) {
            // Listeners may destroy the row (a drop-down closes on selection): the row is not
            // touched after it has told others.
            self->Invalidate();
            // Copied into locals so that the selection below needs nothing from the row.
            IListOwnerUI* owner = item->GetOwner();
            int index = item->GetIndex();
            if (manager != nullptr) {
                manager->SendNotify(self, DUI_MSGTYPE_ITEMCLICK);
                // If a listener destroyed the row, stop without selecting anything.
                if (!manager->IsLive(self)) {
                    return true;
                }
            }
            if (owner != nullptr) {
                // The owner decides the selection; with a CListUI owner, SelectItem deselects the
                // old row, calls Select(true) on this one and sends itemselect.
                owner->SelectItem(index, true);
            }
        }
        return true;
    case UIEVENT_DBLCLICK:
        if (self->IsEnabled()) {
            self->Activate();
        }
        return true;
    case UIEVENT_KEYDOWN:
        // Any other key is left unconsumed so the base handler runs.
        if (event.chKey == UIKEY_RETURN && self->IsEnabled()) {
            self->Activate();
            return true;
        }
        return false;
    // Consumed with no action, since selection already happened on button down.
    case UIEVENT_BUTTONUP:
        return true;
    case UIEVENT_MOUSEENTER:
        if (self->IsEnabled()) {
            state |= UISTATE_HOT;
            self->Invalidate();
        }
        return true;
    case UIEVENT_MOUSELEAVE:
        if ((state & UISTATE_HOT) != 0) {
            state &= ~UISTATE_HOT;
            self->Invalidate();
        }
        return true;
    default:
        return false;
    }
}

// Draws nothing when there is no owner or no list info. Selected beats hot, so a selected row
// under the mouse uses the selected colour and image. A zero colour or an empty image falls back
// to the normal one; for example, a dwSelectedBkColor of 0 keeps dwBkColor.
void CListElementUI::PaintRowBackground(CControlUI* self, const IListItemUI* item, uint32_t state,
                                        UIPainter& painter)
{
    TListInfoUI* info = item->GetOwner() != nullptr ? item->GetOwner()->GetListInfo() : nullptr;
    if (info == nullptr) {
        return;
    }
    UIColor color = info->dwBkColor;
    const std::string* image = &info->sBkImage;
    if (item->IsSelected()) {
        if (info->dwSelectedBkColor != 0) {
            color = info->dwSelectedBkColor;
        }
        if (!info->sSelectedImage.empty()) {
            image = &info->sSelectedImage;
        }
    } else if ((state & UISTATE_HOT) != 0) {
        if (info->dwHotBkColor != 0) {
            color = info->dwHotBkColor;
        }
        if (!info->sHotImage.empty()) {
            image = &info->sHotImage;
        }
    }
    // Fill, image and bottom line are drawn in that order, so the line sits on top.
    if (ColorA(color) != 0) {
        painter.FillRect(self->GetPos(), color);
    }
    if (!image->empty()) {
        self->DrawImage(painter, *image);
    }
    if (ColorA(info->dwLineColor) != 0) {
        const UIRect& rc = self->GetPos();
        // A one-pixel strip along the bottom edge; for example, a row with top 20 and bottom 40
        // gets the line from y 39 to 40.
        painter.FillRect({rc.left, rc.bottom - 1, rc.right, rc.bottom}, info->dwLineColor);
    }
}

void CListElementUI::DoEvent(TEventUI& event)
{
    if (!HandleRowEvent(this, this, m_uButtonState, event)) {
        CControlUI::DoEvent(event);
    }
}

void CListElementUI::PaintBkColor(UIPainter& painter)
{
    CControlUI::PaintBkColor(painter);
    PaintRowBackground(this, this, m_uButtonState, painter);
}

void CListElementUI::PaintBkImage(UIPainter& painter)
{
    CControlUI::PaintBkImage(painter);
}

// Returns kBadValue and leaves the target field unchanged when parsing fails.
AttributeResult SetListInfoAttribute(TListInfoUI& info, std::string_view name, std::string_view value)
{
    UIColor c = 0;
    int n = 0;
    UIRect r;
    UIImageDescription d;
    // Shared helpers that parse into a scratch value and assign only on success.
    auto color = [&](UIColor& target) {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        target = c;
        return AttributeResult::kApplied;
    };
    auto image = [&](std::string& target) {
        if (!ParseUIImageDescription(value, d)) {
            return AttributeResult::kBadValue;
        }
        // The parsed description only validates the value; the raw string is what gets stored.
        target = value;
        return AttributeResult::kApplied;
    };
    if (name == "itemfont") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        info.nFont = n;
        return AttributeResult::kApplied;
    }
    if (name == "itemalign") {
        // Clears the other horizontal alignment bits so they do not combine. Other style bits,
        // such as vertical alignment, are kept.
        if (value == "left") {
            info.uTextStyle = (info.uTextStyle & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
        } else if (value == "center") {
            info.uTextStyle = (info.uTextStyle & ~DT_RIGHT) | DT_CENTER;
        } else if (value == "right") {
            info.uTextStyle = (info.uTextStyle & ~DT_CENTER) | DT_RIGHT;
        } else {
            return AttributeResult::kBadValue;
        }
        return AttributeResult::kApplied;
    }
    if (name == "itemtextpadding") {
        if (!ParseUIRect(value, r)) {
            return AttributeResult::kBadValue;
        }
        info.rcTextPadding = r;
        return AttributeResult::kApplied;
    }
    if (name == "itemtextcolor") {
        return color(info.dwTextColor);
    }
    if (name == "itembkcolor") {
        return color(info.dwBkColor);
    }
    if (name == "itemselectedtextcolor") {
        return color(info.dwSelectedTextColor);
    }
    if (name == "itemselectedbkcolor") {
        return color(info.dwSelectedBkColor);
    }
    if (name == "itemhottextcolor") {
        return color(info.dwHotTextColor);
    }
    if (name == "itemhotbkcolor") {
        return color(info.dwHotBkColor);
    }
    if (name == "itemdisabledtextcolor") {
        return color(info.dwDisabledTextColor);
    }
    if (name == "itemlinecolor") {
        return color(info.dwLineColor);
    }
    if (name == "itembkimage") {
        return image(info.sBkImage);
    }
    if (name == "itemselectedimage") {
        return image(info.sSelectedImage);
    }
    if (name == "itemhotimage") {
        return image(info.sHotImage);
    }
    return AttributeResult::kUnknownName;
}

// Rows always report selectable, and also selected while m_bSelected is set.
uint32_t CListElementUI::GetAccessibleState() const
{
    return CControlUI::GetAccessibleState() | UIACC_SELECTABLE | (m_bSelected ? UIACC_SELECTED : 0);
}

} // namespace korvalis
