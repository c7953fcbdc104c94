/*
 * A button for one key or light of a device picture. On top of the normal button drawing it paints
 * a light and a key-set marker. The light is a tinted image, or a drawn rounded rectangle when no
 * image is set. It repaints only when one of these states changes. It also makes each panel of
 * keys a single focus stop, moves between keys by position with the arrow keys, and turns a double
 * click into a notification while leaving the button pressed.
 */
#include "controls/CDeviceKeyButtonUI.h"

#include "platform/Text.h"
#include "ui/CContainerUI.h"
#include "ui/CResourceManager.h"
#include "ui/UIGeometry.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

namespace korvalis {

AttributeResult CDeviceKeyButtonUI::SetAttribute(std::string_view name, std::string_view value)
{
    if (EqualsNoCase(name, "lightimage")) {
        SetLightImage(value);
        return AttributeResult::kApplied;
    }
    if (EqualsNoCase(name, "lightround")) {
        int radius = 0;
        // A negative radius from the layout is refused. SetLightRound itself maps any negative to
        // -1, which turns the drawn light off.
        if (!ParseUIInt(value, radius) || radius < 0) {
            return AttributeResult::kBadValue;
        }
        SetLightRound(radius);
        return AttributeResult::kApplied;
    }
    if (EqualsNoCase(name, "keysetimage")) {
        SetKeySetImage(value);
        return AttributeResult::kApplied;
    }
    return CButtonUI::SetAttribute(name, value);
}

void CDeviceKeyButtonUI::SetLightImage(std::string_view image)
{
    m_sLightImage = image;
    Invalidate();
}

void CDeviceKeyButtonUI::SetLightRound(int radius)
{
    m_lightRound = radius < 0 ? -1 : radius;
    Invalidate();
}

void CDeviceKeyButtonUI::SetKeySetImage(std::string_view image)
{
    m_sKeySetImage = image;
    Invalidate();
}

void CDeviceKeyButtonUI::SetLight(uint32_t colour, uint32_t alpha, bool shown)
{
    // Only the RGB bits are kept and alpha is capped at 255, so the values compared below and
    // shifted into the fill colour stay in range.
    colour &= 0xFFFFFF;
    alpha = alpha > 255 ? 255 : alpha;
    // The live light frame sets every button many times a second; only a change is repainted.
    if (colour == m_lightColour && alpha == m_lightAlpha && shown == m_lightShown) {
        return;
    }
    m_lightColour = colour;
    m_lightAlpha = alpha;
    m_lightShown = shown;
    Invalidate();
}

void CDeviceKeyButtonUI::SetKeySetMarkHidden(bool hidden)
{
    if (hidden == m_keySetMarkHidden) {
        return;
    }
    m_keySetMarkHidden = hidden;
    Invalidate();
}

void CDeviceKeyButtonUI::SetAreaSelected(bool selected)
{
    if (selected == m_areaSelected) {
        return;
    }
    m_areaSelected = selected;
    Invalidate();
}

void CDeviceKeyButtonUI::PaintStatusImage(UIPainter& painter)
{
    CButtonUI::PaintStatusImage(painter);
    if (m_lightShown && m_lightAlpha != 0) {
        // The image takes precedence. Without it, a light is drawn only when a round radius of 0
        // or more was set.
        if (!m_sLightImage.empty()) {
            UIImageDraw tint;
            tint.tinted = true;
            tint.tint = 0xFF000000 | m_lightColour;
            tint.tintAlpha = static_cast<uint8_t>(m_lightAlpha);
            DrawImage(painter, m_sLightImage, nullptr, &tint);
        } else if (m_lightRound >= 0) {
            // Drawn, not a tinted picture: no pixels kept per key size, nothing copied per frame,
            // and wide keys keep round corners.
            const int inset = Scale(1);
            const UIRect r{m_rcItem.left + inset, m_rcItem.top + inset, m_rcItem.right - inset,
                           m_rcItem.bottom - inset};
            // Alpha goes in the top byte of the fill colour; for example, alpha 128 on 0x00FF00
            // gives 0x8000FF00.
            painter.FillRoundRect(r, Scale(m_lightRound), (m_lightAlpha << 24) | m_lightColour);
        }
    }
    if (!m_keySetMarkHidden && !m_sKeySetImage.empty()) {
        DrawImage(painter, m_sKeySetImage);
    }
}

namespace {

// "key_12" → 12 for the prefix "key_"; -1 when the name has another form.
int IndexAfter(std::string_view name, std::string_view prefix)
{
    // The name must be longer than the prefix, so "key_" alone gives -1. The digit limit stops n
    // well before it could overflow an int.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) {
        return -1;
    }
    int n = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9' || n > 100000) {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string FormatName(std::string_view textId, const char* fallback, const std::string& value)
{
    const CResourceManager& resources = CResourceManager::Instance();
    // A text without %s gets the value appended after a space. With %s, the first %s is replaced
    // by the value.
    std::string format = resources.HasText(textId) ? resources.GetText(textId) : fallback;
    const size_t at = format.find("%s");
    return at == std::string::npos ? format + " " + value : format.replace(at, 2, value);
}

bool IsUsableKey(const CControlUI* c)
{
    return c->GetClass() == CDeviceKeyButtonUI::kClassName && c->IsMouseEnabled() && c->IsVisible() &&
           c->IsEnabled() && c->IsKeyboardEnabled();
}

} // namespace

UIAccessibleRole CDeviceKeyButtonUI::GetAccessibleRole() const
{
    return IsMouseEnabled() ? UIAccessibleRole::kButton : UIAccessibleRole::kGraphic;
}

std::string CDeviceKeyButtonUI::GetAccessibleName() const
{
    if (!GetRawAccessibleName().empty()) {
        return CButtonUI::GetAccessibleName();
    }
    // Keys are numbered from 1, so "key_0" with no text reads as "Key 1" under the fallback
    // format.
    if (const int key = IndexAfter(GetName(), "key_"); key >= 0) {
        std::string label = GetText();
        return FormatName("acc_key_name", "Key %s", label.empty() ? std::to_string(key + 1) : label);
    }
    if (const int light = IndexAfter(GetName(), "light_"); light >= 0) {
        return FormatName("acc_light_name", "Light %s", std::to_string(light + 1));
    }
    return CButtonUI::GetAccessibleName();
}

bool CDeviceKeyButtonUI::IsFocusable() const
{
    // Among the usable keys of the same panel only one is focusable: the focused one if there is
    // one, otherwise the first in panel order. This keeps the panel a single focus stop.
    if (!IsMouseEnabled() || !CButtonUI::IsFocusable()) {
        return false;
    }
    auto* panel = dynamic_cast<CContainerUI*>(GetParent());
    if (panel == nullptr) {
        return true;
    }
    const CControlUI* first = nullptr;
    for (int i = 0; i < panel->GetCount(); ++i) {
        const CControlUI* c = panel->GetItemAt(i);
        if (c == nullptr || !IsUsableKey(c)) {
            continue;
        }
        if (c->IsFocused()) {
            return c == this;
        }
        if (first == nullptr) {
            first = c;
        }
    }
    // With no usable key in the panel, the button stays focusable.
    return first == this || first == nullptr;
}

CDeviceKeyButtonUI* CDeviceKeyButtonUI::NeighbourKey(uint32_t arrowKey) const
{
    auto* panel = dynamic_cast<CContainerUI*>(GetParent());
    if (panel == nullptr) {
        return nullptr;
    }
    const UIRect& from = GetPos();
    const int fx = (from.left + from.right) / 2;
    const int fy = (from.top + from.bottom) / 2;
    CDeviceKeyButtonUI* best = nullptr;
    int64_t bestScore = 0;
    for (int i = 0; i < panel->GetCount(); ++i) {
        CControlUI* c = panel->GetItemAt(i);
        if (c == nullptr || c == this || !IsUsableKey(c)) {
            continue;
        }
        const UIRect& r = c->GetPos();
        const int dx = (r.left + r.right) / 2 - fx;
        const int dy = (r.top + r.bottom) / 2 - fy;
        // Distance along the arrow and how far off its line the key lies; a key of the same row
        // (column) comes before any other.
        const bool horizontal = arrowKey == UIKEY_LEFT || arrowKey == UIKEY_RIGHT;
        int along = 0;
        switch (arrowKey) {
        case UIKEY_LEFT: along = -dx; break;
        case UIKEY_RIGHT: along = dx; break;
        case UIKEY_UP: along = -dy; break;
        case UIKEY_DOWN: along = dy; break;
        default: return nullptr;
        }
        // Keys behind this one, or level with it, along the arrow are skipped.
        if (along <= 0) {
            continue;
        }
        const int across = horizontal ? dy : dx;
        const bool inLine = horizontal ? (r.top < from.bottom && from.top < r.bottom)
                                       : (r.left < from.right && from.left < r.right);
        // An off-line key gets a penalty of 1000000, so any key overlapping the row or column wins
        // first. Within a group, distance off the line counts three times a step along it. For
        // example, pressing right, a key 40 px right and 10 px lower scores 40 + 30 = 70 and beats
        // one 80 px right on the centre line.
        const int64_t score = int64_t(along) + 3 * int64_t(across < 0 ? -across : across) + (inLine ? 0 : 1000000);
        if (best == nullptr || score < bestScore) {
            best = static_cast<CDeviceKeyButtonUI*>(c);
            bestScore = score;
        }
    }
    return best;
}

void CDeviceKeyButtonUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_KEYDOWN && (event.chKey == UIKEY_LEFT || event.chKey == UIKEY_RIGHT ||
                                          event.chKey == UIKEY_UP || event.chKey == UIKEY_DOWN)) {
        if (CDeviceKeyButtonUI* next = NeighbourKey(event.chKey)) {
            next->SetFocus();
        }
        // Arrow keys are consumed even when no key lies that way, so they never reach the button's
        // own handling.
        return;
    }
    if (event.Type == UIEVENT_DBLCLICK) {
        // A double click on a disabled key, or outside the key rectangle, is swallowed without
        // notifying.
        if (IsEnabled() && m_rcItem.Contains(event.ptMouse)) {
            // Pressed and captured as by a button press, so the release that follows still clicks.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            SendNotify(DUI_MSGTYPE_DBCLICK);
            Invalidate();
        }
        return;
    }
    CButtonUI::DoEvent(event);
}

} // namespace korvalis
