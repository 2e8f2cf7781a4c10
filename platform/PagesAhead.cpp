#include "platform/PagesAhead.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <new>
#include <system_error>
#include <utility>

#include "platform/NeverDestroyed.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

std::atomic<unsigned long> GRangesPopulated{0};

std::size_t PageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? std::size_t(page) : 4096;
}

// The ranges asked for and the thread that populates them; it lives as long
// as the program, asleep while there is nothing to do.
class TPopulator {
public:
    void Ask(std::uintptr_t Begin, std::uintptr_t End) {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FStarted) {
            FStarted = true;
            try {
                std::thread([this] { Work(); }).detach();
            } catch (const std::system_error&) {
                FFailed = true;
            }
        }
        if (FFailed) return;
        try {
            FRanges.emplace_back(Begin, End);
        } catch (const std::bad_alloc&) {
            return;
        }
        FWake.notify_one();
    }

private:
    void Work() {
        pthread_setname_np(pthread_self(), TBlocksAhead::ThreadName);
        const std::uintptr_t page = PageSize();
        // A step at a time, from the start: the owner fills the range from
        // there, and finds the first steps ready soonest.
        constexpr std::uintptr_t step = std::uintptr_t(2) << 20;
        std::unique_lock<std::mutex> lock(FLock);
        while (true) {
            FWake.wait(lock, [this] { return !FRanges.empty(); });
            auto [begin, end] = FRanges.front();
            FRanges.pop_front();
            lock.unlock();
            // From the page the range starts in: where the range begins past
            // an array's last item, that page is still to be written (an
            // array of the heap does not start on a page, so neither do its
            // windows); populating a page already there changes nothing.
            // The page the range ends in is the next range's first.
            for (std::uintptr_t at = begin / page * page; at + page <= end;) {
                const std::uintptr_t to = std::min(end / page * page, at + step);
                // A range whose pages went back meanwhile (ENOMEM), or that
                // the system cannot populate (EINVAL: an older system): done.
                if (madvise(reinterpret_cast<void*>(at), to - at, MADV_POPULATE_WRITE) != 0) break;
                at = to;
            }
            GRangesPopulated.fetch_add(1);
            lock.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::pair<std::uintptr_t, std::uintptr_t>> FRanges;
    bool FStarted = false;
    bool FFailed = false;
};

// Never destroyed: its thread may be asleep in it at the program's exit.
TPopulator& Populator() {
    static TNeverDestroyed<TPopulator> populator;
    return *populator;
}

}  // namespace

void PopulateAhead(const void* Begin, const void* End) {
    const auto begin = reinterpret_cast<std::uintptr_t>(Begin), end = reinterpret_cast<std::uintptr_t>(End);
    if (begin < end) Populator().Ask(begin, end);
}

unsigned long RangesPopulated() {
    return GRangesPopulated.load();
}

TBlocksAhead::TBlocksAhead(std::size_t BlockBytes, std::size_t Stock)
    : FBlockBytes(BlockBytes), FStock(Stock), FKeep(Stock) {
    FReady.reserve(Stock);
}

TBlocksAhead::~TBlocksAhead() {
    Stop();
}

void* TBlocksAhead::Take(std::size_t InUse) {
    const std::size_t keep = std::clamp<std::size_t>(InUse / 8, 1, std::max<std::size_t>(FStock, 1));
    if (!FThread.joinable()) {
        FKeep = keep;
        FStop = false;
        FRefused = false;
        try {
            FThread = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(FLock);
    FKeep = keep;
    void* block = nullptr;
    if (!FReady.empty()) {
        block = FReady.back();
        FReady.pop_back();
    }
    // Refilled once a quarter of the stock has gone, not for every block,
    // and from none (after the stock was let go) at once.
    if (FReady.size() <= FKeep / 4 * 3) FWake.notify_one();
    return block;
}

bool TBlocksAhead::BehindLocked() const {
    return FReady.empty() && FKeep > 0 && !FRefused && !FStop;
}

bool TBlocksAhead::Behind() {
    if (!FThread.joinable()) return false;
    std::lock_guard<std::mutex> lock(FLock);
    return BehindLocked();
}

void TBlocksAhead::WaitReady(std::chrono::milliseconds For) {
    if (!FThread.joinable()) return;
    std::unique_lock<std::mutex> lock(FLock);
    FReadyWake.wait_for(lock, For, [this] { return !BehindLocked(); });
}

std::size_t TBlocksAhead::Ready() {
    std::lock_guard<std::mutex> lock(FLock);
    return FReady.size();
}

void TBlocksAhead::LetStockGo() {
    if (!FThread.joinable()) return;
    // The stock's own room stays reserved: the thread adds to it under the
    // lock, where it must take no memory of the heap.
    std::vector<void*> ready;
    ready.reserve(FStock);
    {
        std::lock_guard<std::mutex> lock(FLock);
        FKeep = 0;
        ready.assign(FReady.begin(), FReady.end());
        FReady.clear();
    }
    for (void* block : ready) GiveBack(block);
}

void TBlocksAhead::Stop() {
    if (!FThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
        FWake.notify_one();
    }
    FThread.join();
    for (void* block : FReady) ::operator delete(block);
    FReady.clear();
}

void TBlocksAhead::GiveBack(void* Block) {
    const std::size_t page = PageSize();
    // To the system, not only to the heap, which keeps what is freed in its
    // midst: the whole pages inside the block go back at once, and the
    // heap's own words around them stay as they are.
    const auto begin = (reinterpret_cast<std::uintptr_t>(Block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(Block) + FBlockBytes) / page * page;
    if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    ::operator delete(Block);
}

void TBlocksAhead::Work() {
    pthread_setname_np(pthread_self(), ThreadName);
    const std::size_t page = PageSize();
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStop) {
        if (FReady.size() > FKeep) {
            // One made while the owner let the stock go; given back to the
            // system, not only to the heap (see GiveBack).
            void* block = FReady.back();
            FReady.pop_back();
            lock.unlock();
            GiveBack(block);
            lock.lock();
            continue;
        }
        if (FReady.size() >= FKeep) {
            FWake.wait(lock);
            continue;
        }
        lock.unlock();
        char* block = static_cast<char*>(::operator new(FBlockBytes, std::nothrow));
        if (block) {
            // Every page written once: the system gives it now, to this
            // thread, however long that takes.
            for (std::size_t at = 0; at < FBlockBytes; at += page) static_cast<volatile char*>(block)[at] = 0;
            static_cast<volatile char*>(block)[FBlockBytes - 1] = 0;
        }
        lock.lock();
        if (!block) {
            // The heap has no more for now: the owner takes its own, and
            // meets the shortage there.
            FRefused = true;
            FReadyWake.notify_all();
            FWake.wait(lock);
            continue;
        }
        FReady.push_back(block);
        FReadyWake.notify_all();
    }
}
