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
    auto& items = FDirList->Raw();
    if (items.size() >= 2) {
        std::vector<std::string_view> keys;
        keys.reserve(items.size());
        for (TDirData* d : items) keys.emplace_back(d->Path);
        ApplyOrder(items, ExchangeOrderByName(keys));
    }
    if (FDirList->Count() > 0) FReferenceSize = FDirList->Items(0)->TotalSize;
}

void TMainForm::SortDirectoriesBySize() {
    if (FTrace) FTrace("SortDirectoriesBySize");
    auto& items = FDirList->Raw();
    if (items.size() < 2) return;
    std::vector<std::int64_t> keys;
    keys.reserve(items.size());
    for (TDirData* d : items) keys.push_back(FIncludeSubDirs ? d->TotalSize : d->OwnSize);
    ApplyOrder(items, ExchangeOrderBySizeDesc(keys));
}
