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
    for (TDirData* record : FDirList->Raw()) {
        FCurrent = record;
        delete record;
    }
    // FCurrent would otherwise point at a record that is gone.
    FCurrent = nullptr;
    FDirList->Clear();
}
