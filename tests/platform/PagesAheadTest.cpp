#include "platform/PagesAhead.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

const std::size_t Page = std::size_t(sysconf(_SC_PAGESIZE));

// Minor faults of the calling thread so far.
long ThreadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// How many pages of [Begin, Begin + Bytes) the process has (Begin on a page).
std::size_t Resident(const void* Begin, std::size_t Bytes) {
    std::vector<unsigned char> in((Bytes + Page - 1) / Page);
    if (mincore(const_cast<void*>(Begin), Bytes, in.data()) != 0) return 0;
    std::size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

const char* PageBelow(const char* At) {
    return reinterpret_cast<const char*>(std::uintptr_t(At) / Page * Page);
}

// Writes a byte in every page of [Begin, Begin + Bytes); the faults it took.
long WriteEveryPage(char* Begin, std::size_t Bytes) {
    const long before = ThreadFaults();
    for (std::size_t at = 0; at < Bytes; at += Page) static_cast<volatile char*>(Begin)[at] = 1;
    return ThreadFaults() - before;
}

bool WaitFor(const std::function<bool()>& Done) {
    for (int tries = 0; tries < 1000 && !Done(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Done();
}

// The bytes the process has in memory.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * long(Page);
}

bool SystemPopulates() {
    void* probe = mmap(nullptr, Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool can = probe != MAP_FAILED && madvise(probe, Page, MADV_POPULATE_WRITE) == 0;
    if (probe != MAP_FAILED) munmap(probe, Page);
    return can;
}

}  // namespace

// The room of a growing array, asked for: once populated, its pages are the
// process's, writing them takes no fault, and the bytes that were there
// already stay as they were (the items before the room, and bytes written
// in the room before the thread came to it).
TEST(PagesAhead, ARangeAskedForIsGivenItsPagesWithItsBytesAsTheyWere) {
    if (!SystemPopulates()) GTEST_SKIP() << "the system cannot populate a range";
    const std::size_t bytes = std::size_t(48) << 20;
    char* base = static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    std::strcpy(base, "items before the room");
    ASSERT_EQ(Resident(base, bytes), 1u);
    const unsigned long populated = RangesPopulated();
    // The room starts inside the page of the last item.
    PopulateAhead(base + 100, base + bytes);
    std::strcpy(base + bytes / 2 + 8, "written meanwhile");
    ASSERT_TRUE(WaitFor([&] { return RangesPopulated() > populated; }));
    EXPECT_EQ(Resident(base, bytes), bytes / Page);
    EXPECT_LT(WriteEveryPage(base + Page, bytes - Page), long(bytes / Page / 100));
    EXPECT_STREQ(base, "items before the room");
    EXPECT_STREQ(base + bytes / 2 + 8, "written meanwhile");
    munmap(base, bytes);

    // A range given back before the thread comes to it changes nothing, and
    // the next one is populated all the same.
    char* gone = static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(gone, MAP_FAILED);
    munmap(gone, bytes);
    char* next = static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(next, MAP_FAILED);
    const unsigned long before = RangesPopulated();
    PopulateAhead(gone, gone + bytes);
    PopulateAhead(next, next + bytes);
    ASSERT_TRUE(WaitFor([&] { return RangesPopulated() >= before + 2; }));
    EXPECT_EQ(Resident(next, bytes), bytes / Page);
    munmap(next, bytes);
}

// Blocks made ready on the thread: the first Take starts it and finds none;
// once the stock is ready, every block taken has its pages, and writing it
// takes no fault. Stop ends the thread, and the next Take starts it again.
TEST(PagesAhead, BlocksTakenHaveTheirPagesInPlace) {
    const std::size_t blockBytes = std::size_t(1) << 20, stock = 8;
    TBlocksAhead ahead(blockBytes, stock);
    EXPECT_FALSE(ahead.Running());
    void* first = ahead.Take();
    EXPECT_TRUE(ahead.Running());
    if (first) ::operator delete(first);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "started again");
        // Filled to the stock, less the first block when the thread had
        // it ready by then (the stock is refilled once a quarter is gone).
        ASSERT_TRUE(WaitFor([&] { return ahead.Ready() >= stock - 1; })) << ahead.Ready() << " ready";
        std::vector<char*> blocks;
        for (std::size_t k = 0; k < stock - 1; ++k) {
            char* block = static_cast<char*>(ahead.Take());
            ASSERT_NE(block, nullptr);
            blocks.push_back(block);
        }
        long faults = 0;
        for (char* block : blocks) faults += WriteEveryPage(block, blockBytes);
        EXPECT_LT(faults, long((stock - 1) * blockBytes / Page / 100));
        for (char* block : blocks) ::operator delete(block);
        ahead.Stop();
        EXPECT_FALSE(ahead.Running());
        EXPECT_EQ(ahead.Ready(), 0u);
        void* again = ahead.Take();
        EXPECT_TRUE(ahead.Running());
        if (again) ::operator delete(again);
    }
}

// The owner waits for a block only while one is coming: while the thread
// makes one (a large block takes a while to write), until it is ready; never
// for a thread that the heap refused, nor for one not started.
TEST(PagesAhead, TheOwnerWaitsForABlockOnlyWhileOneIsComing) {
    struct TCase {
        const char* Name;
        std::size_t BlockBytes;
        bool Comes;
    };
    for (const TCase c : {TCase{"a block being written", std::size_t(256) << 20, true},
                          TCase{"a block the heap refuses", std::size_t(1) << 50, false}}) {
        SCOPED_TRACE(c.Name);
        TBlocksAhead ahead(c.BlockBytes, 1);
        EXPECT_FALSE(ahead.Behind());
        EXPECT_EQ(ahead.Take(), nullptr);  // starts the thread
        if (c.Comes) {
            EXPECT_TRUE(ahead.Behind());
        }
        for (int step = 0; step < 1000 && ahead.Behind(); ++step) ahead.WaitReady(std::chrono::milliseconds(10));
        EXPECT_FALSE(ahead.Behind());
        void* block = ahead.Take();
        EXPECT_EQ(block != nullptr, c.Comes);
        ::operator delete(block);
        ahead.Stop();
        EXPECT_FALSE(ahead.Behind());
    }
}

// A stock let go goes back to the system, without the owner waiting for the
// thread, also where the heap keeps what is freed (as it does once a long
// run has freed large arrays: its thresholds grow); meanwhile the owner does
// not wait for a block, and the next Take has the stock made again.
TEST(PagesAhead, AStockLetGoGoesBackToTheSystem) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    {
        const std::size_t blockBytes = std::size_t(64) << 10, stock = 64, inUse = 8 * stock;
        TBlocksAhead ahead(blockBytes, stock);
        ::operator delete(ahead.Take(inUse));  // starts the thread
        // The stock, less the first block when the thread had it ready by
        // then (the stock is refilled once a quarter is gone).
        ASSERT_TRUE(WaitFor([&] { return ahead.Ready() >= stock - 1; })) << ahead.Ready() << " ready";
        const long ready = long(ahead.Ready() * blockBytes);
        const long before = ResidentBytes();
        ahead.LetStockGo();
        EXPECT_FALSE(ahead.Behind());
        EXPECT_TRUE(WaitFor([&] { return before - ResidentBytes() >= ready / 4 * 3; }))
            << (before - ResidentBytes()) / 1024 << " kB given back of " << ready / 1024;
        EXPECT_EQ(ahead.Ready(), 0u);
        EXPECT_FALSE(ahead.Behind());
        ::operator delete(ahead.Take(inUse));
        EXPECT_TRUE(WaitFor([&] { return ahead.Ready() >= stock - 1; })) << ahead.Ready() << " ready";
    }
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

// An array reserved for millions of items never moves while it fills, and
// only its items and a window or two ahead of them take memory; the window
// after the one being filled is in place before the items reach it. An
// array too small to be worth it is left as it is.
TEST(PagesAhead, AnArrayReservedAheadNeverMovesAndTakesWhatItFills) {
    if (!SystemPopulates()) GTEST_SKIP() << "the system cannot populate a range";
    {
        std::vector<std::uint64_t> small;
        ReserveAhead(small, ReserveFrom - 1);
        EXPECT_EQ(small.capacity(), 0u);
    }
    const std::size_t bound = std::size_t(3) * ReserveFrom;
    std::vector<std::uint64_t> items;
    ReserveAhead(items, bound);
    ASSERT_GE(items.capacity(), bound);
    const std::uint64_t* const at = items.data();
    constexpr std::size_t window = PopulateWindow / sizeof(std::uint64_t);
    const std::size_t roomBytes = items.capacity() * sizeof(std::uint64_t);
    for (std::size_t filled : {std::size_t(0), 5 * window + 7, ReserveFrom + window / 2}) {
        SCOPED_TRACE(filled);
        while (items.size() < filled) {
            const std::size_t room = items.capacity();
            items.push_back(items.size());
            KeepRoomAhead(items, room);
        }
        EXPECT_EQ(items.data(), at);
        // The window after the one being filled, in place once the thread
        // has been to it, from the page its first item lies in (the array
        // does not start on a page).
        const char* next = reinterpret_cast<const char*>(at + (filled / window + 1) * window);
        const char* nextPage = PageBelow(next);
        const std::size_t nextPages = std::size_t(PageBelow(next + PopulateWindow) - nextPage) / Page;
        EXPECT_TRUE(WaitFor([&] { return Resident(nextPage, nextPages * Page) == nextPages; }));
        // Nothing beyond the window after that.
        const char* first = PageBelow(reinterpret_cast<const char*>(at));
        const std::size_t taken = Resident(first, roomBytes + Page) * Page;
        EXPECT_LE(taken, (filled / window + 2) * PopulateWindow + 2 * Page);
    }
}
