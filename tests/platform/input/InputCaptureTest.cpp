// The input capture: the kernel's key codes against the key table's scan codes, the event
// devices read from a pipe of recorded records, and the program's own windows as a source.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "common/TempDir.h"
#include "platform/input/EvdevInputCapture.h"
#include "platform/input/EvdevScanCodes.h"
#include "platform/input/WindowInputCapture.h"
#include "profiles/KeyAssignmentTables.h"

using namespace korvalis;
using namespace korvalis::input;

namespace {

// The kernel's code of every scan-code row of the key table (rows 0..112), in row order, as
// linux/input-event-codes.h names the keys.
constexpr uint16_t kRowKeys[kKeyNameScanRows] = {
    KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_LEFTALT, KEY_LEFTMETA, KEY_RIGHTCTRL, KEY_RIGHTSHIFT, KEY_RIGHTALT,
    KEY_RIGHTMETA,
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O,
    KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9, KEY_0,
    KEY_ENTER, KEY_ESC, KEY_BACKSPACE, KEY_TAB, KEY_SPACE,
    KEY_MINUS, KEY_EQUAL, KEY_LEFTBRACE, KEY_RIGHTBRACE, KEY_BACKSLASH,
    KEY_SEMICOLON, KEY_APOSTROPHE, KEY_GRAVE, KEY_COMMA, KEY_DOT, KEY_SLASH,
    KEY_CAPSLOCK,
    KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
    KEY_SYSRQ, KEY_SCROLLLOCK, KEY_PAUSE,
    KEY_INSERT, KEY_HOME, KEY_PAGEUP, KEY_DELETE, KEY_END, KEY_PAGEDOWN,
    KEY_RIGHT, KEY_LEFT, KEY_DOWN, KEY_UP,
    KEY_NUMLOCK, KEY_KPSLASH, KEY_KPASTERISK, KEY_KPMINUS, KEY_KPPLUS, KEY_KPENTER,
    KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4, KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9, KEY_KP0,
    KEY_KPDOT, KEY_COMPOSE,
    KEY_102ND, KEY_RO, KEY_YEN, KEY_KPCOMMA, KEY_MUHENKAN, KEY_HENKAN, KEY_KATAKANAHIRAGANA, KEY_HANJA,
    KEY_HANGEUL,
};

// Runs what the capture posts to "the UI thread" when the test says so.
struct PostedTasks {
    // Post's lambda and Size and RunAll can run on different threads, so every access to the deque
    // takes this lock.
    std::mutex lock;
    std::deque<std::function<void()>> tasks;

    // The returned callable holds this, so a PostedTasks must outlive every capture given it; each
    // test declares it before the capture, so it is destroyed after.
    EvdevInputCapture::Post Post()
    {
        return [this](std::function<void()> task) {
            std::lock_guard guard(lock);
            tasks.push_back(std::move(task));
        };
    }
    size_t Size()
    {
        std::lock_guard guard(lock);
        return tasks.size();
    }
    // Polls at most 500 times, 2 ms apart, about one second in all, and reports whether n tasks
    // are queued. It counts what is queued since the last RunAll, not since this call.
    bool WaitFor(size_t n)
    {
        for (int i = 0; i < 500 && Size() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Size() >= n;
    }
    // Swapping under the lock and running outside it lets a task post again without deadlock;
    // anything posted meanwhile waits for the next RunAll.
    void RunAll()
    {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard guard(lock);
            now.swap(tasks);
        }
        for (auto& task : now) {
            task();
        }
    }
};

// Value-initialising zeroes the timestamp, which the capture is not expected to read.
input_event Record(uint16_t type, uint16_t code, int32_t value)
{
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return ev;
}

// Each record goes out in one write of its full size. An ASSERT failing here returns only from
// this helper, and the calling test goes on.
void Write(int fd, std::initializer_list<input_event> records)
{
    for (const input_event& ev : records) {
        ASSERT_EQ(::write(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
    }
}

} // namespace

// Each row's kernel key must map to a set-1 code whose reverse lookup gives back that same row, so
// both tables keep one order.
TEST(EvdevScanCodes, EveryScanCodeRowOfTheKeyTableIsReachedByItsKernelKey)
{
    for (size_t r = 0; r < kKeyNameScanRows; ++r) {
        const std::optional<Set1Code> code = Set1OfEvdev(kRowKeys[r]);
        ASSERT_TRUE(code) << kKeyNameTable[r].textId;
        EXPECT_EQ(KeyRowOfScanCode(code->scanCode, code->extended), static_cast<int>(r))
            << kKeyNameTable[r].textId << " (kernel key " << kRowKeys[r] << ")";
    }
    // Codes without a set-1 code, and codes beyond the table, give nothing.
    EXPECT_FALSE(Set1OfEvdev(0));
    // KEY_MAX is past the key range and BTN_LEFT is a button, so neither has a set-1 code.
    EXPECT_FALSE(Set1OfEvdev(KEY_MAX));
    EXPECT_FALSE(Set1OfEvdev(BTN_LEFT));
    // Media keys have codes, but no row of the scan-code table.
    ASSERT_TRUE(Set1OfEvdev(KEY_MUTE));
    // KEY_MUTE is looked up as extended; -1 means no row.
    EXPECT_EQ(KeyRowOfScanCode(Set1OfEvdev(KEY_MUTE)->scanCode, true), -1);
}

// The fixed pointer position shows that moves report options.pointer, not the relative deltas:
// REL_X 3 still yields x 640.
TEST(EvdevInputCapture, ReadsKeysButtonsAndMovesFromARecordedStream)
{
    int keyboard[2];
    int mouse[2];
    ASSERT_EQ(::pipe(keyboard), 0);
    ASSERT_EQ(::pipe(mouse), 0);
    PostedTasks posted;
    EvdevInputCapture::Options options;
    options.pointer = [] { return std::pair{640, 360}; };
    EvdevInputCapture capture(posted.Post(), options);
    capture.AddSource(keyboard[0], EvdevInputCapture::Role::kKeyboard);
    capture.AddSource(mouse[0], EvdevInputCapture::Role::kMouse);
    std::vector<InputEvent> seen;
    ASSERT_TRUE(capture.Start([&](const InputEvent& e) { seen.push_back(e); }));
    // Start succeeds although no source is grabbed.
    EXPECT_EQ(capture.GrabbedCount(), 0) << "a pipe cannot be grabbed";

    // MSC_SCAN and SYN_REPORT yield nothing, and value 2 yields a repeated down, so these six
    // records give four events.
    Write(keyboard[1], {Record(EV_MSC, MSC_SCAN, 0x70004), Record(EV_KEY, KEY_A, 1), Record(EV_SYN, SYN_REPORT, 0),
                        Record(EV_KEY, KEY_A, 2), Record(EV_KEY, KEY_A, 0), Record(EV_KEY, KEY_RIGHTCTRL, 1)});
    // A record split across two writes arrives whole.
    const input_event pause = Record(EV_KEY, KEY_PAUSE, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&pause);
    // Only the first 5 bytes of the Pause record are written. Waiting for exactly four posted
    // events before sending the rest shows that the partial record is held and finished later, not
    // dropped or decoded early.
    ASSERT_EQ(::write(keyboard[1], bytes, 5), 5);
    ASSERT_TRUE(posted.WaitFor(4));
    ASSERT_EQ(::write(keyboard[1], bytes + 5, sizeof pause - 5), static_cast<ssize_t>(sizeof pause - 5));
    // REL_X, REL_Y and SYN_REPORT merge into one move; the side button's down and up give two
    // more, three mouse events in all.
    Write(mouse[1], {Record(EV_REL, REL_X, 3), Record(EV_REL, REL_Y, -1), Record(EV_SYN, SYN_REPORT, 0),
                     Record(EV_KEY, BTN_SIDE, 1), Record(EV_SYN, SYN_REPORT, 0), Record(EV_KEY, BTN_SIDE, 0)});
    // Five keyboard events plus three mouse events.
    ASSERT_TRUE(posted.WaitFor(8));
    // Nothing reaches seen until the posted tasks run here on the test thread.
    posted.RunAll();

    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0].kind, InputKind::kKeyDown);
    EXPECT_EQ(seen[0].scanCode, 0x1E);
    EXPECT_FALSE(seen[0].repeat);
    EXPECT_TRUE(seen[1].repeat) << "held keys repeat as downs marked so";
    EXPECT_EQ(seen[2].kind, InputKind::kKeyUp);
    EXPECT_EQ(seen[3].scanCode, 0x1D);
    EXPECT_TRUE(seen[3].extended) << "right Ctrl";
    EXPECT_EQ(seen[4].scanCode, 0x45);
    EXPECT_FALSE(seen[4].extended) << "Pause";
    // The mouse's events keep their order among themselves.
    std::vector<InputEvent> mouseEvents(seen.begin() + 5, seen.end());
    EXPECT_EQ(mouseEvents[0].kind, InputKind::kPointerMove);
    EXPECT_EQ(MouseMessageOf(mouseEvents[0]), 0x200u);
    EXPECT_EQ(mouseEvents[0].x, 640);
    EXPECT_EQ(MouseMessageOf(mouseEvents[1]), 0x20Bu);
    // BTN_SIDE counts as extra button 1.
    EXPECT_EQ(ExtraButtonNumber(mouseEvents[1].button), 1);
    EXPECT_EQ(MouseMessageOf(mouseEvents[2]), 0x20Cu);

    // After Stop nothing queued is delivered.
    Write(keyboard[1], {Record(EV_KEY, KEY_B, 1)});
    // RunAll emptied the queue, so one task means the B press is posted. Stop then comes before
    // that task runs, and running it afterwards adds nothing to seen.
    ASSERT_TRUE(posted.WaitFor(1));
    capture.Stop();
    posted.RunAll();
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_FALSE(capture.IsRunning());
    ::close(keyboard[1]);
    ::close(mouse[1]);
}

// Closing the write end gives the reader end-of-file, which ends the source; the inner scope then
// destroys the capture with its worker already idle.
TEST(EvdevInputCapture, TheEndOfAStreamEndsItsSourceAndNothingReadableMeansNoCapture)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    PostedTasks posted;
    {
        EvdevInputCapture capture(posted.Post());
        capture.AddSource(pipeFds[0], EvdevInputCapture::Role::kKeyboard);
        ASSERT_TRUE(capture.Start([](const InputEvent&) {}));
        ::close(pipeFds[1]); // the device goes away
    } // the destructor stops the worker, which has nothing left to read

    test::TempDir dir;
    // A plain file named event0 is not counted as a readable node.
    std::ofstream(dir.Path() / "event0") << "not a device";
    EXPECT_TRUE(EvdevInputCapture::ReadableNodes(dir.Path().string()).empty());
    EXPECT_FALSE(EvdevInputCapture::Available(dir.Path().string()));
    EvdevInputCapture::Options options;
    options.folder = dir.Path().string();
    // options.folder sends the node search to the temp dir, where nothing qualifies, so Start
    // fails and LastError says so.
    EvdevInputCapture none(posted.Post(), options);
    EXPECT_FALSE(none.Start([](const InputEvent&) {}));
    EXPECT_NE(none.LastError().find("can be read"), std::string::npos);
    const int fd = ::open((dir.Path() / "event0").c_str(), O_RDONLY);
    // A regular file's descriptor gets no role.
    EXPECT_EQ(EvdevInputCapture::RoleOf(fd), EvdevInputCapture::Role::kNone);
    ::close(fd);
}

// The first callback attaches by taking the Tap and reporting success; the second detaches. Start
// calls the first and Stop the second, and events through the tap reach the handler only in
// between.
TEST(WindowInputCapture, DeliversTheWindowsEventsOnlyWhileRunning)
{
    WindowInputCapture::Tap tap;
    int detached = 0;
    WindowInputCapture capture([&](WindowInputCapture::Tap t) { tap = std::move(t); return true; },
                               [&] { tap = {}; ++detached; });
    std::vector<InputEvent> seen;
    ASSERT_TRUE(capture.Start([&](const InputEvent& e) { seen.push_back(e); }));
    ASSERT_TRUE(tap);
    // The tap is fed kernel codes, which the capture turns into set-1 codes: right Alt becomes
    // 0x38 extended, and Num Lock is extended too.
    tap({InputKind::kKeyDown, KEY_RIGHTALT});
    tap({InputKind::kKeyDown, KEY_NUMLOCK});
    tap({InputKind::kButtonDown, 0, false, MouseButton::kMiddle, 10, 20});
    // An unmapped code is still delivered, with scan code 0.
    tap({InputKind::kKeyDown, 0x2FF}); // a code set 1 cannot say
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].scanCode, 0x38);
    EXPECT_TRUE(seen[0].extended);
    EXPECT_TRUE(seen[1].extended) << "Num Lock";
    EXPECT_EQ(MouseMessageOf(seen[2]), 0x207u);
    EXPECT_EQ(seen[2].y, 20);
    EXPECT_EQ(seen[3].scanCode, 0);
    capture.Stop();
    EXPECT_EQ(detached, 1);
    EXPECT_FALSE(tap);

    // An attach that returns false makes Start fail and leaves the capture stopped.
    WindowInputCapture refused([](WindowInputCapture::Tap) { return false; }, [] {});
    EXPECT_FALSE(refused.Start([](const InputEvent&) {}));
    EXPECT_FALSE(refused.IsRunning());
}

// The relay pipe stands in for the output device: lock keys read from the keyboard are copied to
// it so they still reach the desktop.
TEST(EvdevInputCapture, LockKeysOfAGrabbedKeyboardGoOnToTheDesktop)
{
    int keyboard[2];
    int relay[2];
    ASSERT_EQ(::pipe(keyboard), 0);
    ASSERT_EQ(::pipe(relay), 0);
    PostedTasks posted;
    EvdevInputCapture capture(posted.Post());
    capture.AddSource(keyboard[0], EvdevInputCapture::Role::kKeyboard);
    capture.RelayLockKeysTo(relay[1]);
    ASSERT_TRUE(capture.Start([](const InputEvent&) {}));
    EXPECT_TRUE(capture.LockKeysPassThrough());
    // The handler gets all four events, but only the Caps Lock down and up go to the relay, each
    // followed by a SYN record, four records in all.
    Write(keyboard[1], {Record(EV_KEY, KEY_A, 1), Record(EV_KEY, KEY_CAPSLOCK, 1), Record(EV_KEY, KEY_CAPSLOCK, 0),
                        Record(EV_KEY, KEY_A, 0)});
    ASSERT_TRUE(posted.WaitFor(4)) << "the capture sees the lock key too";
    input_event sent[4];
    size_t got = 0;
    // sizeof sent is in bytes, so the loop gathers partial reads until four whole records arrive;
    // reads on this pipe block, so 200 bounds the read count, not the time.
    for (int i = 0; i < 200 && got < sizeof sent; ++i) {
        const ssize_t n = ::read(relay[0], reinterpret_cast<uint8_t*>(sent) + got, sizeof sent - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        }
    }
    ASSERT_EQ(got, sizeof sent);
    EXPECT_EQ(sent[0].code, KEY_CAPSLOCK);
    EXPECT_EQ(sent[0].value, 1);
    EXPECT_EQ(sent[1].type, EV_SYN);
    EXPECT_EQ(sent[2].code, KEY_CAPSLOCK);
    EXPECT_EQ(sent[2].value, 0);
    capture.Stop();
    ::close(keyboard[1]);
    ::close(relay[0]);
    // Num Lock and Scroll Lock count as lock keys and A does not.
    EXPECT_TRUE(UinputLockKeys::IsLockKey(KEY_NUMLOCK));
    EXPECT_TRUE(UinputLockKeys::IsLockKey(KEY_SCROLLLOCK));
    EXPECT_FALSE(UinputLockKeys::IsLockKey(KEY_A));
}
