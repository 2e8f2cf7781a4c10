#include <string>
#include <utility>

#include "analysis/DirData.h"
#include "shell/Main.h"

void TDirList::Exchange(int A, int B) {
    if (A < 0 || A >= Count()) RaiseIndexError(A);
    if (B < 0 || B >= Count()) RaiseIndexError(B);
    std::swap(FItems[std::size_t(A)], FItems[std::size_t(B)]);
}

void TDirList::RaiseIndexError(int Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TMainForm::FreeDirList() {
    // No row is built any more for a record that is gone, and the name order
    // kept for them goes too.
    FRows.Stop();
    std::vector<TDirData*>().swap(FNameOrder);
    FNameOrderOf = 0;
    if (!FDirList || FDirList->Count() == 0) return;
    // The list holds every record there is, as it does after a run: they go
    // in the order they lie in memory.
    if (TDirData::DisposeOfAll(FDirList->Raw().size())) {
        FCurrent = nullptr;
        FDirList->Clear();
        return;
    }
    // Disposing of a record touches it, all over its slabs in name order:
    // those a little ahead are asked for meanwhile (a million records go
    // here before the run's first dispatch).
    constexpr std::size_t ahead = 8;
    const std::vector<TDirData*>& items = std::as_const(*FDirList).Raw();
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k + ahead < items.size()) PrefetchRecord(items[k + ahead]);
        TDirData* record = items[k];
        FCurrent = record;
        delete record;
    }
    // FCurrent would otherwise point at a record that is gone.
    FCurrent = nullptr;
    FDirList->Clear();
}
