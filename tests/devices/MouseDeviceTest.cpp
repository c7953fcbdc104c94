/*
 * Tests the mouse page from the bottom up: the byte-layout helpers first, then a
 * CHalvorynMouseDevice run against a simulated HID world, then the page built from the skin, the
 * lighting effect player and the pointer settings. The fixtures plug a simulated mouse into a
 * SimWorld and give the page a SimHidBackend over that world. They open the command channel,
 * collection 4 of the cable or receiver product, mark the protocol open, set the link mode and
 * load the name lists. Tests then call page methods and check the firmware's parameters, key
 * matrix, macro and shoot memory, and the wire log. ReadKeyConfiguration must run before key, DPI
 * and macro writes, which use the page key map and DPI step it reads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/DeviceFixture.h"
#include "common/Waits.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "devices/mouse/MouseEffects.h"
#include "devices/mouse/MouseRecords.h"
#include "editors/CKeySetControlUI.h"
#include "editors/CMacroControlUI.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "profiles/LightDocuments.h"
#include "profiles/DeviceDefaultTables.h"
#include "profiles/macro/MacroList.h"
#include "profiles/shoot/ShootPatterns.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"
#include "ui/CDialogBuilder.h"
#include "ui/CEditUI.h"
#include "ui/CListUI.h"
#include "ui/CResourceManager.h"
#include "ui/COptionUI.h"
#include "ui/CSliderUI.h"
#include "ui/CTabLayoutUI.h"

using namespace korvalis;
using sim::DeviceKind;
using sim::SimLink;

namespace {

namespace mr = mouse_record;

// Mode code list in which position i holds code i, so the settings build and parse below map each
// effect number to the same code.
const std::vector<int> kCodes = {0, 1, 2, 3, 4, 5, 6, 7, 8};

// Builds an entry whose first triple is the assigned code and whose second is the key's factory
// code. The key index is stored in both slots. The key must lie within kMouseDefaultKeyTable,
// because the index is not checked.
KeyAssignmentEntry EntryOf(int key, KeyCode code)
{
    const KeyCode def = kMouseDefaultKeyTable[static_cast<size_t>(key)];
    return {static_cast<uint16_t>(key), code.type, code.high, code.low,
            static_cast<uint16_t>(key), def.type, def.high, def.low};
}

} // namespace

// --- byte layouts ---------------------------------------------------------------------------------

TEST(MouseRecords, PageKeyMapFindsEachKeyByItsDefaultCode)
{
    // Twelve keys; the left button at position 0, the right one at 3, the rest unknown codes.
    std::vector<uint8_t> matrix(3 * 12, 0x20);
    // The comma operator writes the three bytes of the triple at position 0. Each key takes three
    // bytes, so position 3 starts at byte 9.
    matrix[0] = 0x10, matrix[1] = 0x01, matrix[2] = 0x00;
    matrix[9] = 0x10, matrix[10] = 0x02, matrix[11] = 0x00;
    // The middle button's code lies past the N keys the mouse reports: not its key.
    matrix.insert(matrix.end(), {0x10, 0x04, 0x00});
    // A key count of 12 limits the scan to bytes 0..35, so the middle-button triple appended at
    // bytes 36..38 is never read.
    const MousePageKeyMap map = BuildMousePageKeyMap(matrix, 12);
    EXPECT_EQ(map[0], 0u);
    EXPECT_EQ(map[1], 3u);
    // Only the two placed codes are found, so every other page key, the middle button included,
    // must report kMouseKeyNotFound.
    for (size_t j = 2; j < map.size(); ++j) {
        EXPECT_EQ(map[j], kMouseKeyNotFound) << j;
    }
    // A key count beyond the bytes given reads only what is there.
    EXPECT_EQ(BuildMousePageKeyMap(std::span(matrix).first(6), 200)[1], kMouseKeyNotFound);
}

TEST(MouseRecords, SettingsReadBackAndRoundTrip)
{
    MouseSettings s;
    // The asserts below tie the first three values to effect 5, brightness 3 and speed 4, and
    // later ones to colourful 1, red 10 and blue 30.
    s.light = {5, 3, 4, 1, 1, 10, 20, 30, {}, 0, 0, 0};
    s.activeStage = 2;
    MouseSettingsRecord r = BuildMouseSettingsRecord(s, kCodes);
    // The first byte is set directly after the build, so activeProfile is taken from the record
    // and not from the settings passed in.
    r[mr::kFirstByte] = 3;
    const ParsedMouseSettings p = ParseMouseSettingsRecord(r, kCodes);
    EXPECT_EQ(p.activeProfile, 3);
    EXPECT_EQ(p.effect, 5);
    EXPECT_EQ(p.speed, 4) << "speed 4 goes out as 0 and 0 comes back as 4";
    EXPECT_EQ(p.brightness, 3);
    EXPECT_EQ(p.colourful, 1);
    EXPECT_EQ(p.red, 10);
    EXPECT_EQ(p.blue, 30);
    EXPECT_EQ(p.activeStage, 2);

    // Two bytes are put out of range: code 0x42 appears nowhere in kCodes, and speed 9 is above
    // the top level of 4.
    r[mr::kEffectCode] = 0x42;
    r[mr::kSpeed] = 9;
    const ParsedMouseSettings odd = ParseMouseSettingsRecord(r, kCodes);
    EXPECT_EQ(odd.effect, 0x42) << "an unknown code stays as the effect number";
    EXPECT_EQ(odd.speed, 0) << "a speed byte past 4 stays within the levels";
    // The effect is the first list position carrying the code.
    const std::vector<int> twice = {7, 3, 3};
    // With the list {7, 3, 3}, code 3 sits at positions 1 and 2. The parse must pick the lower
    // position, 1.
    r[mr::kEffectCode] = 3;
    EXPECT_EQ(ParseMouseSettingsRecord(r, twice).effect, 1);
}

// Units are the typed DPI, raised to the lowest DPI, divided by the step and capped at 0xFFFF. For
// example, 1625 / 50 = 32.5 gives 32 because the fraction is dropped, and 70 is raised to 100,
// giving 100 / 50 = 2.
TEST(MouseRecords, DpiEditStoresSliderUnits)
{
    struct Case {
        const char* text;
        int step;
        int lowest;
        uint16_t units;
    } cases[] = {
        {"70", 50, 100, 2},   // raised to the lowest DPI
        {"", 50, 100, 2},     // empty counts as 0
        {"abc", 50, 100, 2},  // not a number counts as 0
        {"-400", 50, 100, 2}, // nor does a negative one
        {"1625", 50, 100, 32},
        {"6500", 50, 100, 130},
        {"800", 0, 0, 800},   // a mouse that reports step 0 divides by 1
        {"99999999999", 1, 0, 0xFFFF},
    };
    // The message names the text and the step, so a failing row can be told apart from the others.
    for (const Case& c : cases) {
        EXPECT_EQ(MouseDpiUnitsFromText(c.text, c.step, c.lowest), c.units) << c.text << " step " << c.step;
    }
    // A reported step of 0 becomes 1, so the division in MouseDpiUnitsFromText never divides by
    // zero.
    EXPECT_EQ(MouseDpiStepOf(0), 1);
    EXPECT_EQ(MouseDpiStepOf(50), 50);
}

TEST(MouseRecords, NotificationsSwitchProfileAndStage)
{
    // 0x1123 must switch to profile 3 and change to stage 2. 0x1013 switches the profile without
    // touching the stage. 0x1203 and 0x0402 switch nothing.
    const MouseEventEffect a = DecodeMouseEvent(0x1123);
    EXPECT_TRUE(a.profileSwitch);
    EXPECT_EQ(a.profile, 3);
    EXPECT_TRUE(a.stageChange);
    EXPECT_EQ(a.stage, 2);
    const MouseEventEffect b = DecodeMouseEvent(0x1013);
    EXPECT_TRUE(b.profileSwitch);
    EXPECT_EQ(b.profile, 3);
    EXPECT_FALSE(b.stageChange);
    EXPECT_FALSE(DecodeMouseEvent(0x1203).profileSwitch);
    EXPECT_FALSE(DecodeMouseEvent(0x0402).profileSwitch);
}

TEST(MouseRecords, KeyMatrixPlacesAssignmentsAndRenumbersMacros)
{
    // The factory order: back and forward (page keys 3, 4) swapped, so the map is not identity.
    std::vector<uint8_t> matrix;
    // The map starts with every entry not found, so any page key the build does not match stays
    // unplaced.
    MousePageKeyMap map;
    map.fill(kMouseKeyNotFound);
    for (int k = 0; k < 10; ++k) {
        // Writes page keys 3 and 4 in each other's slots. Page key 3's factory code therefore
        // lands at matrix position 4, and page key 4's at position 3.
        const KeyCode c = kMouseDefaultKeyTable[static_cast<size_t>(k == 3 ? 4 : k == 4 ? 3 : k)];
        matrix.insert(matrix.end(), {c.type, c.high, c.low});
    }
    map = BuildMousePageKeyMap(matrix, 10);
    ASSERT_EQ(map[3], 4u);
    ASSERT_EQ(map[4], 3u);
    // Clearing entry 9 after the build leaves matrix position 9 with no page key. The assignment
    // for key 9 below therefore cannot be placed, and that position keeps its original bytes.
    map[9] = kMouseKeyNotFound; // a key the mouse lacks is left out

    std::vector<KeyAssignmentEntry> keys;
    for (int k = 0; k < 10; ++k) {
        keys.push_back(EntryOf(k, kMouseDefaultKeyTable[static_cast<size_t>(k)]));
    }
    // Each macro code carries its macro number in the high byte. Key 2 comes before key 3, so
    // macro 5 is met first, at key 2. Macro 5 becomes slot 0 and macro 2 becomes slot 1.
    keys[3] = EntryOf(3, {0x70, 5, 0});  // macro 5: stored first
    keys[4] = EntryOf(4, {0x71, 2, 1});  // macro 2: stored second
    keys[2] = EntryOf(2, {0x70, 5, 0});  // macro 5 again: the same slot
    // Macro 9 is at or beyond the macro count of 6 passed to the build, so key 5 falls back to its
    // factory code.
    keys[5] = EntryOf(5, {0x70, 9, 0});  // no such macro: the default code
    keys[9] = EntryOf(9, {0x20, 0, 4});
    // The expected slots: key 4 is written at position 3 as {0x71, 1, 1}, with its macro number 2
    // renumbered to 1 and its low byte 1 kept. Keys 3 and 2 both get {0x70, 0, 0}, which is slot
    // 0.
    const MouseKeyMatrixPlan plan = BuildMouseKeyMatrix(matrix, map, keys, 6);
    EXPECT_EQ(plan.usedMacros, (std::vector<int>{5, 2})) << "renumbered in page key order of first use";
    // Returns the three-byte triple at a matrix position, so 3 * pos is the position's first byte.
    auto at = [&](size_t pos) { return std::vector<uint8_t>(plan.matrix.begin() + 3 * pos, plan.matrix.begin() + 3 * pos + 3); };
    EXPECT_EQ(at(3), (std::vector<uint8_t>{0x71, 1, 1})) << "page key 4 sits at position 3";
    EXPECT_EQ(at(4), (std::vector<uint8_t>{0x70, 0, 0}));
    EXPECT_EQ(at(2), (std::vector<uint8_t>{0x70, 0, 0}));
    EXPECT_EQ(at(5), (std::vector<uint8_t>{0x13, 0x01, 0x00}));
    EXPECT_EQ(at(9), (std::vector<uint8_t>{0x16, 0x90, 0x01})) << "an unmapped key keeps the mouse's code";
}

// --- through the simulated mouse --------------------------------------------------------------------

namespace {

// Returns the first enumerated path whose parsed product id and collection both match. It returns
// an empty string if none match, and then the channel Open below fails its assert.
std::string PathOf(const sim::SimWorld& world, uint16_t product, uint16_t collection)
{
    for (const std::string& path : world.EnumeratePaths()) {
        const InterfaceRecord r = InterfaceRecord::FromPath(path);
        if (r.productId == product && r.collection == collection) {
            return path;
        }
    }
    return {};
}

// Runs the same steps as MouseDeviceTest::Open, for a page that the test does not hold as a
// fixture member, such as the one built from the skin.
void OpenOnSim(CHalvorynMouseDevice& mouse, sim::SimWorld& world, std::shared_ptr<sim::SimHidBackend> backend,
               SimLink link)
{
    ASSERT_TRUE(world.Plug(DeviceKind::Mouse, link));
    mouse.SetBackend(backend);
    mouse.SetDeviceName("mouse");
    mouse.SetFolderWord(kMouseFolderWord);
    mouse.SetCounts(10, 19);
    const bool wireless = link == SimLink::Receiver;
    DeviceProtocol& protocol = mouse.Protocol();
    HidDevice& channel = wireless ? protocol.WirelessChannel() : protocol.WiredChannel();
    // Commands go to collection 4 of product 0x1254 over the receiver, or of product 0x1253 over
    // the cable. The link mode set below must match the channel opened here.
    ASSERT_TRUE(channel.Open(PathOf(world, wireless ? 0x1254 : 0x1253, 4), kHidOpenForCommands));
    protocol.SetOpen(true);
    protocol.SetLinkMode(wireless ? kLinkModeWireless : kLinkModeWired);
    // The name lists hold the mode codes that settings writes and the custom-effect test rely on.
    mouse.LoadNameLists();
}

// The fixture holds a fresh simulated world, a backend bound to it, and a mouse page that is
// opened on demand.
class MouseDeviceTest : public ::testing::Test {
protected:
    // The steps run in order: plug the mouse, attach the backend, name and place the page, set its
    // counts, open one command channel, mark it open, set the link mode and load the name lists.
    void Open(SimLink link = SimLink::Cable)
    {
        ASSERT_TRUE(world->Plug(DeviceKind::Mouse, link));
        mouse.SetBackend(backend);
        mouse.SetDeviceName("mouse");
        mouse.SetFolderWord(kMouseFolderWord);
        mouse.SetCounts(10, 19);
        const bool wireless = link == SimLink::Receiver;
        DeviceProtocol& protocol = mouse.Protocol();
        HidDevice& channel = wireless ? protocol.WirelessChannel() : protocol.WiredChannel();
        ASSERT_TRUE(channel.Open(PathOf(*world, wireless ? 0x1254 : 0x1253, 4), kHidOpenForCommands));
        protocol.SetOpen(true);
        protocol.SetLinkMode(wireless ? kLinkModeWireless : kLinkModeWired);
        mouse.LoadNameLists();
    }
    std::shared_ptr<sim::DeviceFirmware> Firmware() { return world->Firmware(DeviceKind::Mouse); }
    // Counts host-to-device frames that are 64 bytes long and carry the code at byte 3. Each
    // comparison adds 1 if it is true and 0 if not.
    size_t FramesOf(uint8_t code)
    {
        size_t n = 0;
        for (const sim::WireEntry& e : world->Log()->Entries()) {
            n += e.direction == sim::WireDirection::HostToDevice && e.bytes.size() == 64 && e.bytes[3] == code;
        }
        return n;
    }

    // The world is declared before the backend because the backend's initializer reads it. Member
    // order decides which is built first.
    std::shared_ptr<sim::SimWorld> world = std::make_shared<sim::SimWorld>();
    std::shared_ptr<sim::SimHidBackend> backend = std::make_shared<sim::SimHidBackend>(world);
    CHalvorynMouseDevice mouse;
};

} // namespace

TEST_F(MouseDeviceTest, ReadsTheMatrixAndMapsBackAndForwardTheMouseWay)
{
    for (SimLink link : {SimLink::Cable, SimLink::Receiver}) {
        SCOPED_TRACE(sim::SimLinkName(link));
        // Each pass replaces the world and the backend and closes both channels, so Open reopens
        // on a clean simulator for this link.
        world = std::make_shared<sim::SimWorld>();
        backend = std::make_shared<sim::SimHidBackend>(world);
        mouse.Protocol().WiredChannel().Close();
        mouse.Protocol().WirelessChannel().Close();
        Open(link);
        mouse.ReadKeyConfiguration();
        EXPECT_EQ(mouse.InfoBlock()[5], 10);
        const MousePageKeyMap& map = mouse.PageKeyMap();
        EXPECT_EQ(map[0], 0u);
        // Factory back and forward sit in swapped matrix positions, so the page map must read 3 →
        // 4 and 4 → 3 on both links.
        EXPECT_EQ(map[3], 4u) << "the mouse's matrix holds forward before back";
        EXPECT_EQ(map[4], 3u);
        EXPECT_EQ(map[9], 9u);
        // Reading the key configuration must not leave a transfer open in the firmware.
        EXPECT_FALSE(Firmware()->TransferOpen());
        EXPECT_GE(mouse.DpiStep(), 1);
    }
}

TEST_F(MouseDeviceTest, SettingsWrittenAreReadBackAndASwitchOnTheMouseIsFollowed)
{
    Open();
    CMouseProfiledata& profile = mouse.ProfileData();
    LightInfoRecord light = profile.GetLightInfo();
    light.mode = 4;
    light.speed = 4;
    light.red = 0x12;
    profile.SetLightInfo(light);
    profile.SetActiveDpiStage(2);
    // The resolution 1920 × 1080 is stored in bytes 60..63 as two little-endian words. 0x0780 is
    // 1920 and 0x0438 is 1080.
    ASSERT_EQ(mouse.SendSettings(0, 0, 1, 1920, 1080), kLinkOk);
    const std::vector<uint8_t> p = Firmware()->Parameters();
    EXPECT_EQ((std::vector<uint8_t>(p.begin() + 60, p.begin() + 64)), (std::vector<uint8_t>{0x80, 0x07, 0x38, 0x04}));
    // Light speed 4 goes to the mouse as 0, which matches the settings record test above.
    EXPECT_EQ(p[mr::kSpeed], 0);

    // What the mouse holds comes back into the page's lighting, even after the page forgot it.
    profile.SetLightInfo({});
    // After the page's light info is cleared, the read must restore speed 4 and red 0x12 from the
    // mouse. This shows that the values come from the device and not from the page.
    ASSERT_EQ(mouse.ReadSettings(), 1);
    EXPECT_EQ(mouse.GetPageLightInfo().speed, 4);
    EXPECT_EQ(mouse.GetPageLightInfo().red, 0x12);
    EXPECT_EQ(mouse.SettingsImage()[mr::kActiveStage], 2);
    EXPECT_EQ(profile.GetActiveDpiStage(), 2);

    // 0x1123 decodes to profile 3 and stage 2. The active profile changes at once, but the
    // settings image changes only after FollowLightChange.
    mouse.OnMouseEvent(0x1123);
    EXPECT_EQ(mouse.ActiveProfile(), 3);
    mouse.FollowLightChange(); // the UI thread follows the switch
    EXPECT_EQ(mouse.SettingsImage()[mr::kFirstByte], 3);
    EXPECT_EQ(mouse.SettingsImage()[mr::kActiveStage], 2);
    // 0x1011 switches to profile 1 with no stage change, so the image keeps stage 2.
    mouse.OnMouseEvent(0x1011);
    mouse.FollowLightChange();
    EXPECT_EQ(mouse.SettingsImage()[mr::kFirstByte], 1);
    EXPECT_EQ(mouse.SettingsImage()[mr::kActiveStage], 2) << "0x10 leaves the stage alone";
}

// Only 0x401 asks for the settings to be read again; 0x402 on the cable is the mouse's own code.
TEST_F(MouseDeviceTest, OnlyCode401AsksForASynchronisation)
{
    // Records every synchronise request. The mutex is there because the count is read on the test
    // thread, while requests may arrive from the thread reading the event channel, as the
    // WaitUntil below implies.
    struct StripView : IDeviceStripView {
        void DetachDevice() override {}
        void RequestSynchronise(uint32_t afterMs) override
        {
            std::lock_guard lock(mutex);
            requests.push_back(afterMs);
        }
        void RequestLightFrames() override {}
        size_t Count()
        {
            std::lock_guard lock(mutex);
            return requests.size();
        }
        std::mutex mutex;
        std::vector<uint32_t> requests;
    } view;
    Open();
    mouse.SetStripItem(&view);
    std::string eventPath;
    // Notifications arrive on collection 3 of the cable product. If several paths match, the last
    // one wins.
    for (const std::string& p : world->EnumeratePaths()) {
        const InterfaceRecord r = InterfaceRecord::FromPath(p);
        if (r.productId == 0x1253 && r.collection == 3) {
            eventPath = p;
        }
    }
    ASSERT_TRUE(mouse.OpenEventChannel(InterfaceRecord::FromPath(eventPath)));
    ASSERT_TRUE(world->Notify(DeviceKind::Mouse, 0x402));
    ASSERT_TRUE(world->Notify(DeviceKind::Mouse, 0x401));
    // The profile switch is sent last. Once it shows, the 0x402 and 0x401 before it have already
    // been handled, assuming the events are handled in order.
    ASSERT_TRUE(world->Notify(DeviceKind::Mouse, 0x1123)); // a profile switch, seen once all came in
    ASSERT_TRUE(test::WaitUntil([&] { return mouse.ActiveProfile() == 3; }));
    // The channel is closed before counting, so no late event can add a request after the count.
    mouse.CloseEventChannel(kDeviceMouse);
    EXPECT_EQ(view.Count(), 1u) << "one request, for the 0x401";
    mouse.SetStripItem(nullptr);
}

TEST_F(MouseDeviceTest, AnUnlinkedReceiverIsNeitherReadNorWritten)
{
    Open(SimLink::Receiver);
    // The key configuration is read while the receiver is still linked, so the map is valid when
    // the writes below are refused.
    mouse.ReadKeyConfiguration();
    ASSERT_EQ(mouse.PageKeyMap()[0], 0u);
    const std::vector<uint8_t> before = Firmware()->Parameters();
    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, false));
    // The log is cleared after unlinking, so FramesOf counts only frames sent while the mouse is
    // out of reach.
    world->Log()->Clear();
    EXPECT_EQ(mouse.SendSettings(0, 0, 1, 1920, 1080), kLinkNotDone);
    EXPECT_EQ(mouse.ReadSettings(), 0);
    EXPECT_EQ(mouse.SendCurrentKeyAssignments(0), kLinkNotDone);
    EXPECT_EQ(mouse.SendMacros({0}), 0) << "macros wait for the mouse too";
    EXPECT_EQ(FramesOf(0x01), 0u) << "no transfer was begun";
    EXPECT_EQ(Firmware()->Parameters(), before);
}

TEST_F(MouseDeviceTest, KeyAssignmentsReachTheMousesMatrix)
{
    Open();
    mouse.ReadKeyConfiguration();
    std::vector<KeyAssignmentEntry> keys;
    for (int k = 0; k < kMousePageKeyCount; ++k) {
        keys.push_back(EntryOf(k, kMouseDefaultKeyTable[static_cast<size_t>(k)]));
    }
    // Back is page key 3, and factory back sits at matrix position 4, bytes 12..14. Position 3,
    // bytes 9..11, keeps the factory code that page key 4 already had there.
    keys[3] = EntryOf(3, {0x20, 0x00, 0x04}); // back → A
    ASSERT_EQ(mouse.SendKeyAssignments(0, keys), kLinkOk);
    const std::vector<uint8_t> m = Firmware()->KeyMatrix();
    EXPECT_EQ((std::vector<uint8_t>(m.begin() + 12, m.begin() + 15)), (std::vector<uint8_t>{0x20, 0x00, 0x04}))
        << "page key 3 is the mouse's fifth key";
    EXPECT_EQ((std::vector<uint8_t>(m.begin() + 9, m.begin() + 12)), (std::vector<uint8_t>{0x10, 0x08, 0x00}));
}

// --- recoil patterns written into the shoot memory ------------------------------------------------

TEST_F(MouseDeviceTest, FourPatternsGoToTheShootMemoryOnBothLinks)
{
    for (SimLink link : {SimLink::Cable, SimLink::Receiver}) {
        SCOPED_TRACE(sim::SimLinkName(link));
        world = std::make_shared<sim::SimWorld>();
        backend = std::make_shared<sim::SimHidBackend>(world);
        mouse.Protocol().WiredChannel().Close();
        mouse.Protocol().WirelessChannel().Close();
        Open(link);

        // The factory patterns (180 events each), bullet 3 of gun 0 edited as the editor stores it.
        ShootPatternStore store;
        // The patterns are read from the mouse's user folder, the same folder DownloadShootData
        // uses through the folder word set in Open.
        store.SetUserFolder(UserDataFolder(kMouseFolderWord));
        store.SetDefaultFolder(DefaultDataFolder());
        for (int gun = 0; gun < kGunCount; ++gun) {
            // Each gun is reset to its factory file first, so the block is the same on both links
            // apart from the one edited bullet.
            ASSERT_TRUE(store.ResetGun(gun).Ok()) << store.FactoryPatternPath(gun);
        }
        ASSERT_TRUE(store.StoreBullet(0, 3, Bullet{true, 12, false, 30, 80}).Ok());

        world->Log()->Clear();
        ASSERT_EQ(mouse.DownloadShootData(), kLinkOk);
        // The expected image is built from the same stored events. With 2920 bytes it spans 53
        // chunks.
        const std::optional<std::vector<uint8_t>> block = BuildShootBlock(store.LoadPatternEvents());
        ASSERT_TRUE(block);
        ASSERT_EQ(block->size(), 2920u);
        const std::vector<uint8_t> memory = Firmware()->ShootMemory();
        EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + 2920), *block);
        // Bullet 3 of gun 0: record at 24, its events from 28; the moves are events 20 and 21.
        const size_t moves = 24 + 4 + 4 * (6 * 3 + 2);
        EXPECT_EQ(std::vector<uint8_t>(memory.begin() + moves, memory.begin() + moves + 8),
                  (std::vector<uint8_t>{0x05, 0x00, 0x84, 0x0C, 0x50, 0x00, 0x05, 0x1E}));

        // 52 chunks of 56 bytes and one of 8, at rising offsets, inside one transfer.
        std::vector<std::pair<uint8_t, uint16_t>> chunks; // length, offset
        for (const sim::WireEntry& e : world->Log()->Entries()) {
            if (e.direction == sim::WireDirection::HostToDevice && e.bytes.size() == 64 &&
                e.bytes[frame::kCode] == command::kWriteShootData) {
                // The offset is sent as two little-endian bytes. Bytes 0x48, 0x0B, for example,
                // give 2888.
                chunks.emplace_back(e.bytes[frame::kLength],
                                    static_cast<uint16_t>(e.bytes[frame::kOffset] | e.bytes[frame::kOffset + 1] << 8));
            }
        }
        // 2920 = 52 × 56 + 8. That gives 52 full chunks at offsets 0, 56, …, 2856 and one last
        // chunk of 8 bytes at 2912.
        ASSERT_EQ(chunks.size(), 53u);
        for (size_t i = 0; i < 52; ++i) {
            EXPECT_EQ(chunks[i], (std::pair<uint8_t, uint16_t>{56, static_cast<uint16_t>(56 * i)})) << i;
        }
        EXPECT_EQ(chunks[52], (std::pair<uint8_t, uint16_t>{8, 2912}));
        EXPECT_EQ(FramesOf(command::kBeginTransfer), 1u);
        EXPECT_EQ(FramesOf(command::kEndTransfer), 1u);
        EXPECT_FALSE(Firmware()->TransferOpen());
    }
}

TEST_F(MouseDeviceTest, ShootPatternsAreNotSentToAMouseOutOfReachOrAClosedLink)
{
    Open(SimLink::Receiver);
    // The shoot memory is captured before any attempt. It must be unchanged by all three refusals
    // below: unlinked, no folder and closed protocol.
    const std::vector<uint8_t> before = Firmware()->ShootMemory();
    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, false));
    world->Log()->Clear();
    EXPECT_EQ(mouse.DownloadShootData(), kLinkNotDone);
    EXPECT_EQ(FramesOf(command::kBeginTransfer), 0u);
    EXPECT_EQ(FramesOf(command::kWriteShootData), 0u);
    EXPECT_EQ(Firmware()->ShootMemory(), before);

    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, true));
    // With an empty folder word the page has no user folder to load patterns from, so the send is
    // refused even though the mouse is linked.
    mouse.SetFolderWord(""); // a page that does not know its folder has no patterns to send
    EXPECT_EQ(mouse.DownloadShootData(), kLinkNotDone);
    mouse.SetFolderWord(kMouseFolderWord);
    // A closed protocol also refuses the send. No write frame may appear over any of the three
    // cases.
    mouse.Protocol().SetOpen(false);
    EXPECT_EQ(mouse.DownloadShootData(), kLinkNotDone);
    EXPECT_EQ(FramesOf(command::kWriteShootData), 0u);
    EXPECT_EQ(Firmware()->ShootMemory(), before);
}

// --- the performance tab, built from the skin ----------------------------------------------------

namespace {

// Builds the real mouse page from the skin XML. The resource manager is a shared singleton, so it
// is reset both before the build and after the test to keep its state from reaching other tests.
class MousePerformanceTest : public ::testing::Test {
protected:
    MousePerformanceTest()
    {
        CResourceManager::Instance().Reset();
        CResourceManager::Instance().SetResourcePath(std::string(KORVALIS_TEST_DATA_DIR) + "/../data/skin/");
        test::RegisterProgramControls();
        CDialogBuilder builder;
        root.reset(builder.Create("XML/DeviceXml/mousedevice.xml"));
        // The cast gives null if the root is not the mouse page, and Open asserts against that.
        // The page is owned by root, and page only points into it.
        page = dynamic_cast<CHalvorynMouseDevice*>(root.get());
    }
    ~MousePerformanceTest() override { CResourceManager::Instance().Reset(); }
    void Open()
    {
        ASSERT_NE(page, nullptr);
        OpenOnSim(*page, *world, backend, SimLink::Cable);
        // A mouse counting 50 DPI per step from 100 DPI.
        const uint8_t step = 50, lowest[2] = {100, 0};
        world->Firmware(DeviceKind::Mouse)->PokeInfo(11, std::span(&step, 1));
        world->Firmware(DeviceKind::Mouse)->PokeInfo(14, lowest);
        page->ReadKeyConfiguration();
        ASSERT_EQ(page->DpiStep(), 50);
    }
    template <class T> T* Find(const std::string& name) { return dynamic_cast<T*>(page->FindSubControl(name)); }
    // Returns the first 66 parameter bytes. In the tests, stage i starts at byte 14 + 9 × i: its
    // enable flag is at offset +0 and dpiX at +2. The report rate is at byte 11.
    std::vector<uint8_t> Record() const
    {
        const std::vector<uint8_t> p = world->Firmware(DeviceKind::Mouse)->Parameters();
        return {p.begin(), p.begin() + 66};
    }
    void UseThreeStages()
    {
        std::vector<DpiStage> three(3);
        for (int i = 0; i < 3; ++i) {
            // Each stage starts with enable 1 and dpiX 8, 16 or 24 units. At 50 DPI a step, stage
            // 1 shows 16 × 50 = 800.
            three[static_cast<size_t>(i)] = {1, 0, static_cast<uint16_t>(8 * (i + 1)), 0, 0, 0, 0};
        }
        page->ProfileData().SetDpiStages(three);
        page->LoadProfileStages();
    }

    std::shared_ptr<sim::SimWorld> world = std::make_shared<sim::SimWorld>();
    std::shared_ptr<sim::SimHidBackend> backend = std::make_shared<sim::SimHidBackend>(world);
    std::unique_ptr<CControlUI> root;
    CHalvorynMouseDevice* page = nullptr;
};

} // namespace

TEST_F(MousePerformanceTest, DpiEditSliderAndStagesReachTheMouse)
{
    Open();
    UseThreeStages();

    // Typing 70 shows the lowest DPI and stores 2 steps; an empty edit too.
    for (const char* typed : {"70", ""}) {
        // Typing 70 is raised to 100 and gives 100 / 50 = 2 units. Empty text counts as 0, which
        // is also raised to 2 units. The edit then shows 2 × 50 = 100.
        Find<CEditUI>("DPI_edit_2")->SetText(typed);
        page->OnDpiEditDone(2);
        EXPECT_EQ(Find<CEditUI>("DPI_edit_2")->GetText(), "100") << typed;
        EXPECT_EQ(page->DpiStages()[2].dpiX, 2) << typed;
        EXPECT_EQ(page->ProfileData().GetDpiStages()[2].dpiX, 2) << "stored in the profile";
        // Stage 2's dpiX sits at 14 + 2 × 9 + 2 = 34.
        EXPECT_EQ(Record()[14 + 2 * 9 + 2], 2) << "and written to the mouse";
    }
    std::vector<uint8_t> r = Record();
    // Bytes 41..58 are stages 3 and 4, from 14 + 27 to 14 + 45 − 1. With only three stages they
    // must stay zero.
    for (size_t i = 41; i <= 58; ++i) {
        EXPECT_EQ(r[i], 0) << "three stages leave byte " << i << " zero";
    }

    // The slider of stage 5 lengthens the list with an all-zero fourth stage.
    Find<CSliderUI>("DPI_slider_4")->SetValue(20);
    // Stage index 4 does not yet exist. Changing it extends the list to five, with stage 3
    // zero-filled. The value 20 shows as 20 × 50 = 1000 and is written at byte 14 + 36 + 2 = 52.
    page->OnDpiSliderChanged(4);
    ASSERT_EQ(page->DpiStages().size(), 5u);
    EXPECT_EQ(page->DpiStages()[3], DpiStage{});
    EXPECT_EQ(page->DpiStages()[4].dpiX, 20);
    EXPECT_EQ(Find<CEditUI>("DPI_edit_4")->GetText(), "1000");
    r = Record();
    EXPECT_EQ(r[14 + 4 * 9 + 2], 20);

    // Moving shows only: nothing is stored or sent.
    world->Log()->Clear();
    Find<CSliderUI>("DPI_slider_1")->SetValue(30);
    // OnDpiSliderMoved only updates the edit to 30 × 50 = 1500. Stage 1 keeps its 16 units, and
    // the wire log stays empty.
    page->OnDpiSliderMoved(1);
    EXPECT_EQ(Find<CEditUI>("DPI_edit_1")->GetText(), "1500");
    EXPECT_EQ(page->DpiStages()[1].dpiX, 16);
    EXPECT_TRUE(world->Log()->Entries().empty());
}

TEST_F(MousePerformanceTest, TheLastEnabledStageCannotBeSwitchedOffAndReportRateIsSent)
{
    Open();
    UseThreeStages();
    // RefreshPage runs first so the check boxes show the stages before the test clears them one by
    // one.
    page->RefreshPage();
    for (int n = 0; n < 5; ++n) {
        if (n != 3) {
            Find<COptionUI>("DPI_enable_check_" + std::to_string(n))->Selected(false, false);
        }
    }
    // Stages 3 and 4 (numbered from 0) are on; switching 4 off leaves 3 the only one.
    Find<COptionUI>("DPI_enable_check_4")->Selected(true, false);
    // With stage 3 left as the only enabled stage, its check is disabled so it cannot be turned
    // off. Stage 4's layout greys out, and byte 14 + 36 = 50 is written as 0.
    page->OnDpiEnableCheck(4, false);
    EXPECT_FALSE(Find<COptionUI>("DPI_enable_check_3")->IsEnabled());
    EXPECT_FALSE(Find<CControlUI>("DPI_layout_4")->IsEnabled());
    EXPECT_EQ(Record()[14 + 4 * 9], 0) << "stage 5 is written switched off";
    // Turning stage 4 back on enables stage 3's check again and writes the flag 1.
    page->OnDpiEnableCheck(4, true);
    EXPECT_TRUE(Find<COptionUI>("DPI_enable_check_3")->IsEnabled());
    EXPECT_EQ(Record()[14 + 4 * 9], 1);

    page->OnReportRateOption(3);
    EXPECT_EQ(Record()[11], 3);
    EXPECT_TRUE(Find<COptionUI>("polling_rate_option_3")->IsSelected());
    EXPECT_FALSE(Find<COptionUI>("polling_rate_option_0")->IsSelected());
    // Option 9 is outside the five report rates. It is written as 0, the first rate.
    page->OnReportRateOption(9);
    EXPECT_EQ(Record()[11], 0) << "an option past the five counts as the first";
}

TEST_F(MousePerformanceTest, TheKeyEditorEditsTheMousesKeys)
{
    Open();
    page->BindPageControls();
    ASSERT_NE(page->KeySetEditor(), nullptr) << "the keys tab carries the key assignment editor";
    EXPECT_EQ(page->KeySetEditor()->GetDeviceKind(), kDeviceMouse) << "mouse functions, the left-button rule";
    // The index kMousePageKeyCount is one past the last page key, so the store is refused.
    EXPECT_FALSE(page->StoreKeyAssignment(kMousePageKeyCount, {})) << "no such key";
}

TEST_F(MousePerformanceTest, MacrosOfTheMousesKeysReachItsMacroMemory)
{
    Open();
    page->BindPageControls();
    CMacroControlUI* panel = page->MacroPanel();
    ASSERT_NE(panel, nullptr) << "the macro tab holds the panel";
    ASSERT_EQ(page->KeyList().size(), static_cast<size_t>(kMousePageKeyCount));
    // The panel names macros in the order they are added, so index 0 is macro_1 and index 1 is
    // macro_2.
    ASSERT_EQ(panel->AddMacro(), "macro_1");
    ASSERT_EQ(panel->AddMacro(), "macro_2");
    ASSERT_TRUE(panel->InsertMouseAction(0x0201, 0)); // into macro_2: left down, left up, 50 ms each
    ASSERT_TRUE(panel->InsertMouseAction(0x0202, 0));
    panel->SaveSelectedMacro();
    page->OnMacroListChanged();

    // The middle button runs macro_2 until released, the back button macro_1 three times: the
    // mouse stores macro_2 as its macro 0 (used first) and macro_1 as its macro 1.
    ASSERT_TRUE(page->StoreKeyAssignment(2, EntryOf(2, {kAssignMacroEndMode, 1, 0})));
    ASSERT_TRUE(page->StoreKeyAssignment(4, EntryOf(4, {kAssignMacroRepeat, 0, 3})));
    EXPECT_EQ(page->CollectUsedMacros(), (std::vector<int>{1, 0}));
    ASSERT_EQ(page->WriteKeyAssignments(), 0);

    const std::vector<uint8_t> memory = world->Firmware(DeviceKind::Mouse)->MacroMemory();
    // The block length 0x24 = 36 is 16 header bytes, then 12 bytes for macro_2's record, then 8
    // bytes for the two offsets and the empty record. The offsets 0x14 = 20 and 0x20 = 32 point at
    // the two records.
    const std::vector<uint8_t> block = {
        0xAA, 0x55, 0x24, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // L = 16 + 12 + 8
        0x14, 0x00, 0x20, 0x00,                                           // records at 20 and 32
        0x02, 0x00, 0x00, 0x00, 0x32, 0x00, 0x81, 0x01, 0x32, 0x00, 0x01, 0x01, // macro_2
        0x00, 0x00, 0x00, 0x00,                                                 // macro_1, empty
    };
    ASSERT_GE(memory.size(), block.size());
    EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + static_cast<long>(block.size())), block);
    const std::vector<uint8_t> matrix = world->Firmware(DeviceKind::Mouse)->KeyMatrix();
    // Positions are looked up through the page map, so the checks hold whatever matrix order the
    // mouse reports.
    const uint32_t middle = page->PageKeyMap()[2], back = page->PageKeyMap()[4];
    EXPECT_EQ(std::vector<uint8_t>(matrix.begin() + 3 * middle, matrix.begin() + 3 * middle + 3),
              (std::vector<uint8_t>{0x70, 0x00, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(matrix.begin() + 3 * back, matrix.begin() + 3 * back + 3),
              (std::vector<uint8_t>{0x71, 0x01, 0x03}));

    // A memory too small for the block: nothing is written and the overflow is counted.
    const uint8_t oneUnit = 0;
    // Shrinks the reported macro memory. The write must then return the overflow count (36 − 0) /
    // 4 + 1 = 10 and leave the memory as it was.
    world->Firmware(DeviceKind::Mouse)->PokeInfo(6, std::span(&oneUnit, 1));
    EXPECT_EQ(page->WriteKeyAssignments(), (36 - 0) / 4 + 1);

    // macro_2 removed behind the page's back (another program, a hand edit): the key that ran it
    // goes back to its default, the one on macro_1 stays.
    MacroListModel model;
    model.SetMacroFolder(page->UserDataFolder());
    model.LoadMacroList();
    ASSERT_EQ(model.DeleteMacro(1), 1);
    page->OnMacroListChanged();
    // The key that ran the deleted macro goes back to its factory type and high byte, both on the
    // page and in the profile. Key 4's repeat of macro_1 is kept.
    EXPECT_EQ(page->KeyList()[2].type, kMouseDefaultKeyTable[2].type);
    EXPECT_EQ(page->KeyList()[2].high, kMouseDefaultKeyTable[2].high);
    EXPECT_EQ(page->KeyList()[4].type, kAssignMacroRepeat);
    EXPECT_EQ(page->ProfileData().GetKeyList()[2].type, kMouseDefaultKeyTable[2].type) << "stored in the profile";
}

// --- the mouse's lighting ------------------------------------------------------------------------------

namespace {

LightingEngine MouseEngine(int effect, uint8_t direction = 1, uint8_t colourful = 0)
{
    // Every engine gets the same brightness and speed, so only the effect number, direction and
    // colourful flag change between cases.
    LightingEngine e(7);
    // effect, brightness 5, speed 2, direction; colourful, red
    const std::array<uint8_t, 4> a{static_cast<uint8_t>(effect), 5, 2, direction};
    // A colourful value of 0 plus red 0xFF gives a fixed red, which the static and ripple checks
    // look for.
    const std::array<uint8_t, 4> b{colourful, 0xFF, 0, 0};
    e.SetSettings(a, b, {});
    return e;
}

} // namespace

TEST(MouseEffects, EachEffectNumberRunsTheMousesEffectAtItsPace)
{
    struct Case {
        int effect;
        // The expected return value of Play: the milliseconds until the next frame, or 0 for
        // effects that draw once and then hold.
        uint32_t next; // ms until the next frame; 0: the frame stays until something changes
    } cases[] = {
        {mouse_effect::kWave, 18},     {mouse_effect::kSpectrum, 18},
        {mouse_effect::kBreathing, 18}, {mouse_effect::kStatic, 0},
        {mouse_effect::kRipple, 18},    {mouse_effect::kBreathingFourColours, 18},
        {mouse_effect::kOff, 0},
        {12, 0}, // a custom effect without steps
    };
    for (const Case& c : cases) {
        LightingEngine e = MouseEngine(c.effect);
        for (int i = 0; i < e.LightCount(); ++i) {
            e.SetLightColour(i, {1, 2, 3, 255});
        }
        MouseEffectPlayer player;
        // The first call at 1000 draws a frame and returns the full 18 ms pace.
        EXPECT_EQ(player.Play(e, 1000), c.next) << c.effect;
        // Asked again before the frame is due, the player only says how long to wait.
        if (c.next != 0) {
            const std::vector<LightRgba> first(e.Lights().begin(), e.Lights().end());
            // A second call 5 ms later must return 18 − 5 = 13 and leave every light as it was.
            EXPECT_EQ(player.Play(e, 1005), c.next - 5) << c.effect;
            EXPECT_EQ(std::vector<LightRgba>(e.Lights().begin(), e.Lights().end()), first) << c.effect;
        }
    }
    // Static shows the fixed colour at full brightness; off and a custom effect without steps are dark.
    LightingEngine still = MouseEngine(mouse_effect::kStatic);
    MouseEffectPlayer().Play(still, 0);
    // The static effect paints the fixed colour, red 0xFF, at full alpha.
    EXPECT_EQ(still.GetLightColour(3), (LightRgba{0xFF, 0, 0, 255}));
    LightingEngine custom = MouseEngine(12);
    custom.SetLightColour(2, {9, 9, 9, 255});
    MouseEffectPlayer().Play(custom, 0);
    for (int i = 0; i < custom.LightCount(); ++i) {
        // Custom effect 12 has no steps loaded, so every light, including the one set to 9, 9, 9,
        // ends dark.
        EXPECT_EQ(custom.GetLightColour(i), LightRgba{}) << "a custom effect without steps is dark: " << i;
    }
}

TEST(MouseEffects, RippleSpreadsFromTheCentreRingOutwards)
{
    LightingEngine e = MouseEngine(mouse_effect::kRipple, 1);
    MouseEffectPlayer player;
    uint64_t now = 0;
    // The first frame lights only light 0. Each 18 ms step after that moves the peak one light
    // outward.
    player.Play(e, now);
    // The first frame lights ring 0 (light 0) only.
    EXPECT_GT(e.GetLightColour(0).alpha, 150);
    for (int i = 1; i < e.LightCount(); ++i) {
        EXPECT_EQ(e.GetLightColour(i).alpha, 0) << i;
    }
    // Frame by frame the brightest light moves one ring out while the ones behind it fade.
    for (int ring = 1; ring < e.LightCount(); ++ring) {
        now += 18;
        player.Play(e, now);
        // At each step, the new ring must be brighter than the ring just behind it.
        EXPECT_GT(e.GetLightColour(ring).alpha, e.GetLightColour(ring - 1).alpha) << ring;
        EXPECT_EQ(e.GetLightColour(ring).red, 0xFF) << "single colour: the fixed colour";
    }
    // Colourful rings take neighbouring colours of the wheel.
    LightingEngine c = MouseEngine(mouse_effect::kRipple, 1, 1);
    MouseEffectPlayer colourful;
    colourful.Play(c, 0);
    // Two frames are drawn so that rings 0 and 1 both hold colours. With colourful on, their RGB
    // must differ.
    colourful.Play(c, 18);
    const LightRgba a = c.GetLightColour(0), b = c.GetLightColour(1);
    EXPECT_NE((std::array<uint8_t, 3>{a.red, a.green, a.blue}), (std::array<uint8_t, 3>{b.red, b.green, b.blue}));
}

// --- the pointer page, the key information, the receiver out of reach ----------------------------

TEST_F(MousePerformanceTest, PointerScrollAndDoubleClickAreKeptInTheProfileAndNeverSent)
{
    Open();
    const std::string path = page->UserDataFolder() + "pointer-test.Json";
    // The default path is set first, so loading a profile file that does not yet exist starts from
    // the default profile.
    page->ProfileData().SetDefaultPath(page->DefaultProfilePath());
    page->ProfileData().SetProfilePath(path);
    page->ProfileData().LoadProfile(path); // a new document from the default profile
    page->LoadProfileStages();
    page->RefreshPage();
    EXPECT_EQ(Find<CSliderUI>("pointer_speed_slider")->GetValue(), 4) << "the default profile's pointer speed";
    world->Log()->Clear();

    // Each change to a pointer control is handled only by its own handler. The test calls each
    // handler right after setting the control.
    Find<CSliderUI>("pointer_speed_slider")->SetValue(7);
    page->OnPointerSpeedChanged();
    Find<COptionUI>("scrolls_page_check")->Selected(true, false);
    page->OnScrollsPageChanged(true);
    // Choosing scroll by page replaces the line count beside the slider with a dash.
    EXPECT_EQ(Find<CControlUI>("scroll_speed_value")->GetText(), "—") << "a page at a time has no line count";
    // Choosing lines leaves scrolling by page.
    Find<CSliderUI>("scroll_speed_slider")->SetValue(4);
    // Moving the scroll-lines slider turns scroll-by-page off again, so the saved profile has
    // scrollPage 0 and 4 lines.
    page->OnScrollSpeedChanged();
    EXPECT_FALSE(Find<COptionUI>("scrolls_page_check")->IsSelected());
    Find<CSliderUI>("double_click_slider")->SetValue(10);
    page->OnDoubleClickChanged();
    page->OnPointerPrecisionChanged(false);

    // Pointer, scroll and double-click settings live only in the profile. The wire log must stay
    // empty after all five handlers.
    EXPECT_TRUE(world->Log()->Entries().empty()) << "nothing of it reaches the mouse";
    CMouseProfiledata saved;
    // A second profile object reads the saved file back, which shows that each change was written
    // to disk and not only held in memory.
    saved.LoadProfile(path);
    const MouseSystemRecord r = saved.GetMouseSystem();
    EXPECT_EQ(r.mouseSpeed, 7);
    EXPECT_EQ(r.scrollPage, 0);
    EXPECT_EQ(r.wheelScrollLines, 4);
    EXPECT_EQ(r.doubleClickTime, 10);
    EXPECT_EQ(r.pointerPrecision, 0);
    // Beside the sliders: what the desktop would make of them.
    EXPECT_EQ(Find<CControlUI>("pointer_speed_value")->GetText(), "16 / 20");
    EXPECT_EQ(Find<CControlUI>("scroll_speed_value")->GetText(), "5");
    EXPECT_EQ(Find<CControlUI>("double_click_value")->GetText(), "100 ms");
}

TEST(MouseRecords, DesktopValuesOfThePointerSettings)
{
    struct Case {
        MouseSystemRecord system;
        MouseDesktopValues shown;
    } cases[] = {
        {{6, 4, 1, 0, 2, 0}, {10, 3, 500}},     // the default profile: the desktop's defaults
        {{0, 0, 0, 0, 0, 0}, {2, 1, 1100}},
        {{10, 9, 0, 1, 19, 0}, {20, 0, 100}},   // scrolling by page
        {{900, 500, 0, 0, 700, 0}, {20, 20, 100}}, // a hand-edited file stays within the ranges
    };
    // Each row checks all three desktop values. The last row uses far out-of-range fields, which
    // must clamp to 20, 20 and 100.
    for (const Case& c : cases) {
        const MouseDesktopValues v = MouseDesktopValuesOf(c.system);
        EXPECT_EQ(v.pointerSpeed, c.shown.pointerSpeed) << c.system.mouseSpeed;
        EXPECT_EQ(v.scrollLines, c.shown.scrollLines) << c.system.wheelScrollLines;
        EXPECT_EQ(v.doubleClickMs, c.shown.doubleClickMs) << c.system.doubleClickTime;
    }
}

TEST_F(MousePerformanceTest, SettingsPagesAndFunctionTabs)
{
    Open();
    auto* layout = Find<CTabLayoutUI>("mouse_device_seting_layout");
    ASSERT_NE(layout, nullptr);
    // Selecting a settings page moves the layout and selects the matching option, clearing the
    // others.
    page->SelectSettingsPage(1);
    EXPECT_EQ(layout->GetCurSel(), 1);
    EXPECT_TRUE(Find<COptionUI>("mouse_device_seting_option_1")->IsSelected());
    EXPECT_FALSE(Find<COptionUI>("mouse_device_seting_option_0")->IsSelected());
    // Page 7 does not exist, so the page falls back to page 0 and its option is selected.
    page->SelectSettingsPage(7); // no such page: the first
    EXPECT_EQ(layout->GetCurSel(), 0);
    EXPECT_TRUE(Find<COptionUI>("mouse_device_seting_option_0")->IsSelected());

    // "Pointer" opens the pointer page of the performance tab; "System" the settings tab with the
    // recoil editor.
    auto* tabs = Find<CTabLayoutUI>("device_function_switch");
    CControlUI* performance = Find<CControlUI>("device_function_page_performance");
    // Function 5 opens the performance tab and also moves the settings layout to page 1.
    page->SelectFunctionPage(5);
    EXPECT_EQ(tabs->GetItemAt(tabs->GetCurSel()), performance);
    EXPECT_EQ(layout->GetCurSel(), 1);
    page->SelectFunctionPage(4);
    EXPECT_EQ(tabs->GetItemAt(tabs->GetCurSel()), Find<CControlUI>("device_function_page_settings"));
}

TEST_F(MousePerformanceTest, KeyInformationListsEachButtonWithWhatItDoes)
{
    // The language is loaded before the page opens, so the key names below are the English texts.
    ASSERT_TRUE(CResourceManager::Instance().LoadLanguage("lan_en.xml").Ok());
    Open();
    page->BindPageControls();
    std::vector<KeyAssignmentEntry> keys = page->KeyList();
    ASSERT_EQ(keys.size(), static_cast<size_t>(kMousePageKeyCount));
    // Three assignments: Shift+A on key 3, wheel down on key 4, and on key 5 a type with no name
    // on a mouse.
    ASSERT_TRUE(page->StoreKeyAssignment(3, EntryOf(3, {0x20, 0x02, 0x04})));  // Shift+A
    ASSERT_TRUE(page->StoreKeyAssignment(4, EntryOf(4, {0x12, 0x00, 0xFD})));  // wheel down
    ASSERT_TRUE(page->StoreKeyAssignment(5, EntryOf(5, {0xD0, 0x00, 0x00})));  // unknown on a mouse
    auto* list = Find<CListUI>("device_setkeyinfo_list");
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->GetCount(), kMousePageKeyCount);
    // Returns the text of one column in a list row. Column 0 is the button's name and column 1 is
    // what it does.
    auto cell = [&](int row, int column) {
        return dynamic_cast<CContainerUI*>(list->GetItemAt(row))->GetItemAt(column)->GetText();
    };
    EXPECT_EQ(cell(0, 0), "Left button");
    EXPECT_EQ(cell(0, 1), "Left button");
    EXPECT_EQ(cell(3, 0), "Forward button");
    EXPECT_EQ(cell(3, 1), "Shift+A");
    EXPECT_EQ(cell(4, 1), "Scroll down");
    EXPECT_EQ(cell(5, 0), "DPI up");
    EXPECT_EQ(cell(5, 1), "关闭") << "a type the naming does not know";
    EXPECT_EQ(cell(8, 0), "Game");
    // Rows follow the buttons of the picture: keys without a button are not listed.
    const std::vector<CControlUI*>& buttons = page->KeyButtons();
    for (int i = 0; i < kMousePageKeyCount; ++i) {
        const bool shown = static_cast<size_t>(i) < buttons.size() && buttons[static_cast<size_t>(i)] &&
                           buttons[static_cast<size_t>(i)]->IsOwnVisible();
        EXPECT_EQ(list->GetItemAt(i)->IsOwnVisible(), shown) << i;
    }
    ASSERT_GT(buttons.size(), 3u);
    // The tooltip joins the button's name and its assignment with a newline.
    EXPECT_EQ(buttons[3]->GetToolTip(), "Forward button\nShift+A");
}

TEST_F(MousePerformanceTest, OutOfReachOfTheReceiverNothingIsSentAndThePageSaysSo)
{
    ASSERT_NE(page, nullptr);
    // The receiver link is opened here without the fixture's Open, so the tip and the record can
    // be captured before the link drops.
    OpenOnSim(*page, *world, backend, SimLink::Receiver);
    page->ReadKeyConfiguration();
    CControlUI* tip = Find<CControlUI>("device_tishi_info");
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(tip->IsVisible());
    const std::vector<uint8_t> before = Record();

    // After unlinking, the DPI change is kept in the profile but not sent. Only frames with 0xAA
    // at byte 3, or frames shorter than 4 bytes, may appear on the wire.
    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, false));
    world->Log()->Clear();
    Find<CSliderUI>("DPI_slider_1")->SetValue(40);
    page->OnDpiSliderChanged(1);
    EXPECT_EQ(page->ProfileData().GetDpiStages()[1].dpiX, 40) << "the change is kept in the profile";
    EXPECT_EQ(Record(), before) << "nothing reached the mouse";
    for (const sim::WireEntry& e : world->Log()->Entries()) {
        EXPECT_TRUE(e.bytes.size() < 4 || e.bytes[3] == 0xAA) << "only link queries go out";
    }
    EXPECT_TRUE(page->OutOfReach());
    EXPECT_TRUE(tip->IsVisible());
    EXPECT_EQ(tip->GetText(), CResourceManager::Instance().GetText("mouse_out_of_reach_text"));

    EXPECT_TRUE(page->SettingsPending());
    // A power refresh while still unlinked changes nothing: the change stays pending and the
    // record stays as it was.
    page->RefreshPowerStatus(); // still away: still pending, still nothing sent
    EXPECT_EQ(Record(), before);
    EXPECT_TRUE(page->SettingsPending());

    // Back in reach: the strip's power refresh brings the missed change over, the tip goes away.
    ASSERT_TRUE(world->SetLinked(DeviceKind::Mouse, true));
    // Once relinked, the same refresh sends the pending change. Byte 14 + 9 + 2 = 25 then holds
    // stage 1's 40, and the tip hides.
    page->RefreshPowerStatus();
    EXPECT_EQ(Record()[14 + 9 + 2], 40);
    EXPECT_FALSE(page->SettingsPending());
    EXPECT_FALSE(page->OutOfReach());
    EXPECT_FALSE(tip->IsVisible());
}

TEST_F(MouseDeviceTest, ACustomEffectSendsTheFirstModesCodeAndPlaysOnThePage)
{
    Open();
    // A custom effect at mode 12 of the light configuration: one static blue step.
    Json::Value config;
    // The config names "blue-step" at mode 12. The effect file of that name holds one step with
    // blue 200 and brightness 5.
    config["LightInfo"][0][12]["Guid"] = "blue-step";
    WriteJsonFile(mouse.UserDataFolder() + kLightConfigFileName, config);
    Json::Value effect;
    Json::Value step;
    step["LEDREGMode"] = 1;
    step["LEDBrightness"] = 5;
    step["blue"] = 200;
    step["Time"] = 1000;
    effect["LEDEffectList"].append(step);
    WriteJsonFile(mouse.UserDataFolder() + "blue-step.light", effect);

    CMouseProfiledata& profile = mouse.ProfileData();
    // The light config path must be set before ReloadLighting, so mode 12 finds its effect.
    profile.SetLightConfigPath(mouse.UserDataFolder() + kLightConfigFileName);
    LightInfoRecord light = profile.GetLightInfo();
    light.mode = 12;
    profile.SetLightInfo(light);
    mouse.ReloadLighting();
    // The mouse cannot play a custom effect, so its record gets the first mode code. The page
    // still plays the custom effect itself.
    ASSERT_EQ(mouse.SendSettings(0, 0, 1, 1920, 1080), kLinkOk);
    ASSERT_FALSE(mouse.NameLists().modeCodes.empty());
    EXPECT_EQ(Firmware()->Parameters()[mr::kEffectCode], mouse.NameLists().modeCodes[0])
        << "the mouse plays its first mode; the page plays the custom effect";

    // The light thread draws the step while the picture is seen, and rests afterwards.
    mouse.SetWindowShown(true);
    // The light thread draws only while the window is shown and the pointer is over it, so both
    // are set before the thread starts.
    mouse.SetPointerOverWindow(true);
    mouse.StartLightThread();
    LightRgba seen{};
    // Polls up to 400 × 5 ms, about two seconds, until light 0 shows blue 200. The thread is then
    // stopped before the check.
    for (int i = 0; i < 400 && seen.blue != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = mouse.GetLightColour(0);
    }
    mouse.StopLightThread();
    EXPECT_EQ(seen, (LightRgba{0, 0, 200, 255}));
}
