/*
 * Checks that JobQueue runs posted jobs one at a time, in posting order, on a single thread other
 * than the poster's. Stop cuts short a job waiting in SleepFor, drops the jobs still queued,
 * leaves the queue idle and makes later Post calls return false. An Event tells the test the
 * sleeping job has begun before Stop is called.
 */
#include "platform/Event.h"
#include "platform/JobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace korvalis {
namespace {

TEST(JobQueue, RunsJobsInOrderOnOneOtherThread)
{
    JobQueue queue;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        // i is captured by value, so each job records its own number.
        ASSERT_TRUE(queue.Post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    }
    ASSERT_TRUE(queue.WaitIdle(std::chrono::seconds(30)));
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
        EXPECT_EQ(threads[static_cast<size_t>(i)], threads.front());
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(JobQueue, StopEndsASleepingJobAndDropsTheQueuedOnes)
{
    JobQueue queue;
    Event sleeping;
    std::atomic<bool> sleptFully{true};
    std::atomic<bool> laterRan{false};
    queue.Post([&] {
        sleeping.Set();
        // SleepFor returns false when Stop cuts the sleep short.
        sleptFully = queue.SleepFor(std::chrono::minutes(10));
    });
    queue.Post([&] { laterRan = true; });
    ASSERT_TRUE(sleeping.WaitFor(std::chrono::seconds(30)));
    queue.Stop(); // would take ten minutes if the sleep did not end
    EXPECT_FALSE(sleptFully);
    EXPECT_FALSE(laterRan);
    EXPECT_TRUE(queue.Idle());
    EXPECT_FALSE(queue.Post([] {})) << "a stopped queue takes nothing more";
}

} // namespace
} // namespace korvalis
