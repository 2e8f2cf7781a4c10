/*
 * Joins directory paths and works out, for a list in which each directory's descendants follow
 * directly behind it, how many descendants every entry has and what its subtree adds up to. The
 * counter compares paths to find where each subtree ends; the summer keeps running sums, so that a
 * count turns into a subtree size by one subtraction. Counts therefore come first, and own sizes
 * must be final before they are summed.
 */
#include "analysis/Subtrees.h"

#include <algorithm>
#include <limits>

#include "platform/PagesAhead.h"

namespace {
std::string_view Separator(std::string_view Parent) {
    // A parent of "/" gets no second slash, while an empty parent still gets one, so "" and "b"
    // give "/b".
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

void TDescendantCounter::Take(const std::vector<TDirData*>& Items) {
    const std::size_t i = FCounts.size();
    // Room for every count at once: the list is whole by the time counting
    // starts, and a list of millions is not copied as it grows; its pages
    // are given ahead of the counts (platform/PagesAhead.h).
    if (i == 0) {
        FCounts.reserve(Items.size());
        KeepRoomAhead(FCounts, 0);
    }
    // FOpen holds the chain of entries whose subtrees may still grow. For /a, /a/b, /a/b/c, /a/d,
    // entry 3 closes entry 2 with 0 and entry 1 with 3 - 1 - 1 = 1, and leaves entry 0 open.
    while (!FOpen.empty() && !LiesBelow(Items[FOpen.back()]->Path, Items[i]->Path)) {
        FCounts[FOpen.back()] = std::int32_t(i - FOpen.back() - 1);
        FOpen.pop_back();
    }
    FOpen.push_back(i);
    PushBackAhead(FCounts, 0);
}

const std::vector<std::int32_t>& TDescendantCounter::Finish(const std::vector<TDirData*>& Items) {
    while (FCounts.size() < Items.size()) Take(Items);
    const std::size_t n = FCounts.size();
    // Subtrees still open reach the end of the list, which must be whole by now: later entries
    // would no longer raise these counts.
    for (std::size_t k : FOpen) FCounts[k] = std::int32_t(n - k - 1);
    FOpen.clear();
    return FCounts;
}

std::vector<std::int32_t> CountDescendants(const std::vector<TDirData*>& Items) {
    TDescendantCounter counter;
    return counter.Finish(Items);
}

void TSubtreeSummer::Take(const std::vector<TDirData*>& Items) {
    // As the counts: room for every running sum at once, given its pages ahead.
    if (FSums.size() == 1) {
        FSums.reserve(Items.size() + 1);
        KeepRoomAhead(FSums, 0);
    }
    if (Taken() < Items.size()) PushBackAhead(FSums, FSums.back() + Items[Taken()]->OwnSize);
}

std::int64_t TSubtreeSummer::Sum(const std::vector<TDirData*>& Items, std::size_t Index, std::int32_t Count) {
    const std::size_t n = Items.size();
    if (Index >= n) return 0;
    // A negative count is taken as 0, and one running past the list is cut at its end.
    const std::size_t end = std::min(n, Index + 1 + std::size_t(std::max<std::int32_t>(Count, 0)));
    while (Taken() < end) Take(Items);
    // Own sizes 5, 2, 3, 4 with Index 1 and Count 1 give end 3, and 10 - 5 = 5.
    const __int128 sum = FSums[end] - FSums[Index];
    if (sum > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (sum < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(sum);
}

std::vector<std::int64_t> SubtreeSizes(const std::vector<TDirData*>& Items) {
    TSubtreeSummer summer;
    std::vector<std::int64_t> totals(Items.size());
    for (std::size_t i = 0; i < Items.size(); ++i) totals[i] = summer.Sum(Items, i, Items[i]->SubDirCount);
    return totals;
}
