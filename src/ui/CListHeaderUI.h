#pragma once

#include "ui/CButtonUI.h"
#include "ui/CHorizontalLayoutUI.h"

namespace korvalis {

// The column titles of a list; each header item's width is its column's width.
class CListHeaderUI : public CHorizontalLayoutUI {
public:
    std::string_view GetClass() const override { return "ListHeader"; }
    UISize EstimateSize(UISize available) override;
};

class CListHeaderItemUI : public CButtonUI {
public:
    std::string_view GetClass() const override { return "ListHeaderItem"; }
};

} // namespace korvalis
