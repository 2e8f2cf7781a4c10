// Which rows of the result list are still to be built.
//
// FillDirSizeListBox fixes what every row of a listing is built against (the
// row context and whether sizes are subtree sizes) and leaves each record's
// row fields to be built when something first reads them: the row drawn,
// read by assistive technology, or dumped. A list of a million directories
// shows a screen of rows at a time, and a row built later is built from the
// same record against the same context, so it comes out as it would have
// then. The window reads rows through TMainForm::Row, which builds them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "results/RowText.h"

class TRowsOnDemand {
public:
    // Rows 0 to Count - 1 of the list are owed, built against Context.
    // Throws std::bad_alloc with nothing owed.
    void Start(const TRowContext& Context, bool IncludeSubDirs, std::size_t Count) {
        Stop();
        FBuilt.assign((Count + 63) / 64, 0);
        FContext.emplace(Context);
        FIncludeSubDirs = IncludeSubDirs;
        FCount = Count;
    }
    // Nothing is owed any more: the records are gone, or every row that may
    // be read is built.
    void Stop() {
        FContext.reset();
        FBuilt.clear();
        FCount = 0;
    }
    // The list's records changed places: a row is owed again wherever it
    // was owed, whatever record now stands there.
    void Reordered() {
        if (FContext) std::fill(FBuilt.begin(), FBuilt.end(), 0);
    }

    bool Owed(std::size_t Index) const {
        return FContext && Index < FCount && !(FBuilt[Index / 64] >> (Index % 64) & 1);
    }
    void Built(std::size_t Index) { FBuilt[Index / 64] |= std::uint64_t(1) << (Index % 64); }

    // Valid while something is owed (Owed gave true).
    const TRowContext& Context() const { return *FContext; }
    bool IncludeSubDirs() const { return FIncludeSubDirs; }

private:
    std::optional<TRowContext> FContext;
    bool FIncludeSubDirs = true;
    std::size_t FCount = 0;
    std::vector<std::uint64_t> FBuilt;  // a bit a row, set once built
};
