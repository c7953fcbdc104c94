/*
 * Keeps one process-wide table from class names to creator functions and fills it with the
 * framework's control classes when the instance is first used. Each creator built by Make
 * allocates with nothrow new, so a failed allocation comes back as null from CreateControl instead
 * of throwing. CreateForElement tries an element name as written and then wrapped as "C" + name +
 * "UI". RegisterControl can be called at any time after that, and a later call for a name
 * overwrites the earlier creator.
 */
#include "ui/CControlFactory.h"

#include "ui/CButtonUI.h"
#include "ui/CColorPaletteUI.h"
#include "ui/CComboUI.h"
#include "ui/CContainerUI.h"
#include "ui/CEditUI.h"
#include "ui/CHorizontalLayoutUI.h"
#include "ui/CLabelUI.h"
#include "ui/CListContainerElementUI.h"
#include "ui/CListHeaderUI.h"
#include "ui/CListLabelElementUI.h"
#include "ui/CListTextElementUI.h"
#include "ui/CListUI.h"
#include "ui/CMenuUI.h"
#include "ui/COptionUI.h"
#include "ui/CProgressUI.h"
#include "ui/CRichEditUI.h"
#include "ui/CSliderUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/CTextUI.h"
#include "ui/CVerticalLayoutUI.h"

#include <new>

namespace korvalis {

namespace {

// Returns a capture-free lambda that creates a T and hands it back as a CControlUI pointer, so
// every class in the table shares one Creator signature.
template <class T> CControlFactory::Creator Make()
{
    return [] { return static_cast<CControlUI*>(new (std::nothrow) T); };
}

} // namespace

CControlFactory& CControlFactory::Instance()
{
    // A function-local static is built on the first call, which also runs the constructor's
    // registrations, and C++ makes that initialization happen once even when several threads call
    // at the same time.
    static CControlFactory factory;
    return factory;
}

CControlFactory::CControlFactory()
{
    RegisterControl("CControlUI", Make<CControlUI>());
    RegisterControl("CContainerUI", Make<CContainerUI>());
    RegisterControl("CHorizontalLayoutUI", Make<CHorizontalLayoutUI>());
    RegisterControl("CVerticalLayoutUI", Make<CVerticalLayoutUI>());
    RegisterControl("CTabLayoutUI", Make<CTabLayoutUI>());
    RegisterControl("CLabelUI", Make<CLabelUI>());
    RegisterControl("CTextUI", Make<CTextUI>());
    RegisterControl("CButtonUI", Make<CButtonUI>());
    RegisterControl("COptionUI", Make<COptionUI>());
    // Two names share one class here: a "CCheckBoxUI" element produces a COptionUI.
    RegisterControl("CCheckBoxUI", Make<COptionUI>());
    RegisterControl("CEditUI", Make<CEditUI>());
    RegisterControl("CRichEditUI", Make<CRichEditUI>());
    RegisterControl("CComboUI", Make<CComboUI>());
    RegisterControl("CListUI", Make<CListUI>());
    RegisterControl("CListHeaderUI", Make<CListHeaderUI>());
    RegisterControl("CListHeaderItemUI", Make<CListHeaderItemUI>());
    RegisterControl("CListLabelElementUI", Make<CListLabelElementUI>());
    RegisterControl("CListTextElementUI", Make<CListTextElementUI>());
    RegisterControl("CListContainerElementUI", Make<CListContainerElementUI>());
    RegisterControl("CProgressUI", Make<CProgressUI>());
    RegisterControl("CSliderUI", Make<CSliderUI>());
    RegisterControl("CColorPaletteUI", Make<CColorPaletteUI>());
    RegisterControl("CMenuUI", Make<CMenuUI>());
    RegisterControl("CMenuElementUI", Make<CMenuElementUI>());
}

void CControlFactory::RegisterControl(std::string_view className, Creator creator)
{
    // The map needs an owned std::string key, while lookups below use the transparent std::less<>
    // and search with the string_view as it is.
    m_creators[std::string(className)] = std::move(creator);
}

bool CControlFactory::IsRegistered(std::string_view className) const
{
    return m_creators.find(className) != m_creators.end();
}

CControlUI* CControlFactory::CreateControl(std::string_view className) const
{
    auto it = m_creators.find(className);
    // An entry registered with an empty std::function counts as unknown; calling it would throw
    // std::bad_function_call.
    if (it == m_creators.end() || !it->second) {
        return nullptr;
    }
    return it->second();
}

CControlUI* CControlFactory::CreateForElement(std::string_view elementName) const
{
    if (CControlUI* control = CreateControl(elementName)) {
        return control;
    }
    // Example: "Button" is not found as written, so "CButtonUI" is tried and found; "CButtonUI"
    // itself already matches on the first lookup.
    return CreateControl("C" + std::string(elementName) + "UI");
}

} // namespace korvalis
