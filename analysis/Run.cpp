#include "analysis/Run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "analysis/DirData.h"
#include "analysis/Subtrees.h"
#include "platform/Directory.h"
#include "platform/DiskCalls.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"

namespace {

int GThreads = 0;

}  // namespace

void SetAnalysisThreads(int Threads) {
    GThreads = std::max(Threads, 0);
}

int AnalysisThreads() {
    if (GThreads > 0) return GThreads;
    // A read waits now and then (a directory block, a lock), and the GUI
    // thread waits for the workers at times; on a few cores a second thread
    // per core keeps them busy meanwhile. On many there is always another
    // core at work, and more threads only contend for the queue.
    const int cores = CoresAvailable();
    return cores > 1 && cores < 8 ? 2 * cores : cores;
}

int AnalysisThreadsWhileWaiting() {
    // A cold disk answers more requests at once the more it is given: on
    // one volume here, 64 threads read a cold tree of 100,000 directories in
    // about 0.6 of the time 15 take, and 128 only a little faster again. A
    // count that was set is kept as it is.
    return GThreads > 0 ? GThreads : std::max(AnalysisThreads(), 64);
}

// ---- the run ------------------------------------------------------------------

TAnalysisRun::TAnalysisRun(const std::string& Directory, TSizeByPath SizeByPath)
    : FDirectory(Directory),
      FSizeByPath(std::move(SizeByPath)),
      FStartGen(Application->HandlerRuns),
      FFreshGen(FStartGen) {
    if (!Directory.empty() && Directory.front() == '/') {
        try {
            // The GUI thread reads nothing itself: a directory may wait on a
            // disk for as long as the disk takes, and the window goes on
            // answering meanwhile (DiskWaitStep dispatches it, and ends the
            // wait once the run is cancelled).
            FReader = std::make_unique<TDirReadAhead>(
                Directory, AnalysisThreads(), true, TDirReadAhead::DefaultKeptBytesLimit, [] { return DiskWaitStep(); },
                TDirReadAhead::TGrowth{AnalysisThreadsWhileWaiting(), {}});
        } catch (const std::bad_alloc&) {
            FReader.reset();
        }
    }
    // The first record, the run's directory itself, is made before the run.
    FNodes.push_back(FReader ? FReader->Root() : nullptr);
}

TAnalysisRun::~TAnalysisRun() {
    StopReading();
    // As the nodes: the counts and the running sums of a list of millions.
    const std::size_t countBytes = FCounter.Taken() * sizeof(std::int32_t);
    const std::size_t sumBytes = (Sums.Taken() + 1) * sizeof(__int128);
    LetGoAside(std::move(FCounter), countBytes);
    LetGoAside(std::move(Sums), sumBytes);
}

int TAnalysisRun::Threads() const {
    return FReader ? FReader->Workers() : FThreadsRead;
}

const TAnalysisRun::TNode* TAnalysisRun::RootFor(const std::string& Path) const {
    return FReader && Path == FDirectory ? FReader->Root() : nullptr;
}

bool TAnalysisRun::StillThere(std::size_t Index, std::string_view Path, const TNode* Node, bool Newest) {
    // The reader reads every directory through the one above it, so that
    // until something changes the disk under the run the two ways lead to
    // the same directory. What the run can order its steps against happens
    // in a handler that waited (one may wait for the user while the disk
    // changes; a test's hook changes it); until one has run, the path is
    // not looked up, and once it has, each path once: the walk looks up
    // each entry it enters, and pass 1 those that a handler that waited
    // came after.
    // The run's directory is the reader's root, opened by this very path.
    const std::uint64_t now = Application->HandlerRuns;
    if (Node == FReader->Root() || now == FStartGen || (!Newest && now == FFreshGen && Index >= FFreshFrom))
        return true;
    // Looked up on a disk thread; a path the disk does not answer for is
    // not there as far as the run can tell.
    const std::optional<TDirId> found = AskDisk<TDirId>([path = std::string(Path)] {
        struct stat st;
        const int got = path.size() < PATH_MAX ? lstat(path.c_str(), &st) : [&] {
            const TFd dir = OpenDirectory(path, O_PATH);
            return dir.Valid() ? fstat(dir.Get(), &st) : -1;
        }();
        return got == 0 && S_ISDIR(st.st_mode) ? TDirId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)} : TDirId{};
    });
    if (now != FFreshGen) {
        // The walk's entries from this one on are looked up as of now (a
        // handler that runs inside the lookup's wait counts after it);
        // pass 1 looks up every entry from here on.
        FFreshGen = now;
        FFreshFrom = Newest ? Index : SIZE_MAX;
    }
    return found && found->Ino != 0 && FReader->MayBe(Node, found->Dev, found->Ino);
}

bool TAnalysisRun::WithoutLinks(const std::string& Path) const {
    if (FDirectory.empty() || FDirectory.front() != '/' || Path.compare(0, FDirectory.size(), FDirectory) != 0)
        return true;
    std::string_view below = std::string_view(Path).substr(FDirectory.size());
    if (FDirectory.back() != '/') {
        if (below.empty()) return true;
        if (below.front() != '/') return true;  // a path beside the run's directory, not below it
        below.remove_prefix(1);
    }
    const std::optional<bool> plain = AskDisk<bool>([root = FDirectory, below = std::string(below)] {
        const TFd dir = OpenDirectory(root, O_PATH);
        return dir.Valid() && OpenBelowWithoutLinks(dir.Get(), below, O_PATH).Valid();
    });
    return plain.value_or(false);
}

void TAnalysisRun::CheckMemory() const {
    if (FReader && FReader->OutOfMemory()) throw std::bad_alloc();
}

bool TAnalysisRun::EnterLevel(const std::string& Path, const TNode*& Node) {
    // Each level is made current by its whole path, as the steps do: where
    // that path no longer leads to the directory the reader read (it moved
    // or went), the level is read as the steps read it, by its path.
    // A directory that holds no subdirectory by its link count is not read
    // for the walk where other workers read it meanwhile, for pass 1; with
    // one worker it is read now, one directory a step, while the walk makes
    // the records.
    const bool skip = Node && TDirReadAhead::KnownLeaf(Node) && FReader->Workers() > 1;
    if (Node && StillThere(FNodes.size() - 1, Path, Node, true) && (skip || FReader->Read(Node))) {
        // No more directories than the volume has inodes in use, nor than
        // records the memory holds: room for them all is made once, so that
        // a list of millions never moves.
        if (Node == FReader->Root() && FDirectoriesAtMost == 0) {
            const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
            const std::uint64_t records =
                pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) / sizeof(TDirData) : 0;
            FDirectoriesAtMost = std::size_t(std::min(FReader->InodesInUse(), records));
            ReserveAhead(FNodes, FDirectoriesAtMost);
        }
        return SetCurrentDirKnown(Path);
    }
    CheckMemory();
    // Pass 1 reads it by its path too.
    if (Node) FNodes.back() = nullptr;
    Node = nullptr;
    // Read by its path, but only where the path follows no link: a level
    // that leads elsewhere is one that cannot be made current.
    if (!WithoutLinks(Path)) {
        errno = ELOOP;
        return false;
    }
    return SetCurrentDir(Path);
}

void TAnalysisRun::EnterAgain(const std::string& Path, const TNode* Node) {
    if (Node)
        SetCurrentDirKnown(Path);
    else
        SetCurrentDir(Path);
}

TAnalysisRun::TSubdirs::TSubdirs(TAnalysisRun& Run, const TNode* Node, const std::string& Path)
    : FRun(Run), FPath(Path) {
    if (!TDirReadAhead::KnownLeaf(Node)) TakePart(Node);
}

void TAnalysisRun::TSubdirs::TakePart(const TNode* Part) {
    TDirReadAhead& reader = *FRun.FReader;
    FIndex = 0;
    FListing.Entries.clear();
    // A part after the first is read here when no worker has taken it yet;
    // one that cannot be read (no memory, no descriptor) ends the listing.
    for (FPart = Part; FPart; FPart = reader.Rest(FPart)) {
        if (!reader.Read(FPart) || !reader.Listing(FPart, FListing)) {
            FRun.CheckMemory();
            FPart = nullptr;
            FListing.Entries.clear();
            return;
        }
        if (FListing.Entries.empty()) continue;
        reader.Adopt(FPart, FPath);
        return;
    }
}

const TAnalysisRun::TNode* TAnalysisRun::TSubdirs::Node() const {
    return FRun.FReader->ChildAt(FPart, std::uint32_t(FIndex));
}

void TAnalysisRun::TSubdirs::Next() {
    if (++FIndex < FListing.Entries.size() || !FPart) return;
    if (const TNode* rest = FRun.FReader->Rest(FPart)) TakePart(rest);
}

void TAnalysisRun::EndWalk() {
    if (FReader) FReader->EndListings();
    // The walk made the last record and path of the run: what was made
    // ready for more goes back before the passes add their own arrays.
    TDirData::LetRoomAheadGo();
    TPathText::LetRoomAheadGo();
}

std::int64_t TAnalysisRun::OwnSize(const TDirList& List, int Index) {
    const std::string_view path = List.Items(Index)->Path.view();
    // Pass 2's counts are made along the way, an entry a step.
    if (FCounter.Taken() == std::size_t(Index)) FCounter.Take(List.Raw());
    const TNode* node = std::size_t(Index) < FNodes.size() && FReader ? FNodes[std::size_t(Index)] : nullptr;
    // The nodes lie wherever the thread that read them put them: the ones a
    // little ahead are asked for now, so that the pass does not wait for
    // memory at every entry.
    constexpr std::size_t ahead = 16;
    if (std::size_t(Index) + ahead < FNodes.size()) __builtin_prefetch(FNodes[std::size_t(Index) + ahead]);
    std::int64_t own = 0;
    // The reader read the directory once, for the walk or ahead of this
    // pass, instead of this pass reading it again; where its path no longer
    // leads to the directory the reader read, it is read anew by its path.
    if (!node || !StillThere(std::size_t(Index), path, node, false) || !FReader->WholeOwnSize(node, own)) {
        CheckMemory();
        // The file services take a path as a string: the record's is copied
        // into one buffer for the whole pass.
        FPath.assign(path);
        // As the walk: a directory that no longer leads to a directory
        // without a link has no own size of its own to read.
        if (!WithoutLinks(FPath)) return 0;
        return FSizeByPath(FPath);
    }
    if (!SetCurrentDirKnown(path)) return 0;
    if (FileServices::RefusalOf(TFileOp::ReadDir, path)) return 0;
    return own;
}

void TAnalysisRun::StopReading() {
    // Those started as reads waited included.
    if (FReader) FThreadsRead = FReader->Workers();
    // A worker may wait on a disk that stopped answering: the run does not
    // wait for it.
    TDirReadAhead::Abandon(std::move(FReader), std::chrono::milliseconds(20));
    // The memory of a list of millions takes a while to give back.
    const std::size_t nodeBytes = FNodes.capacity() * sizeof(const TNode*);
    LetGoAside(std::move(FNodes), nodeBytes);
    FNodes.clear();
}

const std::vector<std::int32_t>& TAnalysisRun::Counts(const TDirList& List) {
    return FCounter.Finish(List.Raw());
}
