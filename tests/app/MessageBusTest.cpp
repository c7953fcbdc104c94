// The local message bus as other programs meet it: the main window's socket, the named messages
// and blocks delivered into the window, the diagnostic answer, game lighting on the page shown,
// and the audio companion's watchdog.
#include "ShellTestSupport.h"

#include "app/AudioCompanion.h"
#include "app/CMsgWnd.h"
#include "app/ShellWindows.h"
#include "app/GameLighting.h"
#include "app/MessageBusServer.h"
#include "app/ShellMessages.h"
#include "app/WorkerSlots.h"
#include "devices/CHalvorynUSBDevice.h"
#include "editors/CLightControlUI.h"
#include "platform/DebugLog.h"
#include "platform/MessageBus.h"
#include "sim/DeviceFirmware.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace korvalis;
using namespace korvalis::test;
using namespace std::chrono_literals;

namespace {

// The main window, with the blocks it receives written down.
class RecordingMainWnd : public CMainWnd {
public:
    struct Block {
        uint32_t kind;
        WPARAM from;
        std::vector<uint8_t> bytes;
    };
    // Copies each kMsgCopyData block before passing the message on to CMainWnd. Recording
    // therefore never changes what the base handler does or what the sender is answered. The bytes
    // are copied so that the record does not depend on the block after this handler returns.
    LRESULT HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override
    {
        // A zero lParam carries no block, so it is passed on without being recorded.
        if (uMsg == kMsgCopyData && lParam != 0) {
            const auto* b = reinterpret_cast<const CopyDataBlock*>(lParam);
            const auto* p = static_cast<const uint8_t*>(b->data);
            blocks.push_back({b->kind, wParam, std::vector<uint8_t>(p, p + b->size)});
        }
        return CMainWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
    std::vector<Block> blocks;
};

// Adds a MessageBusServer on a socket under the test home, plus helpers that service the bus's
// socket watches on this thread while a client call waits on another.
class MessageBusTest : public ShellFixture {
protected:
    // main owns the window, and recording keeps a raw pointer to it for the block checks. The bus
    // is started and given to the window before Create runs. The pump and the 100 ms advance then
    // let start-up work run before a test begins.
    void StartWithBus()
    {
        auto* window = new RecordingMainWnd;
        recording = window;
        main.reset(window);
        bus = std::make_unique<MessageBusServer>(*main, platform);
        ASSERT_TRUE(bus->Start(path));
        main->SetMessageBus(bus.get(), path);
        // Records each joining peer's name. It is set before any client connects, so the test sees
        // every join.
        bus->onPeerJoined = [this](const std::string& name) { joined.push_back(name); };
        ASSERT_TRUE(main->Create(nullptr, CMainWnd::kTitle, HostWindowKind::kTopLevel, {0, 0, 800, 572}));
        driver.Pump();
        driver.Advance(100);
    }
    // The window is destroyed and released before the bus, because it was given bus.get() and must
    // not outlive it.
    void TearDown() override
    {
        if (main && main->IsWindow()) {
            main->DestroyWindow();
        }
        main.reset();
        bus.reset();
        ShellFixture::TearDown();
    }
    // Runs the socket watches as the UI loop would, until work is done.
    template <class T> T Serve(std::future<T> work)
    {
        // The async call blocks its own thread until it is answered or times out. This loop plays
        // the UI loop, because nothing else services the server's watches in a test.
        while (work.wait_for(1ms) != std::future_status::ready) {
            // The watch map is copied because a handler may add or remove watches while the loop
            // runs. The count check skips a descriptor whose watch an earlier handler removed in
            // this same round.
            auto watches = platform.watches;
            for (auto& [fd, fn] : watches) {
                if (platform.watches.count(fd) != 0) {
                    fn();
                }
            }
            // Dispatches what the handlers sent to the window, such as a copied block, before the
            // next poll.
            driver.Pump();
        }
        return work.get();
    }
    void ServeAWhile()
    {
        // Services the bus for 50 ms with no client call. This gives the server time to read from
        // a misbehaving socket and close it.
        Serve(std::async(std::launch::async, [] { std::this_thread::sleep_for(50ms); return 0; }));
    }
    bool WaitFor(const std::function<bool()>& done)
    {
        // Runs at most 600 rounds of 10 ms simulated time, about 6 s in all. The 1 ms real sleep
        // in each round lets other threads make progress.
        for (int i = 0; i < 600 && !done(); ++i) {
            driver.Advance(10);
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }

    // The socket path is under the per-test home, so tests never share a bus.
    std::string path = (home.Path() / "run" / "korvalis-control-center.bus").string();
    std::unique_ptr<MessageBusServer> bus;
    RecordingMainWnd* recording = nullptr;
    std::vector<std::string> joined;
};

TEST_F(MessageBusTest, MessagesAndBlocksReachTheWindowAndAreAnswered)
{
    // The audio companion is switched off so that only the bus is exercised.
    ScopedEnv noCompanion("KORVALIS_AUDIO_CAPTURE", "off");
    StartWithBus();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared: 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the bus is this user's alone";

    BusConnection game;
    ASSERT_TRUE(game.Connect(path, "SomeGame").Ok());
    // Timers are counted first, so the check below sees only the one the game message adds.
    const size_t timers = scope.Host().ActiveTimers();
    // No device is shown: the game message only starts timer 1066.
    auto answer = Serve(std::async(std::launch::async, [&] {
        return game.Call(BusFrame::Message("Game_Death", 0, 4), 2s);
    }));
    ASSERT_TRUE(answer.Ok()) << answer.ErrorMessage();
    // With no device page shown, the game message is answered kNoPage.
    EXPECT_EQ(answer.Value(), game_lighting::kNoPage);
    EXPECT_EQ(scope.Host().ActiveTimers(), timers + 1) << "timer 1066";
    // The name given to Connect is what onPeerJoined reports, once for this connection.
    EXPECT_EQ(joined, std::vector<std::string>{"SomeGame"});

    // A name the program does not take is answered -1; the connection stays.
    auto refused = Serve(std::async(std::launch::async, [&] {
        return game.Call(BusFrame::Message(kRecorderCommandMessage, 5, 0), 2s);
    }));
    ASSERT_TRUE(refused.Ok()) << refused.ErrorMessage();
    EXPECT_EQ(refused.Value(), -1);

    // A block arrives whole, with its kind and sender, as kMsgCopyData.
    std::vector<uint8_t> colour(24);
    // Filling the block with bytes 1 to 24 makes a truncated or shifted delivery fail the
    // comparison.
    for (size_t i = 0; i < colour.size(); ++i) {
        colour[i] = static_cast<uint8_t>(i + 1);
    }
    auto delivered = Serve(std::async(std::launch::async, [&] {
        // 31 is sent as the sender and must come back as the recorded block's WPARAM.
        return game.Call(BusFrame::CopyData(kCopyDataAudioColour, 31, colour), 2s);
    }));
    ASSERT_TRUE(delivered.Ok()) << delivered.ErrorMessage();
    // Exactly one block is expected, because neither of the earlier messages produced a
    // kMsgCopyData.
    ASSERT_EQ(recording->blocks.size(), 1u);
    EXPECT_EQ(recording->blocks[0].kind, kCopyDataAudioColour);
    EXPECT_EQ(recording->blocks[0].from, 31u);
    EXPECT_EQ(recording->blocks[0].bytes, colour);
}

TEST_F(MessageBusTest, TheDiagnosticWindowGetsTheDeviceTable)
{
    ScopedEnv noCompanion("KORVALIS_AUDIO_CAPTURE", "off");
    // The keyboard is plugged before the window starts, so it is found during start-up.
    ASSERT_TRUE(desk->Plug(sim::DeviceKind::Keyboard));
    StartWithBus();
    // The table's counts and shown type come from the shown page, so the test waits for the
    // keyboard page with its protocol open.
    ASSERT_TRUE(WaitFor([&] {
        auto* page = dynamic_cast<CHalvorynUSBDevice*>(main->CurrentPage());
        return page != nullptr && page->Protocol().IsOpen();
    }));
    // Asked by message and by a kind 5 block: the same answer, to the "WorkTool" peer only.
    BusConnection tool;
    BusConnection other;
    ASSERT_TRUE(tool.Connect(path, kWorkToolPeer).Ok());
    ASSERT_TRUE(other.Connect(path, "SomeGame").Ok());
    for (const BusFrame& ask : {BusFrame::Message(kWorkToolQueryMessage, 0, 0, true),
                                BusFrame::CopyData(kCopyDataDeviceTable, 0, std::vector<uint8_t>(1024), true)}) {
        auto answer = Serve(std::async(std::launch::async, [&] { return tool.Call(ask, 2s); }));
        ASSERT_TRUE(answer.Ok()) << answer.ErrorMessage();
        // A 0 ms Receive only takes what has already arrived. The table block must therefore be
        // queued before the reply that ended Call.
        auto block = tool.Receive(0ms);
        ASSERT_TRUE(block.Ok() && block.Value()) << "the answer came before the reply";
        ASSERT_EQ(block.Value()->kind, kCopyDataDeviceTable);
        // The block's WPARAM is this process's id.
        EXPECT_EQ(block.Value()->wParam, ::getpid());
        auto table = DecodeDeviceTable(block.Value()->data);
        ASSERT_TRUE(table.Ok()) << table.ErrorMessage();
        EXPECT_EQ(table.Value().connected, 1u);
        EXPECT_EQ(table.Value().shownDeviceType, kDeviceKeyboard);
        EXPECT_TRUE(table.Value().lightOwner);
        // The table has one entry per strip slot, present or not, so its size matches SlotCount.
        ASSERT_EQ(table.Value().entries.size(), main->Strip()->SlotCount());
        EXPECT_EQ(table.Value().entries[0].vendorId, 0x320F);
        EXPECT_TRUE(table.Value().entries[0].present) << "the keyboard's command interface";
        EXPECT_FALSE(table.Value().entries[4].present) << "no mouse";
    }
    // The other peer waits 100 ms. An Ok result with an empty value means nothing was delivered to
    // it.
    auto nothing = other.Receive(100ms);
    ASSERT_TRUE(nothing.Ok());
    EXPECT_FALSE(nothing.Value()) << "the table goes to the diagnostic window alone";
}

TEST_F(MessageBusTest, ClientsThatBreakTheRulesAreClosedAndOthersGoOn)
{
    ScopedEnv noCompanion("KORVALIS_AUDIO_CAPTURE", "off");
    StartWithBus();
    BusConnection good;
    ASSERT_TRUE(good.Connect(path, "SomeGame").Ok());

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"garbage", std::vector<uint8_t>(40, 'x')},
        {"a message before a name", EncodeBusFrame(BusFrame::Message("Game_End", 0, 1)).Value()},
        {"a frame announcing 1 MiB", {'K', 'V', 'B', '1', 3, 0, 0, 0, 0, 0, 16, 0}},
    };
    // Each bad client uses a raw socket instead of BusConnection, so bytes that no conforming
    // client would send reach the server.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // snprintf truncates a path longer than sun_path instead of writing past it.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // With MSG_NOSIGNAL, a socket the server has already closed gives an error here instead of
        // a SIGPIPE that would end the test process.
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        ServeAWhile();
        char byte = 0;
        // A recv result of 0 is end of stream, meaning the server closed this connection.
        // MSG_DONTWAIT keeps the test from hanging if it did not.
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "closed by the program";
        ::close(fd);
    }
    // After all three raw sockets are closed, only the named client is left.
    EXPECT_EQ(bus->ClientCount(), 1u);
    // The good connection is still answered after the others were dropped.
    auto answer = Serve(std::async(std::launch::async, [&] {
        return good.Call(BusFrame::Message("Game_End", 1, 2), 2s);
    }));
    ASSERT_TRUE(answer.Ok()) << answer.ErrorMessage();
    EXPECT_EQ(answer.Value(), game_lighting::kNoPage);
}

TEST_F(MessageBusTest, GameLightingFlashesTheShownModeForFiveSeconds)
{
    ScopedEnv noCompanion("KORVALIS_AUDIO_CAPTURE", "off");
    ASSERT_TRUE(desk->Plug(sim::DeviceKind::Keyboard));
    StartWithBus();
    CHalvorynUSBDevice* page = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        page = dynamic_cast<CHalvorynUSBDevice*>(main->CurrentPage());
        return page != nullptr && page->Protocol().IsOpen() && !page->CurrentProfileId().empty();
    }));
    const LightInfoRecord before = page->GetPageLightInfo();
    // A parameter byte from the simulated keyboard is kept, to see the flash reach the device and
    // the return restore it.
    const uint8_t deviceBefore = desk->Firmware(sim::DeviceKind::Keyboard)->Parameters()[1];
    const uint32_t gameStart = Messages().game[0];

    // A mode the keyboard does not have changes nothing and starts no timer.
    const size_t timers = scope.Host().ActiveTimers();
    // lParam 999 is a mode the keyboard lacks, so the message is refused.
    EXPECT_EQ(main->SendMessage(gameStart, 0, 999), game_lighting::kRefused);
    EXPECT_EQ(page->GetPageLightInfo(), before);
    EXPECT_EQ(scope.Host().ActiveTimers(), timers);

    // Kind 0 keeps the mode to return to in the record's last byte.
    const int flash = before.mode == 4 ? 6 : 4;
    EXPECT_EQ(main->SendMessage(gameStart, 0, flash), game_lighting::kTaken);
    LightInfoRecord during = page->GetPageLightInfo();
    EXPECT_EQ(during.mode, flash);
    // The kept mode is the current one unless that is 0 or above 20, in which case it is 1. For
    // example, mode 3 keeps 3, while mode 0 or mode 25 keeps 1.
    EXPECT_EQ(during.previousMode, before.mode == 0 || before.mode > 20 ? 1 : before.mode);
    EXPECT_EQ(page->LightControl()->GetMode(), flash) << "the lighting tab shows it";
    EXPECT_NE(desk->Firmware(sim::DeviceKind::Keyboard)->Parameters()[1], deviceBefore) << "the keyboard shows it";

    // Five seconds later the page returns to the kept mode, on the tab and on the keyboard.
    driver.Advance(4900);
    // At 4.9 s the flash is still shown. The further 200 ms takes it past 5 s, and the kept mode
    // is back.
    EXPECT_EQ(page->GetPageLightInfo().mode, flash);
    driver.Advance(200);
    EXPECT_EQ(page->GetPageLightInfo().mode, during.previousMode);
    EXPECT_EQ(page->LightControl()->GetMode(), during.previousMode);
    // The device byte is compared only when the kept mode equals the starting mode. If 1 replaced
    // it, the keyboard rightly shows something else.
    if (during.previousMode == before.mode) {
        EXPECT_EQ(desk->Firmware(sim::DeviceKind::Keyboard)->Parameters()[1], deviceBefore);
    }

    // Kinds 1 and 2 leave the kept mode alone; other kinds change no mode but still time out.
    EXPECT_EQ(main->SendMessage(Messages().game[2], 2, flash), game_lighting::kTaken);
    // Kind 2 shows the flash but leaves the previousMode kept earlier.
    EXPECT_EQ(page->GetPageLightInfo().mode, flash);
    EXPECT_EQ(page->GetPageLightInfo().previousMode, during.previousMode);
    // Lets the kind 2 flash time out before the next message is sent.
    driver.Advance(5100);
    // Kind 7 is taken but changes no mode, so the page stays on the kept mode.
    EXPECT_EQ(main->SendMessage(Messages().game[1], 7, flash), game_lighting::kTaken);
    EXPECT_EQ(page->GetPageLightInfo().mode, during.previousMode);
}

TEST_F(MessageBusTest, TheWatchdogStartsTheCompanionOnlyWhileNoneRuns)
{
    // A stand-in companion: holds the companion's lock for a moment, as the real one does while
    // it runs, and leaves a mark for every start.
    const std::string runtime = (home.Path() / "run").string();
    const std::string script = (home.Path() / "companion.sh").string();
    const std::string marks = (home.Path() / "starts").string();
    // The script appends one line per run, then holds the lock file for 1.5 s. flock -n exits at
    // once if another process already holds the lock.
    std::ofstream(script) << "#!/bin/sh\necho start >> '" << marks << "'\nexec flock -n '" << runtime
                          << "/KORVALISControlCenterAudioRecord.lock' sleep 1.5\n";
    ::chmod(script.c_str(), 0700);
    ScopedEnv companion("KORVALIS_AUDIO_CAPTURE", script.c_str());
    if (std::system("command -v flock >/dev/null") != 0) {
        GTEST_SKIP() << "flock (util-linux) is missing";
    }
    AudioCompanion watched(path);
    WorkerSlots slots;
    std::atomic<int> started{0};
    std::atomic<int> failed{0};
    // One worker slot runs the watchdog. The callbacks count reported starts and failures.
    slots.Start(1, [&](WorkerParam& p) { watched.RunWatchdog(p, [&] { ++started; }, [&] { ++failed; }); });
    auto starts = [&] {
        std::ifstream in(marks);
        // Counts newline-terminated lines in the marks file, one for each time the script ran.
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    };
    // By 2.5 s the first run should still be the only one. By 4.5 s its lock has been released and
    // a second run has started.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(starts(), 1) << "one start while the first one holds the lock";
    EXPECT_EQ(started.load(), 1) << "the start-up commands follow the start";
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(starts(), 2) << "started again once it had ended";
    // The capture is made before StopAll so that the line the watchdog writes while stopping is
    // recorded.
    DebugCapture debug;
    slots.StopAll();
    EXPECT_TRUE(debug.Contains("AudioDaemonThreadPrc stop"));
    EXPECT_EQ(failed.load(), 0);

    // A program that cannot be started is a failure the window shows.
    ScopedEnv missing("KORVALIS_AUDIO_CAPTURE", (home.Path() / "nothing-here").c_str());
    // A path to nothing makes Start return false.
    AudioCompanion broken(path);
    EXPECT_FALSE(broken.Start());
}

TEST_F(MessageBusTest, ACompanionThatCannotStartIsReportedOnceAndTriedAgain)
{
    ScopedEnv missing("KORVALIS_AUDIO_CAPTURE", (home.Path() / "no-such-program").string());
    std::vector<std::string> shown;
    // Records each visible message window's text and confirms it. A repeated report would
    // therefore show up as an extra entry in shown.
    scope.Host().SetIdleHandler([&] {
        auto* wnd = dynamic_cast<CMsgWnd*>(ShellWindows::Find("MsgWnd"));
        if (wnd == nullptr || !wnd->IsWindowVisible()) {
            return false;
        }
        shown.push_back(testkit::UIDriver::Find(*wnd, "MessageText")->GetText());
        EXPECT_TRUE(testkit::UIDriver(scope.Host()).Click(*wnd, "confirm_btn"));
        return true;
    });
    DebugCapture debug;
    StartWithBus();
    // The watchdog tries again every second; the user is told the first time only.
    const auto end = std::chrono::steady_clock::now() + 2500ms;
    // Runs 2.5 s of real time while advancing simulated time, so there is room for at least two
    // attempts.
    while (std::chrono::steady_clock::now() < end) {
        driver.Advance(10);
        std::this_thread::sleep_for(5ms);
    }
    // The handler captures locals, so it is cleared before the test's state goes away.
    scope.Host().SetIdleHandler({});
    main->Workers().StopAll(); // the watchdog writes no more lines
    EXPECT_EQ(shown, std::vector<std::string>{AudioCompanion::kStartFailedText});
    // Counts debug lines that are exactly the failure text, one for each failed attempt.
    const auto failures = std::count_if(debug.lines.begin(), debug.lines.end(), [](const std::string& l) {
        return l == AudioCompanion::kStartFailedText;
    });
    EXPECT_GE(failures, 2) << "every attempt is in the debug log";
}

} // namespace
