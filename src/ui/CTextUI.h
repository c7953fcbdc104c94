#pragma once

#include "ui/CLabelUI.h"

namespace korvalis {

// Text over several lines: top-left aligned and broken at line ends; without a fixed height it
// asks for the height of its lines.
class CTextUI : public CLabelUI {
public:
    CTextUI() { m_uTextStyle = DT_LEFT | DT_TOP | DT_WORDBREAK; }
    std::string_view GetClass() const override { return "Text"; }
    UISize EstimateSize(UISize available) override;
};

} // namespace korvalis
