#include "platform/DirReadAhead.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "platform/DiskCalls.h"
#include "platform/NeverDestroyed.h"
#include "platform/Threads.h"

namespace {

enum TState : int { Queued, Claimed, Done, Failed };

// A subdirectory that became a symbolic link since its directory was read
// is not followed: it fails to open, as one that went.
constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Nodes and the blocks they lie in are taken from regions mapped for the
// purpose, so that a node costs no allocation of its own, only the pages in
// use count, and all of it goes back to the system with the reader (memory
// a worker thread took from the heap would stay with that thread's arena,
// beyond the run). The names are not: a block's are one allocation from the
// heap of the thread that read its directory, freed, by whichever thread
// lets them go, once the subdirectories are opened and their listing is
// taken.
constexpr std::size_t BlockSize = 4 << 20;
// How often a long listing looks whether the reading was stopped.
constexpr int StopCheckEvery = 64;
// A read that takes less never waited for a disk worth another worker; a
// read from the cache takes a few microseconds an entry, and only reads
// beyond this cost a look at the thread's block input.
constexpr std::chrono::microseconds WaitedReadTakes{250};
// A worker added while reads waited sleeps after this many reads in a row
// that did not wait.
constexpr int SleepAfterReads = 32;
// Whether workers take tables of their own where the system allows.
std::atomic<bool> GPrivateTables{true};

}  // namespace

struct TDirReadAhead::TNode {
    // All that changes about a node, in one word (its bits: see the header).
    // One word keeps a node at 32 bytes, and no field of it is ever written
    // while another thread reads it. A rest node is no subdirectory; a part
    // that is not at the end has its rest at Children[ChildCount].
    std::atomic<std::uint32_t> Word{Queued};
    // The low 32 bits of its inode number: enough to rule out nearly every
    // directory as an ancestor without a look (see IsAncestorBelowRoot).
    std::uint32_t Ino = 0;
    TNode* Parent = nullptr;
    TNode* Children = nullptr;  // ChildCount nodes (and the rest), right behind their block
    std::int64_t OwnSize = 0;

    static constexpr std::uint32_t StateMask = 3, LeafBit = 4, RestBit = 8, MoreBit = 16, CountShift = 5;
    int State(std::memory_order Order = std::memory_order_acquire) const { return int(Word.load(Order) & StateMask); }
    bool Leaf() const { return (Word.load(std::memory_order_relaxed) & LeafBit) != 0; }
    bool IsRest() const { return (Word.load(std::memory_order_relaxed) & RestBit) != 0; }
    // Of a node seen Done.
    bool More() const { return (Word.load(std::memory_order_relaxed) & MoreBit) != 0; }
    std::uint32_t ChildCount() const { return Word.load(std::memory_order_relaxed) >> CountShift; }
    // Queued to Claimed; false when someone else claimed it first, or it was
    // never queued.
    bool Claim() {
        std::uint32_t word = Word.load(std::memory_order_relaxed);
        while ((word & StateMask) == Queued)
            if (Word.compare_exchange_weak(word, (word & ~StateMask) | Claimed)) return true;
        return false;
    }
};
static_assert(sizeof(TDirReadAhead::TNode) == 32, "a node takes 32 bytes");
// A part holds fewer entries than PartEntries and one block more, and an
// entry takes 24 bytes of a block at the least.
static_assert(TDirReadAhead::PartEntries + TDirReadAhead::PartBlockSize / 24 <
                  (1u << (32 - TDirReadAhead::TNode::CountShift)),
              "a part's subdirectories can be counted in a node's word");

// What the subdirectories of a read part share until every one of them (and
// the rest of the directory) has been opened: the directory's descriptor,
// when it is kept, and their names, which a listing kept for the owner holds
// on to until it is taken. It lies right before the subdirectories' nodes,
// in mapped memory (Make); its descriptor goes when its last node has been
// opened, its names with the last hold on them, and a block that still
// holds either when the reader goes is ended by the reader's destructor.
struct TDirReadAhead::TChildBlock {
    TFd Fd;
    std::atomic<std::uint32_t> Unopened{0};
    // One for opening the subdirectories, one while the listing is kept.
    std::atomic<std::uint16_t> Holds{1};
    std::atomic<bool> Kept{false};
    // Whether these are subdirectories of the run's directory (of its first
    // part or of a later one): they are opened from the root's descriptor,
    // which stays open, and the block keeps none of its own.
    bool OfRoot = false;
    // Whether Fd serves the rest of the directory alone.
    bool RestOnly = false;
    // Whether the subdirectories wait for the directory's path, none being
    // opened from here (the owner's, see Adopt); and whether they were
    // queued with it (set under FLock).
    bool Parked = false;
    bool Adopted = false;
    std::uint32_t Bytes = 0;  // of Names, as a listing kept counts them
    // The descriptor table Fd lies in: the reading thread's own (its
    // context's index), or the process's (SharedTable).
    std::int32_t FdTable = SharedTable;
    TSubdirNames Names;

    // A block for Nodes nodes, which follow it; the nodes are still to be
    // made. Throws std::bad_alloc.
    static TChildBlock* Make(TRegion& Memory, std::uint32_t Nodes);
    TNode* Nodes() { return reinterpret_cast<TNode*>(this + 1); }
    // The block of the subdirectories of a part that has any.
    static TChildBlock* Of(const TNode* Part) { return reinterpret_cast<TChildBlock*>(Part->Children) - 1; }
};

TSubdirNames::TSubdirNames(const std::vector<TEntry>& Entries, std::string_view Names)
    : FBytes(new char[Bytes(Entries.size(), Names.size())]) {
    const std::size_t table = sizeof(TEntry) * Entries.size();
    std::memcpy(FBytes.get() + table, Names.data(), Names.size());
    for (std::size_t k = 0; k < Entries.size(); ++k) {
        TEntry entry = Entries[k];
        entry.NameOffset += std::uint32_t(table);
        std::memcpy(FBytes.get() + sizeof(TEntry) * k, &entry, sizeof entry);
    }
}

TSubdirNames::TEntry TSubdirNames::Entry(std::uint32_t Index) const {
    TEntry entry;
    std::memcpy(&entry, FBytes.get() + sizeof(TEntry) * Index, sizeof entry);
    return entry;
}

// Memory handed out in order and given back as a whole.
class TDirReadAhead::TRegion {
public:
    TRegion() = default;
    TRegion(const TRegion&) = delete;
    TRegion& operator=(const TRegion&) = delete;
    ~TRegion() {
        for (const auto& [start, size] : FBlocks) munmap(start, size);
    }
    // The bytes taken so far.
    std::size_t Used() const {
        std::size_t bytes = 0;
        for (const auto& block : FBlocks) bytes += block.second;
        return bytes - FLeft;
    }
    // Bytes aligned for any node; throws std::bad_alloc.
    void* Take(std::size_t Bytes) {
        Bytes = (Bytes + 15) & ~std::size_t(15);
        if (Bytes > FLeft) {
            const std::size_t size = std::max(BlockSize, Bytes);
            void* start =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (start == MAP_FAILED) throw std::bad_alloc();
            FBlocks.emplace_back(start, size);
            FNext = static_cast<char*>(start);
            FLeft = size;
        }
        void* taken = FNext;
        FNext += Bytes;
        FLeft -= Bytes;
        // Written before anything reads it: a page first read is mapped to the
        // shared zero page, and the write that follows (a node's word is
        // read before it is written) must then flush that mapping on every
        // core the workers run on.
        std::memset(taken, 0, Bytes);
        return taken;
    }

private:
    std::vector<std::pair<void*, std::size_t>> FBlocks;
    char* FNext = nullptr;
    std::size_t FLeft = 0;
};

TDirReadAhead::TChildBlock* TDirReadAhead::TChildBlock::Make(TRegion& Memory, std::uint32_t Nodes) {
    // A directory that has subdirectories costs a block besides its nodes.
    static_assert(sizeof(TChildBlock) == 32, "a block takes 32 bytes");
    static_assert(sizeof(TChildBlock) % alignof(TNode) == 0, "nodes follow their block");
    return new (Memory.Take(sizeof(TChildBlock) + Nodes * sizeof(TNode))) TChildBlock;
}

namespace {

// Whether the thread Tid of this process is ready to run (on a core or
// waiting for one) rather than asleep in the kernel, as /proc tells; false
// when it cannot be told.
bool IsThreadRunnable(pid_t Tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(Tid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    // The state follows the name, which is in parentheses and may hold any.
    const char* end = std::strrchr(text, ')');
    return end && end[1] == ' ' && end[2] == 'R';
}

// Tries Lock's mutex for a moment; whether it is held now.
bool TryLockSoon(std::unique_lock<std::mutex>& Lock) {
    for (int k = 0; k < 200; ++k) {
        if (Lock.try_lock()) return true;
        Pause();
    }
    return false;
}

// Takes Lock's mutex, trying it for a moment before sleeping on it. Every
// read takes it once, and holds it for well under a microsecond; a worker
// put to sleep on it and woken again costs far more than that. (The tree of
// a million directories read warm on 12 workers: 260,000 sleeps on it and
// a run of 2.3 s without the tries, 40,000 and 1.8 s with them.)
void LockSoon(std::unique_lock<std::mutex>& Lock) {
    if (!TryLockSoon(Lock)) Lock.lock();
}

// A node's word as the system's futex calls take it.
std::uint32_t* WordAddress(const TDirReadAhead::TNode* Node) {
    static_assert(sizeof(Node->Word) == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free);
    return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&Node->Word));
}

// How long the owner looks for the end of a read it waits for before it
// sleeps until a worker wakes it.
constexpr std::chrono::microseconds OwnerLooksFor{50};

}  // namespace

struct TDirReadAhead::TContext {
    std::unique_ptr<char[]> Buffer;
    TRegion Memory;
    // One part's subdirectories: their entries, each NameOffset giving
    // where its name starts in Names, which holds them each with a NUL.
    std::vector<TSubdirNames::TEntry> Entries;
    std::string Names;
    // The worker's block input (getrusage) when it last looked.
    long InBlock = 0;
    // Whether its worker was added while reads waited (by Grow), and its
    // reads in a row that did not wait.
    bool Added = false;
    int Unwaited = 0;
    // A worker's: the subdirectories its last read found, queued when it
    // next takes the lock, together with taking its next read.
    bool QueuesLater = false;
    TNode* Found = nullptr;
    std::uint32_t FoundQueued = 0, FoundCount = 0;
    bool FoundMore = false;
    // Its worker's thread while it runs, 0 before and after. Under FLock.
    pid_t Tid = 0;

    // Descriptor tables (see the header). Its index among the contexts.
    int Index = 0;
    // The table its thread reads with: its own (Index) once it has one, the
    // process's before and where the system gives it none. Its worker's
    // alone; TableTid is its thread, set once it has one, for the others.
    int Table = SharedTable;
    bool TriedTable = false;
    std::atomic<pid_t> TableTid{0};
    // Its handles on the threads whose tables it took duplicates from, by
    // table (the process's last), in its own table; the last duplicate
    // taken, and of which block's descriptor, kept for that block's next
    // subdirectory.
    std::vector<TFd> Handles;
    const TChildBlock* PulledOf = nullptr;
    TFd Pulled;
    // Descriptors of its table that other threads let go of, closed by its
    // thread at its next read (the process's table's: in the owner's
    // context, closed by any thread that reads with it).
    std::mutex ClosesLock;
    std::vector<int> Closes;
    std::atomic<bool> HasCloses{false};
    // Workers that read with its table besides its own: one it started that
    // the system gave no table of its own.
    std::atomic<int> Sharers{0};
};

namespace {

// The reader and table of the calling thread, where it is a worker that
// reads with a table of its own.
thread_local const TDirReadAhead* GReaderOfThread = nullptr;
thread_local int GTableOfThread = -1;
// A worker's, once it has closed its own table as it leaves.
constexpr int NoTable = -2;

// Descriptors of the process's table that a thread of a table of its own
// could not close (the last worker out of a reader let go on a disk that
// stopped answering ends the reader on its own thread): closed by the next
// reader made.
struct TLeftForTheProcess {
    std::mutex Lock;
    std::vector<int> Fds;
};
TLeftForTheProcess& LeftForTheProcess() {
    static TNeverDestroyed<TLeftForTheProcess> left;
    return *left;
}

}  // namespace

TDirReadAhead::TDirReadAhead(const std::string& Root, int Workers, bool KeepListings, std::int64_t KeptBytesLimit,
                             std::function<bool()> OwnerWait, TGrowth Growth)
    : FRoot(new TNode),
      FRootPath(Root),
      FKeptBytesLimit(KeptBytesLimit),
      FFirstKeptBytesLimit(KeptBytesLimit),
      FOwnerWait(std::move(OwnerWait)),
      FWaited(std::move(Growth.Waited)) {
    FKeeping.store(KeepListings);
    FCores = CoresAvailable();
    // What a reader let go of on a disk left for the process's table.
    if (TableOfThisThread() == SharedTable) {
        TLeftForTheProcess& left = LeftForTheProcess();
        std::lock_guard<std::mutex> lock(left.Lock);
        for (int fd : left.Fds) close(fd);
        left.Fds.clear();
    }
    FPrivateTables = GPrivateTables.load(std::memory_order_relaxed) && ThreadsCanPullDescriptors();
    // An owner that must not wait on the disk leaves even the root to the
    // workers, which open it as they read it.
    if (FOwnerWait)
        Workers = std::max(Workers, 1);
    else if (!PrepareRoot()) {
        FRoot->Word = Failed;
        return;
    }

    // What the process holds already is not the reader's to take: a program
    // with many descriptors open would otherwise keep the last of them for
    // subdirectories and leave its workers none to open one with.
    const long long allowed = DescriptorsToSpare();
    FHeldLimit = int(std::clamp<long long>(allowed / 4 - Workers, 0, 4096));

    FQueue.push_back(FRoot.get());
    // Of the owner's thread; the workers added later are started by workers.
    FWorkerNice = std::min(getpriority(PRIO_PROCESS, 0) + WorkerNiceness, 19);
    const int workers = std::max(Workers, 0);
    FFirstWorkers = workers;
    // Each worker holds a descriptor or two at a time, besides those kept
    // for subdirectories: the workers added as reads wait take at most a
    // sixteenth of those the process has to spare.
    const int most =
        workers > 0 ? int(std::max<long long>(workers, std::min<long long>(Growth.MaxWorkers, allowed / 16))) : 0;
    for (int k = 0; k <= most; ++k) {
        FContexts.push_back(std::make_unique<TContext>());
        FContexts.back()->Index = k;
    }
    FThreads.reserve(std::size_t(most));
    // Set before the first worker starts: one may read the root while the
    // others are still being started.
    FQueueing.store(workers > 0);
    for (int k = 0; k < workers; ++k) {
        std::lock_guard<std::mutex> lock(FLock);
        if (!StartWorker(std::size_t(k))) break;
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (int(FThreads.size()) == workers && most > workers) FGrowTo.store(most);
    }
    if (FThreads.empty()) {
        FQueueing.store(false);
        // No worker to read the root: the owner's wait would never end.
        if (FOwnerWait) FRoot->Word = Failed;
    }
}

bool TDirReadAhead::StartWorker(std::size_t Index) {
    ++FRunning;
    // A thread starts with the table of the thread that starts it: a worker
    // added by a worker of a table of its own reads with that one until it
    // takes its own.
    const int table = TableOfThisThread();
    try {
        FThreads.emplace_back([this, Index, table] {
            // Its own at once, or it shares that one (and its starter then
            // leaves the table open as it leaves).
            if (table != SharedTable) {
                TContext& context = *FContexts[Index];
                TakeOwnTable(context);
                if (context.Table == SharedTable) {
                    context.Table = table;
                    GReaderOfThread = this;
                    GTableOfThread = table;
                    FContexts[std::size_t(table)]->Sharers.fetch_add(1);
                }
            }
            // Named before it reads anything, and below the owner's priority:
            // while the system is short of cores (memory reclaimed by every
            // thread that takes a page, dozens of workers at once), the
            // window's thread gets one first and goes on dispatching. (On
            // the five-million-directory tree read cold, the window's thread
            // waited for a core for up to half a second at a time; with the
            // workers below it, not once for as long as 100 ms.)
            pthread_setname_np(pthread_self(), WorkerName);
            setpriority(PRIO_PROCESS, pid_t(gettid()), FWorkerNice);
            {
                std::lock_guard<std::mutex> lock(FLock);
                FContexts[Index]->Tid = pid_t(gettid());
            }
            Work(*FContexts[Index]);
            Leave(*FContexts[Index]);
        });
    } catch (const std::system_error&) {
        --FRunning;
        return false;
    }
    FWorkers.store(int(FThreads.size()), std::memory_order_relaxed);
    return true;
}

void TDirReadAhead::Grow() {
    // Only while every worker has a read in hand and more wait their turn:
    // a worker more would otherwise find nothing to read.
    const std::size_t started = FThreads.size();
    const int awake = int(started) - (FSleeping - FWaking);
    // Nor once a quarter of the descriptors kept for subdirectories are
    // out: more workers ahead of the walk would keep the rest, and the
    // directories read after that, their parents' descriptors not kept, are
    // read by their paths, a round trip to a disk thread each (a tree of five
    // million directories read cold on 64 workers: a walk of 150 s instead
    // of 100 s).
    if (FStop.load() || awake >= FGrowTo.load(std::memory_order_relaxed) || FIdle > 0 || FThrottled > 0 ||
        FQueue.empty() || FHeld.load() > FHeldLimit / 4)
        return;
    if (FSleeping > FWaking) {
        ++FWaking;
        FSleepWake.notify_one();
        return;
    }
    // Where the system will not start one, the reader goes on with those it has.
    FContexts[started]->Added = true;
    if (!StartWorker(started)) FGrowTo.store(0, std::memory_order_relaxed);
}

void TDirReadAhead::Sleep(std::unique_lock<std::mutex>& Lock) {
    ++FSleeping;
    TellWatchers();
    FSleepWake.wait(Lock,
                    [this] { return FWaking > 0 || FStop.load() || (!FOwnerWait && FBusy == 0 && FQueue.empty()); });
    if (FWaking > 0) --FWaking;
    --FSleeping;
}

bool TDirReadAhead::ReadWaited(TContext& Context, std::chrono::nanoseconds Took) const {
    if (FWaited) return FWaited(Took);
    if (Took < WaitedReadTakes) return false;
    // Block input is counted where a read goes to a device, cache misses
    // of a local volume's metadata included, and nowhere else.
    struct rusage usage;
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return false;
    const bool rose = usage.ru_inblock > Context.InBlock;
    Context.InBlock = usage.ru_inblock;
    return rose;
}

bool TDirReadAhead::PrepareRoot() {
    if (!FRootPath.empty() && FRootPath.front() == '/') FRootFd = OpenDirectory(FRootPath, O_RDONLY);
    if (FRootFd.Valid()) FAbove = DirectoryAndAncestors(FRootFd.Get());
    if (FAbove.empty()) return false;
    FDev = FAbove.front().Dev;
    FRoot->Ino = std::uint32_t(FAbove.front().Ino);
    FShortReadEnds = IsOrdinaryVolume(FRootFd.Get());
    FInodesInUse = ::InodesInUse(FRootFd.Get());
    return true;
}

TDirReadAhead::~TDirReadAhead() {
    Stop();
    FreeNamesLetGo();
    LetOwnersDescriptorsGo();
    struct TRootLast {
        TDirReadAhead* Reader;
        ~TRootLast() { Reader->Discard(SharedTable, Reader->FRootFd); }
    } rootLast{this};
    // Descriptors and names still kept for subdirectories never opened (a
    // reader that read everything has none left, and a million nodes are
    // then let go without a look at each).
    if (FLiveBlocks.load() == 0) return;
    std::vector<const TNode*> pending{FRoot.get()};
    while (!pending.empty()) {
        const TNode* node = pending.back();
        pending.pop_back();
        const std::uint32_t n = node->ChildCount() + node->More();
        if (n == 0) continue;
        for (std::uint32_t k = 0; k < n; ++k) pending.push_back(&node->Children[k]);
        TChildBlock* block = TChildBlock::Of(node);
        Discard(block->FdTable, block->Fd);
        block->~TChildBlock();
    }
}

void TDirReadAhead::LetOwnersDescriptorsGo() {
    // The process's descriptors the reader holds, wherever it ends: on the
    // owner's thread, or on the last worker of a reader let go on a disk.
    // (Those of the workers' own tables went with them.)
    if (FContexts.empty()) return;
    TContext& owner = *FContexts.back();
    for (int fd : owner.Closes) {
        TFd closing(fd);
        Discard(SharedTable, closing);
    }
    owner.Closes.clear();
    for (TFd& handle : owner.Handles) Discard(SharedTable, handle);
    Discard(SharedTable, owner.Pulled);
}

void TDirReadAhead::Stop() {
    FStop.store(true);
    {
        // Once the lock has been taken after the stop, no worker starts
        // another (Grow looks at FStop under it): FThreads stays as it is.
        std::lock_guard<std::mutex> lock(FLock);
        FWork.notify_all();
        FSleepWake.notify_all();
    }
    for (std::thread& thread : FThreads)
        if (thread.joinable()) thread.join();
}

void TDirReadAhead::Abandon(std::unique_ptr<TDirReadAhead> Reader, std::chrono::milliseconds Bound) {
    if (!Reader) return;
    TDirReadAhead* reader = Reader.release();
    reader->FStop.store(true);
    {
        std::unique_lock<std::mutex> lock(reader->FLock);
        reader->FWork.notify_all();
        reader->FSleepWake.notify_all();
        auto gone = [reader] { return reader->FRunning == 0; };
        reader->FOwnerWake.wait_for(lock, Bound, gone);
        // A worker that is ready to run waits for no disk, only for a core:
        // on a busy machine one below the owner's priority may not get one
        // within Bound. Such workers are waited for, up to RunnableBound.
        const auto until = std::chrono::steady_clock::now() + RunnableBound;
        while (!gone() && std::chrono::steady_clock::now() < until && reader->AnyWorkerRunnable(lock))
            reader->FOwnerWake.wait_for(lock, std::chrono::milliseconds(2), gone);
        if (reader->FRunning > 0) {
            // A worker still waits on a disk that stopped answering: the
            // reader is left to its workers, and the last of them to come
            // back lets it go.
            reader->FOrphaned = true;
            CountThreadLeftOnDisk(reader->FRunning);
            for (std::thread& thread : reader->FThreads) thread.detach();
            return;
        }
    }
    if (reader->FLiveBlocks.load() == 0) {
        // Every descriptor goes here and now; the memory (for a tree of
        // millions, tens of milliseconds to give back) on a thread of its
        // own, with the owner going on meanwhile.
        reader->Stop();
        reader->LetOwnersDescriptorsGo();
        reader->Discard(SharedTable, reader->FRootFd);
        std::size_t bytes = 0;
        for (const auto& context : reader->FContexts) bytes += context->Memory.Used();
        LetGoAside(std::unique_ptr<TDirReadAhead>(reader), bytes);
        return;
    }
    // Descriptors of directories never opened are still in their blocks.
    delete reader;
}

bool TDirReadAhead::AnyWorkerRunnable(std::unique_lock<std::mutex>& Lock) const {
    std::vector<pid_t> tids;
    for (const auto& context : FContexts)
        if (context->Tid != 0) tids.push_back(context->Tid);
    // One started that has not run yet has read nothing.
    if (int(tids.size()) < FRunning) return true;
    // The workers' states are read without the lock, which the workers need
    // to leave. A thread id stays its worker's until it has left: one that
    // left meanwhile has no state to read, or the state of a thread of the
    // process that runs, and costs one more short wait at most.
    Lock.unlock();
    bool runnable = false;
    for (std::size_t k = 0; k < tids.size() && !runnable; ++k) runnable = IsThreadRunnable(tids[k]);
    Lock.lock();
    return runnable;
}

void TDirReadAhead::Leave(TContext& Context) {
    // Its handles and duplicates are in its own thread's table, whichever
    // that is.
    Context.PulledOf = nullptr;
    if (Context.Table == Context.Index && Context.Sharers.load() == 0) {
        // A table of its own goes with it, the descriptors still kept for
        // subdirectories included: closed here, while it counts as running,
        // rather than by the system once it has been joined (hundreds of
        // them, at the worker's low priority, on a busy machine).
        for (TFd& handle : Context.Handles) handle.Release();
        Context.Pulled.Release();
        {
            std::lock_guard<std::mutex> lock(Context.ClosesLock);
            Context.Closes.clear();
        }
        syscall(SYS_close_range, 0U, ~0U, 0U);
        // Its thread has no table left: whatever it lets go of from now on
        // (the reader, as the last one out) is another table's.
        GTableOfThread = NoTable;
    } else {
        Context.Handles.clear();
        Context.Pulled.Reset();
        if (Context.Table >= 0 && Context.Table != Context.Index)
            FContexts[std::size_t(Context.Table)]->Sharers.fetch_sub(1);
    }
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        Context.Tid = 0;
        --FRunning;
        if (FOrphaned) CountThreadLeftOnDisk(-1);
        last = FOrphaned && FRunning == 0;
        FOwnerWake.notify_all();
    }
    if (last) delete this;
}

bool TDirReadAhead::AllWorkersWait() const {
    // A worker woken to wait no more still counts as waiting until it has
    // the lock again: what it would find then tells.
    const int waiting = FThrottled + FIdle + (FSleeping - FWaking);
    return waiting == FRunning && !FWanted && (FQueue.empty() || Throttled());
}

bool TDirReadAhead::WaitUntilWorkersWait(std::chrono::milliseconds Timeout) {
    std::unique_lock<std::mutex> lock(FLock);
    ++FWatchers;
    const bool met = FOwnerWake.wait_for(lock, Timeout, [this] { return AllWorkersWait(); });
    --FWatchers;
    return met;
}

bool TDirReadAhead::WaitUntilWorkersLeave(std::chrono::milliseconds Timeout) {
    // Each worker wakes the owner as it leaves (Leave).
    std::unique_lock<std::mutex> lock(FLock);
    return FOwnerWake.wait_for(lock, Timeout, [this] { return FRunning == 0; });
}

const TDirReadAhead::TNode* TDirReadAhead::Root() const {
    return FRoot.get();
}

bool TDirReadAhead::Read(const TNode* Node) {
    if (!Node) return false;
    TNode* node = const_cast<TNode*>(Node);
    if (Parked(node)) return false;
    if (FOwnerWait) return WaitForWorkers(node);
    while (true) {
        const std::uint32_t word = node->Word.load(std::memory_order_acquire);
        const int state = int(word & TNode::StateMask);
        if (state == Done || state == Failed) return state == Done;
        if (state == Queued && FStop.load()) return false;
        // Read here when no worker has taken it yet; while a worker reads
        // it, a directory near it that holds no subdirectory is read
        // meanwhile, where that helps (see ReadsLeaves). (Reading other
        // directories would start reading the tree in another place, and
        // every place read at once keeps the descriptors of its directories
        // open.)
        const bool leaves = ReadsLeaves();
        TNode* taken = nullptr;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (state == Queued && node->Claim())
                taken = node;
            else
                taken = leaves ? TakeLeafNear(node) : nullptr;
            // Counted as busy, so that the workers do not end while the
            // subdirectories of the node are still to come.
            if (taken) ++FBusy;
        }
        if (!taken) {
            node->Word.wait((word & ~TNode::StateMask) | Claimed, std::memory_order_acquire);
            continue;
        }
        CloseLetGo(*FContexts.back());
        ReadNode(*FContexts.back(), taken);
        if (taken == node && leaves) ReadLeaves(*FContexts.back(), node);
        std::lock_guard<std::mutex> lock(FLock);
        if (--FBusy == 0 && FQueue.empty()) {
            FWork.notify_all();
            FSleepWake.notify_all();
        }
    }
}

bool TDirReadAhead::WaitForWorkers(TNode* Node) {
    // The owner reads nothing itself: a directory may wait on a disk for as
    // long as the disk takes. It waits for a worker instead, in steps, and
    // the one it waits for is read next.
    auto finished = [Node] {
        const int state = Node->State();
        return state == Done || state == Failed;
    };
    // A read ends within microseconds as a rule: where a core is left for
    // the owner beside the workers, it looks for the end a moment before it
    // first sleeps, and the worker need not wake it. (One worker on a
    // machine of many cores: a run of 2.6 s instead of 2.0 s without, as
    // every read would end in a wake-up. With no core to spare, the looking
    // would take the workers' time.)
    bool looked = Workers() >= FCores;
    // Most nodes asked for are read by then (every one in pass 1): those
    // return before the clock is read.
    if (finished()) return Node->State() == Done;
    const auto waitStart = std::chrono::steady_clock::now();
    while (!finished()) {
        // The owner never sleeps on the lock: a worker may hold it while the
        // system makes it wait for memory (a tree of millions read from the
        // disk: the window's thread once slept 242 ms on it). Where the lock
        // is held, the node is asked for at the next step.
        {
            std::unique_lock<std::mutex> lock(FLock, std::defer_lock);
            if (TryLockSoon(lock) && Node->State() == Queued) {
                if (FStop.load() || FRunning == 0) return false;
                FWanted = Node;
                if (Throttled() && FKeptBytesLimit < KeptBytesCeiling * FFirstKeptBytesLimit) {
                    // The listings that hold the workers back are of
                    // directories the walk does not need yet, read early
                    // elsewhere in the tree: it waits for one no worker has
                    // taken. The workers read on beside them, within a bound
                    // raised for the purpose, instead of one directory at a
                    // time as the walk asks (a walk of 10 s instead of 1.2 s).
                    FKeptBytesLimit =
                        std::min(FKeptBytes.load() + FFirstKeptBytesLimit, KeptBytesCeiling * FFirstKeptBytesLimit);
                    FWork.notify_all();
                } else {
                    // Any worker waiting reads it (and one busy does next):
                    // one woken, not all that wait while the listings are
                    // held.
                    FWork.notify_one();
                }
            }
        }
        if (!std::exchange(looked, true) && SpinUntil(finished, OwnerLooksFor)) break;
        // It sleeps on the node's word until the worker that finishes the
        // node wakes it (Finish), or for a step. With no core to spare, a
        // wake for every directory would take the workers' cores as often:
        // it naps short steps instead, unwoken, while they read on ahead
        // (a run of t100k on 2 cores 6% shorter, on one core 16%), for the
        // first OwnerNapsFor of a wait (by the clock: on a busy machine each
        // nap may wait a while for a core); a longer wait is one for the
        // disk.
        // Not once workers were added for reads that waited for the disk:
        // those wait there, not for a core, and the walk follows them close.
        const bool nap = Workers() >= FCores && Workers() <= FFirstWorkers &&
                         std::chrono::steady_clock::now() - waitStart < OwnerNapsFor;
        if (!nap) FOwnerWaits.store(Node, std::memory_order_seq_cst);
        const std::uint32_t word = Node->Word.load(std::memory_order_seq_cst);
        const int state = int(word & TNode::StateMask);
        if (state != Done && state != Failed) {
            timespec step{0, nap ? OwnerNap : 10 * 1000 * 1000};
            syscall(SYS_futex, WordAddress(Node), FUTEX_WAIT_PRIVATE, word, &step, nullptr, 0);
        }
        if (!nap) FOwnerWaits.store(nullptr, std::memory_order_seq_cst);
        // The window is dispatched after each 10 ms of waiting, napped or not.
        if (nap) continue;
        if (!finished() && !FOwnerWait()) return false;
    }
    return Node->State() == Done;
}

void TDirReadAhead::ReadLeaves(TContext& Context, TNode* Node) {
    // Where link counts tell, a subdirectory with two links holds none; the
    // owner's walk does not ask for it, and until it is read the directory
    // keeps its descriptor for it.
    if (Node->State() != Done) return;
    const std::uint32_t n = Node->ChildCount();
    for (std::uint32_t k = 0; k < n && !FStop.load(); ++k) {
        TNode* child = &Node->Children[k];
        if (!child->Leaf() || child->State(std::memory_order_relaxed) != Queued) continue;
        if (child->Claim()) ReadNode(Context, child);
    }
}

TDirReadAhead::TNode* TDirReadAhead::TakeLeafNear(TNode* Node) {
    if (FStop.load()) return nullptr;
    // Later siblings of Node, then of each directory above it, a few of each.
    constexpr std::uint32_t look = 64;
    for (TNode* node = Node; node->Parent; node = node->Parent) {
        TNode* parent = node->Parent;
        TNode* end = parent->Children + parent->ChildCount();
        TNode* last = end - node - 1 > std::ptrdiff_t(look) ? node + 1 + look : end;
        for (TNode* next = node + 1; next < last; ++next) {
            if (next->Leaf() && next->Claim()) return next;
        }
    }
    return nullptr;
}

TDirReadAhead::TNode* TDirReadAhead::TakeQueued() {
    if (FWanted) {
        TNode* wanted = FWanted;
        FWanted = nullptr;
        if (!FStop.load() && wanted->Claim()) return wanted;
    }
    while (!FQueue.empty() && !FStop.load()) {
        TNode* node = FQueue.back();
        FQueue.pop_back();
        if (node->Claim()) return node;
    }
    return nullptr;
}

const TDirReadAhead::TNode* TDirReadAhead::ChildAt(const TNode* Node, std::uint32_t Index) const {
    return Index < Node->ChildCount() ? &Node->Children[Index] : nullptr;
}

bool TDirReadAhead::Listing(const TNode* Node, TSubdirListing& Listing) {
    if (!FKeeping.load()) return false;
    Listing.Entries.clear();
    Listing.Names.clear();
    const std::uint32_t n = Node->ChildCount();
    if (n == 0) return true;
    TChildBlock* block = TChildBlock::Of(Node);
    if (!block->Kept.exchange(false)) return false;
    Listing.Entries.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const char* name = block->Names.Name(k);
        const std::size_t length = std::strlen(name);
        Listing.Entries.push_back(
            {std::uint32_t(Listing.Names.size()), std::uint16_t(length), block->Names.Ino(k), block->Names.Links(k)});
        Listing.Names.append(name, length);
    }
    const std::int64_t before = FKeptBytes.fetch_sub(block->Bytes);
    DropNames(block, true);
    // Workers that wait for listings to be taken go on once well below the
    // bound, so that they are not woken for every one.
    const std::int64_t resume = FKeptBytesLimit / 4 * 3;
    if (before > resume && before - std::int64_t(block->Bytes) <= resume) {
        std::lock_guard<std::mutex> lock(FLock);
        if (FThrottled > 0) FWork.notify_all();
    }
    return true;
}

bool TDirReadAhead::Parked(const TNode* Node) const {
    return Node != FRoot.get() && !Node->IsRest() && TChildBlock::Of(Node->Parent)->Parked;
}

void TDirReadAhead::Adopt(const TNode* Part, std::string_view Path) {
    const std::uint32_t n = Part->ChildCount();
    if (n == 0 || Part->State() != Done) return;
    TChildBlock* block = TChildBlock::Of(Part);
    if (!block->Parked) return;
    // The directory's path below the root, as OpenBelowWithoutLinks takes it.
    if (!LiesAtOrBelow(FRootPath, Path)) return;
    std::string_view below = Path.substr(FRootPath.size());
    if (!below.empty() && below.front() == '/') below.remove_prefix(1);
    TNode* children = const_cast<TNode*>(Part)->Children;
    try {
        std::lock_guard<std::mutex> lock(FLock);
        FAdopted.emplace(block, below);
        if (FQueueing.load(std::memory_order_relaxed) && FQueue.capacity() < FQueue.size() + n)
            FQueue.reserve(std::max(2 * FQueue.capacity(), FQueue.size() + n));
        block->Adopted = true;
        block->Parked = false;
        // Claimed while they waited, by no one: queued again, the first last.
        for (std::uint32_t k = n; k-- > 0;) {
            const std::uint32_t word = children[k].Word.load(std::memory_order_relaxed);
            children[k].Word.store((word & ~TNode::StateMask) | Queued, std::memory_order_relaxed);
            if (FQueueing.load(std::memory_order_relaxed)) FQueue.push_back(&children[k]);
        }
        for (int k = std::min<int>(int(n), FIdle); k > 0; --k) FWork.notify_one();
    } catch (const std::bad_alloc&) {
        // They stay where they were: read by their paths by the owner.
    }
}

void TDirReadAhead::EndListings() {
    FKeeping.store(false);
    std::lock_guard<std::mutex> lock(FLock);
    FWork.notify_all();
}

void TDirReadAhead::DropNames(TChildBlock* Block, bool ByOwner) {
    if (Block->Holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Its descriptor went when its last subdirectory was opened.
    if (ByOwner && Block->Bytes >= sizeof(char*)) {
        char* bytes = Block->Names.Release();
        char* next = FNamesLetGo.load(std::memory_order_relaxed);
        do std::memcpy(bytes, &next, sizeof next);
        while (!FNamesLetGo.compare_exchange_weak(next, bytes, std::memory_order_release, std::memory_order_relaxed));
        // Workers that read take the chain as fast as it grows; one that
        // grows long has no worker reading, and no worker's arena is busy.
        FOwnerLetGo = next ? FOwnerLetGo + 1 : 1;
        if (FOwnerLetGo >= OwnerFreesFrom) {
            FOwnerLetGo = 0;
            FreeNamesLetGo();
        }
    } else {
        Block->Names.Reset();
    }
    FLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void TDirReadAhead::FreeNamesLetGo() {
    for (char* bytes = FNamesLetGo.exchange(nullptr, std::memory_order_acquire); bytes;) {
        char* next;
        std::memcpy(&next, bytes, sizeof next);
        delete[] bytes;
        bytes = next;
    }
}

const TDirReadAhead::TNode* TDirReadAhead::Rest(const TNode* Node) const {
    return Node->More() ? &Node->Children[Node->ChildCount()] : nullptr;
}

bool TDirReadAhead::WholeOwnSize(const TNode* Node, std::int64_t& Own) {
    Own = 0;
    for (const TNode* part = Node; part; part = Rest(part)) {
        if (!Read(part)) return false;
        Own = AddSizes(Own, part->OwnSize);
    }
    return true;
}

bool TDirReadAhead::KnownLeaf(const TNode* Node) {
    return Node->Leaf();
}

bool TDirReadAhead::MayBe(const TNode* Node, std::uint64_t Dev, std::uint64_t Ino) const {
    return Dev == FDev && Node->Ino == std::uint32_t(Ino);
}

void TDirReadAhead::Work(TContext& Context) {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStop.load()) {
        // The directory the owner waits for is read whatever is kept.
        if (Throttled() && !FWanted) {
            ++FThrottled;
            TellWatchers();
            FWork.wait(lock);
            --FThrottled;
            continue;
        }
        TNode* node = TakeQueued();
        if (!node) {
            // Everything found has been read. (An owner that waits for the
            // workers may still ask for a directory no read queued.)
            if ((FBusy == 0 && !FOwnerWait) || FStop.load()) break;
            ++FIdle;
            TellWatchers();
            FWork.wait(lock);
            --FIdle;
            continue;
        }
        ++FBusy;
        lock.unlock();
        if (FNamesLetGo.load(std::memory_order_relaxed)) FreeNamesLetGo();
        // Every directory but the root is read with the worker's own table.
        if (!Context.TriedTable && node != FRoot.get()) TakeOwnTable(Context);
        CloseLetGo(Context);
        const bool grows = FGrowTo.load(std::memory_order_relaxed) > 0;
        const auto start = grows ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        Context.QueuesLater = true;
        ReadNode(Context, node);
        Context.QueuesLater = false;
        const bool waited = grows && ReadWaited(Context, std::chrono::steady_clock::now() - start);
        LockSoon(lock);
        // One taking of the lock a read: what it found is queued here.
        if (Context.Found) {
            Queue(Context.Found, Context.FoundQueued, Context.FoundCount, Context.FoundMore);
            Context.Found = nullptr;
        }
        if (waited) {
            Context.Unwaited = 0;
            Grow();
        }
        if (--FBusy == 0 && FQueue.empty()) {
            FWork.notify_all();
            FSleepWake.notify_all();
        }
        // An added worker also sleeps, waited or not, once a quarter of the
        // descriptors kept for subdirectories are out (see Grow).
        const bool scarce = FHeld.load() > FHeldLimit / 4;
        if (Context.Added && (scarce || (!waited && ++Context.Unwaited >= SleepAfterReads))) {
            Context.Unwaited = 0;
            Sleep(lock);
        }
    }
}

void TDirReadAhead::Finish(TNode* Node, int State, std::uint32_t Children, bool More) {
    // Only the thread that claimed the node writes its word now.
    const std::uint32_t made = Node->Word.load(std::memory_order_relaxed) & (TNode::LeafBit | TNode::RestBit);
    Node->Word.store(made | (More ? TNode::MoreBit : 0) | (Children << TNode::CountShift) | std::uint32_t(State),
                     std::memory_order_seq_cst);
    Node->Word.notify_all();
    // The owner stores what it waits for before it looks at the state: one
    // of the two sees the other.
    if (FOwnerWaits.load(std::memory_order_seq_cst) == Node)
        syscall(SYS_futex, WordAddress(Node), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// ---- descriptor tables --------------------------------------------------------

void TDirReadAhead::SetPrivateTables(bool Private) {
    GPrivateTables.store(Private, std::memory_order_relaxed);
}

int TDirReadAhead::TableOfThisThread() const {
    return GReaderOfThread == this ? GTableOfThread : SharedTable;
}

void TDirReadAhead::TakeOwnTable(TContext& Context) {
    Context.TriedTable = true;
    if (!FPrivateTables || !FRootFd.Valid()) return;
    if (!TakeOwnDescriptorTable(FRootFd.Get())) return;
    Context.Table = Context.Index;
    Context.TableTid.store(pid_t(gettid()), std::memory_order_release);
    GReaderOfThread = this;
    GTableOfThread = Context.Index;
}

int TDirReadAhead::BlockFd(TContext& Context, TChildBlock* Block) {
    if (!Block->Fd.Valid()) return -1;
    if (Block->FdTable == Context.Table) return Block->Fd.Get();
    if (Context.PulledOf == Block) return Context.Pulled.Get();
    Context.PulledOf = nullptr;
    Context.Pulled.Reset();
    // A handle on a thread of that table, made once.
    const int table = Block->FdTable;
    const std::size_t slot = table == SharedTable ? FContexts.size() : std::size_t(table);
    if (Context.Handles.size() <= slot) {
        try {
            Context.Handles.resize(FContexts.size() + 1);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    TFd& handle = Context.Handles[slot];
    if (!handle.Valid()) {
        const pid_t tid = table == SharedTable ? 0 : FContexts[slot]->TableTid.load(std::memory_order_acquire);
        if (table != SharedTable && tid == 0) return -1;
        handle = ThreadHandle(tid);
        if (!handle.Valid()) return -1;
    }
    // The block's descriptor stays open meanwhile: the node opened from it
    // is one of those still to be opened.
    Context.Pulled = PullDescriptor(handle.Get(), Block->Fd.Get());
    if (!Context.Pulled.Valid()) return -1;
    Context.PulledOf = Block;
    return Context.Pulled.Get();
}

void TDirReadAhead::LetGoOfFd(TChildBlock* Block) {
    if (!Block->Fd.Valid()) return;
    FHeld.fetch_sub(1);
    const int table = Block->FdTable;
    if (table == TableOfThisThread()) {
        Block->Fd.Reset();
        return;
    }
    // Only a thread that reads with its table can close it.
    TContext& holder = table == SharedTable ? *FContexts.back() : *FContexts[std::size_t(table)];
    const int fd = Block->Fd.Release();
    std::lock_guard<std::mutex> lock(holder.ClosesLock);
    try {
        holder.Closes.push_back(fd);
        holder.HasCloses.store(true, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        // It closes with its table: the worker's, when it ends; the
        // process's, never.
    }
}

void TDirReadAhead::CloseLetGo(TContext& Context) {
    TContext& list = Context.Table == SharedTable ? *FContexts.back() : Context;
    if (!list.HasCloses.load(std::memory_order_acquire)) return;
    std::vector<int> fds;
    {
        std::lock_guard<std::mutex> lock(list.ClosesLock);
        fds.swap(list.Closes);
        list.HasCloses.store(false, std::memory_order_relaxed);
    }
    for (int fd : fds) close(fd);
}

void TDirReadAhead::Discard(int Table, TFd& Fd) {
    if (!Fd.Valid()) return;
    if (Table == TableOfThisThread()) {
        Fd.Reset();
    } else if (Table == SharedTable) {
        TLeftForTheProcess& left = LeftForTheProcess();
        const int fd = Fd.Release();
        std::lock_guard<std::mutex> lock(left.Lock);
        try {
            left.Fds.push_back(fd);
        } catch (const std::bad_alloc&) {
        }
    } else {
        // It went with its worker's table.
        Fd.Release();
    }
}

TFd TDirReadAhead::OpenNode(TContext& Context, TNode* Node) {
    TNode* parent = Node->Parent;
    TChildBlock* block = TChildBlock::Of(parent);
    const std::uint32_t index = std::uint32_t(Node - parent->Children);
    // The root's descriptor has its number in every table (a worker takes
    // a table of its own only once the root is open); a block's is used
    // from the table of the thread that read it, or as a duplicate of it.
    const int from = block->OfRoot ? FRootFd.Get() : block->RestOnly && !Node->IsRest() ? -1 : BlockFd(Context, block);
    // The rest of the directory is read from where its last part stopped,
    // through a descriptor that shares the position (every descriptor of
    // one directory's parts shares it with the first), or through the very
    // descriptor where no subdirectory needs it.
    TFd fd;
    if (!Node->IsRest() && block->Adopted) {
        fd = OpenAdopted(block, Node, index);
    } else if (from >= 0 && Node->IsRest() && block->RestOnly) {
        // A duplicate taken from another table shares the position too.
        if (block->FdTable == Context.Table) {
            fd = std::move(block->Fd);
            FHeld.fetch_sub(1);
        } else {
            fd = std::move(Context.Pulled);
            Context.PulledOf = nullptr;
            LetGoOfFd(block);
        }
    } else if (from >= 0) {
        fd = TFd(WhenDescriptorsAllow([&] {
            return Node->IsRest() ? fcntl(from, F_DUPFD_CLOEXEC, 0) : openat(from, block->Names.Name(index), DirFlags);
        }));
    }
    // The last subdirectory opened gives back what they shared.
    if (block->Unopened.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        LetGoOfFd(block);
        if (Context.PulledOf == block) {
            Context.PulledOf = nullptr;
            Context.Pulled.Reset();
        }
        if (block->Adopted) {
            std::lock_guard<std::mutex> lock(FLock);
            FAdopted.erase(block);
        }
        DropNames(block);
    }
    return fd;
}

TFd TDirReadAhead::OpenAdopted(TChildBlock* Block, TNode* Node, std::uint32_t Index) {
    std::string path;
    try {
        std::lock_guard<std::mutex> lock(FLock);
        const auto found = FAdopted.find(Block);
        if (found == FAdopted.end()) return TFd();
        path = found->second;
        if (!path.empty()) path += '/';
        path += Block->Names.Name(Index);
    } catch (const std::bad_alloc&) {
        return TFd();
    }
    TFd fd = OpenBelowWithoutLinks(FRootFd.Get(), path, O_RDONLY);
    // Moved or replaced since its directory was read: not the directory
    // its parent's read found, and read as one that went.
    struct stat st;
    if (fd.Valid() &&
        (fstat(fd.Get(), &st) != 0 || std::uint64_t(st.st_dev) != FDev || std::uint32_t(st.st_ino) != Node->Ino))
        fd.Reset();
    return fd;
}

bool TDirReadAhead::IsAncestorBelowRoot(const TNode* Parent, int ParentFd, TPart& Part, TDirId Sub) const {
    bool maybe = false;
    for (const TNode* p = Parent; p && p != FRoot.get() && !maybe; p = p->Parent)
        maybe = p->Ino == std::uint32_t(Sub.Ino);
    if (!maybe) return false;
    // The low bits match a directory on the way down: only the identities of
    // the directories above this one, found once per part, can tell.
    if (Part.Above.empty()) Part.Above = DirectoryAndAncestors(ParentFd);
    return IsSystemDirectory(Part.Above, Sub);
}

void TDirReadAhead::ReadNode(TContext& Context, TNode* Node) {
    const bool isRoot = Node == FRoot.get();
    if (FStop.load() || (isRoot && FOwnerWait && !PrepareRoot())) {
        Finish(Node, Failed);
        return;
    }
    TFd own = isRoot ? TFd() : OpenNode(Context, Node);
    const int fd = isRoot ? FRootFd.Get() : own.Get();
    if (fd < 0) {
        Finish(Node, Failed);
        return;
    }
    try {
        ListNode(Context, Node, fd, std::move(own));
    } catch (const std::bad_alloc&) {
        // Nothing of the listing was given out: the node is not read.
        FOutOfMemory.store(true, std::memory_order_relaxed);
        Finish(Node, Failed);
    }
}

bool TDirReadAhead::ReadPart(TContext& Context, TNode* Node, int Fd, TPart& Part) {
    if (!Context.Buffer) Context.Buffer.reset(new char[DirBufferSize]);
    char* buffer = Context.Buffer.get();
    Context.Entries.clear();
    Context.Names.clear();
    std::uint32_t entries = 0;
    bool end = false;
    while (!end && entries < PartEntries) {
        // Blocks of a part's size: an entry stat'ed may wait for the disk,
        // and the owner waits for the whole part.
        const long got = ReadDirBlock(Fd, buffer, FShortReadEnds, end, PartBlockSize);
        if (got <= 0) {
            end = true;
            break;
        }
        bool stopped = false;
        ForEachDirent(buffer, got, [&](const TLinuxDirent64& d) {
            if (stopped || IsDotName(d.d_name)) return;
            if (++entries % StopCheckEvery == 0 && FStop.load(std::memory_order_relaxed)) {
                stopped = true;
                return;
            }
            struct stat st;
            // Gone since the directory was read: not there any more.
            if (fstatat(Fd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            if (!(d.d_type == DT_DIR || (d.d_type == DT_UNKNOWN && S_ISDIR(st.st_mode)))) {
                Part.Own = AddSizes(Part.Own, st.st_size);
                return;
            }
            const TDirId sub{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
            if (IsSystemDirectory(FAbove, sub) || IsAncestorBelowRoot(Node, Fd, Part, sub)) return;
            Context.Entries.push_back({std::uint32_t(Context.Names.size()),
                                       std::uint32_t(std::min<std::uint64_t>(st.st_nlink, UINT32_MAX)),
                                       std::uint64_t(st.st_ino)});
            Context.Names.append(d.d_name, std::strlen(d.d_name) + 1);
        });
        if (stopped) return false;
    }
    Part.More = !end;
    return true;
}

TDirReadAhead::TChildBlock* TDirReadAhead::MakeChildren(TContext& Context, TNode* Node, const TPart& Part) {
    const std::uint32_t count = std::uint32_t(Context.Entries.size());
    const std::uint32_t nodes = count + (Part.More ? 1 : 0);
    if (nodes == 0) return nullptr;
    TChildBlock* block = TChildBlock::Make(Context.Memory, nodes);
    TNode* children = block->Nodes();
    // A later part of a directory is a rest node in the block of the part
    // before it.
    block->OfRoot = Node == FRoot.get() || (Node->IsRest() && TChildBlock::Of(Node->Parent)->OfRoot);
    block->Names = TSubdirNames(Context.Entries, Context.Names);
    block->Bytes = std::uint32_t(std::min<std::size_t>(TSubdirNames::Bytes(count, Context.Names.size()), UINT32_MAX));
    for (std::uint32_t k = 0; k < count; ++k) {
        const TSubdirNames::TEntry& entry = Context.Entries[k];
        TNode* child = new (&children[k]) TNode;
        child->Parent = Node;
        child->Ino = std::uint32_t(entry.Ino);
        if (FShortReadEnds && entry.Links == 2) child->Word.store(Queued | TNode::LeafBit, std::memory_order_relaxed);
    }
    if (Part.More) {
        TNode* rest = new (&children[count]) TNode;
        rest->Parent = Node;
        rest->Ino = Node->Ino;
        rest->Word.store(Queued | TNode::RestBit, std::memory_order_relaxed);
    }
    block->Unopened.store(nodes, std::memory_order_relaxed);
    FLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    // Kept for the owner, whose walk takes it instead of listing the
    // directory again; counted before anyone can take it.
    if (count > 0 && FKeeping.load()) {
        block->Holds.store(2, std::memory_order_relaxed);
        block->Kept.store(true, std::memory_order_relaxed);
        FKeptBytes.fetch_add(block->Bytes);
    }
    return block;
}

void TDirReadAhead::ListNode(TContext& Context, TNode* Node, int Fd, TFd Own) {
    TPart part;
    if (!ReadPart(Context, Node, Fd, part)) {
        Finish(Node, Failed);
        return;
    }
    TChildBlock* const block = MakeChildren(Context, Node, part);
    TNode* const children = block ? block->Nodes() : nullptr;
    const std::uint32_t count = std::uint32_t(Context.Entries.size());
    // Kept for the subdirectories, which are opened from it, while few enough
    // are kept; beyond that only for the rest of the directory, which takes
    // it over (its subdirectories are then opened by their paths, once the
    // walk gives them). The root's own descriptor serves its subdirectories.
    bool parked = false;
    if (block && !block->OfRoot) {
        bool kept = FHeld.fetch_add(1) < FHeldLimit;
        if (!kept && part.More) {
            kept = true;
            block->RestOnly = true;
        }
        if (kept) {
            block->Fd = std::move(Own);
            block->FdTable = Context.Table;
        } else
            FHeld.fetch_sub(1);
        // The subdirectories wait for the walk's path, claimed by no one
        // meanwhile, so that no thread takes them (see Adopt).
        parked = (!kept || block->RestOnly) && count > 0;
        if (parked) {
            block->Parked = true;
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t word = children[k].Word.load(std::memory_order_relaxed);
                children[k].Word.store((word & ~TNode::StateMask) | Claimed, std::memory_order_relaxed);
            }
        }
    }
    Node->OwnSize = part.Own;
    Node->Children = children;
    Finish(Node, Done, count, part.More);
    if (!children || !FQueueing.load(std::memory_order_relaxed)) return;
    // (The owner may adopt the parked ones by now.)
    const std::uint32_t queued = parked ? 0 : count;
    if (Context.QueuesLater) {
        Context.Found = children;
        Context.FoundQueued = queued;
        Context.FoundCount = count;
        Context.FoundMore = part.More;
        return;
    }
    std::lock_guard<std::mutex> lock(FLock);
    Queue(children, queued, count, part.More);
}

void TDirReadAhead::Queue(TNode* Children, std::uint32_t Queued, std::uint32_t Count, bool More) {
    try {
        // The first subdirectory last, so that it is read next: the nodes are
        // read nearly in the order the walk lists them. The rest of the
        // directory goes before them all: the walk needs it next.
        for (std::uint32_t k = Queued; k-- > 0;) FQueue.push_back(&Children[k]);
        if (More) FQueue.push_back(&Children[Count]);
        for (int k = std::min<int>(int(Queued + More), FIdle); k > 0; --k) FWork.notify_one();
    } catch (const std::bad_alloc&) {
        // Those left out are read by whoever asks for them.
    }
}
