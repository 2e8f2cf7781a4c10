#include "analysis/Walk.h"

#include <memory>

#include "analysis/Subtrees.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

TSubDirCountScope* GActiveCounts = nullptr;

bool IsDotName(const std::string& Name) {
    return Name == "." || Name == "..";
}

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
    return List && Index < List->Raw().size() && List->Raw()[Index] == Record;
}

// Closes the search on every way out of a level of the walk.
class TSearchGuard {
public:
    explicit TSearchGuard(TSearchRec& Search) : FSearch(Search) {}
    ~TSearchGuard() { FindClose(FSearch); }
    TSearchGuard(const TSearchGuard&) = delete;
    TSearchGuard& operator=(const TSearchGuard&) = delete;

private:
    TSearchRec& FSearch;
};

// The index of the entry whose Path is Path, looked for from Start on and then
// from the beginning; -1 when the list has none.
long FindEntry(const std::vector<TDirData*>& Items, const std::string& Path, std::size_t Start) {
    const std::size_t n = Items.size();
    for (std::size_t step = 0; step < n; ++step) {
        std::size_t k = (Start + step) % n;
        if (&Items[k]->Path == &Path || Items[k]->Path == Path) return long(k);
    }
    return -1;
}

}  // namespace

TSubDirCountScope::TSubDirCountScope(const TDirList& List)
    : FList(&List), FCounts(CountDescendants(List.Raw())), FOuter(GActiveCounts) {
    GActiveCounts = this;
}

TSubDirCountScope::~TSubDirCountScope() {
    GActiveCounts = FOuter;
}

TSubDirCountScope* TSubDirCountScope::Active() {
    return GActiveCounts;
}

bool TMainForm::GetDirectories(const std::string& Path) {
    if (!SetCurrentDir(Path)) return false;
    TSearchRec search;
    TSearchGuard guard(search);
    // The walk passes over everything but directories; saying so lets the
    // search leave files out and skip directories that hold no subdirectory.
    const int found = FindFirst("*.*", faDirectory | faDirectoriesOnly, search);
    ShowLabel(AnalysisLabel);
    ShowCaption(ComputeLabel, "");
    ShowCaption(AnalysisLabel, "Reading:");
    if (found != 0) return true;
    do {
        if (IsDotName(search.Name) || (search.Attr & faDirectory) == 0) continue;
        auto made = std::make_unique<TDirData>();
        TDirData* record = made.get();
        FCurrent = record;
        record->Path = JoinPath(Path, search.Name);
        FDirList->Add(record);
        made.release();
        const std::size_t index = FDirList->Raw().size() - 1;
        Application->ProcessMessages();
        if (FCancelled) {
            ResetOnCancel();
            return false;
        }
        // The walk goes on with the record's path, one copy per directory; a
        // handler that took the record away ends the walk.
        if (!Holds(FDirList, index, record)) return false;
        const std::string& childPath = record->Path;
        DUProgressLabel->SetCaption(childPath);
        // A child that cannot be entered is listed and ends nothing here: its
        // later siblings are read all the same. Every level makes its own
        // directory current before it lists it, and a search holds its whole
        // directory, so nothing needs this directory to be current again. A
        // child that the search found to hold no subdirectory has an empty
        // subtree: there is nothing to enter it for.
        if ((search.Attr & faNoSubdirectories) == 0) GetDirectories(childPath);
        if (FCancelled || !Holds(FDirList, index, record)) return false;
    } while (FindNext(search) == 0);
    return true;
}

std::int32_t TMainForm::GetSubDirectories(const std::string& Path) {
    const std::vector<TDirData*>& items = FDirList->Raw();
    TSubDirCountScope* scope = TSubDirCountScope::Active();
    const bool fromScope = scope && scope->List() == FDirList.get() && scope->Counts().size() == items.size();
    const long index = FindEntry(items, Path, fromScope ? scope->Cursor : 0);
    if (index < 0) return 0;
    std::int32_t count;
    if (fromScope) {
        scope->Cursor = std::size_t(index) + 1;
        count = scope->Counts()[std::size_t(index)];
    } else {
        count = CountDescendantsOf(items, std::size_t(index));
    }
    FSubDirTally += count;
    return FSubDirTally;
}

std::int64_t TMainForm::GetDirectorySize(const std::string& Path) {
    std::int64_t sum = 0;
    if (!SetCurrentDir(Path)) return 0;
    TSearchRec search;
    TSearchGuard guard(search);
    if (FindFirst("*.*", faAnyFile, search) != 0) return 0;
    do sum += search.Size;
    while (FindNext(search) == 0);
    return sum;
}

void TMainForm::ResetOnCancel() {
    AnalysisLabel->SetCaption("");
    ComputeLabel->SetCaption("");
    DUProgressLabel->SetCaption("");
    DUGauge->SetProgress(0);
    FreeDirList();
}
