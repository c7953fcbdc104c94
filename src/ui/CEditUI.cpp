/*
 * Holds the field's text as UTF-8 with the caret counted in code points. Every user edit, whether
 * a typed character, a Backspace or Delete, or text from the host's native editor, builds a new
 * string and passes it to ApplyUserText. ApplyUserText filters it through the limits, clamps the
 * caret and sends "textchanged" only when the text really differs. Gaining focus opens the native
 * editor with MakeNativeEditRequest. Losing focus closes it and applies the number range. Painting
 * shows the prompt or the text, masked in password mode, plus a one-pixel caret while no native
 * editor is open.
 */
#include "ui/CEditUI.h"

#include "platform/Text.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"
#include "ui/SimpleTextMetrics.h"
#include "ui/UINotify.h"
#include "ui/UIPainter.h"

#include <algorithm>

namespace korvalis {

namespace {

// Byte offset of code point index in text.
size_t OffsetOf(std::string_view text, int index)
{
    // Each step moves past one lead byte, then past any continuation bytes (10xxxxxx). For "aé"
    // (61 C3 A9), index 1 gives 1 and index 2 gives 3. An index past the end gives text.size(),
    // and zero or a negative index gives 0.
    size_t i = 0;
    int n = 0;
    while (i < text.size() && n < index) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            ++i;
        }
        ++n;
    }
    return i;
}

// Picks 1 to 4 bytes by range; U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9. No range check is done
// here, so InsertChar drops surrogates and values above 0x10FFFF first.
std::string EncodeUtf8(uint32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace

CEditUI::CEditUI()
{
    m_uTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
}

CEditUI::~CEditUI()
{
    // Ends the native edit this field began, but only while the manager and its window are still
    // there.
    if (m_bNativeEditing && m_pManager != nullptr && m_pManager->GetWindow() != nullptr) {
        m_pManager->GetWindow()->EndNativeEdit();
    }
}

void CEditUI::SetText(std::string_view text)
{
    // Compared before the base call, because afterwards m_sText already equals text.
    const bool changed = text != m_sText;
    CLabelUI::SetText(text);
    // Text set from code puts the caret at its end.
    m_iCaret = static_cast<int>(CountCodePoints(m_sText));
    // Text the program sets while the native editor is open (a captured key's name) shows there
    // too, not only once the field loses the focus.
    if (changed && m_bNativeEditing && m_pManager != nullptr && m_pManager->GetWindow() != nullptr) {
        m_pManager->GetWindow()->BeginNativeEdit(MakeNativeEditRequest(), this);
    }
}

std::string CEditUI::GetPromptText() const
{
    // In resource-text mode the stored prompt is a key, looked up on every call.
    return m_bResourceText ? CResourceManager::Instance().GetText(m_sPromptText) : m_sPromptText;
}

void CEditUI::SetNumberRange(int minValue, int maxValue)
{
    m_iMinValue = minValue;
    m_iMaxValue = maxValue;
}

std::string CEditUI::Filter(std::string_view text) const
{
    // Text that is not valid UTF-8 is converted through UTF-16 and back before it is split into
    // code points.
    std::string valid = IsValidUtf8(text) ? std::string(text) : Utf16ToUtf8(Utf8ToUtf16(text));
    std::string out;
    int count = 0;
    size_t i = 0;
    while (i < valid.size()) {
        // OffsetOf with index 1 on the rest gives the byte length of its first code point.
        size_t len = OffsetOf(std::string_view(valid).substr(i), 1);
        std::string_view cp = std::string_view(valid).substr(i, len);
        i += len;
        if (m_bNumberOnly && (cp.size() != 1 || cp[0] < '0' || cp[0] > '9')) {
            continue;
        }
        if (!IsMultiline() && (cp == "\n" || cp == "\r")) {
            continue;
        }
        // A limit of 0 means no limit. With a limit of 3, "12345" gives "123", and the loop stops
        // at once.
        if (m_iMaxChar > 0 && count >= m_iMaxChar) {
            break;
        }
        out += cp;
        ++count;
    }
    return out;
}

void CEditUI::ApplyUserText(std::string text, int caret)
{
    text = Filter(text);
    int length = static_cast<int>(CountCodePoints(text));
    // A caret beyond the filtered text lands at its end: caret 5 on a 3-character result becomes
    // 3.
    m_iCaret = std::clamp(caret, 0, length);
    if (text == m_sText) {
        // The text is unchanged but the caret may have moved, so repaint without notifying.
        Invalidate();
        return;
    }
    m_sText = std::move(text);
    Invalidate();
    SendNotify(DUI_MSGTYPE_TEXTCHANGED);
}

bool CEditUI::InsertChar(uint32_t codePoint)
{
    // Control characters are refused, except a newline in a multiline field.
    if (codePoint < 0x20 && !(IsMultiline() && codePoint == '\n')) {
        return false;
    }
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return false;
    }
    std::string ch = EncodeUtf8(codePoint);
    // Filtering the single character refuses non-digits in number-only mode and line breaks in
    // one-line mode.
    if (Filter(ch).empty()) {
        return false; // not allowed here (digits only)
    }
    // Filter on one character cannot see the current length, so the limit is checked against the
    // whole text here.
    if (m_iMaxChar > 0 && static_cast<int>(CountCodePoints(m_sText)) >= m_iMaxChar) {
        return false;
    }
    std::string text = m_sText;
    text.insert(OffsetOf(text, m_iCaret), ch);
    ApplyUserText(std::move(text), m_iCaret + 1);
    return true;
}

void CEditUI::ApplyNumberRange()
{
    if (!HasNumberRange() || m_sText.empty()) {
        return;
    }
    // The minimum is passed as the fallback when no leading number is found. With range 1..100,
    // "250" becomes "100" with the caret at 3, and "textchanged" is sent.
    int value = ParseLeadingInt(m_sText, m_iMinValue);
    int clamped = std::clamp(value, m_iMinValue, m_iMaxValue);
    std::string text = std::to_string(clamped);
    if (text != m_sText) {
        ApplyUserText(text, static_cast<int>(text.size()));
    }
}

NativeEditRequest CEditUI::MakeNativeEditRequest() const
{
    NativeEditRequest request;
    request.rect = m_rcItem.Deflate(GetTextPadding());
    request.text = m_sText;
    request.font = GetPaintFont(m_iFont);
    // A text colour of 0 means unset, so the window default is used, else opaque black.
    request.textColor = m_dwTextColor != 0
                            ? m_dwTextColor
                            : (m_pManager != nullptr ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    request.maxChars = m_iMaxChar;
    request.digitsOnly = m_bNumberOnly;
    request.password = m_bPassword;
    request.multiline = IsMultiline();
    request.readOnly = m_bReadOnly;
    return request;
}

void CEditUI::OnNativeTextChanged(const std::string& text)
{
    // Read-only fields ignore the editor's text. Accepted text puts the caret at its end.
    if (m_bReadOnly) {
        return;
    }
    ApplyUserText(text, static_cast<int>(CountCodePoints(text)));
}

void CEditUI::OnNativeEditFinished(bool commit)
{
    // Committing notifies "return". Cancelling takes the focus away from the field.
    if (commit) {
        SendNotify(DUI_MSGTYPE_RETURN);
    } else if (m_pManager != nullptr) {
        m_pManager->SetFocus(nullptr);
    }
}

void CEditUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
        CLabelUI::DoEvent(event);
        if (IsEnabled() && m_pManager != nullptr && m_pManager->GetWindow() != nullptr) {
            // The flag is set before the editor opens, so a SetText during the edit refreshes the
            // editor.
            m_bNativeEditing = true;
            m_pManager->GetWindow()->BeginNativeEdit(MakeNativeEditRequest(), this);
        }
        return;
    case UIEVENT_KILLFOCUS:
        if (m_bNativeEditing && m_pManager != nullptr && m_pManager->GetWindow() != nullptr) {
            m_pManager->GetWindow()->EndNativeEdit();
        }
        m_bNativeEditing = false;
        // The range is applied after the editor closes, so its clamped text is the final value.
        ApplyNumberRange();
        CLabelUI::DoEvent(event);
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
        return; // the field keeps pointer input to itself
    case UIEVENT_CHAR:
        if (!m_bReadOnly && IsEnabled()) {
            // As a character, Return only adds a newline in multiline fields. One-line fields
            // handle it in the key-down event.
            if (event.chKey == '\r' || event.chKey == '\n') {
                if (IsMultiline()) {
                    InsertChar('\n');
                }
            } else {
                InsertChar(event.chKey);
            }
        }
        return;
    case UIEVENT_KEYDOWN: {
        int length = static_cast<int>(CountCodePoints(m_sText));
        switch (event.chKey) {
        case UIKEY_BACK:
            if (!m_bReadOnly && m_iCaret > 0) {
                std::string text = m_sText;
                // Erases the bytes of the code point before the caret. With "aé" and the caret at
                // 2, bytes 1 to 3 go, leaving "a" with the caret at 1.
                size_t from = OffsetOf(text, m_iCaret - 1);
                text.erase(from, OffsetOf(text, m_iCaret) - from);
                ApplyUserText(std::move(text), m_iCaret - 1);
            }
            return;
        case UIKEY_DELETE:
            if (!m_bReadOnly && m_iCaret < length) {
                std::string text = m_sText;
                size_t from = OffsetOf(text, m_iCaret);
                // Erases the code point under the caret; the caret stays where it is.
                text.erase(from, OffsetOf(text, m_iCaret + 1) - from);
                ApplyUserText(std::move(text), m_iCaret);
            }
            return;
        case UIKEY_LEFT:
            // Caret moves are clamped to 0..length in code points, repaint only, and send nothing.
            m_iCaret = std::max(0, m_iCaret - 1);
            Invalidate();
            return;
        case UIKEY_RIGHT:
            m_iCaret = std::min(length, m_iCaret + 1);
            Invalidate();
            return;
        case UIKEY_HOME:
            m_iCaret = 0;
            Invalidate();
            return;
        case UIKEY_END:
            m_iCaret = length;
            Invalidate();
            return;
        case UIKEY_RETURN:
            if (!IsMultiline()) {
                SendNotify(DUI_MSGTYPE_RETURN);
            }
            return;
        default:
            return;
        }
    }
    // Key-up events are swallowed so the label does not get them.
    case UIEVENT_KEYUP:
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::PaintText(UIPainter& painter)
{
    UIRect rc = m_rcItem.Deflate(GetTextPadding());
    UIFont font = GetPaintFont(m_iFont);
    if (m_sText.empty()) {
        std::string hint = GetPromptText();
        // The prompt shows only in an empty field without focus.
        if (!hint.empty() && !IsFocused()) {
            painter.DrawText(rc, hint, font, m_dwPromptColor, m_uTextStyle);
        }
    } else {
        // Password mode draws one '*' per code point.
        std::string shown = m_bPassword ? std::string(CountCodePoints(m_sText), '*') : m_sText;
        painter.DrawText(rc, shown, font, ResolveTextColor(0), m_uTextStyle);
    }
    if (IsFocused() && !m_bNativeEditing && m_pManager != nullptr) {
        // The caret's x is the measured width of the text before it, which is m_iCaret stars in
        // password mode. The caret is drawn 1 pixel wide, inset 2 pixels at top and bottom.
        std::string before = m_bPassword ? std::string(static_cast<size_t>(m_iCaret), '*')
                                         : m_sText.substr(0, OffsetOf(m_sText, m_iCaret));
        int x = rc.left + m_pManager->GetHost()->MeasureText(font, before).cx;
        painter.FillRect({x, rc.top + 2, x + 1, rc.bottom - 2}, ResolveTextColor(0));
    }
}

AttributeResult CEditUI::SetAttribute(std::string_view name, std::string_view value)
{
    int n = 0;
    bool b = false;
    UIColor c = 0;
    if (name == "maxchar") {
        // Negative limits are refused. A limit of 0 turns the limit off.
        if (!ParseUIInt(value, n) || n < 0) {
            return AttributeResult::kBadValue;
        }
        SetMaxChar(n);
    } else if (name == "numberonly") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetNumberOnly(b);
    } else if (name == "password") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetPasswordMode(b);
    } else if (name == "readonly") {
        if (!ParseUIBool(value, b)) {
            return AttributeResult::kBadValue;
        }
        SetReadOnly(b);
    } else if (name == "prompttext" || name == "tipvalue") {
        SetPromptText(value);
    } else if (name == "prompttextcolor" || name == "tipvaluecolor") {
        if (!ParseUIColor(value, c)) {
            return AttributeResult::kBadValue;
        }
        SetPromptColor(c);
    } else if (name == "minvalue") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        // The bounds are stored directly, so the range is active only while min <= max. Setting
        // just one bound may leave it inactive.
        m_iMinValue = n;
    } else if (name == "maxvalue") {
        if (!ParseUIInt(value, n)) {
            return AttributeResult::kBadValue;
        }
        m_iMaxValue = n;
    } else {
        return CLabelUI::SetAttribute(name, value);
    }
    return AttributeResult::kApplied;
}

std::string CEditUI::GetAccessibleName() const
{
    // The edit's text is its value, so the tool tip names it when no accname is set.
    return m_sAccName.empty() ? GetToolTip() : CControlUI::GetAccessibleName();
}

uint32_t CEditUI::GetAccessibleState() const
{
    return CLabelUI::GetAccessibleState() | (IsReadOnly() ? UIACC_READONLY : 0);
}

} // namespace korvalis
