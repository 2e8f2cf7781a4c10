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

int AnalysisThreads() { return GThreads > 0 ? GThreads : CoresAvailable(); }

int ThreadsOfLastRun() { return GThreadsOfLastRun; }

TOwnSizes::TOwnSizes(const std::string& Directory) : FRoot(Directory) {
    GThreadsOfLastRun = 1;
    const int threads = AnalysisThreads();
    // A relative path would be read from wherever the walk has moved the
    // current directory to; the workers could not follow it.
    if (threads <= 1 || Directory.empty() || Directory.front() != '/') return;
    try {
        FReader = std::make_unique<TDirReadAhead>(Directory, threads - 1);
    } catch (const std::bad_alloc&) {
        FReader.reset();
        return;
    }
    if (FReader->Workers() == 0) {
        FReader.reset();
        return;
    }
    GThreadsOfLastRun = 1 + FReader->Workers();
}

TOwnSizes::~TOwnSizes() = default;

void TOwnSizes::Stop() {
    FReader.reset();
    FLevels.clear();
}

std::int64_t TOwnSizes::OwnSize(TMainForm& Form, const std::string& Path) {
    if (!FReader) return Form.GetDirectorySize(Path);
    if (!SetCurrentDir(Path)) return 0;
    if (SearchRefused(Path)) return 0;
    const TDirReadAhead::TNode* node = Find(Path);
    if (!node || !FReader->Read(node)) return Form.GetDirectorySize(Path);
    return FReader->OwnSize(node);
}

const TDirReadAhead::TNode* TOwnSizes::Find(const std::string& Path) {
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
        FLevels.assign(1, TLevel{Path.size(), FReader->Root(), 0});
        FPath = Path;
        return FLevels.back().Node;
    }
    FLevels.resize(keep);
    FPath = Path;
    std::size_t pos = FLevels.back().PathLength;
    if (Path[pos] == '/') ++pos;
    while (true) {
        std::size_t end = Path.find('/', pos);
        if (end == std::string::npos) end = Path.size();
        if (end == pos) return nullptr;
        TLevel& above = FLevels.back();
        if (!FReader->Read(above.Node)) return nullptr;
        const TDirReadAhead::TNode* child =
            FReader->Child(above.Node, std::string_view(Path).substr(pos, end - pos), above.Cursor);
        if (!child) return nullptr;
        FLevels.push_back(TLevel{end, child, 0});
        if (end == Path.size()) return child;
        pos = end + 1;
    }
}
