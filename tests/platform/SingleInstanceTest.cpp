/*
 * Among copies that share a name and folder, only the one holding the lock becomes primary, and
 * its socket is private to the user. Other copies reach the primary through that socket, either
 * sending a message to confirm or asking for an answer. A socket file left by a crashed copy
 * neither blocks a start nor makes a sender wait. IsHeld checks for a primary without taking the
 * lock.
 */
#include "platform/SingleInstance.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace korvalis {
namespace {

TEST(SingleInstance, OnlyTheLockHolderIsFirstAndLaterCopiesWakeIt)
{
    test::TempDir dir;
    SingleInstance first("korvalis", dir.Path().string());
    ASSERT_TRUE(first.TryBecomePrimary());
    struct stat st {};
    ASSERT_EQ(stat(first.SocketPath().c_str(), &st), 0);
    // No group or other permission bits may be set on the socket.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "socket must be private to the user";

    SingleInstance second("korvalis", dir.Path().string());
    EXPECT_FALSE(second.TryBecomePrimary());

    // AcceptMessage does not block here, so the primary polls up to 200 times, 5 ms apart.
    std::thread primaryLoop([&] {
        for (int i = 0; i < 200; ++i) {
            if (auto message = first.AcceptMessage()) {
                EXPECT_EQ(*message, "wake");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no message arrived";
    });
    EXPECT_TRUE(second.SendToPrimary("wake"));
    primaryLoop.join();
}

TEST(SingleInstance, AStaleSocketFromACrashedCopyDoesNotBlockStart)
{
    test::TempDir dir;
    // A socket file with nobody holding the lock: a copy that crashed.
    dir.WriteFile("korvalis.sock", "");
    SingleInstance copy("korvalis", dir.Path().string());
    // The stale file does not matter, since the lock is free. Once this copy holds the lock, the
    // next one is refused.
    EXPECT_TRUE(copy.TryBecomePrimary());
    SingleInstance other("korvalis", dir.Path().string());
    EXPECT_FALSE(other.TryBecomePrimary());
}

TEST(SingleInstance, SimultaneousStartsMakeExactlyOneFirstCopy)
{
    test::TempDir dir;
    std::atomic<int> firsts{0};
    std::vector<std::unique_ptr<SingleInstance>> copies;
    for (int i = 0; i < 8; ++i) {
        copies.push_back(std::make_unique<SingleInstance>("korvalis", dir.Path().string()));
    }
    std::vector<std::thread> threads;
    for (auto& c : copies) {
        // Eight threads race for the lock, and exactly one may win.
        threads.emplace_back([&c, &firsts] { firsts += c->TryBecomePrimary() ? 1 : 0; });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(firsts.load(), 1);
}

TEST(SingleInstance, NoFirstCopyMeansTheMessageIsNotConfirmed)
{
    test::TempDir dir;
    SingleInstance lonely("korvalis", dir.Path().string());
    // With no primary, sending reports failure within its 100 ms limit.
    EXPECT_FALSE(lonely.SendToPrimary("wake", std::chrono::milliseconds(100)));
}

TEST(SingleInstance, AskingGetsTheFirstCopysAnswerAndNothingAtOnceWithoutOne)
{
    test::TempDir dir;
    SingleInstance tool("korvalis", dir.Path().string());
    const auto started = std::chrono::steady_clock::now();
    // Both asks without a listener must come back empty, and together within 5 s, so neither waits
    // for its timeout.
    EXPECT_FALSE(tool.AskPrimary("ctl report-rate keyboard 2", std::chrono::seconds(5)).has_value());
    // A socket left by a crashed copy is no listener either.
    dir.WriteFile("korvalis.sock", "");
    EXPECT_FALSE(tool.AskPrimary("ctl report-rate keyboard 2", std::chrono::seconds(5)).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "never waits for a start";

    SingleInstance first("korvalis", dir.Path().string());
    ASSERT_TRUE(first.TryBecomePrimary());
    std::thread primaryLoop([&] {
        for (int i = 0; i < 400; ++i) {
            // The handler's return value is the answer. Its newline arrives as a space, keeping
            // the answer on one line.
            if (first.AcceptMessage([](const std::string& m) { return "3 refused " + m + "\nsecond line"; })) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto answer = tool.AskPrimary("ctl lighting", std::chrono::seconds(5));
    primaryLoop.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "3 refused ctl lighting second line") << "one line, as the tool reads it";
}

TEST(SingleInstance, IsHeldSaysWhetherAFirstCopyRunsWithoutTakingItsPlace)
{
    test::TempDir dir;
    EXPECT_FALSE(SingleInstance::IsHeld("companion", dir.Path().string())) << "never started";
    {
        // This copy is destroyed when the block ends, which releases its lock while the lock file
        // stays.
        SingleInstance first("companion", dir.Path().string());
        ASSERT_TRUE(first.TryBecomePrimary());
        EXPECT_TRUE(SingleInstance::IsHeld("companion", dir.Path().string()));
        EXPECT_TRUE(first.IsPrimary()) << "looking does not take the lock away";
    }
    // The lock file stays behind; its lock went with the copy.
    EXPECT_FALSE(SingleInstance::IsHeld("companion", dir.Path().string()));
    SingleInstance next("companion", dir.Path().string());
    EXPECT_TRUE(next.TryBecomePrimary()) << "a look leaves nothing held";
}

} // namespace
} // namespace korvalis
