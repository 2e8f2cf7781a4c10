#include "analysis/Subtrees.h"

#include <algorithm>

#include "platform/Directory.h"

std::string JoinPath(std::string_view Parent, std::string_view Name) {
    std::string path;
    const bool separator = Parent.empty() || Parent.back() != '/';
    path.reserve(Parent.size() + Name.size() + (separator ? 1 : 0));
    path.append(Parent);
    if (separator) path.push_back('/');
    path.append(Name);
    return path;
}

bool LiesBelow(std::string_view Ancestor, std::string_view Path) {
    if (Ancestor.empty() || Path.size() <= Ancestor.size()) return false;
    if (Ancestor.back() != '/' && Path[Ancestor.size()] != '/') return false;
    return Path.compare(0, Ancestor.size(), Ancestor) == 0;
}

std::vector<std::int32_t> CountDescendants(const std::vector<TDirData*>& Items) {
    const std::size_t n = Items.size();
    std::vector<std::int32_t> counts(n, 0);
    // The entries whose run is still open, each below the one under it; an
    // entry that does not lie below the top closes the top's run.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
        while (!open.empty() && !LiesBelow(Items[open.back()]->Path, Items[i]->Path)) {
            counts[open.back()] = std::int32_t(i - open.back() - 1);
            open.pop_back();
        }
        open.push_back(i);
    }
    for (std::size_t k : open) counts[k] = std::int32_t(n - k - 1);
    return counts;
}

std::int32_t CountDescendantsOf(const std::vector<TDirData*>& Items, std::size_t Index) {
    if (Index >= Items.size()) return 0;
    const std::string& ancestor = Items[Index]->Path;
    std::size_t k = Index + 1;
    while (k < Items.size() && LiesBelow(ancestor, Items[k]->Path)) ++k;
    return std::int32_t(k - Index - 1);
}

std::vector<std::int64_t> SubtreeSizes(const std::vector<TDirData*>& Items) {
    const std::size_t n = Items.size();
    std::vector<std::int64_t> totals(n);
    // Where the run of entry k ends (one past its last entry).
    auto runEnd = [&](std::size_t k) {
        const std::size_t count = std::size_t(std::max<std::int32_t>(Items[k]->SubDirCount, 0));
        return std::min(n, k + 1 + count);
    };
    for (std::size_t i = n; i-- > 0;) {
        std::int64_t sum = Items[i]->OwnSize;
        const std::size_t end = runEnd(i);
        for (std::size_t j = i + 1; j < end;) {
            // A child whose run does not end inside this one: its entries
            // count one by one.
            const std::size_t childEnd = runEnd(j);
            if (childEnd <= end) {
                sum = AddSizes(sum, totals[j]);
                j = childEnd;
            } else {
                sum = AddSizes(sum, Items[j]->OwnSize);
                ++j;
            }
        }
        totals[i] = sum;
    }
    return totals;
}
