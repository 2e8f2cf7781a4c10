// A directory tree read for the program, on worker threads or on the
// owner's thread alone.
//
// TDirReadAhead reads the tree below one directory, by descriptor, on
// threads of its own and on the thread that asks for a directory no worker
// has taken yet (with no workers, on that thread alone): a directory is opened from its parent's descriptor, which
// stays open until every subdirectory has been opened from it, listed with getdents64, and every entry of it is stat'ed
// without following links. It never uses or changes the process's current directory, and it touches nothing but its own
// nodes.
//
// It descends by the walk's rules: a symbolic link is never a directory; a
// system directory (IsSystemDirectory: on another file system than its
// directory, or the same directory as one of its ancestors, the root's own
// ancestors included) is passed over: it has no node and is not read.
//
// Every other subdirectory is a node, made when its directory is read, in the
// order the directory lists them. Once read, a node holds its own size (the
// sum of st_size of every entry but the subdirectories, which count 0; a
// symbolic link with its own size; entries gone before they could be stat'ed
// count nothing; a sum beyond 64 bits stays at the largest) and its
// subdirectories. A node takes 32 bytes; names are kept only until the
// subdirectories are opened and a listing kept for the owner is taken.
//
// Parts: a directory is read a part of about PartEntries entries at a time, so
// that the owner can go on with the first subdirectories of a huge directory
// while the rest is still to be read. A part that does not reach the end of
// its directory is followed by a node of its own for the rest (Rest); the
// directory's own size is the sum over its parts (WholeOwnSize), its
// subdirectories those of all its parts in order.
//
// Descriptors: while more directories wait for their subdirectories to be
// opened than a share of the process's limit, a directory read keeps none,
// and its subdirectories wait for the owner's walk: Read gives false for
// them until the owner gives their directory's path (Adopt), and from then
// on they are read as the others, each opened by its path below the root
// without following a link and read only where it is still the directory
// its parent's read found. The workers then read ahead where the walk
// goes, not deeper where they were, and no directory is left for the owner
// to read by its path.
//
// Listings: a reader made to keep them holds, for every directory it reads
// that has subdirectories, their names, inode numbers and link counts until
// its owner takes them (Listing), so that the owner's walk need not list the
// directory again. Listings are taken in about the order the reader reads
// them; while those kept and not yet taken pass a bound, the workers wait.
// EndListings() lets the rest go and the workers read on unbounded.
//
// Threads: the constructor starts the workers, Stop() makes them stop and
// returns once none runs, the destructor stops them too. Every worker runs
// WorkerNiceness below the nice value of the thread that made the reader,
// so that while the system is short of cores that thread gets one first.
//
// More workers while the reads wait on a device: a reader given a bound
// (TReadGrowth) above its workers starts one more, up to the bound, each time a
// worker's read is seen to have waited for a block device while every
// worker is busy and directories are still queued. A cold disk answers
// more requests at once the more it is given, and a worker asleep on it
// takes no core; read from the cache, a read never waits and the workers
// stay as many as started. A share or FUSE volume does no block input, and
// never adds a worker: one that stops answering holds only those started.
// A worker so added that reads a while without waiting (the rest of the
// tree is in the cache) sleeps until reads wait again: many workers on
// few cores read a cached tree more slowly than as many as the cores.
// Workers once started stay until the reader stops. No thread, no
// descriptor and no memory outlives the object. Everything but the workers
// themselves is for the one thread that owns the object; node pointers stay
// valid for the object's life.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Directory.h"

// The subdirectories of one part as the reader found them: every
// subdirectory on the directory's own volume that is not the directory itself
// or one of its ancestors, in the order the directory lists them, with the
// inode number and link count its lstat gave.
struct TSubdirListing {
    struct TEntry {
        std::uint32_t NameOffset = 0;  // in Names, which holds them without separators
        std::uint16_t NameLength = 0;
        std::uint64_t Ino = 0;
        std::uint64_t Links = 0;
    };
    std::vector<TEntry> Entries;
    std::string Names;
    std::string_view Name(std::size_t Index) const {
        return std::string_view(Names).substr(Entries[Index].NameOffset, Entries[Index].NameLength);
    }
};

// The subdirectories of one part as the reader keeps them until they are
// opened and their listing is taken: one allocation, an entry of
// sizeof(TEntry) bytes for each subdirectory, then their names, each with a
// NUL. Written once, by the constructor; read by index.
class TSubdirNames {
public:
    struct TEntry {
        // Where its name starts: in the table, from the start of its bytes;
        // given to the constructor, in Names.
        std::uint32_t NameOffset = 0;
        std::uint32_t Links = 0;  // at most UINT32_MAX
        std::uint64_t Ino = 0;
    };
    // The bytes a table of Count entries whose names (their NULs included)
    // take NameBytes holds.
    static constexpr std::size_t Bytes(std::size_t Count, std::size_t NameBytes) {
        return sizeof(TEntry) * Count + NameBytes;
    }

    TSubdirNames() = default;
    // Entries, each NameOffset giving where its name starts in Names, which
    // holds the names each with a NUL. Throws std::bad_alloc.
    TSubdirNames(const std::vector<TEntry>& Entries, std::string_view Names);

    const char* Name(std::uint32_t Index) const { return FBytes.get() + Entry(Index).NameOffset; }
    std::uint64_t Ino(std::uint32_t Index) const { return Entry(Index).Ino; }
    std::uint32_t Links(std::uint32_t Index) const { return Entry(Index).Links; }
    // Lets the table go.
    void Reset() { FBytes.reset(); }
    // Gives the table's bytes up to the caller, who lets them go with
    // delete[].
    char* Release() { return FBytes.release(); }

private:
    TEntry Entry(std::uint32_t Index) const;

    std::unique_ptr<char[]> FBytes;
};

// How far a reader's workers may grow while reads wait (see below).
struct TReadGrowth {
    // Up to this many workers, and no more than a sixteenth of the process's
    // descriptors (each worker holds one or two at a time); none beyond
    // those started when no more than them.
    int MaxWorkers = 0;
    // Whether a worker's read, which took Took, waited for a device. Called
    // on the worker after each read; by default, whether it took a while and
    // the worker's count of block input (getrusage) rose meanwhile. A test
    // gives its own.
    std::function<bool(std::chrono::nanoseconds Took)> Waited;
};

class TDirReadAhead {
public:
    struct TNode;
    // The name each worker thread bears, and how far below the priority of
    // the thread that makes the reader it runs (its nice value, up to 19).
    static constexpr const char* WorkerName = "quorbit-reader";
    static constexpr int WorkerNiceness = 10;

    using TGrowth = TReadGrowth;

    // Starts Workers threads (none when Workers < 1) reading the tree below
    // Root, an absolute path of any length; KeepListings and the bound of
    // the bytes kept: see above.
    //
    // OwnerWait: an owner that must never wait on a disk (the GUI thread)
    // gives it. The owner then reads nothing itself, the root included, and
    // at least one worker is started; where it waits for a worker, it calls
    // OwnerWait every few milliseconds, and gives up the wait (Read gives
    // false) when OwnerWait gives false.
    //
    // Growth: see above.
    TDirReadAhead(const std::string& Root, int Workers, bool KeepListings = false,
                  std::int64_t KeptBytesLimit = DefaultKeptBytesLimit, std::function<bool()> OwnerWait = {},
                  TGrowth Growth = {});
    ~TDirReadAhead();
    TDirReadAhead(const TDirReadAhead&) = delete;
    TDirReadAhead& operator=(const TDirReadAhead&) = delete;

    // Makes the workers stop where they are; returns once none runs. Nodes not
    // read by then are never read.
    void Stop();
    // Makes the workers stop and lets the reader go without waiting on a
    // disk: those that stop within Bound are joined, and after Bound those
    // ready to run as well (a worker below the owner's priority may wait that
    // long for a core on a busy machine), for up to RunnableBound more.
    // Should one still wait on a disk then (a share that stopped answering),
    // the reader is left to its workers and goes with the last of them
    // (counted meanwhile by CountThreadLeftOnDisk). A reader whose workers
    // all stopped closes its descriptors before Abandon returns, and gives
    // its memory back on a thread of its own (LetGoAside, platform/Threads.h).
    static constexpr std::chrono::milliseconds RunnableBound{500};
    static void Abandon(std::unique_ptr<TDirReadAhead> Reader, std::chrono::milliseconds Bound);
    // How many workers were started, those started as reads waited
    // included; it grows as they start.
    int Workers() const { return FWorkers.load(std::memory_order_relaxed); }
    // For tests, which would otherwise guess from figures that stopped
    // changing for a while. WaitUntilWorkersWait waits until every worker
    // that has not left waits (held by the listing throttle, out of work, or
    // asleep as one added while reads waited) and none would take a read if
    // woken: nothing is queued, or the throttle holds them, and the owner
    // wants no node; true at once with no worker left. WaitUntilWorkersLeave
    // waits until every worker has left (its thread may still be listed by
    // the system for a moment). Both give false when Timeout passed first.
    // The owner's thread alone, while it reads nothing. Nothing of the
    // reading changes: a worker that goes to wait wakes this thread only
    // while it waits.
    bool WaitUntilWorkersWait(std::chrono::milliseconds Timeout);
    bool WaitUntilWorkersLeave(std::chrono::milliseconds Timeout);

    const TNode* Root() const;
    // Waits until Node has been read, reading it on the calling thread when
    // no worker has taken it yet (and, while a worker reads it, reading
    // directories near it that hold none). False when it
    // could not be opened, when the reading was stopped first, for one that
    // waits for its directory's path (see Adopt), and for a null Node.
    bool Read(const TNode* Node);
    // The Index-th subdirectory of a part that Read gave true for, in the
    // order of its listing; null beyond the last.
    const TNode* ChildAt(const TNode* Node, std::uint32_t Index) const;
    // The node that reads the rest of a part's directory, for a part that
    // Read gave true for; null when the part reached the end.
    const TNode* Rest(const TNode* Node) const;
    // Reads the node and all the rest of its directory; false when any part
    // of it could not be read. Own is then the directory's own size.
    bool WholeOwnSize(const TNode* Node, std::int64_t& Own);
    // Whether the node's directory holds no subdirectory by the link count
    // its parent's read found (where link counts tell); known without
    // reading it.
    static bool KnownLeaf(const TNode* Node);
    // Whether a directory found now as Dev and Ino may be the one Node
    // stands for: on the root's volume, with the inode number its parent's
    // read found (its low 32 bits).
    bool MayBe(const TNode* Node, std::uint64_t Dev, std::uint64_t Ino) const;
    // Whether a directory could not be read for want of memory (the node is
    // then Failed, as one that cannot be read).
    bool OutOfMemory() const { return FOutOfMemory.load(std::memory_order_relaxed); }
    // A part reads the directory a block at a time until it holds this many
    // entries or more.
    static constexpr std::uint32_t PartEntries = 512;
    // The bytes of one block a part reads: about as many short names.
    static constexpr std::size_t PartBlockSize = 16 * 1024;

    // For a part that Read gave true for, whose directory kept no descriptor
    // for its subdirectories: Path is the directory's (the root's path, then
    // the names down to it), and its subdirectories are read from now on
    // (see Descriptors above). Nothing for any other part, nor for a Path
    // that is not the root's or below it.
    void Adopt(const TNode* Part, std::string_view Path);
    // Fills Listing with the subdirectories of a part that Read gave true
    // for, entry k being ChildAt(Node, k), and lets the listing go. False
    // when the reader keeps no listings, and for a listing of subdirectories
    // already taken.
    bool Listing(const TNode* Node, TSubdirListing& Listing);
    // No more listings are wanted: none is kept from now on (those not taken
    // stay until the reader goes), and the workers no longer wait for them.
    void EndListings();
    // The bytes the listings kept and not taken hold; the workers wait while
    // they are more than the bound.
    std::int64_t KeptBytes() const { return FKeptBytes.load(); }
    // The inodes in use on the root's volume (InodesInUse), known once the
    // root has been read; 0 before, or where the volume does not count them.
    std::uint64_t InodesInUse() const { return FInodesInUse; }
    static constexpr std::int64_t DefaultKeptBytesLimit = 4 << 20;

    // Whether the readers made from now on let their workers read with
    // descriptor tables of their own where the system allows (see Tables
    // below); they do unless told otherwise. For tests that read both ways.
    static void SetPrivateTables(bool Private);

private:
    // How it works inside.
    //
    // A node's word (TNode::Word, 32 bits), all that changes about it:
    //
    //     bits 0-1  state: Queued, Claimed, Done, Failed
    //     bit  2    leaf: no subdirectory by its link count (set when made)
    //     bit  3    rest: reads the rest of its parent's directory (when made)
    //     bit  4    more: the part did not reach the end (set with Done)
    //     bits 5-31 the part's subdirectories (set with Done)
    //
    // Anyone takes a Queued node by turning it Claimed (Claim, a
    // compare-exchange); only the thread that claimed it writes the word
    // again, once, with Done or Failed (Finish), and wakes those who wait on
    // the word. Parked nodes (below) are Claimed by no one until adopted.
    //
    // Memory. Each thread that reads (a worker, or the owner) has a context
    // with a region: 4 MiB mappings, handed out in order, given back when
    // the reader goes. A part that has subdirectories takes one piece of
    // its reader's region: a block (TChildBlock, 32 bytes) and right behind
    // it a node (32 bytes) for each subdirectory and one more for the rest
    // of the directory (TChildBlock::Of finds the block from the part,
    // Nodes the nodes from the block); only the root's node is on the heap.
    // The block holds what the nodes share while they wait to be opened:
    // the directory's descriptor, when it is kept, and the names
    // (TSubdirNames, 16 bytes a subdirectory and its name), one allocation
    // from the heap of the thread that read the part, with two holds on them:
    // one let go when the last of the nodes has been opened, and, where a
    // listing is kept for the owner, one when the owner takes it (Listing
    // copies it into the owner's TSubdirListing). A block that still holds its descriptor or names when
    // the reader goes is ended by the destructor (FLiveBlocks counts them).
    //
    // The queue (FQueue, under FLock) is a stack: a read pushes its
    // subdirectories last first, and the rest of its directory on top, so
    // that the workers read about in the order the owner's walk lists the
    // tree. A worker pushes what its read found when it takes the lock for
    // its next read (QueuesLater), the owner at once.
    //
    // Descriptors. A read directory's descriptor stays open, in its block,
    // until its last subdirectory and its rest have been opened from it.
    // FHeld counts those kept; FHeldLimit, a quarter of the descriptors the
    // process has to spare when the reader is made (DescriptorsToSpare) less
    // one for each worker asked for, and at most 4096, bounds them. The
    // root's subdirectories are opened from the root's own descriptor,
    // which counts nothing. Past the bound, a part that does not reach the
    // end keeps it for its rest alone (RestOnly: the rest takes it over),
    // and one that does keeps none; either way its subdirectories are
    // parked (Parked, Read gives false for them) until the owner's walk
    // gives the directory's path (Adopt): they are then queued again, and
    // each is opened by its path below the root (OpenAdopted). Past a
    // quarter of the bound no worker is added and added workers sleep;
    // past half of it the owner reads leaves along (see below).
    //
    // The listing throttle. FKeptBytes is the sum of the bytes of the names
    // tables whose listings are kept and not yet taken. While it is above
    // FKeptBytesLimit a worker takes no new read (Throttled) unless the
    // owner waits for a node (FWanted, which is then read first); taking
    // listings wakes them once the sum falls to three quarters of the bound,
    // EndListings for good. An owner with OwnerWait that waits for a node no
    // worker has taken while they wait raises the bound to what is kept and
    // the bound given again (at most KeptBytesCeiling times that): what
    // holds them then is listings of directories far from the walk, read
    // early, and the walk would otherwise go on one directory at a time.
    //
    // Leaves. A subdirectory whose link count is 2, on a volume where link
    // counts tell (FShortReadEnds), is made a leaf (KnownLeaf): the owner's
    // walk need not ask for it, and a worker reads it in its turn. But its
    // directory keeps its descriptor until it has been opened, so the owner
    // reads leaves too where that helps (ReadsLeaves: when no listings are
    // kept, or past half of the descriptors' bound): after reading a node
    // itself, its leaves still queued (ReadLeaves); while a worker reads the
    // node it waits for, a leaf among the next 64 siblings of that node and
    // of each directory above it (TakeLeafNear).
    //
    // Tables. Opening and closing a descriptor in the process's one table
    // takes a lock all its threads share (platform/Directory.h): each
    // worker reads every directory but the root with a descriptor table of
    // its own instead, taken before its first such read, once the root is
    // open, so that the root's descriptor has its number in every table.
    // A block's descriptor lies in the table of the thread that read its
    // directory (TChildBlock::FdTable: a context's index, or SharedTable
    // for the process's, where the owner reads, and for a worker the system
    // gives no table of its own). A thread of another table opens a
    // subdirectory from a duplicate it takes of that descriptor (BlockFd,
    // through a handle on a thread of that table, one per table, kept), and
    // keeps the duplicate for the next subdirectory of the same block. Only
    // a thread of a table closes a descriptor of it: the last to open a
    // subdirectory, of another table, hands the block's descriptor to the
    // thread of its table (LetGoOfFd), which closes it at its next read
    // (CloseLetGo); the process's table's go to any thread of it that
    // reads. A worker closes its own table as it leaves, unless a worker it
    // started could take no table of its own and reads with it still. The
    // destructor closes the process's descriptors still held;
    // run on a worker of a table of its own (the last one out of a reader
    // let go), it leaves them for the next reader made to close. Where the
    // system cannot take duplicates across tables (ThreadsCanPullDescriptors),
    // every thread reads with the process's table.
    static constexpr int SharedTable = -1;
    struct TContext;
    struct TChildBlock;
    class TRegion;

    // The table the calling thread reads with, for this reader.
    int TableOfThisThread() const;
    // Gives Context's worker a table of its own, where the reader allows
    // and the system does; tried once.
    void TakeOwnTable(TContext& Context);
    // Block's descriptor as Context's thread can use it: the very one, or
    // a duplicate from its table; -1 where it has none or none can be had.
    int BlockFd(TContext& Context, TChildBlock* Block);
    // Lets the block's descriptor go (counted out of FHeld at once), closed
    // here or handed to a thread of its table.
    void LetGoOfFd(TChildBlock* Block);
    // Closes what other threads handed to the table Context reads with.
    void CloseLetGo(TContext& Context);
    // Lets Fd, of Table, go where the reader ends (see Tables).
    void Discard(int Table, TFd& Fd);
    // Lets go of the descriptors the owner's context holds (see Tables).
    void LetOwnersDescriptorsGo();

    void Work(TContext& Context);
    // Starts the worker that reads with context Index; false when the
    // system would not start one. Under FLock once the constructor is done.
    bool StartWorker(std::size_t Index);
    // Whether the read that Context's worker just made, which took Took,
    // waited for a device.
    bool ReadWaited(TContext& Context, std::chrono::nanoseconds Took) const;
    // One more worker, where the bound allows and the queue wants one: a
    // sleeping one woken, or a new one. Under FLock.
    void Grow();
    // Lets a worker added by Grow sleep until Grow wants it again, or the
    // reading ends. Under FLock, held by Lock.
    void Sleep(std::unique_lock<std::mutex>& Lock);
    // A worker's last step; the last one out of an abandoned reader lets it go.
    void Leave(TContext& Context);
    // Opens the root and finds what the walk's rule needs of it: on the
    // owner's thread, or with OwnerWait on the worker that reads the root.
    bool PrepareRoot();
    // Whether a worker that has not left yet is ready to run, not asleep (on
    // a disk, or on the lock). Under FLock, held by Lock, which it lets go
    // meanwhile.
    bool AnyWorkerRunnable(std::unique_lock<std::mutex>& Lock) const;
    // Read for an owner that gave OwnerWait.
    bool WaitForWorkers(TNode* Node);
    // Whether every worker that has not left waits (see
    // WaitUntilWorkersWait). Under FLock.
    bool AllWorkersWait() const;
    // Wakes the owner where it waits for AllWorkersWait: for a worker about
    // to wait. Under FLock.
    void TellWatchers() {
        if (FWatchers > 0) FOwnerWake.notify_all();
    }
    // A queued node, claimed; null when there is none. Under FLock.
    TNode* TakeQueued();
    // A queued node near Node in the walk's order that holds no
    // subdirectory, claimed; null when there is none. Under FLock.
    TNode* TakeLeafNear(TNode* Node);
    void ReadNode(TContext& Context, TNode* Node);
    // After the owner read Node itself: reads those of its subdirectories,
    // still queued, that hold no subdirectory of their own.
    void ReadLeaves(TContext& Context, TNode* Node);
    // Whether the owner reads such directories along. While its walk takes
    // listings it asks only for directories that hold subdirectories, and
    // the workers read the others meanwhile; reading them too would hold up
    // the walk. But a directory keeps its descriptor until all its
    // subdirectories are read: once half the descriptors it may keep are
    // in use, or once the walk is over, the owner reads them along.
    bool ReadsLeaves() const { return !FKeeping.load() || FHeld.load() > FHeldLimit / 2; }
    // What one part of a directory read holds besides its subdirectories.
    struct TPart {
        std::int64_t Own = 0;
        bool More = false;
        std::vector<TDirId> Above;  // the directory and its ancestors, when they had to be looked up
    };
    // Lists Node, open as Fd, and gives out what it found. Own is Fd where
    // the reader owns it (not for the root): the subdirectories' block keeps
    // it when they are opened from it, and otherwise it closes. Throws
    // std::bad_alloc before giving out anything.
    void ListNode(TContext& Context, TNode* Node, int Fd, TFd Own);
    // Reads up to PartEntries entries of Node's directory into Context and
    // Part; false when the reading was stopped meanwhile.
    bool ReadPart(TContext& Context, TNode* Node, int Fd, TPart& Part);
    // The block of the nodes of the subdirectories Context holds, and of the
    // rest; null when there are none.
    TChildBlock* MakeChildren(TContext& Context, TNode* Node, const TPart& Part);
    // Opens a node that is not the root, from its parent's block; invalid
    // where it cannot be opened.
    TFd OpenNode(TContext& Context, TNode* Node);
    // Opens a subdirectory of an adopted block by its path below the root;
    // not valid where that is no longer the directory its parent's read found.
    TFd OpenAdopted(TChildBlock* Block, TNode* Node, std::uint32_t Index);
    // Whether Node waits for its directory's path (see Adopt). For the owner.
    bool Parked(const TNode* Node) const;
    // The walk's rule (IsSystemDirectory) for a subdirectory Sub of Parent,
    // open as ParentFd, on the root's volume and neither the root nor above
    // it: whether it is Parent itself or one of the directories between it
    // and the root.
    bool IsAncestorBelowRoot(const TNode* Parent, int ParentFd, TPart& Part, TDirId Sub) const;
    // Its state, and for Done the count of its part's subdirectories and
    // whether a rest follows; wakes those who wait for it.
    void Finish(TNode* Node, int State, std::uint32_t Children = 0, bool More = false);
    // Gives up one of the holds on a block's names; the last frees them.
    // The owner's drop hands the names to the workers to free (see
    // FNamesLetGo).
    void DropNames(TChildBlock* Block, bool ByOwner = false);
    void FreeNamesLetGo();
    // Queues the first Queued of the Count subdirectory nodes at Children,
    // and the rest behind them when More, and wakes idle workers for them.
    // Under FLock.
    void Queue(TNode* Children, std::uint32_t Queued, std::uint32_t Count, bool More);
    // Whether a worker must wait for listings to be taken. Under FLock.
    bool Throttled() const {
        return FKeeping.load(std::memory_order_relaxed) && FKeptBytes.load(std::memory_order_relaxed) > FKeptBytesLimit;
    }

    std::unique_ptr<TNode> FRoot;
    std::string FRootPath;
    TFd FRootFd;
    // Whether the workers take tables of their own.
    bool FPrivateTables = false;
    // Blocks that still hold a descriptor or names: those the destructor
    // ends (one that holds neither has nothing to let go, and with none left
    // it looks at none).
    std::atomic<std::int64_t> FLiveBlocks{0};
    // Names tables the owner took and let go of, a chain through the first
    // bytes of each, freed by the next worker to take the lock, or by the
    // destructor. A table comes from the heap arena of the worker that made
    // it, and freeing it takes that arena's lock, which a worker may hold
    // for as long as the system takes to give it memory: the owner, the
    // window's thread, never waits for that.
    // While no worker reads, the chain would only grow: past OwnerFreesFrom
    // tables let go of in a row with no worker taking any, the owner frees
    // it itself (FOwnerLetGo counts them; the owner's alone).
    std::atomic<char*> FNamesLetGo{nullptr};
    static constexpr int OwnerFreesFrom = 1024;
    int FOwnerLetGo = 0;
    std::uint64_t FDev = 0;
    // The root and its ancestors, as ".." leads up from it.
    std::vector<TDirId> FAbove;
    // Whether a directory read that leaves room for another entry has reached
    // the end, on the root's volume.
    bool FShortReadEnds = false;
    std::uint64_t FInodesInUse = 0;
    // Descriptors of read directories kept for their subdirectories, and how
    // many may be kept at once.
    std::atomic<int> FHeld{0};
    int FHeldLimit = 0;
    // The cores the process may run on, as it was made.
    int FCores = 1;
    static constexpr long OwnerNap = 500 * 1000;  // nanoseconds
    static constexpr std::chrono::milliseconds OwnerNapsFor{10};
    int FFirstWorkers = 0;  // the workers asked for, before any was added
    // The paths below the root of the adopted directories whose
    // subdirectories are still to be opened (under FLock).
    std::unordered_map<const TChildBlock*, std::string> FAdopted;

    // Whether listings are kept, and the bytes of those not yet taken. The
    // bound lets the workers run well ahead of the walk while the memory it
    // holds stays small.
    std::atomic<bool> FKeeping{false};
    // The bound, raised where it holds up an owner that waits (see
    // WaitForWorkers), at most KeptBytesCeiling times the one given. Written
    // by the owner under FLock.
    std::int64_t FKeptBytesLimit = DefaultKeptBytesLimit;
    std::int64_t FFirstKeptBytesLimit = DefaultKeptBytesLimit;
    static constexpr std::int64_t KeptBytesCeiling = 8;
    std::atomic<std::int64_t> FKeptBytes{0};
    int FThrottled = 0;  // workers waiting for listings to be taken, under FLock

    std::atomic<bool> FStop{false};
    std::atomic<bool> FOutOfMemory{false};
    // Whether a read queues the subdirectories it finds for the workers:
    // whether there are any. (The workers never look at FThreads, which the
    // constructor is still filling while the first of them reads.)
    std::atomic<bool> FQueueing{false};
    std::mutex FLock;
    std::condition_variable FWork;
    std::vector<TNode*> FQueue;  // nodes to read; the last one first
    int FBusy = 0;               // threads reading a node
    int FIdle = 0;               // workers waiting for one

    // The owner's wait: the node it waits for, the one it wants read next
    // (under FLock), and where it is woken.
    std::function<bool()> FOwnerWait;
    std::atomic<TNode*> FOwnerWaits{nullptr};
    TNode* FWanted = nullptr;
    std::condition_variable FOwnerWake;
    // Workers that have not left yet, and whether the owner let the reader go
    // without them (under FLock).
    int FRunning = 0;
    bool FOrphaned = false;
    // Whether the owner waits in WaitUntilWorkersWait (under FLock).
    int FWatchers = 0;

    // One per worker the reader may have, then the owner's.
    std::vector<std::unique_ptr<TContext>> FContexts;
    // Filled by the constructor, then by Grow under FLock; reserved for
    // every worker the reader may have, so that starting one allocates
    // nothing but the thread.
    std::vector<std::thread> FThreads;
    std::atomic<int> FWorkers{0};
    int FWorkerNice = 0;  // the nice value of every worker
    // The workers the reader may grow to: 0 until the constructor is done
    // and when it may not grow (under FLock; read without it only as a hint).
    std::atomic<int> FGrowTo{0};
    // The workers added by Grow that sleep, those of them asked to wake,
    // and where they wait (under FLock).
    int FSleeping = 0;
    int FWaking = 0;
    std::condition_variable FSleepWake;
    std::function<bool(std::chrono::nanoseconds)> FWaited;
};
