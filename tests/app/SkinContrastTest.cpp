// The default skin's text and focus colours against what lies behind them: WCAG 2.1 AA asks
// 4.5:1 for text (1.4.3) and 3:1 for the focus indicator (1.4.11). Disabled controls are exempt.
#include "ShellTestSupport.h"

#include "ui/CButtonUI.h"
#include "ui/CContainerUI.h"
#include "ui/CDialogBuilder.h"
#include "ui/COptionUI.h"

#include <cmath>
#include <sstream>

namespace korvalis::test {
namespace {

// Linearises one 8-bit sRGB channel: up to 0.04045 the curve is a straight line, and above it a
// 2.4 power applies. For 0x77, c ≈ 0.467 and the linear value is ≈ 0.185.
double Channel(uint32_t c8)
{
    const double c = c8 / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance with the Rec. 709 weights. Alpha is ignored, so callers composite a colour
// before passing it.
double Luminance(UIColor c)
{
    return 0.2126 * Channel(ColorR(c)) + 0.7152 * Channel(ColorG(c)) + 0.0722 * Channel(ColorB(c));
}

// The lighter luminance over the darker, each plus 0.05, so argument order does not matter. Black
// on white gives 1.05 / 0.05 = 21.
double Contrast(UIColor a, UIColor b)
{
    double la = Luminance(a);
    double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// src over an opaque dst.
UIColor Over(UIColor src, UIColor dst)
{
    // Blends each channel with rounding and always returns an opaque colour. 0x80 white over black
    // gives (255·128 + 127) / 255 = 128, that is 0xFF808080.
    const uint32_t a = ColorA(src);
    auto mix = [a](uint32_t s, uint32_t d) { return (s * a + d * (255 - a) + 127) / 255; };
    return 0xFF000000u | (mix(ColorR(src), ColorR(dst)) << 16) | (mix(ColorG(src), ColorG(dst)) << 8) |
           mix(ColorB(src), ColorB(dst));
}

// What lies behind a control: the background colours of it and its containers, top-most last,
// over the window's base colour.
UIColor BackgroundOf(CControlUI* control, UIColor base)
{
    // Layers are gathered from the control outwards. Fully transparent colours are skipped, and
    // the first opaque one ends the walk because nothing behind it can show.
    std::vector<UIColor> layers;
    for (CControlUI* c = control; c != nullptr; c = c->GetParent()) {
        if (ColorA(c->GetBkColor()) != 0) {
            layers.push_back(c->GetBkColor());
            if (ColorA(c->GetBkColor()) == 255) {
                break;
            }
        }
    }
    UIColor shown = base;
    // Reverse order paints the outermost layer first. A half-white control on an opaque black
    // parent gives black, then grey 0x808080.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        shown = Over(*it, shown);
    }
    return shown;
}

std::string Hex(UIColor c)
{
    char text[16];
    // Only the low 24 bits are printed, so alpha never appears in a failure message.
    std::snprintf(text, sizeof text, "#%06X", c & 0xFFFFFFu);
    return text;
}

bool ShowsText(CControlUI* c)
{
    const std::string_view cls = c->GetClass();
    // The cast also succeeds for controls derived from CLabelUI, so every label subclass counts.
    const bool textClass = dynamic_cast<CLabelUI*>(c) != nullptr;
    // A see-through text colour marks a label that shows only its picture.
    const bool seeThrough = c->GetTextColor() != 0 && ColorA(c->GetTextColor()) == 0;
    // A label with no text still counts when it sets its own colour. Progress and Slider are left
    // out by class name even though they pass the cast.
    return textClass && !seeThrough && (!c->GetRawText().empty() || c->GetTextColor() != 0) &&
           cls != "Progress" && cls != "Slider";
}

class SkinContrastTest : public ShellFixture {
protected:
    // Every pair of one tree that fails, one line each.
    void Check(CControlUI* root, CPaintManagerUI& manager, const std::string& file)
    {
        // Every tree is checked over this colour, which is where a layer walk ends when it finds
        // no opaque background.
        const UIColor base = 0xFF0F1115;
        std::vector<CControlUI*> all;
        // The callback only records the control it is given and returns false, and UIFIND_ALL asks
        // for every control.
        root->FindControl(
            [&](CControlUI* c) {
                all.push_back(c);
                return false;
            },
            UIFIND_ALL);
        for (CControlUI* c : all) {
            const std::string where = file + ": " + std::string(c->GetClass()) + " \"" + c->GetName() + "\"";
            const UIColor bg = BackgroundOf(c, base);
            if (c->IsEnabled() && ShowsText(c)) {
                // A text colour of 0 means none is set, so the paint manager's default font colour
                // is the one drawn.
                const UIColor text = c->GetTextColor() != 0 ? c->GetTextColor() : manager.GetDefaultFontColor();
                // Each comparison counts, failing or not, so the final total shows how much was
                // actually checked.
                ++pairs;
                // The text colour is composited over the background first, so a translucent text
                // colour is judged as it shows.
                if (Contrast(Over(text, bg), bg) < 4.5) {
                    failures << where << ": text " << Hex(text) << " on " << Hex(bg) << " is "
                             << Contrast(Over(text, bg), bg) << ":1\n";
                }
                if (auto* option = dynamic_cast<COptionUI*>(c)) {
                    // The selected and hot states fall back to the normal background and text when
                    // their own colour is 0, and their backgrounds are laid over the control's own
                    // background.
                    const UIColor selBg = option->GetSelectedBkColor() != 0 ? Over(option->GetSelectedBkColor(), bg) : bg;
                    const UIColor selText = option->GetSelectedTextColor() != 0 ? option->GetSelectedTextColor() : text;
                    ++pairs;
                    if (Contrast(Over(selText, selBg), selBg) < 4.5) {
                        failures << where << ": selected text " << Hex(selText) << " on " << Hex(selBg) << " is "
                                 << Contrast(Over(selText, selBg), selBg) << ":1\n";
                    }
                }
                if (auto* button = dynamic_cast<CButtonUI*>(c)) {
                    const UIColor hotBg = button->GetHotBkColor() != 0 ? Over(button->GetHotBkColor(), bg) : bg;
                    const UIColor hotText = button->GetHotTextColor() != 0 ? button->GetHotTextColor() : text;
                    ++pairs;
                    if (Contrast(Over(hotText, hotBg), hotBg) < 4.5) {
                        failures << where << ": hot text " << Hex(hotText) << " on " << Hex(hotBg) << " is "
                                 << Contrast(Over(hotText, hotBg), hotBg) << ":1\n";
                    }
                }
            }
            // Focus is checked for every focusable control, whether it is enabled or shows text or
            // not.
            if (c->IsFocusable()) {
                // The ring lies just outside the control, over its container.
                const UIColor around = c->GetParent() != nullptr ? BackgroundOf(c->GetParent(), base) : base;
                ++pairs;
                if (Contrast(manager.GetFocusRingColor(), around) < 3.0) {
                    failures << where << ": focus ring " << Hex(manager.GetFocusRingColor()) << " on "
                             << Hex(around) << " is " << Contrast(manager.GetFocusRingColor(), around) << ":1\n";
                }
            }
        }
    }

    // Failures accumulate across all files, so one run reports every failing pair.
    std::ostringstream failures;
    int pairs = 0;
};

TEST(ContrastFormula, MatchesTheReferenceValues)
{
    // Reference points: black on white is the maximum of 21:1, and the greys 0x77 and 0x76 fall on
    // either side of 4.5.
    EXPECT_NEAR(Contrast(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(Contrast(0xFF777777, 0xFFFFFFFF), 4.48, 0.01); // just under AA
    EXPECT_NEAR(Contrast(0xFF767676, 0xFFFFFFFF), 4.54, 0.01); // just over
    EXPECT_EQ(Over(0x80FFFFFF, 0xFF000000), 0xFF808080u);
}

TEST_F(SkinContrastTest, TheDefaultSkinsTextAndFocusColoursMeetAA)
{
    for (const char* file : {"main.xml", "msg.xml", "setwnd.xml", "AboutWnd.xml", "skin.xml", "menu.xml",
                             "XML/Menus/macro_action_menu.xml", "XML/Menus/macro_record_previous_menu.xml",
                             "XML/Menus/macro_record_later_menu.xml", "XML/Menus/macro_mouse_action_menu.xml"}) {
        testkit::XmlWindow window("", "Contrast", file);
        // Each layout opens in its own window with its own paint manager, so that layout's styles
        // and default colours apply.
        ASSERT_TRUE(window.Create(nullptr, file)) << file;
        Check(window.m_PaintManager.GetRoot(), window.m_PaintManager, file);
        if (std::string_view(file) == "main.xml") {
            // The parts built into the main window at run time, with its styles and fonts.
            for (const char* part : {"XML/CustomControlXML/DeviceOption.xml", "XML/CustomControlXML/MpDevicePower.xml",
                                     "XML/CustomControlXML/device_Update_list_item.xml",
                                     "XML/DeviceXml/keyboarddevice.xml", "XML/DeviceXml/mousedevice.xml",
                                     "XML/DeviceXml/mousepaddevice.xml", "XML/DeviceXml/hs6533device.xml"}) {
                CDialogBuilder builder;
                // Parts are built with the main window's paint manager so they take its styles and
                // fonts. They are then added under body, so BackgroundOf walks up through the main
                // layout's containers.
                CControlUI* built = builder.Create(part, nullptr, &window.m_PaintManager);
                ASSERT_NE(built, nullptr) << part;
                auto* body = dynamic_cast<CContainerUI*>(window.m_PaintManager.FindControl("body"));
                ASSERT_NE(body, nullptr);
                body->Add(built);
                // Only the part's own subtree is checked, so controls already checked in main.xml
                // are not counted twice.
                Check(built, window.m_PaintManager, part);
            }
        }
        window.DestroyWindow();
    }
    // A floor on the number of comparisons keeps an empty or unloaded tree from passing silently.
    EXPECT_GT(pairs, 100);
    // Comparing with the empty string makes the failure message list every failing pair at once.
    EXPECT_EQ(failures.str(), "");
}

} // namespace
} // namespace korvalis::test
