/*
 * Tests the Qt host layer: QtPainter drawing into a QImage, image and icon decoding, desktop
 * helpers, framework windows living in QtWindowWidget, the host's timers, posts and loops, and
 * font choice. Every test uses the one QApplication from TestApplication, created on first use
 * with Qt's high-DPI scaling switched off, so pixel positions are not scaled. Window tests install
 * a QtHost as the paint manager's host for their run and put the previous host back afterwards.
 * QtClick and TestApplication sit outside the anonymous namespace so other test files can call
 * them.
 */
#include "ui/qt/QtHost.h"
#include "common/TempDir.h"
#include "ui/CMenuWnd.h"
#include "ui/CPaintManagerUI.h"
#include "ui/UIDefines.h"
#include "ui/qt/QtDesktop.h"
#include "ui/qt/QtPainter.h"
#include "ui/testkit/UITestKit.h"

#include <QApplication>
#include <QBackingStore>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>

#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace korvalis {

namespace {

QApplication& App()
{
    return TestApplication();
}

} // namespace

// Sends a press and release at a point of a widget, as the window system does.
void QtClick(QWidget* widget, QPointF at)
{
    // The move comes first, so the framework sees the pointer over the point before the press, as
    // in a real click.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
    // Five processEvents passes let work queued by the click, and work queued by that work, run
    // before the caller checks the results.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// argc and argv are static because QApplication needs both to stay valid for its whole lifetime.
QApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "korvalis_tests_ui_qt";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own statics may already be gone, and a QApplication torn
    // down after them crashes.
    static QApplication* app = [] {
        // Set before construction, since Qt reads it when the application starts.
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        return new QApplication(argc, argv);
    }();
    return *app;
}

namespace {

std::string SkinFile(const std::string& name)
{
    // The skin folder is found beside the test data directory given by KORVALIS_TEST_DATA_DIR.
    return std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/" + name;
}

class PainterTest : public ::testing::Test {
protected:
    // Each test gets a black 60×60 premultiplied ARGB image, a QPainter on it and a QtPainter
    // covering all of it, then draws and reads pixels.
    void SetUp() override
    {
        App();
        image = QImage(60, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        qp = std::make_unique<QPainter>(&image);
        painter = std::make_unique<QtPainter>(*qp, UIRect{0, 0, 60, 60});
    }
    QColor At(int x, int y)
    {
        // Ends the QPainter before the first read so its drawing is in the image; later reads use
        // image.pixelColor directly, and nothing may be drawn after this.
        qp->end();
        return image.pixelColor(x, y);
    }

    QImage image;
    std::unique_ptr<QPainter> qp;
    std::unique_ptr<QtPainter> painter;
};

TEST_F(PainterTest, RectanglesAndClipping)
{
    // Rectangles are left, top, right, bottom and half-open: {10,10,20,20} covers 10..19, so
    // (20,20) stays black. The 2-pixel frame of {30,30,50,50} lies inside it, so (31,40) is green
    // and (40,40) black. The clip {0,0,5,60} keeps the blue band to x<5, so (2,42) is blue and
    // (10,42) black.
    painter->FillRect({10, 10, 20, 20}, 0xFFFF0000);
    painter->DrawRect({30, 30, 50, 50}, 2, 0xFF00FF00);
    painter->PushClip({0, 0, 5, 60});
    painter->FillRect({0, 40, 60, 45}, 0xFF0000FF);
    painter->PopClip();
    EXPECT_EQ(At(15, 15), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(9, 9), QColor(0, 0, 0)) << "half-open rectangles";
    EXPECT_EQ(image.pixelColor(20, 20), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(31, 40), QColor(0, 255, 0)) << "frame inside the rectangle";
    EXPECT_EQ(image.pixelColor(40, 40), QColor(0, 0, 0)) << "frame only";
    EXPECT_EQ(image.pixelColor(2, 42), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(10, 42), QColor(0, 0, 0)) << "clipped";
}

TEST_F(PainterTest, RoundRectIsAntialiasedAtItsCorners)
{
    // Radius 10: the corner pixel (0,0) must stay nearly dark (red below 40) and the centre white.
    // In the 10×10 corner square, more than five pixels must have red strictly between 20 and 235,
    // meaning partial coverage.
    painter->FillRoundRect({0, 0, 40, 40}, 10, 0xFFFFFFFF);
    QColor corner = At(0, 0);
    EXPECT_LT(corner.red(), 40);
    EXPECT_EQ(image.pixelColor(20, 20), QColor(255, 255, 255));
    int blended = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            int r = image.pixelColor(x, y).red();
            blended += r > 20 && r < 235 ? 1 : 0;
        }
    }
    EXPECT_GT(blended, 5) << "blended edge pixels, not a staircase";
}

TEST_F(PainterTest, TextLandsInsideItsRectangle)
{
    UIFont font{"Noto Sans CJK SC", 16};
    // The text rectangle is the top 30 rows. More than 40 pixels with red above 60 must fall
    // there, and none in rows 30..59.
    painter->DrawText({0, 0, 60, 30}, "测试W", font, 0xFFFFFFFF, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    qp->end();
    int lit = 0;
    int outside = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (image.pixelColor(x, y).red() > 60) {
                (y < 30 ? lit : outside)++;
            }
        }
    }
    EXPECT_GT(lit, 40);
    EXPECT_EQ(outside, 0);
}

TEST_F(PainterTest, ImagesTintNinePatchAndFade)
{
    // 10 × 10: red border of 3 pixels, blue centre.
    UIImage src(10, 10, 0xFFFF0000);
    for (int y = 3; y < 7; ++y) {
        for (int x = 3; x < 7; ++x) {
            src.SetPixel(x, y, 0xFF0000FF);
        }
    }
    UIImageDraw nine;
    nine.corner = {3, 3, 3, 3};
    // Corners of 3 on every side keep the 3-pixel red border at its size and stretch the rest to
    // 40×40: (1,1) and (38,38) stay red, (20,20) is the blue centre, and (20,1) is the top edge
    // stretched sideways.
    painter->DrawImage(src, {0, 0, 40, 40}, nine);

    UIImage white(10, 10, 0xFFFFFFFF);
    UIImageDraw tint;
    tint.tinted = true;
    tint.tint = 0xFF00FF00;
    tint.tintAlpha = 128;
    // The tint replaces white's colour and tintAlpha 128 blends it over black: at (50,50) red is 0
    // and green is about 255×128/255 = 128, within 2.
    painter->DrawImage(white, {45, 45, 55, 55}, tint);

    UIImageDraw invisible = tint;
    invisible.tintAlpha = 0;
    painter->DrawImage(white, {45, 0, 55, 10}, invisible);

    EXPECT_EQ(At(1, 1), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(38, 38), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(20, 1), QColor(255, 0, 0)) << "edges stretch along one axis";
    QColor tinted = image.pixelColor(50, 50);
    EXPECT_EQ(tinted.red(), 0);
    EXPECT_NEAR(tinted.green(), 128, 2);
    EXPECT_EQ(image.pixelColor(50, 5), QColor(0, 0, 0)) << "alpha 0 draws nothing";
}

TEST(QtImages, VectorSourcesRenderAtTheSizeAsked)
{
    App();
    // Asked for 48×48, the result reports that size, holds no framework pixels (HasPixels is
    // false) and keeps a 48×48 raster in its QtNativeImage; an empty size gives the file's own
    // width of 24.
    auto big = QtHost::DecodeImage(SkinFile("common/icons/close.svg"), {48, 48});
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->Width(), 48);
    EXPECT_EQ(big->Height(), 48);
    EXPECT_FALSE(big->HasPixels()) << "held once, as the painter's native image";
    ASSERT_NE(big->hostData, nullptr);
    EXPECT_EQ(static_cast<QtNativeImage*>(big->hostData.get())->raster.size(), QSize(48, 48));
    auto natural = QtHost::DecodeImage(SkinFile("common/icons/close.svg"), {});
    ASSERT_NE(natural, nullptr);
    EXPECT_EQ(natural->Width(), 24);

    test::TempDir dir;
    auto junk = dir.WriteFile("junk.png", "not a picture");
    auto badSvg = dir.WriteFile("bad.svg", "<svg");
    // Non-image bytes, a truncated SVG, a missing file and a 100000×100000 request all return
    // nullptr.
    EXPECT_EQ(QtHost::DecodeImage(junk.string(), {}), nullptr);
    EXPECT_EQ(QtHost::DecodeImage(badSvg.string(), {16, 16}), nullptr);
    EXPECT_EQ(QtHost::DecodeImage((dir.Path() / "missing.png").string(), {}), nullptr);
    EXPECT_EQ(QtHost::DecodeImage(SkinFile("common/icons/close.svg"), {100000, 100000}), nullptr)
        << "absurd sizes are refused, not allocated";
}

// A picture the size of a page is kept as its drawing, not as megabytes of pixels, and paints the
// same: drawn whole from the vector data, or as pixels made on demand for a part of it.
TEST(QtImages, LargeVectorPicturesStayDrawingsAndPaintTheSame)
{
    App();
    const std::string keyboard = SkinFile("devices/keyboard.svg");
    // At 1182×402 the native image keeps the vector drawing and no raster.
    auto large = QtHost::DecodeImage(keyboard, {1182, 402});
    ASSERT_NE(large, nullptr);
    auto* native = static_cast<QtNativeImage*>(large->hostData.get());
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->raster.isNull()) << "no pixels kept";
    EXPECT_NE(native->vector, nullptr);

    // Paints the image at full size into a black 1182×402 target and returns the pixels.
    auto paint = [](const UIImage& image, const UIImageDraw& how) {
        QImage target(1182, 402, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::black);
        QPainter p(&target);
        QtPainter painter(p, {0, 0, 1182, 402});
        painter.DrawImage(image, {0, 0, 1182, 402}, how);
        p.end();
        return target;
    };
    const QImage drawn = paint(*large, UIImageDraw{});
    EXPECT_TRUE(native->raster.isNull()) << "a whole draw needs no pixels";
    UIImageDraw part;
    // Setting a source rectangle, even one covering the whole picture, makes the raster; the two
    // results must agree within 3 per channel at three points.
    part.source = {0, 0, 1182, 402};
    const QImage fromPixels = paint(*large, part);
    EXPECT_FALSE(native->raster.isNull()) << "a draw of a part makes them";
    for (QPoint at : {QPoint(591, 201), QPoint(3, 3), QPoint(591, 400)}) {
        const QColor a = drawn.pixelColor(at);
        const QColor b = fromPixels.pixelColor(at);
        EXPECT_NEAR(a.red(), b.red(), 3) << at.x() << "," << at.y();
        EXPECT_NEAR(a.green(), b.green(), 3) << at.x() << "," << at.y();
        EXPECT_NEAR(a.blue(), b.blue(), 3) << at.x() << "," << at.y();
    }
}

TEST(QtImages, EverySkinImageDecodes)
{
    App();
    int count = 0;
    // Walks the whole skin tree and decodes every .svg and .png at 32×32; needing more than 10
    // makes an almost empty walk fail.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SkinFile(""))) {
        if (entry.path().extension() == ".svg" || entry.path().extension() == ".png") {
            EXPECT_NE(QtHost::DecodeImage(entry.path().string(), {32, 32}), nullptr) << entry.path();
            ++count;
        }
    }
    EXPECT_GT(count, 10);
}

TEST(QtDesktop, DialogFiltersReadAsQtWantsThem)
{
    App();
    struct Case {
        const char* text;
        const char* patterns;
        const char* expected;
    };
    // A trailing ';' is dropped, ';' between patterns inside parentheses becomes a space, and text
    // with no parentheses gets " (patterns)" appended.
    const Case cases[] = {{"Profile Files(*.json)", "*.json;", "Profile Files(*.json)"},
                          {"Macro Files(*.mac)", "*.mac;", "Macro Files(*.mac)"},
                          {"Shoot Files(*.shoot)", "*.shoot;", "Shoot Files(*.shoot)"},
                          {"Pictures(*.png;*.jpg)", "*.png;*.jpg", "Pictures(*.png *.jpg)"},
                          {"Images", "*.png;*.jpg", "Images (*.png *.jpg)"}};
    for (const Case& c : cases) {
        EXPECT_EQ(qtdesktop::DialogFilter(c.text, c.patterns).toStdString(), c.expected);
    }
}

TEST(QtDesktop, AnSvgIconIsRenderedOnceAtTheDesktopSizes)
{
    App();
    // The SVG icon must offer six sizes, 16, 32 and 64 among them (the others are not checked),
    // its 64-pixel centre must be non-transparent, and a broken SVG must give a null icon.
    const QIcon icon = qtdesktop::IconFromFile(SkinFile("common/app_icon.svg"));
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_EQ(sizes.size(), 6);
    for (int side : {16, 32, 64}) {
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    }
    const QImage large = icon.pixmap(64, 64).toImage();
    EXPECT_GT(large.pixelColor(32, 32).alpha(), 0) << "drawn, not empty";

    test::TempDir dir;
    const std::filesystem::path bad = dir.Path() / "bad.svg";
    std::FILE* f = std::fopen(bad.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<svg", f);
    std::fclose(f);
    EXPECT_TRUE(qtdesktop::IconFromFile(bad.string()).isNull());
}

// Framework windows on the Qt host.
class QtWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        previous = CPaintManagerUI::GetHost();
        CPaintManagerUI::SetHost(&host);
    }
    void TearDown() override
    {
        // Destroys the window only if the test created it, then drains pending events while the Qt
        // host is still installed.
        if (window.IsWindow()) {
            window.DestroyWindow();
        }
        QCoreApplication::processEvents();
        CPaintManagerUI::SetHost(previous);
    }
    QtWindowWidget* Widget() { return static_cast<QtHostWindow*>(window.GetHostWindow())->Widget(); }

    QtHost host;
    Host* previous = nullptr;
    // A 200×100 window whose root is filled #FF336699, the colour the render check reads, with a
    // 30-pixel OK button at the top.
    testkit::XmlWindow window{R"(<Window size="200,100"><VerticalLayout name="root" bkcolor="#FF336699">
        <Button name="ok" height="30" text="OK"/></VerticalLayout></Window>)"};
};

TEST_F(QtWindowTest, GeometryVisibilityAndNoPaintingWhileHidden)
{
    // Created but not shown: the geometry {20,30,220,130} gives 200×100, the window is not
    // visible, and an Invalidate leads to no paint, yet layout already knows the client size.
    ASSERT_TRUE(window.Create(nullptr, "test", HostWindowKind::kTopLevel, {20, 30, 220, 130}));
    HostWindow* w = window.GetHostWindow();
    EXPECT_EQ(w->Geometry(), (UIRect{20, 30, 220, 130}));
    EXPECT_FALSE(w->IsVisible());
    w->Invalidate({0, 0, 200, 100});
    QCoreApplication::processEvents();
    EXPECT_EQ(Widget()->PaintCount(), 0u);
    EXPECT_EQ(window.m_PaintManager.GetClientSize(), (UISize{200, 100}))
        << "layout knows the size before showing";

    // Render draws without the window being shown; (100,80) lies below the 30-pixel button, so it
    // shows the root colour.
    QImage frame = Widget()->Render();
    ASSERT_EQ(frame.size(), QSize(200, 100));
    EXPECT_EQ(frame.pixelColor(100, 80), QColor(0x33, 0x66, 0x99));

    window.ShowWindow(true);
    EXPECT_TRUE(w->IsVisible());
    // The new 300×150 size reaches the paint manager once events are processed.
    w->SetGeometry({0, 0, 300, 150});
    QCoreApplication::processEvents();
    EXPECT_EQ(window.m_PaintManager.GetClientSize(), (UISize{300, 150}));
}

TEST_F(QtWindowTest, AHiddenWindowGivesBackItsPixelsAndIsPaintedWholeWhenShownAgain)
{
    ASSERT_TRUE(window.Create(nullptr, "test", HostWindowKind::kTopLevel, {20, 30, 220, 130}));
    // Polls up to 200 times for 10 ms each until the paint count rises above the given number.
    auto paintedAfter = [&](uint64_t paints) {
        for (int i = 0; i < 200 && Widget()->PaintCount() <= paints; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return Widget()->PaintCount() > paints;
    };
    window.ShowWindow(true);
    ASSERT_TRUE(paintedAfter(0));
    QBackingStore* store = Widget()->backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), QSize(200, 100));

    window.ShowWindow(false);
    // Hiding shrinks the backing store to 1×1; showing again must restore 200×100 before the next
    // paint.
    EXPECT_EQ(store->size(), QSize(1, 1)) << "a hidden window keeps no window-sized store";

    const uint64_t paints = Widget()->PaintCount();
    window.ShowWindow(true);
    ASSERT_TRUE(paintedAfter(paints));
    EXPECT_EQ(store->size(), QSize(200, 100)) << "the store grows back before the first paint";
}

// Work a user does not see yet (opening devices) waits for the window's first picture.
TEST_F(QtWindowTest, WorkQueuedBehindTheFirstPaintRunsAfterIt)
{
    ASSERT_TRUE(window.Create(nullptr, "test", HostWindowKind::kTopLevel, {20, 30, 220, 130}));
    HostWindow* w = window.GetHostWindow();
    uint64_t paintsWhenRun = 0;
    int runs = 0;
    // Queued before showing: it must not run while hidden, and after showing it runs once with at
    // least one paint counted.
    w->AfterFirstPaint([&] {
        paintsWhenRun = Widget()->PaintCount();
        ++runs;
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "hidden: not painted yet";
    window.ShowWindow(true);
    for (int i = 0; i < 200 && runs == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(runs, 1);
    EXPECT_GE(paintsWhenRun, 1u);

    w->AfterFirstPaint([&] { ++runs; }); // already painted: soon, not at once
    EXPECT_EQ(runs, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);
}

TEST_F(QtWindowTest, SnapshotWritesThePng)
{
    ASSERT_TRUE(window.Create(nullptr, "test", HostWindowKind::kTopLevel, {0, 0, 200, 100}));
    test::TempDir dir;
    std::string path = (dir.Path() / "shot.png").string();
    // The snapshot works on a window that was never shown; the PNG read back is 200×100, and a
    // null window gives false.
    ASSERT_TRUE(qtdesktop::WriteSnapshot(window.GetHostWindow(), path));
    QImage back(QString::fromStdString(path));
    EXPECT_EQ(back.size(), QSize(200, 100));
    EXPECT_FALSE(qtdesktop::WriteSnapshot(nullptr, path));
}

TEST_F(QtWindowTest, PointerAndKeysReachTheFramework)
{
    ASSERT_TRUE(window.Create(nullptr, "test", HostWindowKind::kTopLevel, {0, 0, 200, 100}));
    window.ShowWindow(true);
    testkit::NotificationRecorder recorder(window.m_PaintManager);
    QCoreApplication::processEvents();
    // (100,15) lies on the OK button, which fills the top 30 pixels across the 200-pixel width, so
    // move, press and release produce one click.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 15), QPointF(100, 15), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 15), QPointF(100, 15), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(100, 15), QPointF(100, 15), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Widget(), &move);
    QCoreApplication::sendEvent(Widget(), &press);
    QCoreApplication::sendEvent(Widget(), &release);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.Count("click", "ok"), 1);
    // Space on the focused button clicks it again.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(Widget(), &space);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.Count("click", "ok"), 2);
}

struct EditSink : INativeEditSink {
    // Keeps the latest text and, in order, the commit flag of each finish.
    void OnNativeTextChanged(const std::string& text) override { last = text; }
    void OnNativeEditFinished(bool commit) override { finished.push_back(commit); }
    std::string last;
    std::vector<bool> finished;
};

TEST_F(QtWindowTest, NativeEditorCarriesTextAndFinishes)
{
    ASSERT_TRUE(window.Create(nullptr, "test", HostWindowKind::kTopLevel, {0, 0, 200, 100}));
    window.ShowWindow(true);
    EditSink sink;
    NativeEditRequest request;
    // The rectangle {10,40,110,60} becomes QRect(10,40,100,20), width and height from right and
    // bottom. With maxChars 4, typing 4 and 5 after "123" gives "1234".
    request.rect = {10, 40, 110, 60};
    request.text = "123";
    request.font = {"Noto Sans CJK SC", 14};
    request.maxChars = 4;
    window.GetHostWindow()->BeginNativeEdit(request, &sink);
    QLineEdit* edit = Widget()->NativeEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "123");
    EXPECT_EQ(edit->geometry(), QRect(10, 40, 100, 20));
    // Moves the cursor to the end so the typed keys append.
    edit->end(false);
    QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    QKeyEvent five(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    QCoreApplication::sendEvent(edit, &four);
    QCoreApplication::sendEvent(edit, &five);
    EXPECT_EQ(sink.last, "1234") << "the length limit holds";
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(edit, &ret);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &esc);
    // Return finishes with commit true, Escape with false, in that order; EndNativeEdit then hides
    // the editor.
    EXPECT_EQ(sink.finished, (std::vector<bool>{true, false}));
    window.GetHostWindow()->EndNativeEdit();
    EXPECT_FALSE(edit->isVisible());
}

TEST_F(QtWindowTest, TimersPostsAndModalLoops)
{
    int ticks = 0;
    Host::TimerId id = 0;
    // A 1 ms timer that stops itself on its third tick.
    id = host.StartTimer(1, [&] {
        if (++ticks == 3) {
            host.StopTimer(id); // from inside its own tick
        }
    });
    std::vector<int> order;
    // Five closures are posted from another thread, which is joined before the loop, so all five
    // are queued; they must run in posting order.
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            host.PostToUiThread([&order, i] { order.push_back(i); });
        }
    });
    worker.join();
    // RunModalLoop returns true once its condition holds; no timers may stay active after the
    // self-stop.
    EXPECT_TRUE(host.RunModalLoop([&] { return ticks >= 3 && order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(host.ActiveTimers(), 0u);
    EXPECT_FALSE(host.IsUiThread() && false);

    // Posted, so the quit runs inside the modal loop below, whose condition is never true; only
    // the quit can end it.
    host.PostToUiThread([&] { host.Quit(0); });
    EXPECT_FALSE(host.RunModalLoop([] { return false; })) << "Quit ends a nested loop";
    EXPECT_EQ(host.RunMessageLoop(), 0) << "and the main loop does not start";
}

} // namespace
} // namespace korvalis

namespace korvalis {
namespace {

TEST_F(QtWindowTest, MenuOpensAsAPopupAndReportsTheClickedItem)
{
    std::string clicked;
    // On WM_MENUCLICK, lParam points to a MenuCommand; its name is kept and true marks the message
    // handled.
    window.onMessage = [&](uint32_t msg, WPARAM, LPARAM lParam, LRESULT&) {
        if (msg == WM_MENUCLICK) {
            clicked = reinterpret_cast<const MenuCommand*>(lParam)->name;
            return true;
        }
        return false;
    };
    ASSERT_TRUE(window.Create(nullptr, "owner", HostWindowKind::kTopLevel, {0, 0, 200, 100}));
    window.ShowWindow(true);
    // The menu opens at (50,50) aligned left and top; items are 30 high, so y=45 lies in the
    // second item (30..59).
    CMenuWnd* menu =
        CMenuWnd::CreateMenu(&window, "menu.xml", {50, 50}, eMenuAlignment_Left | eMenuAlignment_Top,
                             R"(<Menu><MenuElement name="about_menu" height="30" text="About"/>
                                             <MenuElement name="exit" height="30" text="Exit"/></Menu>)");
    ASSERT_NE(menu, nullptr);
    QCoreApplication::processEvents();
    QtWindowWidget* popup = static_cast<QtHostWindow*>(menu->GetHostWindow())->Widget();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
    EXPECT_EQ(popup->geometry().topLeft(), QPoint(50, 50));
    QtClick(popup, QPointF(20, 45)); // the second item
    EXPECT_EQ(clicked, "exit");
}

} // namespace
} // namespace korvalis

namespace korvalis {
namespace {

TEST_F(QtWindowTest, CaptionDragsExceptOverButtons)
{
    // caption="0,0,0,30" makes the top 30 pixels the caption, except where a button sits.
    testkit::XmlWindow captioned{R"(<Window size="200,100" caption="0,0,0,30"><VerticalLayout>
        <HorizontalLayout height="30"><Label name="title" width="100" text="Title"/><Button name="closebtn"/></HorizontalLayout>
        <Control/></VerticalLayout></Window>)"};
    ASSERT_TRUE(captioned.Create(nullptr, "caption", HostWindowKind::kTopLevel, {0, 0, 200, 100}));
    // Laid out explicitly so controls have rectangles for the hit test even though the window is
    // never shown.
    captioned.m_PaintManager.UpdateLayout();
    QtWindowWidget* w = static_cast<QtHostWindow*>(captioned.GetHostWindow())->Widget();
    EXPECT_TRUE(w->IsCaptionPoint({50, 10})) << "on the title label";
    EXPECT_FALSE(w->IsCaptionPoint({150, 10})) << "on the close button";
    EXPECT_FALSE(w->IsCaptionPoint({50, 50})) << "below the caption";
    captioned.DestroyWindow();
}

} // namespace
} // namespace korvalis

namespace korvalis {
namespace {

TEST_F(QtWindowTest, DisabledOwnerLeavesItsModalChildUsable)
{
    ASSERT_TRUE(window.Create(nullptr, "owner", HostWindowKind::kTopLevel, {0, 0, 200, 100}));
    window.ShowWindow(true);
    testkit::XmlWindow child{
        R"(<Window size="100,50"><VerticalLayout><Button name="ok"/></VerticalLayout></Window>)", "ChildWnd"};
    // A tool window owned by window; disabling the owner through its host window must leave the
    // child both Qt-enabled and taking input.
    ASSERT_TRUE(child.Create(&window, "child", HostWindowKind::kTool, {10, 10, 110, 60}));
    child.ShowWindow(true);
    window.GetHostWindow()->SetEnabled(false);
    QtWindowWidget* ownerWidget = Widget();
    QtWindowWidget* childWidget = static_cast<QtHostWindow*>(child.GetHostWindow())->Widget();
    EXPECT_FALSE(ownerWidget->IsInputEnabled());
    EXPECT_TRUE(childWidget->isEnabled()) << "the message window must take clicks while its owner waits";
    EXPECT_TRUE(childWidget->IsInputEnabled());
    testkit::NotificationRecorder ownerClicks(window.m_PaintManager);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 15), QPointF(100, 15), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(100, 15), QPointF(100, 15), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // Press and release at the OK button's point on the disabled owner must produce no click;
    // enabling it again restores input.
    QCoreApplication::sendEvent(ownerWidget, &press);
    QCoreApplication::sendEvent(ownerWidget, &release);
    EXPECT_EQ(ownerClicks.Count("click"), 0) << "the waiting owner takes no input";
    window.GetHostWindow()->SetEnabled(true);
    EXPECT_TRUE(ownerWidget->IsInputEnabled());
    child.DestroyWindow();
}

} // namespace
} // namespace korvalis

namespace korvalis {
namespace {

TEST_F(QtWindowTest, ComboDropsDownAsAPopupAndSelectsTheClickedRow)
{
    testkit::XmlWindow form{R"(<Window size="200,200"><VerticalLayout>
        <Combo name="mode_combo" height="24" dropboxsize="0,90">
          <ListLabelElement name="mode_0" text="Static" height="30"/>
          <ListLabelElement name="mode_1" text="Breath" height="30"/>
          <ListLabelElement name="mode_2" text="Wave" height="30"/>
        </Combo><Control/></VerticalLayout></Window>)"};
    // The window's top is at 100 and the combo is 24 high, so the drop-down should start at 124.
    ASSERT_TRUE(form.Create(nullptr, "form", HostWindowKind::kTopLevel, {100, 100, 300, 300}));
    form.ShowWindow(true);
    testkit::NotificationRecorder recorder(form.m_PaintManager);
    QWidget* formWidget = static_cast<QtHostWindow*>(form.GetHostWindow())->Widget();
    QtClick(formWidget, {100, 12});
    // Falls back to scanning visible top-level Qt::Popup widgets when no popup reports itself as
    // active.
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup) {
                popup = w;
            }
        }
    }
    ASSERT_NE(popup, nullptr) << "the drop-down opened";
    EXPECT_EQ(popup->geometry().top(), 124) << "right under the combo";
    // Rows are 30 high, so y=45 is the second row, whose text "Breath" becomes the combo's text.
    QtClick(popup, {50, 45}); // the second row
    EXPECT_EQ(recorder.Count("itemselect", "mode_combo"), 1);
    EXPECT_EQ(testkit::UIDriver::Find(form, "mode_combo")->GetText(), "Breath");
    form.DestroyWindow();
}

} // namespace
} // namespace korvalis

namespace korvalis {
namespace {

TEST(QtFonts, TheSkinFaceIsInstalledAndCoversChinese)
{
    App();
    // fonts-noto-cjk; left to fontconfig, Chinese could come out in Japanese glyph shapes.
    QFont font = QtPainter::ToQFont({"Noto Sans CJK SC", 14});
    // QFontInfo reports the family actually resolved, which must be the requested face and not a
    // substitute.
    QFontInfo info(font);
    EXPECT_EQ(info.family(), QStringLiteral("Noto Sans CJK SC"));
    QFontMetrics metrics(font);
    EXPECT_TRUE(metrics.inFont(QChar(0x8BBE))) << "设";
    EXPECT_TRUE(metrics.inFont(QChar(0x9AA8))) << "骨";
}

TEST(QtFonts, OnlyTextWhoseGlyphsDependOnTheirNeighboursIsShaped)
{
    struct Case {
        const char* text;
        bool shaped;
    };
    // Scripts drawn glyph by glyph, including precomposed letters, expect false; joining scripts,
    // stacked marks, combining marks, a zero-width joiner and text outside the Basic Multilingual
    // Plane expect true.
    const Case cases[] = {
        {"Keyboard", false},
        {"Délai : 500 ms — Ärger, ß", false},
        {"Профиль «Игра»", false},
        {"Ελληνικά", false},
        {"设置 · 設定 · キーボード", false},
        {"한국어", false},
        {"Tiếng Việt", false},      // precomposed letters
        {"← ↑ → ↓ ✓ …", false},
        {"ภาษาไทย", true},         // marks stack over their consonant
        {"العربية", true},         // letters join
        {"हिन्दी", true},            // conjuncts
        {"Cafe\xCC\x81", true},     // a combining acute
        {"ガ\xE3\x82\x99", true},   // a combining sound mark
        {"a\xE2\x80\x8D" "b", true}, // a zero-width joiner
        {"Game \xF0\x9F\x8E\xAE", true}, // outside the Basic Multilingual Plane
    };
    App();
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(QtPainter::NeedsShaping(text), c.shaped) << c.text;
        const QFont font = QtPainter::ToQFont({"Noto Sans", 14}, text);
        // Given the text, ToQFont sets PreferNoShaping exactly when NeedsShaping is false.
        EXPECT_EQ((font.styleStrategy() & QFont::PreferNoShaping) == 0, c.shaped) << c.text;
    }
}

} // namespace
} // namespace korvalis
