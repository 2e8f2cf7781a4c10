// Row orders of the result lists. The lists have always been ordered by a
// pairwise exchange pass: for each position i in turn, and for each later
// position j in increasing order, the records now at i and j are exchanged when
// the one at j goes before the one at i. Records with equal keys are never
// exchanged with each other, yet the pass still shuffles them among
// themselves; the functions here give exactly the order that pass gives, ties
// included, in O(n log n) time.
//
// Every function returns a permutation: Result[k] is the original position of
// the record that ends at position k. Lists must have fewer than 2^32 records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Size order: the larger size goes before.
std::vector<std::uint32_t> ExchangeOrderBySizeDesc(const std::vector<std::int64_t>& Keys);

// Name order: the smaller name goes before, names compared as unsigned bytes,
// a proper prefix before any longer name that starts with it.
// Tied, when given, tells whether two keys are equal: only then does the
// order depend on the order the keys came in. A list of ParallelNameSortFrom
// keys or more is sorted on up to Threads threads, this one among them; the
// order is the same on any number.
constexpr std::size_t ParallelNameSortFrom = std::size_t(1) << 15;
std::vector<std::uint32_t> ExchangeOrderByName(const std::vector<std::string_view>& Keys, bool* Tied = nullptr,
                                               unsigned Threads = 1);

// The byte order used by ExchangeOrderByName.
bool NameGoesBefore(std::string_view A, std::string_view B);

namespace OrderingDetail {

// Turns the runs of an array that lists every position sorted by key, equal
// keys in increasing position, into the exchange order. Runs must be handed
// over one by one starting with the key that goes first, each run exactly once.
class TRunArranger {
public:
    explicit TRunArranger(std::uint32_t Count);

    // Rewrites Run[0..Length) (the positions of one key, increasing) in place.
    void Arrange(std::uint32_t* Run, std::uint32_t Length);

private:
    std::uint32_t CountPlacedBefore(std::uint32_t Position) const;
    void MarkPlaced(std::uint32_t Position);

    // The positions of the runs already arranged: one bit each, and a Fenwick
    // tree over the number of bits set in each word.
    std::vector<std::uint64_t> FPlacedBits;
    std::vector<std::uint32_t> FPlacedWords;
    std::uint32_t FPlacedCount = 0;
    std::vector<std::uint32_t> FPositions;  // scratch, one entry per record of the current run
    std::vector<std::uint32_t> FInsertAt;
    std::vector<std::uint32_t> FFreeSlots;  // Fenwick tree over the current run's slots
};

}  // namespace OrderingDetail

// The exchange order for any key type; Before(a, b) must be a strict weak order
// and says that a goes before b. Keys that are equivalent under Before count as
// equal.
template <class TKey, class TBefore>
std::vector<std::uint32_t> ExchangeOrder(const std::vector<TKey>& Keys, TBefore Before) {
    const auto count = static_cast<std::uint32_t>(Keys.size());
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    if (count < 2) return order;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (Before(Keys[a], Keys[b])) return true;
        if (Before(Keys[b], Keys[a])) return false;
        return a < b;
    });
    OrderingDetail::TRunArranger arranger(count);
    std::uint32_t runStart = 0;
    for (std::uint32_t i = 1; i <= count; ++i) {
        if (i == count || Before(Keys[order[runStart]], Keys[order[i]])) {
            arranger.Arrange(order.data() + runStart, i - runStart);
            runStart = i;
        }
    }
    return order;
}
