#pragma once

#include "ui/CContainerUI.h"

namespace korvalis {

// A column: children top to bottom. Fixed sizes are kept, stretching children share the rest.
class CVerticalLayoutUI : public CContainerUI {
public:
    std::string_view GetClass() const override { return "VerticalLayout"; }

protected:
    void LayoutChildren(const UIRect& inner) override { LayoutInLine(inner, true); }
};

} // namespace korvalis
