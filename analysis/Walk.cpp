#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "analysis/Run.h"
#include "analysis/Subtrees.h"
#include "platform/Directory.h"
#include "platform/DiskCalls.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

// The walk shows its reading state on every level; a label's caption costs a
// layout, so a caption or visibility it already has is not set again.
void ShowCaption(TLabel* Label, const char* Caption) {
    if (Label->Caption() != Caption) Label->SetCaption(Caption);
}

void ShowLabel(TLabel* Label) {
    if (!Label->Visible()) Label->SetVisible(true);
}

// Whether the list still holds Record at Index, as the walk put it there.
bool Holds(const std::unique_ptr<TDirList>& List, std::size_t Index, const TDirData* Record) {
    const TDirList* list = List.get();
    return list && Index < list->Raw().size() && list->Raw()[Index] == Record;
}

// The search of one level: the run's reader's subdirectories of the level's
// node, or, for a level without one, the file services' search of the
// current directory. Closed on every way out of the level.
class TLevelSearch {
public:
    TLevelSearch(TAnalysisRun& Run, const TAnalysisRun::TNode* Node, const std::string& Path)
        : FRefused(Node ? FileServices::RefusalOf(TFileOp::ReadDir, Path) : 0) {
        if (Node && !FRefused) FSubdirs.emplace(Run, Node, Path);
    }
    ~TLevelSearch() { FindClose(FSearch); }
    TLevelSearch(const TLevelSearch&) = delete;
    TLevelSearch& operator=(const TLevelSearch&) = delete;

    int First() {
        // A search the file services refuse finds nothing, read ahead or not.
        if (FRefused) return FRefused;
        if (FSubdirs) return Take();
        return FindFirst("*.*", faDirectory, FSearch);
    }
    int Next() {
        if (FSubdirs) {
            FSubdirs->Next();
            return Take();
        }
        return FindNext(FSearch);
    }
    const std::string& Name() const { return FSearch.Name; }
    int Attr() const { return FSearch.Attr; }
    // The reader's node of the entry, null without one.
    const TAnalysisRun::TNode* Node() const { return FSubdirs ? FSubdirs->Node() : nullptr; }

private:
    // The reader gives subdirectories alone: every one a plain directory.
    int Take() {
        if (!FSubdirs->Valid()) return NoMoreFiles;
        FSearch.Name.assign(FSubdirs->Name());
        FSearch.Attr = faDirectory;
        return 0;
    }
    int FRefused;
    std::optional<TAnalysisRun::TSubdirs> FSubdirs;
    TSearchRec FSearch;
};

// A level of the walk under way: its search, the length of its path (the
// walk keeps one path, the deepest level's), and the subdirectory whose own
// level is being walked.
struct TLevel {
    TLevel(TAnalysisRun& Run, const TAnalysisRun::TNode* Node, const std::string& Path)
        : Search(Run, Node, Path), Length(Path.size()) {}
    TLevelSearch Search;
    std::size_t Length;
    std::size_t Index = 0;  // the subdirectory's record, where the walk put it
    TDirData* Record = nullptr;
    const TAnalysisRun::TNode* Child = nullptr;
};

// The walk, one level after another. The levels under way are kept on a
// stack of their own rather than the program's, so that a tree of any depth
// is walked; each level takes the steps below, numbered as in Run.h, in the
// order a walk that calls itself for every subdirectory takes them.
class TWalk {
public:
    TWalk(TMainForm& Form, TAnalysisRun& Run, const std::string& Path) : FForm(Form), FRun(Run), FPath(Path) {}

    bool Run(const TAnalysisRun::TNode* Node) {
        if (const std::optional<bool> ended = Open(Node)) return *ended;
        FForm.FDirList->MakeRoom(FRun.DirectoriesAtMost());
        while (true) {
            // 5. The entry the search of the deepest level is at.
            TLevel& level = FLevels.back();
            const TLevelSearch& search = level.Search;
            if (!IsDotName(search.Name().c_str()) && (search.Attr() & faDirectory) != 0) {
                if (!WaitForRoom(FPath.size() + 1 + search.Name().size())) return false;
                auto made = std::make_unique<TDirData>();
                TDirData* record = made.get();
                FForm.FCurrent = record;
                JoinPath(record->Path, FPath, search.Name());
                FForm.FDirList->Add(record);
                made.release();
                FRun.RecordMade(search.Node());
                const std::size_t index = std::size_t(FForm.FDirList->Count()) - 1;
                Application->ProcessMessages();
                if (FForm.FCancelled) {
                    FForm.ResetOnCancel();
                    return false;
                }
                // A handler that took the record away ends the walk.
                if (!Holds(FForm.FDirList, index, record)) return false;
                FPath.assign(record->Path.view());
                // Shown as the steps set it wherever the window can be seen; a
                // label's text costs a layout, and most directories are found
                // between two dispatches.
                FForm.DUProgressLabel->SetCaptionWhenSeen(FPath);
                level.Index = index;
                level.Record = record;
                level.Child = search.Node();
                // The subdirectory's own level: walked from the next round
                // on, unless it ends at once.
                const std::optional<bool> ended = Open(level.Child);
                if (!ended) continue;
                if (!BackFromChild(level)) return false;
            }
            // On to the next entry; a level whose search has no more ends
            // (6.), and its parent goes on after it.
            while (FLevels.back().Search.Next() != 0) {
                FLevels.pop_back();
                const bool ended = !FForm.CancelSeenInWait();
                if (FLevels.empty()) return ended;
                if (!BackFromChild(FLevels.back())) return false;
            }
        }
    }

private:
    // Steps 1 to 4 of the level of FPath: empty when the level is open, at
    // its first entry; otherwise what the level gives.
    std::optional<bool> Open(const TAnalysisRun::TNode* Node) {
        // 1. The level's directory made current. (A level that cannot be made
        // current because the run was cancelled while it waited for the disk
        // ends the walk as a cancel does.)
        if (!FRun.EnterLevel(FPath, Node)) {
            FForm.CancelSeenInWait();
            return false;
        }
        // 2. Its search.
        TLevel& level = FLevels.emplace_back(FRun, Node, FPath);
        const int found = level.Search.First();
        // 3. The reading state, on every level.
        ShowLabel(FForm.AnalysisLabel);
        ShowCaption(FForm.ComputeLabel, "");
        ShowCaption(FForm.AnalysisLabel, "Reading:");
        // 4. (The search closes with the level.)
        if (found == 0) return std::nullopt;
        FLevels.pop_back();
        return !FForm.CancelSeenInWait();
    }

    // Before step 5 makes a record: where the system is short of memory, the
    // memory of a long list's records and paths is made ready on a thread of
    // its own (platform/PagesAhead.h), and when the next record needs some
    // still being made, the walk waits for it here with the window
    // dispatched, as it waits for a disk, instead of inside the system with
    // the window stopped (five million directories whose own entries filled
    // the memory: seconds without a dispatch). False when the run was
    // cancelled meanwhile, which then ends the walk as a cancel does.
    bool WaitForRoom(std::size_t PathSize) {
        bool waited = false;
        while (true) {
            const bool records = TDirData::RoomComing();
            if (!records && !TPathText::RoomComing(PathSize)) break;
            waited = true;
            if (records)
                TDirData::WaitForRoom(WaitStep);
            else
                TPathText::WaitForRoom(WaitStep);
            if (!DiskWaitStep()) break;
        }
        return !waited || !FForm.CancelSeenInWait();
    }
    static constexpr std::chrono::milliseconds WaitStep{10};

    // The rest of step 5 once the level of Level's subdirectory has ended,
    // FPath still the subdirectory's: false when the walk ends.
    bool BackFromChild(TLevel& Level) {
        if (FForm.FCancelled || !Holds(FForm.FDirList, Level.Index, Level.Record)) return false;
        // The child is made current again, but one that cannot be entered
        // ends nothing here: its later siblings are read all the same (they
        // would otherwise be lost for a directory that went away meanwhile).
        // A search holds its whole directory, so nothing needs it current.
        FRun.EnterAgain(FPath, Level.Child);
        FPath.resize(Level.Length);
        return true;
    }

    TMainForm& FForm;
    TAnalysisRun& FRun;
    std::string FPath;
    // A deque keeps every level where it was made while deeper ones come
    // and go.
    std::deque<TLevel> FLevels;
};

}  // namespace

bool TMainForm::GetDirectories(const std::string& Path) {
    if (!FRun) {
        // A walk outside a run reads with a run of its own.
        TAnalysisRun run(Path, [this](const std::string& Dir) { return GetDirectorySize(Dir); });
        TRunHeld held(FRun, run, FThreadsOfLastRun);
        return GetDirectories(Path);
    }
    return TWalk(*this, *FRun, Path).Run(FRun->RootFor(Path));
}

bool TMainForm::CancelSeenInWait() {
    // The GUI thread waits for the disk with the window's events dispatched
    // (a read that hangs never holds the window), so Cancel can also be
    // clicked inside a wait of the walk, which then ends the level's
    // reading: the cancel is seen here, once, as at a dispatch.
    if (!FCancelled) return false;
    ResetOnCancel();
    return true;
}

std::int32_t TMainForm::GetSubDirectories(std::string_view Path) {
    // The counts come from the list the walk made, so they agree with it
    // whatever happened to the disk since, and no directory is read again;
    // in a run, from one sweep over the list, looked up in list order.
    const std::vector<TDirData*>& items = std::as_const(*FDirList).Raw();
    if (!FRun) {
        // Counts outside a run come from a run of their own.
        TAnalysisRun run("", [this](const std::string& Dir) { return GetDirectorySize(Dir); });
        TRunHeld held(FRun, run, FThreadsOfLastRun);
        return GetSubDirectories(Path);
    }
    std::size_t start = FRun->CountCursor;
    const std::size_t index =
        FindNameFrom(items.size(), start, Path, [&](std::size_t k) { return items[k]->Path.view(); });
    if (index == items.size()) return 0;
    FRun->CountCursor = start;
    FSubDirTally += FRun->Counts(*FDirList)[index];
    return FSubDirTally;
}

std::int64_t TMainForm::GetDirectorySize(const std::string& Path) {
    std::int64_t sum = 0;
    if (!SetCurrentDir(Path)) return 0;
    TSearchRec search;
    if (FindFirst("*.*", faAnyFile, search) == 0) {
        do sum = AddSizes(sum, search.Size);
        while (FindNext(search) == 0);
    }
    FindClose(search);
    return sum;
}

void TMainForm::ResetOnCancel() {
    AnalysisLabel->SetCaption("");
    ComputeLabel->SetCaption("");
    DUProgressLabel->SetCaption("");
    DUGauge->SetProgress(0);
    FreeDirList();
}
