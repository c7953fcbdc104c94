// Handing freed memory back: the pages of freed blocks in the middle of the heap leave the
// process's resident set. Without it they stay resident until the allocator reuses them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/Memory.h"

namespace korvalis {
namespace {

long ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true; // the sanitizer's allocator keeps its own pages
#else
constexpr bool kSanitizedAllocator = false;
#endif

TEST(Memory, FreedPagesInsideTheHeapLeaveTheResidentSet)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "only glibc's allocator is asked to give pages back";
#endif
    if (kSanitizedAllocator) {
        GTEST_SKIP() << "a sanitizer's allocator";
    }
    // Blocks below the allocator's mmap threshold come from the heap. A small block after each
    // keeps the freed ones from merging into the top of the heap, which free() trims by itself.
    constexpr size_t kBlock = 64 * 1024;
    constexpr int kBlocks = 256; // 16 MiB
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<std::unique_ptr<char[]>> pins;
    for (int i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::make_unique<char[]>(kBlock));
        std::memset(blocks.back().get(), 1, kBlock);
        pins.push_back(std::make_unique<char[]>(64));
    }
    blocks.clear();
    const long before = ResidentBytes();
    ReturnFreedMemory();
    const long after = ResidentBytes();
    EXPECT_GT(before - after, static_cast<long>(kBlocks * kBlock / 2))
        << "resident before " << before << ", after " << after;
}

} // namespace
} // namespace korvalis
