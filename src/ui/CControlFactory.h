#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace korvalis {

class CControlUI;

// Creates controls by class name. The framework's own classes are registered under their class
// names ("CButtonUI"); the program registers its custom controls the same way. The layout
// builder looks an element name up as given and as "C" + name + "UI", so <Button> and
// <CButtonUI> both make a button.
class CControlFactory {
public:
    using Creator = std::function<CControlUI*()>;

    static CControlFactory& Instance();

    // Replaces an earlier creator of the same name.
    void RegisterControl(std::string_view className, Creator creator);
    bool IsRegistered(std::string_view className) const;
    // Null for an unknown name or when the creator gives nothing.
    CControlUI* CreateControl(std::string_view className) const;
    // The element-name lookup of the builder.
    CControlUI* CreateForElement(std::string_view elementName) const;

private:
    CControlFactory();
    std::map<std::string, Creator, std::less<>> m_creators;
};

} // namespace korvalis
