// Synchronised lighting and the audio companion's blocks: the frame step and the colour block as
// the main window takes them, the synchronised effect's steps, and the same-mode button with the
// synchronisation thread driving the simulated keyboard and mouse.
#include "ShellTestSupport.h"

#include <cstring>
#include <set>
#include <thread>

#include "app/AudioFrames.h"
#include "app/Automation.h"
#include "app/LightSync.h"
#include "controls/CAudioRecordUI.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "discovery/CDeviceOptionUI.h"
#include "discovery/DeviceStrip.h"
#include "sim/DeviceFirmware.h"

using namespace korvalis;
using namespace korvalis::test;

namespace {

// Copies the values' raw bytes in host order, four bytes per value, so a 500-value frame becomes a
// 2000-byte block.
std::vector<std::byte> Bytes(const std::vector<int32_t>& values)
{
    std::vector<std::byte> bytes(values.size() * sizeof(int32_t));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A level frame whose four used values of every band are value (the fifth is noise).
std::vector<int32_t> Frame(int32_t value)
{
    // Holds 500 values: indices 4, 9, 14 and so on get 9999, and all the others get value.
    std::vector<int32_t> frame(500);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = i % 5 == 4 ? 9999 : value;
    }
    return frame;
}

} // namespace

// --- the frame step ------------------------------------------------------------------------------

TEST(AudioFrameStep, EveryThirdFrameGivesTheBandMeans)
{
    AudioFrameStep step;
    // Changes 100, 0, 100: means (0 + 400) / 4 = 100, (100 + 0) / 4 = 25, (25 + 400) / 4 = 106.
    EXPECT_FALSE(step.Take(Bytes(Frame(100))));
    EXPECT_EQ(step.Means()[0], 100u);
    EXPECT_FALSE(step.Take(Bytes(Frame(100))));
    // The second frame matches the first, so no change is added and the mean falls to a quarter:
    // 100 / 4 = 25, seen here in band 24.
    EXPECT_EQ(step.Means()[24], 25u);
    const auto third = step.Take(Bytes(Frame(0)));
    ASSERT_TRUE(third);
    for (size_t j = 0; j < 25; ++j) {
        // Integer division turns 425 / 4 = 106.25 into 106.
        EXPECT_EQ((*third)[j], 106) << j;
    }
    // Entries beyond the 25 bands stay zero.
    EXPECT_TRUE(std::all_of(third->begin() + 25, third->end(), [](int32_t v) { return v == 0; }));
    EXPECT_EQ(step.FrameCount(), 0u) << "counting starts again";
    // After the reset, another three frames are needed for the next result.
    EXPECT_FALSE(step.Take(Bytes(Frame(0))));
    EXPECT_FALSE(step.Take(Bytes(Frame(0))));
    EXPECT_TRUE(step.Take(Bytes(Frame(0))));
}

TEST(AudioFrameStep, BlocksOfAnotherSizeAreRefusedAndNotCounted)
{
    AudioFrameStep step;
    EXPECT_FALSE(step.Take(Bytes(Frame(100))));
    // Sizes just around and at multiples of the 2000-byte frame, and an empty block, are all
    // refused.
    for (size_t size : {0u, 4u, 1999u, 2001u, 4000u}) {
        const std::vector<std::byte> block(size, std::byte{0x7F});
        EXPECT_FALSE(step.Take(block)) << size;
    }
    // Only the one good frame before them counts, so two more good frames complete the triple.
    EXPECT_EQ(step.FrameCount(), 1u);
    EXPECT_EQ(step.Means()[0], 100u) << "nothing of a refused block was taken";
    EXPECT_FALSE(step.Take(Bytes(Frame(100))));
    EXPECT_TRUE(step.Take(Bytes(Frame(100))));
}

TEST(AudioFrameStep, ExtremeValuesStayWithinTheirTypes)
{
    AudioFrameStep step;
    // Alternating the int32 extremes sets consecutive frames as far apart as the type allows.
    std::vector<int32_t> high(500, INT32_MAX);
    std::vector<int32_t> low(500, INT32_MIN);
    step.Take(Bytes(high));
    step.Take(Bytes(low));
    const auto levels = step.Take(Bytes(high));
    // Even at these extremes, three frames still give one result.
    ASSERT_TRUE(levels);
    for (size_t j = 0; j < 25; ++j) {
        EXPECT_GE((*levels)[j], 0) << "a mean is never handed on as a negative level";
    }
}

TEST(AudioColourBlock, WholeValuesFromThreeToSix)
{
    struct Case {
        size_t bytes;
        bool taken;
    };
    // Seven values make 28 bytes, and each case hands over only the first c.bytes of them.
    const std::vector<int32_t> values{255, 10, 20, 1, 2, 3, 4};
    // 12, 16 and 24 bytes are three, four and six whole values and are taken. 8 bytes (two
    // values), 25 bytes (not whole values), 28 bytes (seven values) and 0 bytes are refused.
    for (const Case& c : {Case{24, true}, Case{12, true}, Case{16, true}, Case{8, false}, Case{25, false},
                          Case{28, false}, Case{0, false}}) {
        const std::vector<std::byte> all = Bytes(values);
        const auto block = ReadAudioColourBlock(std::span(all).first(c.bytes));
        EXPECT_EQ(block.has_value(), c.taken) << c.bytes;
        if (block) {
            EXPECT_EQ((*block)[0], 255);
            // Element 5 is the sixth value, 3, only when six values were given; shorter blocks
            // leave it 0.
            EXPECT_EQ((*block)[5], c.bytes == 24 ? 3 : 0);
        }
    }
}

// --- the synchronised effect ---------------------------------------------------------------------

TEST(SyncModes, DeviceModesTranslateByKind)
{
    struct Case {
        int kind;
        int mode;
        std::optional<uint8_t> sync;
    };
    // Each row is a kind, a device mode and the synchronised mode. nullopt marks a device mode
    // that has no synchronised form.
    const Case cases[] = {
        {1, 5, 0}, {1, 6, 1}, {1, 23, 2}, {1, 4, 3}, {1, 28, 4}, {1, 1, std::nullopt},
        {2, 2, 0}, {2, 3, 1}, {2, 4, 2}, {2, 1, 3}, {2, 8, 4}, {2, 5, std::nullopt},
        {3, 4, 2}, {7, 8, 4}, {9, 23, 2} /* the keyboard on its receiver */, {5, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncModeOfDevice(c.kind, c.mode), c.sync) << "kind " << c.kind << " mode " << c.mode;
    }
    // DeviceModeOfSync takes a kind and a synchronised mode. Synchronised 2 is mode 4 for kind 2
    // and mode 23 for kind 1, matching the table above, and synchronised 5 has no device mode.
    EXPECT_EQ(DeviceModeOfSync(2, 2), 4) << "a keyboard flashing in 23 gives the mice 4";
    EXPECT_EQ(DeviceModeOfSync(1, 2), 23);
    EXPECT_EQ(DeviceModeOfSync(1, 5), std::nullopt);
}

TEST(SyncEffectSteps, PaceAndEachModesStep)
{
    // The speed picks the ticks per step: speed 0 gives 28 ticks, speed 4 gives 7, and any higher
    // speed stays at 7.
    EXPECT_EQ(SyncEffect::StepTicks(SyncRecord{.speed = 0}), 28);
    EXPECT_EQ(SyncEffect::StepTicks(SyncRecord{.speed = 4}), 7);
    EXPECT_EQ(SyncEffect::StepTicks(SyncRecord{.speed = 200}), 7) << "a speed past the table is the fastest";

    SyncEffect breathing;
    const SyncRecord down{.mode = sync_mode::kBreathing, .brightness = 5, .direction = 0, .red = 9};
    // Brightness 5 scales by 255, and the product with the curve entry at the new phase is divided
    // by 256.
    auto colour = breathing.Step(down, 0);
    EXPECT_EQ(breathing.breathingPhase, 127) << "downwards from 0 wraps to 127";
    EXPECT_EQ(colour, (SyncColour{{9, 0, 0}, static_cast<uint8_t>(255 * kBreathingCurve[127] / 256)}));
    breathing.Step(down, 0);
    EXPECT_EQ(breathing.breathingPhase, 126);
    const SyncRecord up{.mode = sync_mode::kBreathing, .brightness = 5, .direction = 1, .colourful = 1};
    // Upwards from 127 the phase wraps to 0. That is where a colourful breath moves the wheel on
    // by 16.
    breathing.breathingPhase = 127;
    colour = breathing.Step(up, 0);
    EXPECT_EQ(breathing.breathingPhase, 0);
    EXPECT_EQ(breathing.breathingWheel, 16) << "colourful: the wheel moves on at the bottom of a breath";
    EXPECT_EQ(colour->colour, kColourWheel[16]);
    breathing.breathingWheel = 176;
    breathing.Step(up, 0);
    EXPECT_EQ(breathing.breathingWheel, 0) << "192 wraps to 0";

    SyncEffect flashing;
    const SyncRecord flash{.mode = sync_mode::kFlashing, .brightness = 2, .speed = 2, .red = 1, .green = 2, .blue = 3};
    const uint64_t t0 = 1'000'000;
    // Brightness 2 gives level 80, and the first step turns the light on.
    EXPECT_EQ(flashing.Step(flash, t0), (SyncColour{{1, 2, 3}, 80}));
    EXPECT_EQ(flashing.flashWheel, 14);
    EXPECT_EQ(flashing.Step(flash, t0 + 3599), (SyncColour{{1, 2, 3}, 80})) << "18 × 200 ms not yet over";
    EXPECT_EQ(flashing.Step(flash, t0 + 3600), SyncColour{}) << "off after 3600 ms";
    EXPECT_EQ(flashing.NextStepIn(flash, t0 + 3600), std::chrono::milliseconds(3600))
        << "asleep until the next toggle";

    SyncEffect cycle;
    const SyncRecord cycling{.mode = sync_mode::kColourCycle, .brightness = 5};
    // The wheel has entries 0 to 191, and each step advances it by one.
    cycle.cycleWheel = 190;
    EXPECT_EQ(cycle.Step(cycling, 0)->colour, kColourWheel[191]);
    EXPECT_EQ(cycle.Step(cycling, 0)->colour, kColourWheel[0]) << "after 191 the wheel starts again";
    // A record with speed 0 waits 28 ticks, the slowest pace tested above.
    EXPECT_EQ(cycle.NextStepIn(cycling, 0), std::chrono::milliseconds(28 * SyncEffect::kTickMs));

    SyncEffect other;
    EXPECT_EQ(other.Step(SyncRecord{.mode = sync_mode::kStatic, .brightness = 1, .blue = 7}, 0),
              (SyncColour{{0, 0, 7}, 30}));
    // Off returns an all-zero colour whatever the record's colour and brightness. Mode 5, which is
    // not a synchronised mode, gives nothing.
    EXPECT_EQ(other.Step(SyncRecord{.mode = sync_mode::kOff, .brightness = 5, .red = 255}, 0), SyncColour{});
    EXPECT_EQ(other.Step(SyncRecord{.mode = 5}, 0), std::nullopt);
    EXPECT_EQ(other.NextStepIn(SyncRecord{.mode = sync_mode::kStatic}, 0), std::nullopt)
        << "a static colour needs no further step";
}

// --- through the main window ---------------------------------------------------------------------

namespace {

class SyncWindowTest : public ShellFixture {
protected:
    // The window with a keyboard and a mouse; withThread false leaves slot 8 empty so that the
    // test runs the synchronisation passes itself.
    void StartWith(bool withThread)
    {
        // The devices are plugged in before the window is made, so the first strip scan finds
        // both.
        ASSERT_TRUE(desk->Plug(sim::DeviceKind::Keyboard));
        ASSERT_TRUE(desk->Plug(sim::DeviceKind::Mouse));
        main = std::make_unique<CMainWnd>();
        if (!withThread) {
            // With the worker cleared before Create, no synchronisation thread is started and the
            // test calls Pass itself.
            main->lightSyncWorker = nullptr;
        }
        ASSERT_TRUE(main->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
        driver.Pump();
        driver.Advance(100);
        // The devices are read in the background, so the host clock is advanced until both pages
        // exist, their protocols are open and each has a current profile.
        ASSERT_TRUE(WaitFor([&] {
            DeviceStrip* strip = main->Strip();
            if (strip == nullptr || strip->KeyboardPages().empty() || strip->MousePages().empty()) {
                return false;
            }
            kb = dynamic_cast<CHalvorynKeyboardDevice*>(strip->KeyboardPages().front());
            mouse = strip->MousePages().front();
            return kb->Protocol().IsOpen() && mouse->Protocol().IsOpen() && !kb->CurrentProfileId().empty() &&
                   !mouse->CurrentProfileId().empty();
        })) << "both devices are read";
    }
    // Each round moves the host clock on by 10 ms and sleeps 1 ms of real time so that background
    // threads can run. The condition is checked once more after the last round.
    bool WaitFor(const std::function<bool()>& done, int rounds = 600)
    {
        for (int i = 0; i < rounds && !done(); ++i) {
            driver.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Shows page as the current one, as a click on its strip item does.
    void Show(CHalvorynUSBDevice* page)
    {
        // Every item whose device is page is shown. Pump then lets the switch finish before the
        // current page is checked.
        const auto& items = main->Strip()->Items();
        for (int index = 0; index < static_cast<int>(items.size()); ++index) {
            if (items[static_cast<size_t>(index)]->Device() == page) {
                main->Strip()->ShowItem(index, true, true);
            }
        }
        driver.Pump();
        ASSERT_EQ(main->CurrentPage(), page);
    }
    void ClickSameMode()
    {
        auto* current = dynamic_cast<CHalvorynUSBDevice*>(main->CurrentPage());
        ASSERT_NE(current, nullptr);
        CControlUI* button = current->FindSubControl("deng_same_mode");
        ASSERT_NE(button, nullptr);
        // The click is sent as a notification straight to the button, so the button's position and
        // visibility play no part.
        main->m_PaintManager.SendNotify(button, DUI_MSGTYPE_CLICK);
        driver.Pump();
    }
    void SetRecord(CHalvorynUSBDevice* page, LightInfoRecord record)
    {
        // The record is saved to the profile and then reloaded, so the page's lights come from
        // what was stored.
        page->SetPageLightInfo(record);
        page->SaveProfile();
        page->ReloadLighting();
    }
    LRESULT SendBlock(uint32_t kind, const void* data, size_t size)
    {
        // The block only points at data, so data must stay alive until SendMessage returns.
        CopyDataBlock block{kind, static_cast<uint32_t>(size), data};
        return main->SendMessage(kMsgCopyData, 0, reinterpret_cast<LPARAM>(&block));
    }

    CHalvorynKeyboardDevice* kb = nullptr;
    CHalvorynUSBDevice* mouse = nullptr;
};

} // namespace

TEST_F(SyncWindowTest, SameModeCopiesTheKeyboardsFlashToTheMouseAndTheThreadDrivesBoth)
{
    StartWith(false);
    Show(kb);
    LightInfoRecord record = kb->GetPageLightInfo();
    // Mode 23 on kind 1 is synchronised mode 2, flashing, as in the SyncModes table.
    record.mode = 23;
    record.brightness = 5;
    record.speed = 2;
    record.multicolour = 0;
    record.red = 10, record.green = 20, record.blue = 30;
    SetRecord(kb, record);

    ClickSameMode();
    EXPECT_TRUE(kb->IsSyncLighting());
    EXPECT_TRUE(mouse->IsSyncLighting());
    EXPECT_EQ(kb->GetPageLightInfo().mode, 23) << "the keyboard keeps its mode";
    EXPECT_EQ(mouse->GetPageLightInfo().mode, 4) << "the mouse flashes in its own numbering";
    EXPECT_EQ(mouse->GetPageLightInfo().brightness, 4) << "the keyboard's sixth level is the mouse's brightest";
    EXPECT_EQ(mouse->GetPageLightInfo().red, 10);
    EXPECT_EQ(desk->Firmware(sim::DeviceKind::Mouse)->Parameters()[1], 4) << "written to the mouse";
    const SyncRecord sync = main->LightSynchronisation().Record();
    // The synchronisation record keeps the keyboard's brightness 5, not the mouse's translated 4.
    EXPECT_EQ(sync, (SyncRecord{sync_mode::kFlashing, 5, 2, record.direction, 0, 10, 20, 30}));

    LightSync& thread = main->LightSynchronisation();
    const uint64_t t0 = 10'000'000;
    // Pass runs one step at the given time and returns how long to sleep before the next one.
    EXPECT_EQ(thread.Pass(t0), std::chrono::milliseconds(3600)) << "on now, asleep until the toggle";
    const LightRgba on{10, 20, 30, 255};
    for (CHalvorynUSBDevice* page : {static_cast<CHalvorynUSBDevice*>(kb), mouse}) {
        for (int i = 0; i < page->LightCount(); ++i) {
            ASSERT_EQ(page->GetLightColour(i), on) << page->DeviceName() << " light " << i;
        }
    }
    // One millisecond before the toggle nothing is stepped, so Steps stays at 1.
    EXPECT_EQ(thread.Pass(t0 + 3599), std::chrono::milliseconds(1));
    EXPECT_EQ(thread.Steps(), 1u);
    // This pass is the second step, the toggle to off.
    thread.Pass(t0 + 3600);
    EXPECT_EQ(mouse->GetLightColour(0), LightRgba{}) << "off after 18 × 200 ms";
    EXPECT_EQ(kb->GetLightColour(5), LightRgba{});

    // An edit on a page takes it out; with no page left the thread sleeps until woken.
    kb->ClearSyncLighting();
    mouse->ClearSyncLighting();
    // With no synchronised page the pass returns nullopt and takes no step, so Steps stays at 2.
    EXPECT_EQ(thread.Pass(t0 + 7200), std::nullopt);
    EXPECT_EQ(thread.Steps(), 2u);
}

TEST_F(SyncWindowTest, AModeOutsideTheTableChangesNothing)
{
    StartWith(false);
    Show(kb);
    LightInfoRecord record = kb->GetPageLightInfo();
    record.mode = 1; // the wave has no synchronised form
    SetRecord(kb, record);
    const LightInfoRecord mouseBefore = mouse->GetPageLightInfo();
    ClickSameMode();
    EXPECT_FALSE(kb->IsSyncLighting());
    EXPECT_FALSE(mouse->IsSyncLighting());
    EXPECT_EQ(mouse->GetPageLightInfo(), mouseBefore);
    // A pass returns nullopt, as it does when there is no page to drive.
    EXPECT_EQ(main->LightSynchronisation().Pass(1000), std::nullopt);
}

TEST_F(SyncWindowTest, TheThreadBreathesOnBothDevicesRestsWhenReleasedAndEndsWithTheWindow)
{
    // Created before the window so that the sink is in place when the thread writes its exit line.
    DebugCapture debug;
    StartWith(true);
    Show(kb);
    LightInfoRecord record = kb->GetPageLightInfo();
    // Mode 5 on a keyboard is synchronised mode 0.
    record.mode = 5; // breathing
    record.brightness = 5;
    record.speed = 4;
    record.direction = 1;
    record.multicolour = 0;
    record.red = 200;
    SetRecord(kb, record);
    ClickSameMode();
    ASSERT_TRUE(mouse->IsSyncLighting());
    LightSync& thread = main->LightSynchronisation();
    std::set<uint8_t> mouseLevels;
    std::set<uint8_t> keyboardLevels;
    // Distinct alpha values are collected while both lights show red 200. More than three on each
    // device means both are stepping through the curve.
    EXPECT_TRUE(WaitFor([&] {
        const LightRgba m = mouse->GetLightColour(0);
        const LightRgba k = kb->GetLightColour(0);
        if (m.red == 200 && k.red == 200) {
            mouseLevels.insert(m.alpha);
            keyboardLevels.insert(k.alpha);
        }
        return mouseLevels.size() > 3 && keyboardLevels.size() > 3;
    })) << "the mouse and the keyboard breathe in the record's colour: " << int(mouse->GetLightColour(0).red) << " "
        << int(mouse->GetLightColour(0).alpha) << " " << int(kb->GetLightColour(0).red) << " "
        << int(kb->GetLightColour(0).alpha) << " steps " << thread.Steps() << " " << mouse->IsSyncLighting()
        << kb->IsSyncLighting() << int(thread.Record().red);

    kb->ClearSyncLighting();
    mouse->ClearSyncLighting();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the thread finds nobody to drive
    // The count is taken only after the thread has had time to notice that nothing is
    // synchronised.
    const uint64_t wakeups = thread.Wakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(thread.Wakeups(), wakeups) << "no wake-ups while no device is synchronised";

    // Destroying the window ends the thread, which writes LightSync::kExitLine to the debug sink.
    main->DestroyWindow();
    EXPECT_TRUE(debug.Contains(LightSync::kExitLine));
}

TEST_F(SyncWindowTest, AudioBlocksReachTheFirstKeyboardEveryThirdFrame)
{
    StartWith(false);
    auto* display = dynamic_cast<CAudioRecordUI*>(kb->FindSubControl(CHalvorynKeyboardDevice::kAudioDisplayName));
    ASSERT_NE(display, nullptr) << "the keyboard page has its level display";

    // Every used value is 800 in the loud frame and 0 in the quiet one.
    const std::vector<std::byte> loud = Bytes(Frame(800));
    const std::vector<std::byte> quiet = Bytes(Frame(0));
    EXPECT_EQ(SendBlock(kCopyDataAudioFrame, loud.data(), loud.size()), 0);
    EXPECT_EQ(SendBlock(kCopyDataAudioFrame, quiet.data(), quiet.size()), 0);
    // Wrong sizes and empty blocks: ignored, never read past their end, not counted.
    EXPECT_EQ(SendBlock(kCopyDataAudioFrame, loud.data(), 1996), 0);
    // A null data pointer with a frame's size, and a message with no block at all, both return 0.
    EXPECT_EQ(SendBlock(kCopyDataAudioFrame, nullptr, 2000), 0);
    EXPECT_EQ(main->SendMessage(kMsgCopyData, 0, 0), 0);
    // So far only two good frames have arrived, because the refused blocks were not counted.
    EXPECT_TRUE(display->Levels().empty()) << "the first two frames give nothing";

    EXPECT_EQ(SendBlock(kCopyDataAudioFrame, loud.data(), loud.size()), 0);
    // Means: (0 + 3200) / 4 = 800, (800 + 3200) / 4 = 1000, (1000 + 3200) / 4 = 1050.
    ASSERT_EQ(display->Levels().size(), 25u);
    EXPECT_EQ(display->Levels()[0], 1050);
    EXPECT_EQ(display->BarHeight(0, 100), 52);
    // The same levels also reach the keyboard's band store.
    EXPECT_EQ(kb->AudioLighting().TakeBands()[24], 1050) << "the band store of the keyboard";

    const std::vector<std::byte> red = Bytes({255, 0, 0, 0, 0, 0});
    // Six values make 24 bytes, a block the colour reader takes.
    SendBlock(kCopyDataAudioColour, red.data(), red.size());
    EXPECT_EQ(kb->AudioLighting().ColourBlock()[0], 255);
    const std::vector<std::byte> bad = Bytes({1, 2});
    // Two values make 8 bytes, which the colour reader refuses, so the earlier block stays.
    SendBlock(kCopyDataAudioColour, bad.data(), bad.size());
    EXPECT_EQ(kb->AudioLighting().ColourBlock()[0], 255) << "a block too short to be a colour is ignored";

    // Effect 30 shows the companion's colour on every key.
    LightInfoRecord record = kb->GetPageLightInfo();
    record.mode = 30;
    record.brightness = 5;
    SetRecord(kb, record);
    main->SendMessage(kMsgMouseHover, 0, 0); // the picture is seen: the light thread draws
    // The light thread draws on its own, so the test waits until a key light shows the companion's
    // red.
    EXPECT_TRUE(WaitFor([&] { return kb->GetLightColour(51) == LightRgba{255, 0, 0, 255}; }));
}

TEST_F(SyncWindowTest, AutomationSendsLevelFramesAsTheCompanionDoes)
{
    StartWith(false);
    Automation automation(scope.Host(), &platform);
    auto ask = [&](const std::string& line) { return automation.HandleLine(line); };
    // Builds a JSON array of 500 integers: even indices are 0, odd indices are 400, and every
    // fifth one is 0.
    std::string frame = "[";
    for (int i = 0; i < 500; ++i) {
        frame += (i ? "," : "") + std::to_string(i % 5 == 4 ? 0 : 400 * (i % 2));
    }
    frame += "]";
    // Three frames are sent because levels come out only on every third frame.
    for (int n = 0; n < 3; ++n) {
        EXPECT_NE(ask(R"({"cmd":"copydata","window":"MainWnd","kind":1,"values":)" + frame + "}").find("\"ok\":true"),
                  std::string::npos);
    }
    driver.Pump();
    auto* display = dynamic_cast<CAudioRecordUI*>(kb->FindSubControl(CHalvorynKeyboardDevice::kAudioDisplayName));
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->Levels().size(), 25u) << "the third frame reached the keyboard";

    // Each bad line is refused: a fractional value, a negative kind, values that are not an array,
    // and no values at all.
    for (const char* bad : {R"({"cmd":"copydata","kind":1,"values":[1.5]})", R"({"cmd":"copydata","kind":-1,"values":[]})",
                            R"({"cmd":"copydata","kind":1,"values":"x"})", R"({"cmd":"copydata","kind":2})"}) {
        EXPECT_NE(ask(bad).find("\"ok\":false"), std::string::npos) << bad;
    }
}
