#include "platform/DirReadAhead.h"
#include "platform/Dirent.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <system_error>

namespace {

enum TState : int { Queued, Claimed, Done, Failed };

constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int PathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Nodes and names are taken from blocks mapped for the purpose, so that a
// node costs no allocation of its own, only the pages in use count, and all
// of it goes back to the system with the reader (memory a worker thread took
// from the heap would stay with that thread's arena, beyond the run).
constexpr std::size_t BlockSize = 4 << 20;
// How often a long listing looks whether the reading was stopped.
constexpr int StopCheckEvery = 64;

// FNV-1a, 31 bits of it: how a subdirectory is known once its name is gone.
std::uint32_t NameHash(std::string_view Name) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : Name) hash = (hash ^ c) * 16777619u;
    return hash & 0x7FFFFFFFu;
}

// Volumes whose directory read fills the buffer as far as the directory goes.
bool ShortReadEnds(int Fd) {
    struct statfs info;
    if (fstatfs(Fd, &info) != 0) return false;
    return IsOrdinaryVolume(static_cast<unsigned long>(info.f_type));
}

// Opens an absolute path of any length: from "/" in pieces the kernel takes.
int OpenAbsolute(const std::string& Path) {
    if (Path.empty() || Path.front() != '/') return -1;
    if (Path.size() < PATH_MAX) return open(Path.c_str(), DirFlags);
    int dir = open("/", PathFlags);
    std::size_t pos = 1;
    while (dir >= 0) {
        while (pos < Path.size() && Path[pos] == '/') ++pos;
        std::size_t end = Path.size();
        if (end - pos >= PATH_MAX) {
            end = Path.rfind('/', pos + PATH_MAX - 1);
            if (end == std::string::npos || end <= pos) {
                close(dir);
                return -1;
            }
        }
        const std::string piece = Path.substr(pos, end - pos);
        const bool last = end >= Path.size() || Path.find_first_not_of('/', end) == std::string::npos;
        const int next = openat(dir, piece.empty() ? "." : piece.c_str(), last ? DirFlags : PathFlags);
        close(dir);
        if (last) return next;
        dir = next;
        pos = end;
    }
    return -1;
}

}  // namespace

struct TDirReadAhead::TNode {
    std::atomic<int> State{Queued};
    // Written by whoever reads the node, before it is done.
    std::uint32_t ChildCount : 31 = 0;
    // Its listing passed a subdirectory over on the low bits of an inode
    // number alone.
    std::uint32_t Unsure : 1 = 0;
    // Apart from the two above (another memory location), written when the
    // node is made, before anyone else sees it.
    std::uint32_t : 0;
    std::uint32_t NameHash : 31 = 0;
    // By its link count (where link counts tell), it holds no subdirectory.
    std::uint32_t Leaf : 1 = 0;
    // The low 32 bits of its inode number: the ancestor test errs, if ever,
    // only towards passing a directory over.
    std::uint32_t Ino = 0;
    TNode* Parent = nullptr;
    TNode* Children = nullptr;  // ChildCount nodes, right behind their block
    std::int64_t OwnSize = 0;
};
static_assert(sizeof(TDirReadAhead::TNode) == 40, "a node takes 40 bytes");

// What the subdirectories of a read directory share until every one of them
// has been opened: the directory's descriptor, when it is kept, and their
// names, which a listing kept for the owner holds on to until it is taken.
// It lies right before the subdirectories' nodes.
struct TDirReadAhead::TChildBlock {
    int Fd = -1;
    std::atomic<std::uint32_t> Unopened{0};
    // One for opening the subdirectories, one while the listing is kept.
    std::atomic<std::uint16_t> Holds{1};
    std::atomic<bool> Kept{false};
    std::uint32_t Bytes = 0;  // of Names
    // For each subdirectory, its name's offset (4 bytes), then its inode
    // number (8), then its link count (4, at most UINT32_MAX); then the
    // names, each with a NUL.
    std::unique_ptr<char[]> Names;

    ~TChildBlock() { CloseFd(); }
    void CloseFd() {
        if (Fd >= 0) close(Fd);
        Fd = -1;
    }
    const char* Name(std::uint32_t Index) const { return Names.get() + Field<std::uint32_t>(4 * std::size_t(Index)); }
    std::uint64_t Ino(std::uint32_t Index, std::uint32_t Count) const {
        return Field<std::uint64_t>(4 * std::size_t(Count) + 8 * std::size_t(Index));
    }
    std::uint32_t Links(std::uint32_t Index, std::uint32_t Count) const {
        return Field<std::uint32_t>(12 * std::size_t(Count) + 4 * std::size_t(Index));
    }
    template <class T>
    T Field(std::size_t Offset) const {
        T value;
        std::memcpy(&value, Names.get() + Offset, sizeof value);
        return value;
    }
    static TChildBlock* Of(const TNode* Node) {
        return reinterpret_cast<TChildBlock*>(reinterpret_cast<char*>(Node->Children) - sizeof(TChildBlock));
    }
};

namespace {

// Memory handed out in order and given back as a whole.
class TRegion {
public:
    TRegion() = default;
    TRegion(const TRegion&) = delete;
    TRegion& operator=(const TRegion&) = delete;
    ~TRegion() {
        for (const auto& [start, size] : FBlocks) munmap(start, size);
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
        return taken;
    }

private:
    std::vector<std::pair<void*, std::size_t>> FBlocks;
    char* FNext = nullptr;
    std::size_t FLeft = 0;
};

}  // namespace

struct TDirReadAhead::TContext {
    std::unique_ptr<char[]> Buffer;
    TRegion Memory;
    // One listing's subdirectories: their names, each with a NUL.
    std::string Names;
    std::vector<std::uint32_t> NameStarts;
    std::vector<std::uint64_t> Inos;
    std::vector<std::uint32_t> Links;
};

TDirReadAhead::TDirReadAhead(const std::string& Root, int Workers, bool KeepListings, std::int64_t KeptBytesLimit)
    : FRoot(new TNode), FKeptBytesLimit(KeptBytesLimit) {
    FKeeping.store(KeepListings);
    FRootFd = OpenAbsolute(Root);
    struct stat self;
    if (FRootFd < 0 || fstat(FRootFd, &self) != 0) {
        FRoot->State = Failed;
        return;
    }
    FDev = self.st_dev;
    FRoot->Ino = std::uint32_t(self.st_ino);
    FShortReadEnds = ShortReadEnds(FRootFd);
    // Up through "..", which the kernel follows across mounts, to the root of
    // the file system, which is its own parent.
    struct stat level = self;
    int current = -1;
    while (true) {
        const int parent = openat(current >= 0 ? current : FRootFd, "..", PathFlags);
        if (parent < 0) break;
        struct stat up;
        const bool ok = fstat(parent, &up) == 0;
        if (current >= 0) close(current);
        current = parent;
        if (!ok || (up.st_dev == level.st_dev && up.st_ino == level.st_ino)) break;
        FAbove.emplace_back(up.st_dev, up.st_ino);
        level = up;
    }
    if (current >= 0) close(current);

    struct rlimit files;
    const long long allowed = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                                  ? static_cast<long long>(files.rlim_cur)
                                  : 1024;
    FHeldLimit = int(std::clamp<long long>(allowed / 4 - Workers, 0, 4096));

    FQueue.push_back(FRoot.get());
    const int workers = std::max(Workers, 0);
    for (int k = 0; k <= workers; ++k) FContexts.push_back(std::make_unique<TContext>());
    for (int k = 0; k < workers; ++k) {
        try {
            FThreads.emplace_back([this, k] { Work(*FContexts[std::size_t(k)]); });
            pthread_setname_np(FThreads.back().native_handle(), WorkerName);
        } catch (const std::system_error&) {
            break;
        }
    }
}

TDirReadAhead::~TDirReadAhead() {
    Stop();
    // Descriptors and names still kept for subdirectories never opened.
    std::vector<const TNode*> pending{FRoot.get()};
    while (!pending.empty()) {
        const TNode* node = pending.back();
        pending.pop_back();
        if (node->ChildCount == 0) continue;
        for (std::uint32_t k = 0; k < node->ChildCount; ++k) pending.push_back(&node->Children[k]);
        TChildBlock::Of(node)->~TChildBlock();
    }
    if (FRootFd >= 0) close(FRootFd);
}

void TDirReadAhead::Stop() {
    FStop.store(true);
    {
        std::lock_guard<std::mutex> lock(FLock);
        FWork.notify_all();
    }
    for (std::thread& thread : FThreads)
        if (thread.joinable()) thread.join();
}

const TDirReadAhead::TNode* TDirReadAhead::Root() const { return FRoot.get(); }

bool TDirReadAhead::Read(const TNode* Node) {
    if (!Node) return false;
    TNode* node = const_cast<TNode*>(Node);
    while (true) {
        const int state = node->State.load(std::memory_order_acquire);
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
            int expected = Queued;
            if (state == Queued && node->State.compare_exchange_strong(expected, Claimed))
                taken = node;
            else
                taken = leaves ? TakeLeafNear(node) : nullptr;
            // Counted as busy, so that the workers do not end while the
            // subdirectories of the node are still to come.
            if (taken) ++FBusy;
        }
        if (!taken) {
            node->State.wait(Claimed, std::memory_order_acquire);
            continue;
        }
        ReadNode(*FContexts.back(), taken);
        if (taken == node && leaves) ReadLeaves(*FContexts.back(), node);
        std::lock_guard<std::mutex> lock(FLock);
        if (--FBusy == 0 && FQueue.empty()) FWork.notify_all();
    }
}

void TDirReadAhead::ReadLeaves(TContext& Context, TNode* Node) {
    // Where link counts tell, a subdirectory with two links holds none; the
    // owner's walk does not ask for it, and until it is read the directory
    // keeps its descriptor for it.
    if (Node->State.load(std::memory_order_acquire) != Done) return;
    const std::uint32_t n = Node->ChildCount;
    for (std::uint32_t k = 0; k < n && !FStop.load(); ++k) {
        TNode* child = &Node->Children[k];
        if (!child->Leaf || child->State.load(std::memory_order_relaxed) != Queued) continue;
        int expected = Queued;
        if (child->State.compare_exchange_strong(expected, Claimed)) ReadNode(Context, child);
    }
}

TDirReadAhead::TNode* TDirReadAhead::TakeLeafNear(TNode* Node) {
    if (FStop.load()) return nullptr;
    // Later siblings of Node, then of each directory above it, a few of each.
    constexpr std::uint32_t look = 64;
    for (TNode* node = Node; node->Parent; node = node->Parent) {
        TNode* parent = node->Parent;
        TNode* end = parent->Children + parent->ChildCount;
        TNode* last = end - node - 1 > std::ptrdiff_t(look) ? node + 1 + look : end;
        for (TNode* next = node + 1; next < last; ++next) {
            if (!next->Leaf) continue;
            int expected = Queued;
            if (next->State.compare_exchange_strong(expected, Claimed)) return next;
        }
    }
    return nullptr;
}

TDirReadAhead::TNode* TDirReadAhead::TakeQueued() {
    while (!FQueue.empty() && !FStop.load()) {
        TNode* node = FQueue.back();
        FQueue.pop_back();
        int expected = Queued;
        if (node->State.compare_exchange_strong(expected, Claimed)) return node;
    }
    return nullptr;
}

const TDirReadAhead::TNode* TDirReadAhead::ChildAt(const TNode* Node, std::uint32_t Index) const {
    return Index < Node->ChildCount ? &Node->Children[Index] : nullptr;
}

bool TDirReadAhead::Listing(const TNode* Node, TSubdirListing& Listing) {
    if (!FKeeping.load() || Node->Unsure) return false;
    Listing.Entries.clear();
    Listing.Names.clear();
    Listing.Dev = FDev;
    Listing.OrdinaryVolume = FShortReadEnds;
    const std::uint32_t n = Node->ChildCount;
    if (n == 0) return true;
    TChildBlock* block = TChildBlock::Of(Node);
    if (!block->Kept.exchange(false)) return false;
    Listing.Entries.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const char* name = block->Name(k);
        const std::size_t length = std::strlen(name);
        Listing.Entries.push_back(
            {std::uint32_t(Listing.Names.size()), std::uint16_t(length), block->Ino(k, n), block->Links(k, n)});
        Listing.Names.append(name, length);
    }
    const std::int64_t before = FKeptBytes.fetch_sub(block->Bytes);
    DropNames(block);
    // Workers that wait for listings to be taken go on once well below the
    // bound, so that they are not woken for every one.
    const std::int64_t resume = FKeptBytesLimit / 4 * 3;
    if (before > resume && before - std::int64_t(block->Bytes) <= resume) {
        std::lock_guard<std::mutex> lock(FLock);
        if (FThrottled > 0) FWork.notify_all();
    }
    return true;
}

void TDirReadAhead::EndListings() {
    FKeeping.store(false);
    std::lock_guard<std::mutex> lock(FLock);
    FWork.notify_all();
}

void TDirReadAhead::DropNames(TChildBlock* Block) {
    if (Block->Holds.fetch_sub(1, std::memory_order_acq_rel) == 1) Block->Names.reset();
}

std::int64_t TDirReadAhead::OwnSize(const TNode* Node) const { return Node->OwnSize; }

const TDirReadAhead::TNode* TDirReadAhead::Child(const TNode* Node, std::string_view Name,
                                                 std::uint32_t& Cursor) const {
    const std::uint32_t hash = NameHash(Name);
    const std::uint32_t n = Node->ChildCount;
    for (std::uint32_t step = 0; step < n; ++step) {
        const std::uint32_t k = (Cursor + step) % n;
        if (Node->Children[k].NameHash == hash) {
            Cursor = k + 1;
            return &Node->Children[k];
        }
    }
    return nullptr;
}

void TDirReadAhead::Work(TContext& Context) {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStop.load()) {
        if (Throttled()) {
            ++FThrottled;
            FWork.wait(lock);
            --FThrottled;
            continue;
        }
        TNode* node = TakeQueued();
        if (!node) {
            if (FBusy == 0 || FStop.load()) break;  // everything found has been read
            ++FIdle;
            FWork.wait(lock);
            --FIdle;
            continue;
        }
        ++FBusy;
        lock.unlock();
        ReadNode(Context, node);
        lock.lock();
        if (--FBusy == 0 && FQueue.empty()) FWork.notify_all();
    }
}

void TDirReadAhead::Finish(TNode* Node, int State) {
    Node->State.store(State, std::memory_order_release);
    Node->State.notify_all();
}

int TDirReadAhead::OpenNode(TNode* Node) {
    TNode* parent = Node->Parent;
    TChildBlock* block = TChildBlock::Of(parent);
    const std::uint32_t index = std::uint32_t(Node - parent->Children);
    const int from = parent == FRoot.get() ? FRootFd : block->Fd;
    const int fd = from >= 0 ? openat(from, block->Name(index), DirFlags) : -1;
    // The last subdirectory opened gives back what they shared.
    if (block->Unopened.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (block->Fd >= 0) FHeld.fetch_sub(1);
        block->CloseFd();
        DropNames(block);
    }
    return fd;
}

TDirReadAhead::TAncestry TDirReadAhead::AncestryOf(const TNode* Parent, std::uint64_t Dev, std::uint64_t Ino) const {
    if (std::find(FAbove.begin(), FAbove.end(), std::make_pair(Dev, Ino)) != FAbove.end()) return TAncestry::Sure;
    if (Dev == FDev)
        for (const TNode* p = Parent; p; p = p->Parent)
            if (p->Ino == std::uint32_t(Ino)) return TAncestry::ByLowBits;
    return TAncestry::None;
}

void TDirReadAhead::ReadNode(TContext& Context, TNode* Node) {
    const bool isRoot = Node == FRoot.get();
    if (FStop.load()) {
        Finish(Node, Failed);
        return;
    }
    const int fd = isRoot ? FRootFd : OpenNode(Node);
    if (fd < 0) {
        Finish(Node, Failed);
        return;
    }
    bool kept = false;
    try {
        kept = ListNode(Context, Node, fd);
    } catch (const std::bad_alloc&) {
        // Nothing of the listing was given out: the node is not read.
        Finish(Node, Failed);
    }
    if (!isRoot && !kept) close(fd);
}

bool TDirReadAhead::ListNode(TContext& Context, TNode* Node, int Fd) {
    const bool isRoot = Node == FRoot.get();
    if (!Context.Buffer) Context.Buffer.reset(new char[DirBufferSize]);
    char* buffer = Context.Buffer.get();
    Context.Names.clear();
    Context.NameStarts.clear();
    Context.Inos.clear();
    Context.Links.clear();
    bool unsure = false;
    std::int64_t own = 0;
    int sinceCheck = 0;
    while (true) {
        const long got = syscall(SYS_getdents64, Fd, buffer, DirBufferSize);
        if (got <= 0) break;
        for (long pos = 0; pos < got;) {
            auto* d = reinterpret_cast<TLinuxDirent64*>(buffer + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (IsDotName(name)) continue;
            if (++sinceCheck == StopCheckEvery) {
                sinceCheck = 0;
                if (FStop.load(std::memory_order_relaxed)) {
                    Finish(Node, Failed);
                    return false;
                }
            }
            struct stat st;
            // Gone since the directory was read: not there any more.
            if (fstatat(Fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (d->d_type == DT_DIR || (d->d_type == DT_UNKNOWN && S_ISDIR(st.st_mode))) {
                if (st.st_dev != FDev) continue;
                const TAncestry ancestry = AncestryOf(Node, st.st_dev, st.st_ino);
                if (ancestry != TAncestry::None) {
                    if (ancestry == TAncestry::ByLowBits) unsure = true;
                    continue;
                }
                Context.NameStarts.push_back(std::uint32_t(Context.Names.size()));
                Context.Names.append(name, std::strlen(name) + 1);
                Context.Inos.push_back(st.st_ino);
                Context.Links.push_back(std::uint32_t(std::min<std::uint64_t>(st.st_nlink, UINT32_MAX)));
            } else {
                own += st.st_size;
            }
        }
        if (FShortReadEnds && ReadReachedEnd(got)) break;
    }

    const std::uint32_t count = std::uint32_t(Context.NameStarts.size());
    TNode* children = nullptr;
    bool kept = false;
    if (count > 0) {
        auto* block = new (Context.Memory.Take(sizeof(TChildBlock) + count * sizeof(TNode))) TChildBlock;
        children = reinterpret_cast<TNode*>(block + 1);
        const std::size_t table = 16 * std::size_t(count);
        const std::size_t bytes = table + Context.Names.size();
        block->Names.reset(new char[bytes]);
        block->Bytes = std::uint32_t(std::min<std::size_t>(bytes, UINT32_MAX));
        char* names = block->Names.get();
        std::memcpy(names + table, Context.Names.data(), Context.Names.size());
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t offset = std::uint32_t(table + Context.NameStarts[k]);
            std::memcpy(names + 4 * std::size_t(k), &offset, 4);
            std::memcpy(names + 4 * std::size_t(count) + 8 * std::size_t(k), &Context.Inos[k], 8);
            std::memcpy(names + 12 * std::size_t(count) + 4 * std::size_t(k), &Context.Links[k], 4);
            TNode* child = new (&children[k]) TNode;
            child->Parent = Node;
            child->NameHash = NameHash(block->Name(k));
            child->Ino = std::uint32_t(Context.Inos[k]);
            child->Leaf = FShortReadEnds && Context.Links[k] == 2;
        }
        block->Unopened.store(count, std::memory_order_relaxed);
        // Kept for the owner, whose walk takes it instead of listing the
        // directory again; counted before anyone can take it.
        if (FKeeping.load() && !unsure) {
            block->Holds.store(2, std::memory_order_relaxed);
            block->Kept.store(true, std::memory_order_relaxed);
            FKeptBytes.fetch_add(block->Bytes);
        }
        // Kept for the subdirectories, which are opened from it, while few
        // enough are kept.
        if (!isRoot) {
            kept = FHeld.fetch_add(1) < FHeldLimit;
            if (kept)
                block->Fd = Fd;
            else
                FHeld.fetch_sub(1);
        }
    }
    Node->OwnSize = own;
    Node->Children = children;
    Node->ChildCount = count;
    Node->Unsure = unsure;
    Finish(Node, Done);
    if (count == 0) return kept;
    try {
        std::lock_guard<std::mutex> lock(FLock);
        // The first subdirectory last, so that it is read next: the nodes are
        // read nearly in the order the walk lists them.
        for (std::uint32_t k = count; k-- > 0;) FQueue.push_back(&children[k]);
        for (int k = std::min<int>(int(count), FIdle); k > 0; --k) FWork.notify_one();
    } catch (const std::bad_alloc&) {
        // Those left out are read by whoever asks for them.
    }
    return kept;
}
