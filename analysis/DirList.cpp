#include <string>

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
    if (!FDirList || FDirList->Count() == 0) return;
    // Disposing of a record touches it and its path's heap block with the
    // one after it, all over the heap in name order: those of the records a
    // little ahead are asked for meanwhile (a million records go here before
    // the run's first dispatch).
    constexpr std::size_t ahead = 8;
    const std::vector<TDirData*>& items = FDirList->Raw();
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k + 2 * ahead < items.size()) PrefetchRecord(items[k + 2 * ahead]);
        if (k + ahead < items.size()) {
            const std::string& path = items[k + ahead]->Path;
            __builtin_prefetch(path.data() - 16, 1);
            __builtin_prefetch(path.data() + path.capacity() + 1, 1);
        }
        TDirData* record = items[k];
        FCurrent = record;
        delete record;
    }
    // FCurrent would otherwise point at a record that is gone.
    FCurrent = nullptr;
    FDirList->Clear();
}
