// The paths of the walk and the figures that come from the walk's list alone:
// descendant counts and subtree sums, each in one sweep over the list.
//
// The list is in the walk's order: every directory is followed at once by the
// directories below it. A count is the number of entries right after an entry
// that lie below it, so a subtree is always a run of the list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/DirData.h"
#include "platform/Directory.h"

// A child's path: the parent's path, "/" and the name, without a second "/"
// when the parent's path already ends in one (the root).
std::string JoinPath(std::string_view Parent, std::string_view Name);
// The same, made as a record's path.
void JoinPath(TPathText& Path, std::string_view Parent, std::string_view Name);

// Whether one path lies below another is LiesBelow (platform/Directory.h),
// the rule of every path comparison of the program.

// For every entry, how many of the entries right after it lie below it.
std::vector<std::int32_t> CountDescendants(const std::vector<TDirData*>& Items);

// The same counts, made one entry at a time in list order, so that the sweep
// can go along with another one (pass 1) instead of holding up a dispatch.
class TDescendantCounter {
public:
    // How many entries have been taken: the next one to take.
    std::size_t Taken() const { return FCounts.size(); }
    // Takes entry Taken() of Items.
    void Take(const std::vector<TDirData*>& Items);
    // Takes the entries not taken yet and gives every entry's count; asked
    // again, it gives the same at once.
    const std::vector<std::int32_t>& Finish(const std::vector<TDirData*>& Items);

private:
    // The entries whose run is still open, each below the one under it; an
    // entry that does not lie below the top closes the top's run.
    std::vector<std::size_t> FOpen;
    std::vector<std::int32_t> FCounts;
};

// The sum of OwnSize over an entry and the Count entries right after it:
// its subtree, a run of the list. The running sums of the own sizes are
// taken in list order, one entry at a time, so that the taking can go along
// with another sweep (pass 2); a run's sum is then the running sum after its
// last entry less the one before its first. Running sums are exact (128
// bits); a sum beyond the largest 64-bit count stays at the largest. Counts
// that reach past the list are cut at its end.
class TSubtreeSummer {
public:
    // How many entries have been taken: the next one to take.
    std::size_t Taken() const { return FSums.size() - 1; }
    // Takes the own size of entry Taken() of Items, if there is one.
    void Take(const std::vector<TDirData*>& Items);
    // The sum for entry Index with Count entries below it; the entries it
    // needs that are not taken yet are taken first (their own sizes as they
    // are now).
    std::int64_t Sum(const std::vector<TDirData*>& Items, std::size_t Index, std::int32_t Count);

private:
    std::vector<__int128> FSums{0};  // entry k's running sum is FSums[k + 1]
};

// Every entry's sum, with its SubDirCount as the count.
std::vector<std::int64_t> SubtreeSizes(const std::vector<TDirData*>& Items);
