// The two orders of the list. Both give exactly the order of the pairwise
// exchange pass the listing has always used, ties included, in O(n log n).
#include <string_view>
#include <vector>

#include "results/Ordering.h"
#include "shell/Main.h"

namespace {
void ApplyOrder(std::vector<TDirData*>& Items, const std::vector<std::uint32_t>& Order) {
    std::vector<TDirData*> sorted(Items.size());
    for (std::size_t k = 0; k < Order.size(); ++k) sorted[k] = Items[Order[k]];
    Items.swap(sorted);
}
}  // namespace

void TMainForm::SortDirectoriesByName() {
    if (FTrace) FTrace("SortDirectoriesByName");
    auto& items = FDirList->Order();
    if (items.size() >= 2) {
        if (FNameOrderOf == FDirList->Generation() && FNameOrder.size() == items.size()) {
            // No two paths of these records are equal, so their name order
            // is the same from any order they stand in: the one worked out
            // last time.
            items = FNameOrder;
        } else {
            std::vector<std::string_view> keys;
            keys.reserve(items.size());
            for (TDirData* d : items) keys.emplace_back(d->Path);
            bool tied = false;
            ApplyOrder(items, ExchangeOrderByName(keys, &tied));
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
    std::vector<std::int64_t> keys;
    keys.reserve(items.size());
    for (TDirData* d : items) keys.push_back(FIncludeSubDirs ? d->TotalSize : d->OwnSize);
    ApplyOrder(items, ExchangeOrderBySizeDesc(keys));
    FRows.Reordered();
}
