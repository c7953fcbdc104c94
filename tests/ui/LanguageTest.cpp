/*
 * Checks how CResourceManager's language texts reach controls. A control in resource-text mode
 * stores a key and shows its translation, or the key itself when the loaded language lacks it. The
 * tests cover ReloadText after switching files, and broken or unreachable files that fail without
 * losing the loaded texts. They also cover skipping the parse when the same unchanged file is
 * loaded again, combo items that hold keys, and the process-wide shared font table next to each
 * paint manager's own fonts.
 */
#include "UITestFixture.h"

#include "common/TempDir.h"
#include "ui/CComboUI.h"
#include "ui/CListLabelElementUI.h"

namespace korvalis::test {
namespace {

using testkit::UIDriver;

class LanguageTest : public UITest {};

TEST_F(LanguageTest, ResourceTextFollowsTheLanguage)
{
    auto& res = CResourceManager::Instance();
    auto window = Open("", "XML_MAIN");
    CControlUI* title = UIDriver::Find(*window, "title_label");
    // No language loaded: the key shows as itself.
    EXPECT_EQ(title->GetText(), "title_text");
    res.SetLanguage("English");
    ASSERT_TRUE(res.LoadLanguage("lan_en.xml").Ok());
    res.ReloadText();
    EXPECT_EQ(title->GetText(), "Control Center");
    // GetRawText still returns the key, so a later reload can translate it again.
    EXPECT_EQ(title->GetRawText(), "title_text");
    EXPECT_EQ(res.GetText("message_text_22"), "Restore the defaults?");
    EXPECT_EQ(res.GetText("no_such_key"), "no_such_key");

    // The reload relays out and repaints every window.
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    // Painting first clears the dirty rectangles, so any found after the reload come from the
    // reload.
    hw->Paint();
    ASSERT_TRUE(res.LoadLanguage("lan_de.xml").Ok());
    res.ReloadText();
    EXPECT_FALSE(hw->DirtyRects().empty());
    EXPECT_EQ(title->GetText(), "Steuerzentrale");
    // A key the new language lacks shows as the key.
    EXPECT_EQ(res.GetText("message_text_22"), "message_text_22");

    // The hidden-label trick of the windows: set a key, read the text.
    title->SetText("title_text");
    // The label is still in resource-text mode, so the key set here reads back translated.
    EXPECT_EQ(title->GetText(), "Steuerzentrale");
    title->SetResourceText(false);
    EXPECT_EQ(title->GetText(), "title_text");
}

TEST_F(LanguageTest, BrokenLanguageFilesKeepTheLoadedTexts)
{
    auto& res = CResourceManager::Instance();
    ASSERT_TRUE(res.LoadLanguage("lan_en.xml").Ok());
    struct Case {
        const char* name;
        const char* xml;
    };
    const Case cases[] = {
        {"not XML", "<Language><Text id=\"a\">x</Language>"},
        {"wrong root", "<Texts/>"},
        {"text without id", "<Language>\n<Text>x</Text></Language>"},
    };
    for (const Case& c : cases) {
        // Each text either fails to parse or breaks the expected shape. The error starts with the
        // source name passed as the second argument, and the English texts loaded earlier stay in
        // place.
        Status status = res.LoadLanguageText(c.xml, "bad.xml");
        EXPECT_FALSE(status.Ok()) << c.name;
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the file name and a colon.
        EXPECT_EQ(status.ErrorMessage().rfind("bad.xml:", 0), 0u) << c.name;
        EXPECT_EQ(res.GetText("title_text"), "Control Center") << c.name;
    }
    EXPECT_FALSE(res.LoadLanguage("missing.xml").Ok());
    // A path that climbs out with .. fails too.
    EXPECT_FALSE(res.LoadLanguage("../../etc/passwd").Ok());
    EXPECT_EQ(res.GetText("title_text"), "Control Center");
}

// Loading the file whose texts are in place again skips the parse; a changed file, or texts put
// in place from elsewhere meanwhile, are read again.
TEST_F(LanguageTest, ALanguageFileIsReadAgainOnlyWhenSomethingChanged)
{
    auto& res = CResourceManager::Instance();
    TempDir dir;
    const std::string file =
        dir.WriteFile("lan_x.xml", R"(<Language><Text id="title_text">One</Text></Language>)").string();
    ASSERT_TRUE(res.LoadLanguage(file).Ok());
    EXPECT_EQ(res.GetText("title_text"), "One");
    ASSERT_TRUE(res.LoadLanguage(file).Ok());
    EXPECT_EQ(res.GetText("title_text"), "One");

    dir.WriteFile("lan_x.xml", R"(<Language><Text id="title_text">Two</Text></Language>)");
    ASSERT_TRUE(res.LoadLanguage(file).Ok());
    EXPECT_EQ(res.GetText("title_text"), "Two");

    ASSERT_TRUE(res.LoadLanguageText(R"(<Language><Text id="title_text">Other</Text></Language>)", "x").Ok());
    // Texts loaded from a string replaced the file's texts, so the unchanged file is parsed again
    // and "Two" comes back.
    ASSERT_TRUE(res.LoadLanguage(file).Ok());
    EXPECT_EQ(res.GetText("title_text"), "Two");

    res.Reset();
    ASSERT_TRUE(res.LoadLanguage(file).Ok());
    EXPECT_EQ(res.GetText("title_text"), "Two");
}

TEST_F(LanguageTest, ComboItemsInResourceTextMode)
{
    ASSERT_TRUE(CResourceManager::Instance().LoadLanguage("lan_en.xml").Ok());
    auto window = Open(R"(<Window size="100,40"><Combo name="Language_combox_info"/></Window>)");
    auto* combo = UIDriver::FindAs<CComboUI>(*window, "Language_combox_info");
    for (const char* key : {"title_text", "other_text"}) {
        auto* item = new CListLabelElementUI;
        item->SetResourceText(true);
        item->SetText(key);
        combo->Add(item);
    }
    testkit::NotificationRecorder recorder(window->m_PaintManager);
    // Selecting with both flags false sends no itemselect, and the combo shows the item's
    // translation.
    ASSERT_TRUE(combo->SelectItem(0, false, false));
    EXPECT_EQ(recorder.Count("itemselect"), 0);
    EXPECT_EQ(combo->GetText(), "Control Center");
    ASSERT_TRUE(driver.Select(*window, "Language_combox_info", 1));
    // The language has no other_text, so the key itself shows.
    EXPECT_EQ(combo->GetText(), "other_text");
    EXPECT_EQ(recorder.Count("itemselect", "Language_combox_info"), 1);
}

TEST_F(LanguageTest, FontTableSharedAndPrivate)
{
    CPaintManagerUI a;
    CPaintManagerUI b;
    // With the last flag true, font 1 goes into the shared table that b sees too; font 2, with the
    // flag false, stays a's own.
    a.AddFont(1, "Shared Face", 14, false, true, false, true);
    a.AddFont(2, "Own Face", 18, true, false, false, false);
    EXPECT_EQ(b.GetFont(1).face, "Shared Face");
    EXPECT_TRUE(b.GetFont(1).underline);
    EXPECT_TRUE(a.HasFont(2));
    EXPECT_FALSE(b.HasFont(2));
    b.SetDefaultFont("Fallback", 12, false, false, false, false);
    // Font 2 is only in a's table, so b falls back to its default font.
    EXPECT_EQ(b.GetFont(2).face, "Fallback"); // unknown id: the default font
    a.RemoveAllFonts();
    // RemoveAllFonts drops only a's own fonts; shared fonts go only with RemoveAllSharedFonts.
    EXPECT_EQ(a.GetFont(1).face, "Shared Face");
    CPaintManagerUI::RemoveAllSharedFonts();
    EXPECT_FALSE(a.HasFont(1));
    // The window's DPI scales the font painters get.
    EXPECT_TRUE(a.SetDPI(144));
    a.AddFont(3, "X", 20, false, false, false, false);
    // At 144 dpi the 20 px font becomes 30 px. Each character takes half the font size, so "ab"
    // measures 2 × 15 = 30 wide and 30 high.
    EXPECT_EQ(a.MeasureText(3, "ab"), (UISize{30, 30}));
}

} // namespace
} // namespace korvalis::test
