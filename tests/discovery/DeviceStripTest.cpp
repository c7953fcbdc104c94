#include "common/DeviceFixture.h"
#include "common/Waits.h"

#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "discovery/CMpDevicePowerUI.h"
#include "ui/COptionUI.h"

#include <thread>

using namespace korvalis;
using korvalis::test::DeviceStripTest;
using sim::DeviceKind;
using sim::SimLink;

namespace {

TEST_F(DeviceStripTest, StartsWithHiddenMouseAndKeyboardPages)
{
    ASSERT_EQ(strip->MousePages().size(), 1u);
    ASSERT_EQ(strip->KeyboardPages().size(), 1u);
    EXPECT_EQ(Mouse()->GetClass(), "HalvorynMouseDevice");
    EXPECT_EQ(Keyboard()->GetClass(), "HalvorynKeyboardDevice");
    ASSERT_EQ(strip->Items().size(), 2u);
    for (CDeviceOptionUI* item : strip->Items()) {
        EXPECT_FALSE(item->IsOwnVisible());
    }
    EXPECT_TRUE(NoDeviceShown());
    Pass();
    EXPECT_EQ(firstScans.load(), 1);
    Pass();
    EXPECT_EQ(firstScans.load(), 1) << "posted once, after the first scan only";
}

TEST_F(DeviceStripTest, KeyboardOnCableIsClaimedShownSelectedAndConnected)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    Pass();
    EXPECT_TRUE(strip->SlotRecord(0).present);
    EXPECT_TRUE(strip->SlotRecord(1).present);
    EXPECT_EQ(Debug("添加一个键盘设备"), 2);
    CHalvorynUSBDevice* kb = Keyboard();
    EXPECT_TRUE(kb->Protocol().IsOpen());
    EXPECT_FALSE(kb->Protocol().IsWireless());
    EXPECT_EQ(kb->Protocol().ChunkSize(), kWiredChunkSize) << "link mode 1";
    CDeviceOptionUI* item = StripItemOf(kb);
    EXPECT_TRUE(item->IsOwnVisible());
    EXPECT_TRUE(item->IsOptionSelected());
    EXPECT_EQ(strip->SelectedDevice(), kb);
    EXPECT_FALSE(NoDeviceShown());
    CTabLayoutUI* pages = PageSwitch();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetCurSel(), pages->GetItemIndex(kb));

    EXPECT_TRUE(item->HasDeviceTimer(CDeviceOptionUI::kTimerConnect));
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));
    host.AdvanceClock(500);
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerConnect));
    EXPECT_TRUE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerPower)) << "the keyboard shows no power layout";
}

TEST_F(DeviceStripTest, CableAndReceiverMoveTheKeyboardBetweenLinks)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    Pass();
    CHalvorynUSBDevice* kb = Keyboard();

    // The receiver comes while the cable stays: claimed, but the keyboard stays on the cable.
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard, SimLink::Receiver));
    Pass();
    EXPECT_TRUE(strip->SlotRecord(2).present);
    EXPECT_TRUE(strip->SlotRecord(3).present);
    EXPECT_FALSE(kb->Protocol().IsWireless());
    EXPECT_EQ(kb->Identity().productId, 0x505B);

    // The cable goes: on to the receiver without the empty strip showing in between.
    noDeviceShownAtEachShow.clear();
    ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard));
    Pass();
    EXPECT_FALSE(strip->SlotRecord(0).present);
    EXPECT_TRUE(kb->Protocol().IsOpen());
    EXPECT_TRUE(kb->Protocol().IsWireless());
    EXPECT_EQ(kb->Protocol().ChunkSize(), kWirelessChunkSize);
    EXPECT_EQ(kb->Identity().productId, 0x5001);
    EXPECT_TRUE(StripItemOf(kb)->IsOwnVisible());
    EXPECT_FALSE(NoDeviceShown());
    for (bool shown : noDeviceShownAtEachShow) {
        EXPECT_FALSE(shown);
    }
    EXPECT_TRUE(StripItemOf(kb)->HasDeviceTimer(CDeviceOptionUI::kTimerLinkWatch));
    host.AdvanceClock(2000);
    EXPECT_EQ(Debug("2.4gcesvdfherhue  12312423 123342341"), 0) << "already shown";
    EXPECT_TRUE(StripItemOf(kb)->HasDeviceTimer(CDeviceOptionUI::kTimerLinkWatch))
        << "every 3000 ms from now";

    // The cable comes back: the keyboard returns to it.
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    Pass();
    EXPECT_FALSE(kb->Protocol().IsWireless());
    EXPECT_EQ(kb->Identity().productId, 0x505B);

    // Both gone: hidden, the empty strip shows with the first tabs.
    ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard));
    ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard, SimLink::Receiver));
    Pass();
    EXPECT_FALSE(kb->Protocol().IsOpen());
    EXPECT_FALSE(StripItemOf(kb)->IsOwnVisible());
    EXPECT_TRUE(NoDeviceShown());
    CTabLayoutUI* pages = PageSwitch();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetCurSel(), 0);
    EXPECT_EQ(strip->SelectedDevice(), nullptr);
    EXPECT_GE(Debug("键盘设备丢失"), 2);
}

TEST_F(DeviceStripTest, MouseOnItsReceiverShowsWhenLinkedWithItsPower)
{
    world->Firmware(DeviceKind::Mouse)->SetStatus(80, 1, 0);
    ASSERT_TRUE(world->Plug(DeviceKind::Mouse, SimLink::Receiver));
    Pass();
    CHalvorynUSBDevice* mouse = Mouse();
    CDeviceOptionUI* item = StripItemOf(mouse);
    EXPECT_TRUE(mouse->Protocol().IsWireless());
    EXPECT_FALSE(item->IsOwnVisible()) << "a receiver slot is shown only once its device answers";

    host.AdvanceClock(500); // connect: linked, so 3331 with 1
    EXPECT_TRUE(item->IsOwnVisible());
    EXPECT_TRUE(item->IsOptionSelected());
    host.AdvanceClock(60); // power
    const auto status = mouse->LastPowerStatus();
    EXPECT_EQ(status.BatteryPercent(), 80);
    EXPECT_TRUE(status.OnReceiver()) << "the host marks the receiver in the link byte";
    CMpDevicePowerUI* power = PowerDisplayOf(mouse);
    EXPECT_EQ(power->FindSubControl("device_power_value")->GetText(), "80%");
    EXPECT_TRUE(power->FindSubControl("device_wuxian_logo")->IsOwnVisible());
    EXPECT_EQ(power->FindSubControl("device_power_status")->GetBkImage(), "file='devices/power/powering.svg'");

    // Out of reach: the link watch hides the item; back in reach, it shows again.
    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, false));
    host.AdvanceClock(3000);
    EXPECT_FALSE(item->IsOwnVisible());
    EXPECT_TRUE(NoDeviceShown());
    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, true));
    host.AdvanceClock(3000);
    EXPECT_TRUE(item->IsOwnVisible());
}

TEST_F(DeviceStripTest, AnUnreachableMouseBehindItsReceiverIsRetriedEveryThreeSeconds)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Mouse, SimLink::Receiver));
    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, false));
    Pass();
    CDeviceOptionUI* item = StripItemOf(Mouse());
    host.AdvanceClock(500);
    EXPECT_FALSE(item->IsOwnVisible());
    EXPECT_EQ(item->RetryCount(), 1);
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame)) << "nothing is read yet";
    for (int i = 0; i < 19; ++i) {
        host.AdvanceClock(3000);
    }
    EXPECT_EQ(item->RetryCount(), 0) << "the count wraps at 20";
    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, true));
    host.AdvanceClock(3000);
    EXPECT_TRUE(item->IsOwnVisible());
    EXPECT_TRUE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));
    EXPECT_TRUE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLinkWatch));
}

TEST_F(DeviceStripTest, HeadsetFirstArrivalCreatesItsPageWhichOutlivesItsRemoval)
{
    ASSERT_TRUE(strip->HeadsetPages().empty());
    ASSERT_TRUE(world->Plug(DeviceKind::Headset));
    Pass();
    ASSERT_EQ(strip->HeadsetPages().size(), 1u);
    CHalvorynUSBDevice* headset = strip->HeadsetPages()[0];
    EXPECT_EQ(headset->GetClass(), "HalvorynHS6533Device");
    EXPECT_EQ(headset->LightButtons().size(), 13u);
    for (CControlUI* light : headset->LightButtons()) {
        ASSERT_NE(light, nullptr) << "every light of the picture is bound";
    }
    EXPECT_TRUE(StripItemOf(headset)->IsOwnVisible());
    EXPECT_EQ(StripItemOf(headset)->Icons().normal, "devices/device_ico/hd_device_normal.svg");
    EXPECT_EQ(Debug("添加一个鼠标垫设备"), 1);

    debug.clear();
    ASSERT_TRUE(world->Unplug(DeviceKind::Headset));
    Pass();
    EXPECT_TRUE(debug.empty()) << "nothing is written for a lost headset";
    EXPECT_FALSE(StripItemOf(headset)->IsOwnVisible());

    ASSERT_TRUE(world->Plug(DeviceKind::Headset));
    Pass();
    EXPECT_EQ(strip->HeadsetPages().size(), 1u) << "the page is reused";
    EXPECT_EQ(strip->HeadsetPages()[0], headset);
}

TEST_F(DeviceStripTest, SynchroMarksNeedTwoShownDevices)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    ASSERT_TRUE(world->Plug(DeviceKind::MousePad));
    Pass();
    CDeviceOptionUI* kb = StripItemOf(Keyboard());
    CDeviceOptionUI* pad = StripItemOf(strip->MousePadPages().at(0));
    EXPECT_TRUE(lastMoreThanOne);
    // The user's click on the synchro option swaps the icons, and back.
    kb->SynchroOption()->Selected(true);
    EXPECT_EQ(kb->SelectOption()->GetNormalImage(), "file='devices/device_ico/kb_device_synchro_normal.svg'");
    EXPECT_EQ(kb->SelectOption()->GetSelectedImage(), "file='devices/device_ico/kb_device_synchro_selected.svg'");
    EXPECT_EQ(pad->SelectOption()->GetNormalImage().find("synchro"), std::string::npos) << "only its own item";
    kb->SynchroOption()->Selected(false);
    EXPECT_EQ(kb->SelectOption()->GetNormalImage(), "file='devices/device_ico/kb_device_normal.svg'");
    kb->SetSynchroSelected(true);
    pad->SetSynchroSelected(true);
    EXPECT_EQ(kb->SelectOption()->GetNormalImage(), "file='devices/device_ico/kb_device_synchro_normal.svg'");
    strip->ShowItem(strip->ItemIndex(kb), true, false);
    EXPECT_TRUE(kb->IsSynchroSelected()) << "two marked items keep their marks";

    ASSERT_TRUE(world->Unplug(DeviceKind::MousePad));
    Pass();
    EXPECT_FALSE(lastMoreThanOne) << "the lighting editors hear that one device is left";
    EXPECT_FALSE(kb->IsSynchroSelected());
    EXPECT_EQ(kb->SelectOption()->GetNormalImage(), "file='devices/device_ico/kb_device_normal.svg'");
    EXPECT_TRUE(kb->IsOptionSelected()) << "the selection moved to the remaining item";
}

TEST_F(DeviceStripTest, ChoosingAnItemShowsItsPageAndPowerDisplay)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    ASSERT_TRUE(world->Plug(DeviceKind::MousePad));
    Pass();
    CDeviceOptionUI* kb = StripItemOf(Keyboard());
    CDeviceOptionUI* pad = StripItemOf(strip->MousePadPages().at(0));
    auto* powers = dynamic_cast<CTabLayoutUI*>(window->m_PaintManager.FindControl("device_power_switch"));
    ASSERT_NE(powers, nullptr);
    ASSERT_TRUE(kb->IsOptionSelected()) << "the first device is selected by the strip";
    ASSERT_EQ(powers->GetCurSel(), kb->PowerTabIndex());

    CTabLayoutUI* pages = PageSwitch();
    ASSERT_NE(pages, nullptr);
    pad->SelectOption()->Selected(true); // as a click does
    EXPECT_FALSE(kb->IsOptionSelected());
    EXPECT_EQ(pages->GetCurSel(), pages->GetItemIndex(pad->Device()));
    EXPECT_EQ(powers->GetCurSel(), pad->PowerTabIndex());
    EXPECT_EQ(strip->SelectedDevice(), pad->Device());

    kb->SelectOption()->Selected(true);
    EXPECT_EQ(powers->GetCurSel(), kb->PowerTabIndex());
}

TEST_F(DeviceStripTest, NotificationAsksForASynchronisation)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    Pass();
    CDeviceOptionUI* item = StripItemOf(Keyboard());
    ASSERT_TRUE(world->Notify(DeviceKind::Keyboard, 0x401));
    // The notification thread starts the item's timer 1002 through the window.
    EXPECT_TRUE(test::WaitUntil([&] {
        host.ProcessPosted();
        return item->HasDeviceTimer(CDeviceOptionUI::kTimerSynchronise);
    }));
    EXPECT_EQ(Debug("接收到自动添加设备的同步信息要求"), 1);
}

// Whatever changes the lights sends the host frame at once, from its own thread. The UI thread's
// frame timer runs only while the picture is watched and the lights change: an unwatched effect
// and a still frame cost no tick, no transfer and no repaint.
TEST_F(DeviceStripTest, TheLightFrameTimerRunsOnlyWhileWatchedLightsChange)
{
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    Pass();
    CHalvorynUSBDevice* kb = Keyboard();
    CDeviceOptionUI* item = StripItemOf(kb);
    kb->StopLightThread(); // the test makes the changes itself
    host.AdvanceClock(500); // connect
    ASSERT_TRUE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));
    host.AdvanceClock(5);  // the first tick after connecting
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame))
        << "rests right after the tick: no tick comes to find nothing";

    // Nobody watches (the pointer is elsewhere): the frame goes out, the UI thread sleeps on.
    kb->SetLightParameters(0x00000500 | CHalvorynKeyboardDevice::kEffectHostFrame, 0, 0, 0);
    const uint64_t submitted = kb->FrameSender().GetCounters().submitted;
    kb->SetLightColour(0, {0, 0, 255, 255});
    host.ProcessPosted();
    EXPECT_EQ(kb->FrameSender().GetCounters().submitted, submitted + 1);
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));

    // The pointer comes over the window: the picture is brought up to date once.
    host.AdvanceClock(100);
    kb->SetPointerOverWindow(true);
    host.ProcessPosted();
    EXPECT_TRUE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));
    host.AdvanceClock(1);
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));

    // A change within the link's frame interval waits for the interval's end ...
    kb->SetLightColour(0, {255, 0, 0, 255});
    host.ProcessPosted();
    EXPECT_TRUE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame)) << "a change starts it again";
    host.AdvanceClock(4);
    EXPECT_TRUE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame)) << "no two ticks within 5 ms";
    host.AdvanceClock(1);
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));

    // ... one after it is followed at the next turn of the loop.
    host.AdvanceClock(100);
    kb->SetLightColour(0, {0, 255, 0, 255});
    host.ProcessPosted();
    host.AdvanceClock(1); // the test host's smallest step
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame)) << "followed without waiting";

    const uint64_t before = kb->FrameSender().GetCounters().submitted;
    kb->SetLightColour(0, {0, 255, 0, 255}); // the same colour is no change
    host.ProcessPosted();
    EXPECT_FALSE(item->HasDeviceTimer(CDeviceOptionUI::kTimerLightFrame));
    EXPECT_EQ(kb->FrameSender().GetCounters().submitted, before);
}

TEST_F(DeviceStripTest, DetectionThreadHandsClaimsToTheUiThreadAndStopsWhileOneWaits)
{
    strip->StartDetection();
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    // The item shows as soon as the command interface is claimed; the first scan ends after the
    // rest of its paths.
    ASSERT_TRUE(test::WaitUntil([&] {
        host.ProcessPosted();
        return StripItemOf(Keyboard())->IsOwnVisible() && firstScans.load() > 0;
    }));
    EXPECT_EQ(firstScans.load(), 1);

    // The UI thread stops the detection thread while that waits for a message to be handled:
    // the thread frees the command slot first and then hands 3091 over and waits.
    ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard));
    ASSERT_TRUE(test::WaitUntil([&] { return !strip->SlotRecord(0).present; }));
    strip->StopDetection();
    EXPECT_FALSE(strip->IsDetectionRunning());
    EXPECT_EQ(Debug("抓取设备线程设定退出"), 1);
    host.ProcessPosted(); // the message still arrives, late
    EXPECT_FALSE(StripItemOf(Keyboard())->IsOwnVisible());
}

TEST_F(DeviceStripTest, ThousandPlugCyclesWhileLightsStream)
{
    auto* kb = dynamic_cast<CHalvorynKeyboardDevice*>(Keyboard());
    ASSERT_NE(kb, nullptr);
    std::map<int, int> map;
    for (int i = 0; i < 104; ++i) {
        map[i] = i;
    }
    kb->SetDeviceKeyCount(104);
    kb->SetLightToDeviceKeyMap(map);
    kb->SetLightParameters(0x00000500 | CHalvorynKeyboardDevice::kEffectHostFrame, 0x00FF0001, 0, 0);
    for (int i = 0; i < 104; ++i) {
        kb->SetLightColour(i, {255, 0, 0, 255});
    }
    // The keyboard itself plays the host-frame effect: the page reads that on every connect.
    const uint8_t hostFrameCode = CHalvorynKeyboardDevice::kEffectHostFrame;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
        world->Firmware(DeviceKind::Keyboard)->PokeParameters(1, std::span(&hostFrameCode, 1));
        Pass();
        host.AdvanceClock(520); // connect, then a few light frames
        ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard));
        Pass();
        host.AdvanceClock(10);
    }
    // A busy machine may drop every frame of the short cycles above before the sender thread
    // runs; one more plug that waits for the sender shows the stream still reaches the device.
    ASSERT_TRUE(world->Plug(DeviceKind::Keyboard));
    world->Firmware(DeviceKind::Keyboard)->PokeParameters(1, std::span(&hostFrameCode, 1));
    Pass();
    host.AdvanceClock(520);
    test::WaitUntil([&] {
        host.AdvanceClock(5);
        return world->Firmware(DeviceKind::Keyboard)->Counters().streamedFrames > 0;
    });
    const auto streamed = world->Firmware(DeviceKind::Keyboard)->Counters().streamedFrames;
    ASSERT_TRUE(world->Unplug(DeviceKind::Keyboard));
    Pass();
    host.AdvanceClock(10);
    EXPECT_EQ(strip->KeyboardPages().size(), 1u);
    EXPECT_EQ(strip->Items().size(), 2u);
    EXPECT_FALSE(Keyboard()->Protocol().IsOpen());
    EXPECT_FALSE(StripItemOf(Keyboard())->IsOwnVisible());
    EXPECT_GT(Keyboard()->FrameSender().GetCounters().submitted, 1000u);
    EXPECT_GT(streamed, 0u);
}

} // namespace
