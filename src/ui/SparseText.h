#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace korvalis {

// A control property that most controls never set (a tool tip, an accessible name, a button's
// pushed or disabled picture): one pointer until it is set, where a std::string takes four. A
// page holds hundreds of controls, and each such property would cost 32 bytes on every one.
// Reads as a const std::string& (empty when unset); setting the empty text releases it.
class SparseText {
public:
    SparseText() = default;
    SparseText(const SparseText& other) : m_text(other.m_text ? std::make_unique<std::string>(*other.m_text) : nullptr) {}
    SparseText& operator=(const SparseText& other)
    {
        if (this != &other) {
            *this = std::string_view(other.Get());
        }
        return *this;
    }
    SparseText(SparseText&&) noexcept = default;
    SparseText& operator=(SparseText&&) noexcept = default;

    SparseText& operator=(std::string_view text)
    {
        if (text.empty()) {
            m_text.reset();
        } else if (m_text) {
            m_text->assign(text);
        } else {
            m_text = std::make_unique<std::string>(text);
        }
        return *this;
    }
    SparseText& operator=(const std::string& text) { return *this = std::string_view(text); }
    SparseText& operator=(const char* text) { return *this = std::string_view(text); }

    const std::string& Get() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return Get(); }
    operator std::string_view() const { return Get(); }
    bool empty() const { return !m_text; }
    const char* c_str() const { return Get().c_str(); }

    friend bool operator==(const SparseText& a, std::string_view b) { return a.Get() == b; }

private:
    static const std::string& Empty()
    {
        static const std::string empty;
        return empty;
    }

    std::unique_ptr<std::string> m_text;
};

} // namespace korvalis
