#include "analysis/Subtrees.h"

#include <algorithm>

#include "platform/Directory.h"

namespace {
std::string_view Separator(std::string_view Parent) {
    return Parent.empty() || Parent.back() != '/' ? "/" : "";
}
}  // namespace

std::string JoinPath(std::string_view Parent, std::string_view Name) {
    const std::string_view separator = Separator(Parent);
    std::string path;
    path.reserve(Parent.size() + separator.size() + Name.size());
    path.append(Parent).append(separator).append(Name);
    return path;
}

void JoinPath(TPathText& Path, std::string_view Parent, std::string_view Name) {
    Path.Assign({Parent, Separator(Parent), Name});
}

bool LiesBelow(std::string_view Ancestor, std::string_view Path) {
    if (Ancestor.empty() || Path.size() <= Ancestor.size()) return false;
    if (Ancestor.back() != '/' && Path[Ancestor.size()] != '/') return false;
    return Path.compare(0, Ancestor.size(), Ancestor) == 0;
}

void TDescendantCounter::Take(const std::vector<TDirData*>& Items) {
    const std::size_t i = FCounts.size();
    while (!FOpen.empty() && !LiesBelow(Items[FOpen.back()]->Path, Items[i]->Path)) {
        FCounts[FOpen.back()] = std::int32_t(i - FOpen.back() - 1);
        FOpen.pop_back();
    }
    FOpen.push_back(i);
    FCounts.push_back(0);
}

const std::vector<std::int32_t>& TDescendantCounter::Finish(const std::vector<TDirData*>& Items) {
    while (FCounts.size() < Items.size()) Take(Items);
    const std::size_t n = FCounts.size();
    for (std::size_t k : FOpen) FCounts[k] = std::int32_t(n - k - 1);
    FOpen.clear();
    return FCounts;
}

std::vector<std::int32_t> CountDescendants(const std::vector<TDirData*>& Items) {
    TDescendantCounter counter;
    return counter.Finish(Items);
}

std::int32_t CountDescendantsOf(const std::vector<TDirData*>& Items, std::size_t Index) {
    if (Index >= Items.size()) return 0;
    const std::string_view ancestor = Items[Index]->Path;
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
