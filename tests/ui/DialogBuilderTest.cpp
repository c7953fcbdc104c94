/*
 * Builds control trees from XML skins through CDialogBuilder and checks what the builder reports:
 * errors tagged with file and line, warnings that do not count as errors, style chains and
 * circles, self-includes, lookup of unknown element names, and the resource map's path resolution.
 * Most tests use a fresh builder and their own CPaintManagerUI, so errors from one build never
 * show up in the next. FirstError reduces the builder's list to the "file:line" of the first entry
 * that is not a warning. CResourceManager is a singleton, and tests that point it at a temporary
 * folder change the skin path seen by later code.
 */
#include "UITestFixture.h"

#include "common/TempDir.h"
#include "ui/CButtonUI.h"
#include "ui/CControlFactory.h"
#include "ui/CDialogBuilder.h"
#include "ui/CLabelUI.h"
#include "ui/CVerticalLayoutUI.h"

#include <memory>

namespace korvalis::test {
namespace {

using testkit::UIDriver;

using korvalis::test::TempDir;
class DialogBuilderTest : public UITest {};

// The first error's "file:line" of building xml.
std::string FirstError(CDialogBuilder& builder)
{
    for (const SkinError& e : builder.GetErrors()) {
        if (!e.warning) {
            return e.file + ":" + std::to_string(e.line);
        }
    }
    return {};
}

TEST_F(DialogBuilderTest, MalformedSkinNamesFileAndLine)
{
    CDialogBuilder builder;
    CPaintManagerUI pm;
    // The unique_ptr owns whatever root comes back; here it is expected to be null.
    std::unique_ptr<CControlUI> root(builder.Create("XML_BROKEN", nullptr, &pm));
    EXPECT_EQ(root, nullptr);
    // Resource names resolve to full paths, so the error names SkinDir() plus the file.
    EXPECT_EQ(FirstError(builder), SkinDir() + "broken.xml:3");
    EXPECT_NE(builder.GetErrorText().find("broken.xml:3: "), std::string::npos);

    // A window built from it does not come up, and says why.
    testkit::XmlWindow window("", "Broken", "XML_BROKEN");
    EXPECT_FALSE(window.Create(nullptr, "broken"));
    EXPECT_FALSE(window.IsWindow());
    ASSERT_FALSE(window.GetSkinErrors().empty());
    EXPECT_EQ(window.GetSkinErrors()[0].line, 3); // the element that is not closed
}

TEST_F(DialogBuilderTest, SkinErrorsAreReportedWithLineAndTheRestIsBuilt)
{
    struct Case {
        const char* name;
        const char* xml;
        int line;
        bool builds;
    };
    // line is the line of the first error; builds says whether a root still comes back: errors in
    // one element or attribute leave the rest of the tree, while XML that cannot be parsed, or a
    // window with no controls, gives no root.
    const Case cases[] = {
        {"bad attribute value", "<VerticalLayout>\n<Control width=\"wide\"/>\n</VerticalLayout>", 2, true},
        {"bad colour", "<VerticalLayout>\n\n<Label bkcolor=\"#GG0000\"/></VerticalLayout>", 3, true},
        {"bad image description",
         "<VerticalLayout>\n<Button normalimage=\"file='a.png' source='1,2'\"/></VerticalLayout>", 2, true},
        {"unknown control", "<VerticalLayout>\n<Gizmo/>\n</VerticalLayout>", 2, true},
        {"unknown style", "<VerticalLayout>\n<Label style=\"nope\"/>\n</VerticalLayout>", 2, true},
        {"controls inside a non-container", "<VerticalLayout>\n<Label>\n<Button/>\n</Label></VerticalLayout>",
         3, true},
        {"missing include", "<VerticalLayout>\n<Include source=\"none.xml\"/></VerticalLayout>", 2, true},
        {"include leaving the skin folder",
         "<VerticalLayout>\n<Include source=\"../../ui.xml\"/></VerticalLayout>", 2, true},
        {"include count out of range",
         "<VerticalLayout>\n<Include source=\"part.xml\" count=\"100000\"/></VerticalLayout>", 2, true},
        {"unterminated element", "<VerticalLayout>\n<Label>\n</VerticalLayout>", 2, false},
        {"not XML at all", "\n\nhello", 3, false},
        {"window without controls", "<Window size=\"1,1\">\n</Window>", 1, false},
        {"bad window size", "<Window size=\"a,b\">\n<Control/></Window>", 1, true},
    };
    for (const Case& c : cases) {
        // A new builder and paint manager for each case keep its errors separate from the others.
        CDialogBuilder builder;
        CPaintManagerUI pm;
        std::unique_ptr<CControlUI> root(builder.CreateFromText(c.xml, "case.xml", nullptr, &pm));
        EXPECT_EQ(root != nullptr, c.builds) << c.name;
        EXPECT_TRUE(builder.HasErrors()) << c.name;
        EXPECT_EQ(FirstError(builder), "case.xml:" + std::to_string(c.line)) << c.name;
    }
}

TEST_F(DialogBuilderTest, StylesMayNameStylesButNotInACircle)
{
    CDialogBuilder builder;
    CPaintManagerUI pm;
    std::unique_ptr<CControlUI> root(builder.CreateFromText(
        "<Window><Style name=\"base\" value=\"height=&quot;7&quot;\"/>"
        "<Style name=\"a\" value=\"style=&quot;base&quot; width=&quot;5&quot;\"/>"
        "<Style name=\"x\" value=\"style=&quot;y&quot;\"/><Style name=\"y\" value=\"style=&quot;x&quot;\"/>"
        "<VerticalLayout><Label name=\"ok\" style=\"a\"/>\n<Label name=\"loop\" "
        "style=\"x\"/></VerticalLayout></Window>",
        "styles.xml", nullptr, &pm));
    ASSERT_NE(root, nullptr);
    // The paint manager takes ownership of the root, so FindControl can reach the labels.
    pm.AttachDialog(root.release());
    EXPECT_EQ(pm.FindControl("ok")->GetFixedWidth(), 5);
    EXPECT_EQ(pm.FindControl("ok")->GetFixedHeight(), 7);
    // rfind from position 0 checks that the error text begins with this message.
    EXPECT_EQ(builder.GetErrorText().rfind("styles.xml:2: styles name each other", 0), 0u)
        << builder.GetErrorText();
    // Attached, styles also resolve at run time, and a circle stops there too.
    EXPECT_EQ(pm.FindControl("loop")->SetAttribute("style", "x"), AttributeResult::kApplied);
}

TEST_F(DialogBuilderTest, UnknownAttributeNamesAreWarningsOnly)
{
    CDialogBuilder builder;
    // No paint manager is given; the unknown attribute colour gives one warning, while the known
    // text attribute is still applied.
    std::unique_ptr<CControlUI> root(builder.CreateFromText("<Label\n colour=\"red\" text=\"x\"/>", "w.xml"));
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(builder.HasErrors());
    ASSERT_EQ(builder.GetErrors().size(), 1u);
    EXPECT_TRUE(builder.GetErrors()[0].warning);
    EXPECT_EQ(root->GetText(), "x");
}

TEST_F(DialogBuilderTest, IncludingItselfStopsAtTheDepthLimit)
{
    TempDir dir;
    // self.xml includes itself, so building recurses until the depth limit; the root is still
    // returned and the error text says "too deep".
    dir.WriteFile("self.xml", "<VerticalLayout><Include source=\"self.xml\"/></VerticalLayout>");
    // This changes the skin path for the shared resource manager.
    ASSERT_TRUE(CResourceManager::Instance().SetResourcePath(dir.Path().string()).Ok());
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create("self.xml"));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(builder.GetErrorText().find("too deep"), std::string::npos);
}

TEST_F(DialogBuilderTest, DefaultsStylesIncludesAndResourceMap)
{
    auto window = Open("", "XML_MAIN");
    auto* close = UIDriver::FindAs<CButtonUI>(*window, "closebtn");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->GetTextColor(), 0xFF102030u); // from <Default name="Button">
    auto* title = UIDriver::FindAs<CLabelUI>(*window, "title_label");
    EXPECT_EQ(title->GetFont(), 2); // from the style
    EXPECT_EQ(title->GetTextStyle() & DT_CENTER, DT_CENTER);
    EXPECT_NE(UIDriver::Find(*window, "part_button"), nullptr); // from part.xml
    EXPECT_EQ(window->m_PaintManager.GetInitSize(), (UISize{400, 300}));
    // Font index 2 comes from the skin's font list, and index -1 gives the default font.
    EXPECT_EQ(window->m_PaintManager.GetFont(2).size, 18);
    EXPECT_TRUE(window->m_PaintManager.GetFont(2).bold);
    EXPECT_EQ(window->m_PaintManager.GetFont(-1).face, "Test Sans");
    // Any skin error at all, warnings included, fails this test and is printed.
    for (const SkinError& e : window->GetSkinErrors()) {
        ADD_FAILURE() << e.ToString();
    }
}

TEST_F(DialogBuilderTest, UnknownElementsGoToTheCallbackThenTheFactory)
{
    struct Callback : IDialogBuilderCallback {
        std::vector<std::string> asked;
        // Records each name it is asked about and builds only KeySetControl; nullptr hands the
        // name on.
        CControlUI* CreateControl(std::string_view name) override
        {
            asked.emplace_back(name);
            return name == "KeySetControl" ? new CVerticalLayoutUI : nullptr;
        }
    } callback;
    // Registers a factory entry under CSelectPanelUI; the test expects the element SelectPanel to
    // build without the callback being asked about it.
    CControlFactory::Instance().RegisterControl("CSelectPanelUI", [] { return new CVerticalLayoutUI; });
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.CreateFromText(
        "<VerticalLayout><KeySetControl name=\"k\"><Button name=\"inner\"/></KeySetControl>"
        "<SelectPanel name=\"s\"/><Button name=\"b\"/></VerticalLayout>",
        "cb.xml", &callback));
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(builder.HasErrors());
    EXPECT_EQ(callback.asked, std::vector<std::string>{"KeySetControl"});
    // The inner Button is found through KeySetControl, so children of a callback-made control are
    // built into it.
    auto* layout = dynamic_cast<CContainerUI*>(root.get());
    EXPECT_NE(layout->FindSubControl("inner"), nullptr);
    EXPECT_NE(layout->FindSubControl("s"), nullptr);
}

TEST_F(DialogBuilderTest, ResourceMapErrorsAndPathsStayInTheSkin)
{
    TempDir dir;
    // The Layout tag is never closed, so SetResourcePath fails and its message names res.xml.
    dir.WriteFile("res.xml", "<Resource>\n<Layout id=\"A\" file=\"a.xml\"\n</Resource>");
    Status status = CResourceManager::Instance().SetResourcePath(dir.Path().string());
    EXPECT_FALSE(status.Ok());
    EXPECT_NE(status.ErrorMessage().find("res.xml:"), std::string::npos);

    // The skin folder is restored, so later lookups such as XML_MAIN resolve again.
    ASSERT_TRUE(CResourceManager::Instance().SetResourcePath(SkinDir()).Ok());
    auto& res = CResourceManager::Instance();
    EXPECT_EQ(res.ResolvePath("XML_MAIN"), SkinDir() + "main.xml");
    // Backslashes become forward slashes, relative paths that climb out of the skin folder resolve
    // to an empty string, and absolute paths are returned unchanged.
    EXPECT_EQ(res.ResolvePath("XML\\CustomControlXML\\a.xml"), SkinDir() + "XML/CustomControlXML/a.xml");
    EXPECT_EQ(res.ResolvePath("../secret"), "");
    EXPECT_EQ(res.ResolvePath("a/../../secret"), "");
    EXPECT_EQ(res.ResolvePath("/home/user/bg.png"), "/home/user/bg.png");
}

} // namespace
} // namespace korvalis::test
