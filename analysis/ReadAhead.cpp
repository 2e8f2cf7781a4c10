#include "analysis/ReadAhead.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>

#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

int GThreads = 0;
int GThreadsOfLastRun = 1;

int CoresAvailable() {
    int cores = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    const int machine = int(std::thread::hardware_concurrency());
    if (machine > 0 && (cores <= 0 || machine < cores)) cores = machine;
    return std::max(cores, 1);
}

// Whether a search of the current directory, just made Path, is refused as
// GetDirectorySize's own search would be.
bool SearchRefused(const std::string& Path) { return FileServices::RefusalOf(TFileOp::ReadDir, Path) != 0; }

}  // namespace

void SetAnalysisThreads(int Threads) { GThreads = std::max(Threads, 0); }

int AnalysisThreads() {
    if (GThreads > 0) return GThreads;
    // A read waits now and then (a directory block, a lock), and the GUI
    // thread waits for the workers at times; on a few cores a second thread
    // per core keeps them busy meanwhile. On many there is always another
    // core at work, and more threads only contend for the queue.
    const int cores = CoresAvailable();
    return cores > 1 && cores < 8 ? 2 * cores : cores;
}

int ThreadsOfLastRun() { return GThreadsOfLastRun; }

TReadAhead::TReadAhead(const std::string& Directory) : FRoot(Directory) {
    GThreadsOfLastRun = 1;
    const int threads = AnalysisThreads();
    // A relative path would be read from wherever the walk has moved the
    // current directory to; the workers could not follow it.
    if (threads <= 1 || Directory.empty() || Directory.front() != '/') return;
    try {
        FReader = std::make_unique<TDirReadAhead>(Directory, threads - 1, true);
    } catch (const std::bad_alloc&) {
        FReader.reset();
        return;
    }
    if (FReader->Workers() == 0) {
        FReader.reset();
        return;
    }
    GThreadsOfLastRun = 1 + FReader->Workers();
    FWalking = true;
    FileServices::SetListingSource(this);
}

TReadAhead::~TReadAhead() { Uninstall(); }

void TReadAhead::Uninstall() {
    if (FileServices::ListingSource() == this) FileServices::SetListingSource(nullptr);
    FWalking = false;
    FLevels.clear();
}

void TReadAhead::EndWalk() {
    Uninstall();
    if (FReader) FReader->EndListings();
}

void TReadAhead::Stop() {
    Uninstall();
    FReader.reset();
}

const TSubdirListing* TReadAhead::ListSubdirectories(const std::string& Path) {
    if (!FReader || !FWalking) return nullptr;
    const TDirReadAhead::TNode* node = Find(Path);
    if (!node || !FReader->Read(node)) return nullptr;
    // Find leaves the node's level last; its listing finds the
    // subdirectories the walk enters next.
    TLevel& level = FLevels.back();
    if (!FReader->Listing(node, level.Listing)) return nullptr;
    level.Cursor = 0;
    return &level.Listing;
}

std::int64_t TReadAhead::OwnSize(TMainForm& Form, const std::string& Path) {
    if (!FReader) return Form.GetDirectorySize(Path);
    // A node below the root is a real subdirectory of the one above it, as
    // the workers listed it; the change of directory can rely on that.
    const TDirReadAhead::TNode* node = Find(Path);
    if (!(node && node != FReader->Root() ? SetCurrentDirListed(Path) : SetCurrentDir(Path))) return 0;
    if (SearchRefused(Path)) return 0;
    if (!node || !FReader->Read(node)) return Form.GetDirectorySize(Path);
    return FReader->OwnSize(node);
}

const TDirReadAhead::TNode* TReadAhead::ChildOf(TLevel& Above, std::string_view Name) {
    if (!FWalking) {
        if (!FReader->Read(Above.Node)) return nullptr;
        return FReader->Child(Above.Node, Name, Above.Cursor);
    }
    // In the walk a subdirectory is found by its name in the listing the
    // walk took; below a directory the walk listed itself there is none
    // (its level's listing stays empty).
    const auto& entries = Above.Listing.Entries;
    const std::uint32_t n = std::uint32_t(entries.size());
    for (std::uint32_t step = 0; step < n; ++step) {
        const std::uint32_t k = (Above.Cursor + step) % n;
        if (std::string_view(Above.Listing.Names).substr(entries[k].NameOffset, entries[k].NameLength) == Name) {
            Above.Cursor = k + 1;
            return FReader->ChildAt(Above.Node, k);
        }
    }
    return nullptr;
}

const TDirReadAhead::TNode* TReadAhead::Find(const std::string& Path) {
    // The deepest level of the path asked for last that Path lies below.
    std::size_t keep = FLevels.size();
    while (keep > 0) {
        const std::size_t length = FLevels[keep - 1].PathLength;
        if (length < Path.size() && std::memcmp(Path.data(), FPath.data(), length) == 0 &&
            (Path[length] == '/' || FPath[length - 1] == '/'))
            break;
        --keep;
    }
    if (keep == 0) {
        if (Path != FRoot) return nullptr;
        FLevels.clear();
        FLevels.emplace_back(Path.size(), FReader->Root());
        FPath = Path;
        return FLevels.back().Node;
    }
    FLevels.erase(FLevels.begin() + std::ptrdiff_t(keep), FLevels.end());
    FPath = Path;
    std::size_t pos = FLevels.back().PathLength;
    if (Path[pos] == '/') ++pos;
    while (true) {
        std::size_t end = Path.find('/', pos);
        if (end == std::string::npos) end = Path.size();
        if (end == pos) return nullptr;
        const TDirReadAhead::TNode* child = ChildOf(FLevels.back(), std::string_view(Path).substr(pos, end - pos));
        if (!child) return nullptr;
        FLevels.emplace_back(end, child);
        if (end == Path.size()) return child;
        pos = end + 1;
    }
}
