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
// takes a block from the heap itself as it would without this. An owner that
// can wait elsewhere instead (with its window dispatched) asks Behind first:
// whether none is ready while the thread makes one, and waits for it with
// WaitReady. A block taken is the taker's, to give back with ::operator
// delete. LetStockGo gives the blocks ready back to the system, and keeps
// none until the next Take. Stop ends the thread and gives the blocks still
// ready back to the heap; the next Take starts again. Everything but the
// thread itself is for one thread, the owner's.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Asks for the pages of [Begin, End) (see above); returns at once. Ranges
// are given in the order asked for; where the system cannot populate a
// range without writing it, nothing is done.
void PopulateAhead(const void* Begin, const void* End);
// The room of a growing array of Items, once it takes PopulateFrom bytes or
// more, given a window of PopulateWindow bytes ahead of its last item: to be
// asked for after each item added, with the capacity Room it had before.
// After a growth of its capacity (or a reserve: Room 0), up to the end of
// the window after the one its last item is in; whenever the items begin a
// window, the one after it. The room beyond is not touched, so that a large
// reserve takes only the memory that is filled.
constexpr std::size_t PopulateFrom = std::size_t(4) << 20;
constexpr std::size_t PopulateWindow = std::size_t(1) << 20;
template <class T>
void KeepRoomAhead(const std::vector<T>& Items, std::size_t Room) {
    static_assert(PopulateWindow % sizeof(T) == 0, "whole items to a window");
    constexpr std::size_t window = PopulateWindow / sizeof(T);
    const std::size_t capacity = Items.capacity(), size = Items.size();
    if (capacity * sizeof(T) < PopulateFrom) return;
    std::size_t from = size, to = 0;
    if (capacity != Room)
        to = (size / window + 2) * window;
    else if (size % window == 0)
        from = size + window, to = size + 2 * window;
    if (from < std::min(to, capacity)) PopulateAhead(Items.data() + from, Items.data() + std::min(to, capacity));
}
// Adds Item at the end of Items, whose room is kept ahead (KeepRoomAhead).
template <class T>
void PushBackAhead(std::vector<T>& Items, std::type_identity_t<T> Item) {
    const std::size_t room = Items.capacity();
    Items.push_back(std::move(Item));
    KeepRoomAhead(Items, room);
}
// Room for Count items at least in Items, doubling (64 at least), for a
// small array of bookkeeping that grows with a list of millions: the room
// added is given its pages ahead, whatever its size, so that the system's
// wait for them falls on that thread.
template <class T>
void GrowAhead(std::vector<T>& Items, std::size_t Count) {
    if (Items.capacity() >= Count) return;
    Items.reserve(std::max<std::size_t>(2 * Items.capacity(), std::max<std::size_t>(Count, 64)));
    PopulateAhead(Items.data() + Items.size(), Items.data() + Items.capacity());
}
// Reserves room for Bound items (at most ReserveAtMost) in Items (empty, or
// holding what it holds) once Bound is ReserveFrom items or more, so that a list of millions never
// moves while it grows: a move of its items, and the pages of the room they
// leave given back, hold up the thread that adds for as long as the system
// takes. Asks for its first window (KeepRoomAhead). A reserve the heap
// refuses is passed over: the array grows as it would.
constexpr std::size_t ReserveFrom = std::size_t(1) << 22;
constexpr std::size_t ReserveAtMost = std::size_t(1) << 26;
template <class T>
void ReserveAhead(std::vector<T>& Items, std::size_t Bound) {
    if (Bound < ReserveFrom || Items.capacity() >= Bound) return;
    try {
        Items.reserve(std::min(Bound, ReserveAtMost));
    } catch (const std::bad_alloc&) {
        return;
    }
    KeepRoomAhead(Items, 0);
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
    // A block of BlockBytes() whose pages are in place, or null. InUse: how
    // many blocks the owner holds; the thread keeps an eighth as many ready
    // (one at least, Stock at most), so that a short list does not hold a
    // stock many times its own size.
    void* Take(std::size_t InUse = ~std::size_t(0));
    // Whether the thread runs and has none ready but is making one (the
    // heap gave it the last it asked for).
    bool Behind();
    // Waits up to For while Behind().
    void WaitReady(std::chrono::milliseconds For);
    // Keeps none ready until the next Take: the blocks ready go back to the
    // system here, and the one the thread may be making once it is made;
    // the owner does not wait for the thread (it may be the one the system
    // makes wait for memory). For an owner that takes no more for a while.
    void LetStockGo();
    void Stop();
    // Whether the thread runs, and how many blocks are ready.
    bool Running() const { return FThread.joinable(); }
    std::size_t Ready();

private:
    void Work();
    // To the system, then to the heap.
    void GiveBack(void* Block);
    bool BehindLocked() const;

    const std::size_t FBlockBytes;
    const std::size_t FStock;
    std::size_t FKeep;  // how many to keep ready now
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FReadyWake;  // a block made ready, or none coming
    std::vector<void*> FReady;
    bool FStop = false;
    bool FRefused = false;  // the heap refused the thread a block
    std::thread FThread;
};
