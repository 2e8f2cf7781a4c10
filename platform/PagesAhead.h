// Memory given its pages ahead of need, on threads of its own.
//
// A page of memory is only given to the process the first time it is
// written, and while the system is short of memory (a tree of millions of
// directories read from the disk fills it with what the system keeps of
// them), the thread that writes it may have to wait while the system frees
// memory first: for the window's thread, a stretch of hundreds of
// milliseconds without a dispatch. Two ways keep that wait off the thread
// that writes:
//
// PopulateAhead gives a range's pages now, on a thread of its own, with
// their bytes as they are: for the room a growing array has beyond its
// last item, which the owner fills item by item. The range need not stay
// the caller's: pages that were given back meanwhile are passed over, and
// pages of anything else are given as they would be when next written, no
// byte changed.
//
// A TBlocksAhead takes blocks of one size
// from the heap on its own thread and writes every page of them there, so
// that whoever takes one finds its pages in place and waits for no one.
//
// The thread starts with the first Take and keeps up to Stock blocks ready;
// it takes more as they are taken. Take never waits: with none ready (the
// heap refused one, or the thread fell behind) it gives null, and the caller
// takes a block from the heap itself as it would without this. A block taken
// is the taker's, to give back with ::operator delete. Stop ends the thread
// and gives the blocks still ready back to the heap; the next Take starts
// again. Everything but the thread itself is for one thread, the owner's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// Asks for the pages of [Begin, End) (see above); returns at once. Ranges
// are given in the order asked for; where the system cannot populate a
// range without writing it, nothing is done.
void PopulateAhead(const void* Begin, const void* End);
// The room of Items beyond its last item, once it takes PopulateFrom bytes
// or more: to be asked for after each growth of its capacity.
constexpr std::size_t PopulateFrom = std::size_t(4) << 20;
template <class T>
void PopulateRoomOf(const std::vector<T>& Items) {
    if (Items.capacity() * sizeof(T) >= PopulateFrom) PopulateAhead(Items.data() + Items.size(), Items.data() + Items.capacity());
}
// Test seam: how many ranges have been populated so far.
unsigned long RangesPopulated();

class TBlocksAhead {
public:
    // The name the thread bears.
    static constexpr const char* ThreadName = "quorbit-pages";

    TBlocksAhead(std::size_t BlockBytes, std::size_t Stock);
    ~TBlocksAhead();
    TBlocksAhead(const TBlocksAhead&) = delete;
    TBlocksAhead& operator=(const TBlocksAhead&) = delete;

    std::size_t BlockBytes() const { return FBlockBytes; }
    // A block of BlockBytes() whose pages are in place, or null.
    void* Take();
    void Stop();
    // Whether the thread runs, and how many blocks are ready.
    bool Running() const { return FThread.joinable(); }
    std::size_t Ready();

private:
    void Work();

    const std::size_t FBlockBytes;
    const std::size_t FStock;
    std::mutex FLock;
    std::condition_variable FWake;
    std::vector<void*> FReady;
    bool FStop = false;
    std::thread FThread;
};
