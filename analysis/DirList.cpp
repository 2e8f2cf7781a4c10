#include <string>
#include <utility>

#include "analysis/DirData.h"
#include "shell/Main.h"

void TDirList::Exchange(int A, int B) {
    if (A < 0 || A >= Count()) RaiseIndexError(A);
    if (B < 0 || B >= Count()) RaiseIndexError(B);
    std::swap(FItems[std::size_t(A)], FItems[std::size_t(B)]);
    ++FArrangement;
}

void TDirList::RaiseIndexError(int Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TMainForm::FreeDirList(bool DispatchMeanwhile) {
    // No row is built any more for a record that is gone, and the name order
    // kept for them goes too.
    FRows.Stop();
    FNameOrderAhead.Wait();
    std::vector<TDirData*>().swap(FNameOrder);
    FNameOrderOf = 0;
    if (!FDirList || FDirList->Count() == 0) return;
    FCurrent = nullptr;
    // The list is emptied first: nothing the window shows or reads reaches a
    // record while they go.
    std::vector<TDirData*> records;
    records.swap(FDirList->Order());
    FDirList->Clear();
    // The list held every record there is, as it does after a run: they go
    // in the order they lie in memory, with the run's dispatch between
    // slices of a very long list when asked.
    // The list's room goes back to it for the next run's records.
    auto keepRoom = [&] {
        records.clear();
        if (FDirList->Count() == 0) records.swap(FDirList->Order());
    };
    auto between = [] { Application->ProcessMessages(); };
    if (TDirData::DisposeOfAll(records.size(), DispatchMeanwhile ? std::function<void()>(between) : nullptr)) {
        keepRoom();
        return;
    }
    // Disposing of a record touches it, all over its slabs in name order:
    // those a little ahead are asked for meanwhile (a million records go
    // here before the run's first dispatch).
    constexpr std::size_t ahead = 8;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (k + ahead < records.size()) PrefetchRecord(records[k + ahead]);
        TDirData* record = records[k];
        FCurrent = record;
        delete record;
    }
    // FCurrent would otherwise point at a record that is gone.
    FCurrent = nullptr;
    keepRoom();
}
