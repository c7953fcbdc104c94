#include "UITestFixture.h"

#include "common/TempDir.h"
#include "ui/BitmapPainter.h"
#include "ui/CButtonUI.h"
#include "ui/CContainerUI.h"
#include "ui/CProgressUI.h"
#include "ui/UIImageDescription.h"

namespace korvalis::test {
namespace {

using testkit::UIDriver;

TEST(BitmapPainterTest, FillsBlendsAndClips)
{
    UIImage image(10, 10);
    BitmapPainter painter(image);
    painter.FillRect({0, 0, 10, 10}, 0xFF000000);
    painter.PushClip({2, 2, 5, 5});
    painter.FillRect({0, 0, 10, 10}, 0x80FFFFFF);
    painter.PopClip();
    EXPECT_EQ(image.Pixel(1, 1), 0xFF000000u);
    EXPECT_EQ(image.Pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(image.Pixel(2, 2), 0xFF808080u);
    painter.DrawRect({0, 0, 10, 10}, 1, 0xFF00FF00);
    EXPECT_EQ(image.Pixel(0, 5), 0xFF00FF00u);
    EXPECT_EQ(image.Pixel(9, 9), 0xFF00FF00u);
    EXPECT_EQ(image.Pixel(1, 1), 0xFF000000u);
    painter.FillRoundRect({0, 0, 10, 10}, 4, 0xFFFF0000);
    EXPECT_EQ(image.Pixel(0, 0), 0xFF00FF00u); // outside the rounded corner
    EXPECT_EQ(image.Pixel(5, 5), 0xFFFF0000u);
    painter.DrawLine({0, 9}, {9, 0}, 1, 0xFF0000FF);
    EXPECT_EQ(image.Pixel(9, 0), 0xFF0000FFu);
    EXPECT_EQ(image.Pixel(4, 5), 0xFF0000FFu);

    // Rectangles reaching past the image fill only what lies in it, in the rows and columns
    // they cover; an image without pixels takes nothing.
    UIImage small(4, 3, 0xFF000000);
    BitmapPainter smallPainter(small);
    smallPainter.FillRect({-5, -5, 2, 1}, 0xFFFFFFFF);
    smallPainter.FillRect({3, 1, 40, 30}, 0x80FFFFFF);
    EXPECT_EQ(small.Pixels(), (std::vector<UIColor>{0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000,
                                                    0xFF000000, 0xFF000000, 0xFF000000, 0xFF808080,
                                                    0xFF000000, 0xFF000000, 0xFF000000, 0xFF808080}));
    UIImage native(8, 8, UIImage::NativeOnly{});
    BitmapPainter nativePainter(native);
    nativePainter.FillRect({0, 0, 8, 8}, 0xFFFFFFFF);
    EXPECT_FALSE(native.HasPixels());
}

TEST(BitmapPainterTest, RoundedOutlineIsTheOuterShapeLessTheInnerOne)
{
    // The outline drawn must equal the filled outer shape with the inner shape (deflated by the
    // width, radius less the width) filled back in the background colour.
    struct Case {
        UIRect rect;
        int width;
        int radius;
        UIRect clip;
    };
    const Case cases[] = {
        {{2, 3, 30, 20}, 2, 6, {0, 0, 40, 30}},   // thin ring, rounded inner corners
        {{0, 0, 40, 30}, 1, 0, {0, 0, 40, 30}},   // square corners
        {{5, 5, 25, 15}, 3, 2, {0, 0, 40, 30}},   // radius below the width: square inner corners
        {{5, 5, 15, 25}, 6, 4, {0, 0, 40, 30}},   // wider than half the rectangle: no inner shape
        {{1, 1, 39, 29}, 2, 60, {0, 0, 40, 30}},  // radius beyond the size
        {{-6, 4, 30, 50}, 4, 9, {3, 2, 33, 27}},  // past the image and clipped
    };
    constexpr UIColor kBack = 0xFF102030;
    constexpr UIColor kLine = 0xFFFF5A1F;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << " w" << c.width << " r" << c.radius);
        UIImage drawn(40, 30, kBack);
        BitmapPainter painter(drawn);
        painter.PushClip(c.clip);
        painter.DrawRoundRect(c.rect, c.width, c.radius, kLine);

        UIImage expected(40, 30, kBack);
        BitmapPainter reference(expected);
        reference.PushClip(c.clip);
        reference.FillRoundRect(c.rect, c.radius, kLine);
        const UIRect inner = c.rect.Deflate({c.width, c.width, c.width, c.width});
        if (!inner.IsEmpty()) {
            reference.FillRoundRect(inner, std::max(0, c.radius - c.width), kBack);
        }
        EXPECT_EQ(drawn.Pixels(), expected.Pixels());
    }
}

TEST(BitmapPainterTest, ImagesHonourSourceCornersFadeAndTint)
{
    UIImage source(4, 4, 0xFF0000FF);
    source.SetPixel(0, 0, 0xFFFF0000); // a red corner pixel
    UIImage image(8, 8);
    BitmapPainter painter(image);
    UIImageDraw corner;
    corner.corner = {1, 1, 1, 1};
    painter.DrawImage(source, {0, 0, 8, 8}, corner);
    EXPECT_EQ(image.Pixel(0, 0), 0xFFFF0000u); // the corner keeps its size
    EXPECT_EQ(image.Pixel(1, 1), 0xFF0000FFu);

    UIImage out(4, 4);
    BitmapPainter p2(out);
    UIImageDraw part;
    part.source = {0, 0, 1, 1};
    part.fade = 128;
    p2.DrawImage(source, {0, 0, 4, 4}, part);
    EXPECT_EQ(ColorR(out.Pixel(3, 3)), 255);
    EXPECT_EQ(ColorA(out.Pixel(3, 3)), 128);

    UIImage tinted(2, 2);
    BitmapPainter p3(tinted);
    UIImageDraw tint;
    tint.tinted = true;
    tint.tint = 0xFF00FF00;
    tint.tintAlpha = 0;
    p3.DrawImage(source, {0, 0, 2, 2}, tint);
    EXPECT_EQ(tinted.Pixel(0, 0), 0u); // alpha 0 makes it invisible
    tint.tintAlpha = 255;
    p3.DrawImage(source, {0, 0, 2, 2}, tint);
    EXPECT_EQ(tinted.Pixel(1, 1), 0xFF00FF00u);
}

TEST(ImageDescriptionTest, ParsesTheSkinForms)
{
    UIImageDescription d;
    ASSERT_TRUE(ParseUIImageDescription(
        "file='power/powered.png' source='0,0,20,20' corner='2,2,2,2' fade='200'", d));
    EXPECT_EQ(d.file, "power/powered.png");
    EXPECT_EQ(d.source, (UIRect{0, 0, 20, 20}));
    EXPECT_EQ(d.corner, (UIRect{2, 2, 2, 2}));
    EXPECT_EQ(d.fade, 200);
    ASSERT_TRUE(ParseUIImageDescription("common/background.svg", d));
    EXPECT_EQ(d.file, "common/background.svg");
    ASSERT_TRUE(ParseUIImageDescription("", d));
    EXPECT_TRUE(d.IsEmpty());
    const char* bad[] = {"file='a.png' source='1,2'",
                         "file='a.png",
                         "file=a.png",
                         "source='0,0,1,1'",
                         "file='a.png' fade='300'",
                         "file='a.png' mask='red'"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(ParseUIImageDescription(text, d, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

using korvalis::test::TempDir;
class PaintTest : public UITest {};

TEST_F(PaintTest, ControlsPaintTheirColoursImagesAndText)
{
    auto window = Open(R"(<Window size="100,60"><VerticalLayout bkcolor="#FF101010">
        <Button name="b" height="20" bkcolor="#FF00FF00" hotbkcolor="#FFFF0000" normalimage="file='common/close.ppm' dest='0,0,4,4'"/>
        <Label name="l" height="20" text="ab" font="0" textcolor="#FFFFFFFF" align="left"/>
        <Progress name="p" height="20" min="0" max="100" value="50" forecolor="#FF0000FF"/>
        </VerticalLayout></Window>)");
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    hw->Paint();
    const UIImage& frame = hw->Frame();
    EXPECT_EQ(frame.Pixel(2, 2), 0xFFC80A14u);   // the PPM's colour, in the dest box
    EXPECT_EQ(frame.Pixel(50, 10), 0xFF00FF00u); // button background
    EXPECT_EQ(frame.Pixel(1, 25), 0xFFFFFFFFu);  // first glyph cell of the label
    EXPECT_EQ(frame.Pixel(90, 25), 0xFF101010u); // past the text
    EXPECT_EQ(frame.Pixel(10, 50), 0xFF0000FFu); // filled half of the progress bar
    EXPECT_EQ(frame.Pixel(90, 50), 0xFF101010u);

    // Hovering the button repaints it hot, and only it.
    hw->Pointer({HostPointerEvent::kMove, 0, {50, 10}, 0, 0});
    ASSERT_EQ(hw->DirtyRects().size(), 1u);
    EXPECT_EQ(hw->DirtyRects()[0], (UIRect{0, 0, 100, 20}));
    hw->Paint();
    EXPECT_EQ(frame.Pixel(50, 10), 0xFFFF0000u);
}

TEST_F(PaintTest, ALoneArrowIsDrawnAsStrokesPointingItsWay)
{
    // Four 40 x 40 keys labelled as the arrow keys are, and one whose text merely holds an arrow.
    auto window = Open(R"(<Window size="200,40"><Font id="1" name="Test Sans" size="16"/>
        <HorizontalLayout bkcolor="#FF000000">
        <Button width="40" text="→" font="1" textcolor="#FFFFFFFF"/>
        <Button width="40" text="↑" font="1" textcolor="#FFFFFFFF"/>
        <Button width="40" text="←" font="1" textcolor="#FFFFFFFF"/>
        <Button width="40" text="↓" font="1" textcolor="#FFFFFFFF"/>
        <Button width="40" text="A→" font="1" textcolor="#FFFFFFFF" align="left"/>
        </HorizontalLayout></Window>)");
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    hw->Paint();
    const UIImage& frame = hw->Frame();
    struct Case {
        int centreX;
        int dx, dy;
    };
    const Case arrows[] = {{20, 1, 0}, {60, 0, -1}, {100, -1, 0}, {140, 0, 1}};
    for (const Case& c : arrows) {
        SCOPED_TRACE(c.centreX);
        // A 16-pixel face: the arrow spans 6 pixels either side of the centre, its head 4 back.
        const int along = 4; // two pixels back from the tip
        const int px = -c.dy * 2, py = c.dx * 2;
        EXPECT_EQ(frame.Pixel(c.centreX, 20), 0xFFFFFFFFu); // the shaft
        EXPECT_EQ(frame.Pixel(c.centreX + c.dx * along + px, 20 + c.dy * along + py), 0xFFFFFFFFu); // the head
        EXPECT_EQ(frame.Pixel(c.centreX - c.dx * along + px, 20 - c.dy * along + py), 0xFF000000u); // no head at the tail
    }
    // Text that is more than an arrow stays text: one block per character from the left.
    EXPECT_EQ(frame.Pixel(162, 20), 0xFFFFFFFFu);
}

TEST_F(PaintTest, RepaintTouchesOnlyInvalidatedControls)
{
    struct CountingControl : CControlUI {
        int paints = 0;
        void DoPaint(UIPainter& painter, const UIRect& dirty) override
        {
            if (GetPos().Intersects(dirty)) {
                ++paints;
            }
            CControlUI::DoPaint(painter, dirty);
        }
    };
    auto* a = new CountingControl;
    auto* b = new CountingControl;
    auto window = Open(R"(<Window size="100,100"><VerticalLayout name="root"/></Window>)");
    auto* root = UIDriver::FindAs<CContainerUI>(*window, "root");
    root->Add(a);
    root->Add(b);
    window->m_PaintManager.UpdateLayout();
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    hw->Paint();
    EXPECT_EQ(a->paints, 1);
    EXPECT_EQ(b->paints, 1);
    b->SetBkColor(0xFFFFFFFF);
    UIRect painted = hw->Paint();
    EXPECT_EQ(painted, (UIRect{0, 50, 100, 100}));
    EXPECT_EQ(a->paints, 1);
    EXPECT_EQ(b->paints, 2);
    EXPECT_EQ(hw->Frame().Pixel(50, 75), 0xFFFFFFFFu);
    EXPECT_EQ(hw->Paint(), UIRect{}); // nothing dirty, nothing painted
}

TEST_F(PaintTest, FrameCanBeSavedForAPersonToLookAt)
{
    auto window = Open(R"(<Window size="3,2"><Control bkcolor="#FF102030"/></Window>)");
    TempDir dir;
    std::string path = (dir.Path() / "frame.ppm").string();
    ASSERT_TRUE(UIDriver::SaveFrame(*window, path));
    // Read back through the headless host's own PPM reader.
    auto image = host.LoadImage(path, {});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 3);
    EXPECT_EQ(image->Pixel(2, 1), 0xFF102030u);
}

TEST_F(PaintTest, MissingImagesAreSkippedNotFatal)
{
    auto window = Open(
        R"(<Window size="50,50"><Button name="b" bkcolor="#FF00FF00" normalimage="nothing/here.png"/></Window>)");
    HeadlessWindow* hw = UIDriver::HostWindowOf(*window);
    hw->Paint();
    EXPECT_EQ(hw->Frame().Pixel(25, 25), 0xFF00FF00u);
}

} // namespace
} // namespace korvalis::test
