#pragma once

#include "ui/CContainerUI.h"

namespace korvalis {

// A row: children left to right. Fixed sizes are kept, stretching children share the rest.
class CHorizontalLayoutUI : public CContainerUI {
public:
    std::string_view GetClass() const override { return "HorizontalLayout"; }

protected:
    void LayoutChildren(const UIRect& inner) override { LayoutInLine(inner, false); }
};

} // namespace korvalis
