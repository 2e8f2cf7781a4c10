// The two orders of the list. Both give exactly the order of the pairwise
// exchange pass the listing has always used, ties included, in O(n log n).
#include <new>
#include <string_view>
#include <vector>

#include "analysis/Run.h"
#include "platform/Forms.h"
#include "results/Ordering.h"
#include "shell/Main.h"

namespace {

// A list this long takes tens of milliseconds or more to order: the order is
// worked out beside the window, which is drawn meanwhile (WorkAside).
constexpr std::size_t OrderAsideFrom = 1 << 16;

void WorkOutOrder(std::size_t Count, const std::function<void()>& Work) {
    if (Count >= OrderAsideFrom)
        Application->WorkAside(Work);
    else
        Work();
}

void ApplyOrder(std::vector<TDirData*>& Items, const std::vector<std::uint32_t>& Order) {
    std::vector<TDirData*> sorted(Items.size());
    for (std::size_t k = 0; k < Order.size(); ++k) sorted[k] = Items[Order[k]];
    Items.swap(sorted);
}

}  // namespace

void TMainForm::SortDirectoriesByName() {
    if (FTrace) FTrace("SortDirectoriesByName");
    // The order worked out during the run, where it was: taken before the
    // list is reordered.
    std::vector<TDirData*> ahead;
    if (FNameOrderAhead.Take(*FDirList, ahead)) {
        FNameOrder.swap(ahead);
        FNameOrderOf = FDirList->Generation();
    }
    auto& items = FDirList->Order();
    if (items.size() >= 2) {
        if (FNameOrderOf == FDirList->Generation() && FNameOrder.size() == items.size()) {
            // No two paths of these records are equal, so their name order
            // is the same from any order they stand in: the one worked out
            // last time (copied beside the window when long).
            WorkOutOrder(items.size(), [&] { items = FNameOrder; });
        } else {
            // The records and their paths stay as they are until the order
            // is applied.
            std::vector<std::uint32_t> order;
            bool tied = false;
            WorkOutOrder(items.size(), [&] {
                std::vector<std::string_view> keys;
                keys.reserve(items.size());
                for (const TDirData* d : items) keys.emplace_back(d->Path);
                order = ExchangeOrderByName(keys, &tied, unsigned(AnalysisThreads()));
            });
            ApplyOrder(items, order);
            FNameOrder.clear();
            FNameOrderOf = 0;
            if (!tied) {
                // Kept for the next name sort of the same records; a list
                // without room for it is sorted again next time.
                try {
                    FNameOrder = items;
                    FNameOrderOf = FDirList->Generation();
                } catch (const std::bad_alloc&) {
                    FNameOrder.clear();
                }
            }
        }
        FRows.Reordered();
    }
    if (FDirList->Count() > 0) FReferenceSize = FDirList->Items(0)->TotalSize;
}

void TMainForm::SortDirectoriesBySize() {
    if (FTrace) FTrace("SortDirectoriesBySize");
    auto& items = FDirList->Order();
    if (items.size() < 2) return;
    std::vector<std::uint32_t> order;
    const bool includeSubDirs = FIncludeSubDirs;
    WorkOutOrder(items.size(), [&] {
        std::vector<std::int64_t> keys;
        keys.reserve(items.size());
        for (const TDirData* d : items) keys.push_back(includeSubDirs ? d->TotalSize : d->OwnSize);
        order = ExchangeOrderBySizeDesc(keys);
    });
    ApplyOrder(items, order);
    FRows.Reordered();
}
