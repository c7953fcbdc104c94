#pragma once

#include "ui/CLabelUI.h"
#include "ui/Host.h"

namespace korvalis {

// A one-line text field. Typing goes through the window's key events (or, in a host that lays
// a native editor over the focused field, through that editor); every change sends
// "textchanged", Return sends "return", gaining and losing the focus send "setfocus" and
// "killfocus". Limits: a maximum number of characters, digits only, and a numeric range that
// is applied when the field is left. Setting the text from code sends nothing.
class CEditUI : public CLabelUI, public INativeEditSink {
public:
    CEditUI();
    ~CEditUI() override;
    std::string_view GetClass() const override { return "Edit"; }
    UIAccessibleRole GetAccessibleRole() const override { return UIAccessibleRole::kEdit; }
    // The text is the edit's value: the name comes from "accname" or the tool tip.
    std::string GetAccessibleName() const override;
    std::string GetAccessibleValue() const override { return GetText(); }
    uint32_t GetAccessibleState() const override;

    void SetText(std::string_view text) override;
    void SetMaxChar(int maxChars) { m_iMaxChar = maxChars < 0 ? 0 : maxChars; }
    int GetMaxChar() const { return m_iMaxChar; }
    void SetNumberOnly(bool numberOnly) { m_bNumberOnly = numberOnly; }
    bool IsNumberOnly() const { return m_bNumberOnly; }
    void SetPasswordMode(bool password)
    {
        m_bPassword = password;
        Invalidate();
    }
    bool IsPasswordMode() const { return m_bPassword; }
    void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }
    bool IsReadOnly() const { return m_bReadOnly; }
    // The hint shown in the empty field (a language key in resource-text mode).
    void SetPromptText(std::string_view hint)
    {
        m_sPromptText = hint;
        Invalidate();
    }
    std::string GetPromptText() const;
    void SetPromptColor(UIColor c)
    {
        m_dwPromptColor = c;
        Invalidate();
    }
    // Limits the number when the field is left; min > max means no range.
    void SetNumberRange(int minValue, int maxValue);
    bool HasNumberRange() const { return m_iMinValue <= m_iMaxValue; }
    int GetCaret() const { return m_iCaret; }

    void DoEvent(TEventUI& event) override;
    void PaintText(UIPainter& painter) override;
    AttributeResult SetAttribute(std::string_view name, std::string_view value) override;

    void OnNativeTextChanged(const std::string& text) override;
    void OnNativeEditFinished(bool commit) override;

protected:
    // Keeps what the limits allow of a user's text (whole code points).
    std::string Filter(std::string_view text) const;
    virtual bool InsertChar(uint32_t codePoint);
    void ApplyUserText(std::string text, int caret);
    void ApplyNumberRange();
    virtual bool IsMultiline() const { return false; }
    NativeEditRequest MakeNativeEditRequest() const;

    int m_iMaxChar = 255;
    bool m_bNumberOnly = false;
    bool m_bPassword = false;
    bool m_bReadOnly = false;
    std::string m_sPromptText;
    UIColor m_dwPromptColor = 0xFFA0A0A0;
    int m_iMinValue = 1;
    int m_iMaxValue = 0;
    int m_iCaret = 0; // in code points
    bool m_bNativeEditing = false;
};

} // namespace korvalis
