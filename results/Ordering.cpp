#include "results/Ordering.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

// Why this works: after the exchange pass, the records of one key v stand in
// the order of a queue fed by the original list from first to last: a record
// of key v joins the back, a record that goes before v sends the front record
// to the back (when there is one), and records that go after v do nothing.
// Runs of such rotations are cyclic shifts, so each queue is kept as a cyclic
// sequence with a head index. The rotations between two records of v are the
// records of earlier keys between them, counted in a Fenwick tree over the
// positions of the runs already arranged. Where each joining record finally
// lands among the run's slots is resolved backwards, the last one to join
// taking its free slot first.

namespace OrderingDetail {

// Bits with a Fenwick tree over words keep the counting structure small
// enough to stay in cache; a tree over single positions does not.
TRunArranger::TRunArranger(std::uint32_t Count)
    : FPlacedBits(std::size_t(Count) / 64 + 1, 0), FPlacedWords(FPlacedBits.size() + 1, 0) {}

std::uint32_t TRunArranger::CountPlacedBefore(std::uint32_t Position) const {
    const std::uint32_t word = Position / 64;
    const std::uint64_t below = (std::uint64_t(1) << (Position % 64)) - 1;
    std::uint32_t sum = static_cast<std::uint32_t>(std::popcount(FPlacedBits[word] & below));
    for (std::uint32_t i = word; i > 0; i &= i - 1) sum += FPlacedWords[i];
    return sum;
}

void TRunArranger::MarkPlaced(std::uint32_t Position) {
    const std::uint32_t word = Position / 64;
    FPlacedBits[word] |= std::uint64_t(1) << (Position % 64);
    const std::size_t size = FPlacedWords.size();
    for (std::size_t i = std::size_t(word) + 1; i < size; i += i & (~i + 1)) ++FPlacedWords[i];
    ++FPlacedCount;
}

namespace {

// (Head + Steps) mod Size, for Head <= Size; rotations mostly come in small
// numbers, so the division is rarely needed.
std::uint32_t AdvanceHead(std::uint32_t Head, std::uint32_t Steps, std::uint32_t Size) {
    const std::uint64_t sum = std::uint64_t(Head) + Steps;
    if (sum < Size) return static_cast<std::uint32_t>(sum);
    if (sum < 2 * std::uint64_t(Size)) return static_cast<std::uint32_t>(sum - Size);
    return static_cast<std::uint32_t>(sum % Size);
}

}  // namespace

void TRunArranger::Arrange(std::uint32_t* Run, std::uint32_t Length) {
    // With nothing placed yet there are no rotations: the run keeps its order.
    if (Length > 1 && FPlacedCount > 0) {
        std::uint32_t topStep = 1;
        while (topStep <= Length / 2) topStep <<= 1;
        if (FPositions.size() < Length) {
            FPositions.resize(Length);
            FInsertAt.resize(Length);
        }
        if (FFreeSlots.size() < 2 * std::size_t(topStep)) FFreeSlots.resize(2 * std::size_t(topStep));

        std::uint32_t head = 0;
        std::uint32_t placedBeforePrevious = 0;
        for (std::uint32_t t = 0; t < Length; ++t) {
            const std::uint32_t position = Run[t];
            const std::uint32_t placedBefore = CountPlacedBefore(position);
            FPositions[t] = position;
            if (t > 0) head = AdvanceHead(head, placedBefore - placedBeforePrevious, t);
            // Joining the back of a cyclic sequence is an insertion just before the head.
            FInsertAt[t] = head;
            ++head;
            placedBeforePrevious = placedBefore;
        }
        head = AdvanceHead(head, FPlacedCount - placedBeforePrevious, Length);

        // Slots past the run never fit, which spares the descent a bounds test.
        for (std::uint32_t i = 1; i <= Length; ++i) FFreeSlots[i] = i & (~i + 1);
        std::fill(FFreeSlots.begin() + std::ptrdiff_t(Length) + 1, FFreeSlots.begin() + 2 * std::ptrdiff_t(topStep),
                  UINT32_MAX);

        for (std::uint32_t t = Length; t-- > 0;) {
            std::uint32_t slot = 0;
            std::uint32_t skip = FInsertAt[t];
            for (std::uint32_t step = topStep; step > 0; step >>= 1) {
                const std::uint32_t free = FFreeSlots[slot + step];
                const std::uint32_t take = 0u - std::uint32_t(free <= skip);
                slot += step & take;
                skip -= free & take;
            }
            for (std::uint32_t i = slot + 1; i <= Length; i += i & (~i + 1)) --FFreeSlots[i];
            const std::uint32_t rank = slot >= head ? slot - head : slot + Length - head;
            Run[rank] = FPositions[t];
        }
    }
    for (std::uint32_t i = 0; i < Length; ++i) MarkPlaced(Run[i]);
}

}  // namespace OrderingDetail

namespace {

int CompareNames(std::string_view A, std::string_view B) {
    const std::size_t common = std::min(A.size(), B.size());
    if (common > 0) {
        const int bytes = std::memcmp(A.data(), B.data(), common);
        if (bytes != 0) return bytes;
    }
    return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

// Names are sorted by a caching multikey quicksort: each entry carries the
// next 15 bytes of its name packed into two integers, so almost every
// comparison stays inside the entry array, and a long shared prefix (every
// path under one folder) costs one pass per chunk instead of a memcmp per
// comparison. The name data is only touched when a group's chunks run equal.
constexpr std::size_t ChunkBytes = 15;
constexpr std::uint64_t ChunkCountMask = 0xFF;
constexpr std::size_t SmallRange = 16;

struct NameEntry {
    // The name's bytes [depth, depth + 15) as a big-endian number, missing
    // bytes zero, then in the low byte how many of those bytes the name has. A
    // name that ends inside the chunk thus sorts before any longer name that
    // shares its bytes, and equal chunks with a count below 15 mean equal
    // names. Once an entry has its final place, High says whether its name
    // differs from the one before it.
    std::uint64_t High;
    std::uint64_t Low;
    std::uint32_t Position;
};

std::uint64_t BigEndian(std::uint64_t Value) {
    if constexpr (std::endian::native == std::endian::big) return Value;
    return (Value >> 56) | ((Value >> 40) & 0xFF00) | ((Value >> 24) & 0xFF0000) | ((Value >> 8) & 0xFF000000) |
           ((Value << 8) & 0xFF00000000) | ((Value << 24) & 0xFF0000000000) | ((Value << 40) & 0xFF000000000000) |
           (Value << 56);
}

// Copies Count <= 15 bytes with fixed-size copies that overlap rather than a
// call into the library's general copy.
void CopyShort(unsigned char* Target, const char* Source, std::size_t Count) {
    if (Count >= 8) {
        std::memcpy(Target, Source, 8);
        std::memcpy(Target + Count - 8, Source + Count - 8, 8);
    } else if (Count >= 4) {
        std::memcpy(Target, Source, 4);
        std::memcpy(Target + Count - 4, Source + Count - 4, 4);
    } else if (Count >= 2) {
        std::memcpy(Target, Source, 2);
        std::memcpy(Target + Count - 2, Source + Count - 2, 2);
    } else if (Count == 1) {
        Target[0] = static_cast<unsigned char>(Source[0]);
    }
}

bool ChunkLess(const NameEntry& A, const NameEntry& B) {
    return A.High != B.High ? A.High < B.High : A.Low < B.Low;
}

bool ChunkEqual(const NameEntry& A, const NameEntry& B) {
    return A.High == B.High && A.Low == B.Low;
}

bool ChunkEndsName(const NameEntry& A) {
    return (A.Low & ChunkCountMask) != ChunkBytes;
}

// Runs Work over [0, Count) cut into Threads slices, one a thread, this
// thread taking the first; returns once every slice is done. Where no
// thread can be started, this thread does the rest too.
void OnThreads(unsigned Threads, std::size_t Count, const std::function<void(std::size_t, std::size_t)>& Work) {
    if (Threads <= 1 || Count < 2) {
        Work(0, Count);
        return;
    }
    const std::size_t slices = std::min<std::size_t>(Threads, Count);
    auto bound = [&](std::size_t Slice) { return Count * Slice / slices; };
    std::vector<std::thread> others;
    others.reserve(slices - 1);  // before any starts: a thread left unjoined would end the program
    std::size_t started = 1;
    try {
        for (; started < slices; ++started) others.emplace_back(Work, bound(started), bound(started + 1));
    } catch (const std::system_error&) {
        // The slices no thread took are this thread's.
    }
    Work(0, bound(1));
    if (started < slices) Work(bound(started), Count);
    for (std::thread& other : others) other.join();
}

class TNameSorter {
public:
    // Threads: how many a long range's chunks are loaded on, and its common
    // prefix found (each a pass over names all over memory).
    explicit TNameSorter(const std::vector<std::string_view>& Keys, unsigned Threads = 1)
        : FKeys(Keys), FThreads(Threads) {}

    void LoadChunk(NameEntry& Entry, std::size_t Depth) const {
        const std::string_view name = FKeys[Entry.Position];
        const std::size_t available = name.size() - Depth;
        // The common case is kept short: reloading a group's chunks is bound by
        // cache misses, and a small loop body keeps more of them in flight.
        if (available > ChunkBytes) {
            std::uint64_t high;
            std::uint64_t low;
            std::memcpy(&high, name.data() + Depth, 8);
            std::memcpy(&low, name.data() + Depth + 8, 8);
            Entry.High = BigEndian(high);
            Entry.Low = (BigEndian(low) & ~ChunkCountMask) | ChunkBytes;
            return;
        }
        unsigned char bytes[16] = {};
        CopyShort(bytes, name.data() + Depth, available);
        std::uint64_t high;
        std::uint64_t low;
        std::memcpy(&high, bytes, 8);
        std::memcpy(&low, bytes + 8, 8);
        Entry.High = BigEndian(high);
        Entry.Low = (BigEndian(low) & ~ChunkCountMask) | available;
    }

    // A range of entries left to sort, its chunks loaded at Depth.
    struct TPart {
        NameEntry* First;
        std::size_t Count;
        std::size_t Depth;
        int Budget;
    };

    // Sorts by name, equal names by position, with every chunk loaded at Depth.
    // Given Rest, it leaves the ranges of at most RestFrom entries it comes to
    // there instead, each to be sorted alone (they are disjoint, and the order
    // each one gets does not depend on when).
    void Sort(NameEntry* First, std::size_t Count, std::size_t Depth, int Budget, std::vector<TPart>* Rest = nullptr,
              std::size_t RestFrom = 0) const {
        while (Count > 1) {
            if (Rest && Count <= RestFrom) {
                Rest->push_back({First, Count, Depth, Budget});
                return;
            }
            if (std::all_of(First + 1, First + Count,
                            [First](const NameEntry& e) { return ChunkEqual(e, First[0]); })) {
                if (ChunkEndsName(First[0])) {
                    MarkTies(First, Count);
                    return;
                }
                // Every path under one folder shares the folder's name; going
                // past it in one step saves a pass per chunk of it.
                Depth = SkipCommonPrefix(First, Count, Depth);
                continue;
            }
            if (Count > SmallRange && Budget > 0) {
                --Budget;
                TPart parts[3];
                Partition(First, Count, Depth, Budget, parts);
                // Recursing only into the two smaller parts keeps the stack at log n.
                std::sort(parts, parts + 3, [](const TPart& a, const TPart& b) { return a.Count < b.Count; });
                for (int k = 0; k < 2; ++k)
                    Sort(parts[k].First, parts[k].Count, parts[k].Depth, parts[k].Budget, Rest, RestFrom);
                First = parts[2].First;
                Count = parts[2].Count;
                Depth = parts[2].Depth;
                Budget = parts[2].Budget;
                continue;
            }

            // A short range, or one that drew too many poor pivots, is sorted on
            // its chunks alone (insertion sort, or introsort to keep n log n);
            // each run of equal chunks is then one name or goes a chunk deeper.
            if (Count <= SmallRange)
                InsertionSort(First, Count);
            else
                std::sort(First, First + Count, ChunkLess);
            NameEntry* largest = nullptr;
            std::size_t largestCount = 0;
            for (std::size_t runStart = 0, runEnd = 0; runStart < Count; runStart = runEnd) {
                runEnd = runStart + 1;
                while (runEnd < Count && ChunkEqual(First[runEnd], First[runStart])) ++runEnd;
                NameEntry* run = First + runStart;
                std::size_t runCount = runEnd - runStart;
                if (runCount == 1 || ChunkEndsName(*run)) {
                    MarkTies(run, runCount);
                    continue;
                }
                if (runCount > largestCount) {
                    std::swap(run, largest);
                    std::swap(runCount, largestCount);
                }
                if (run != nullptr) {
                    LoadChunks(run, runCount, Depth + ChunkBytes);
                    Sort(run, runCount, Depth + ChunkBytes, BudgetFor(runCount), Rest, RestFrom);
                }
            }
            if (largest == nullptr) return;
            First = largest;
            Count = largestCount;
            Depth += ChunkBytes;
            Budget = BudgetFor(Count);
            LoadChunks(First, Count, Depth);
        }
        if (Count == 1) First[0].High = 1;
    }

    static int BudgetFor(std::size_t Count) {
        int budget = 8;
        for (; Count > 1; Count >>= 1) budget += 2;
        return budget;
    }

private:
    // Splits by the chunks at Depth into less, equal and greater than a
    // pivot. Equal names are finished here; an equal part that goes on has
    // its chunks loaded one chunk deeper.
    void Partition(NameEntry* First, std::size_t Count, std::size_t Depth, int Budget, TPart* Parts) const {
        const NameEntry pivot = MedianOfThree(First[0], First[Count / 2], First[Count - 1]);
        std::size_t less = 0;
        std::size_t i = 0;
        std::size_t greater = Count;
        while (i < greater) {
            if (ChunkLess(First[i], pivot))
                std::swap(First[less++], First[i++]);
            else if (ChunkLess(pivot, First[i]))
                std::swap(First[i], First[--greater]);
            else
                ++i;
        }
        Parts[0] = {First, less, Depth, Budget};
        Parts[1] = {First + less, greater - less, Depth + ChunkBytes, 0};
        Parts[2] = {First + greater, Count - greater, Depth, Budget};
        if (ChunkEndsName(pivot) || Parts[1].Count < 2) {
            MarkTies(Parts[1].First, Parts[1].Count);
            Parts[1].Count = 0;
        } else {
            LoadChunks(Parts[1].First, Parts[1].Count, Parts[1].Depth);
            Parts[1].Budget = BudgetFor(Parts[1].Count);
        }
    }

    void LoadChunks(NameEntry* First, std::size_t Count, std::size_t Depth) const {
        OnThreads(ThreadsFor(Count), Count, [&](std::size_t From, std::size_t To) {
            for (NameEntry* entry = First + From; entry != First + To; ++entry) LoadChunk(*entry, Depth);
        });
    }

    unsigned ThreadsFor(std::size_t Count) const { return Count >= ParallelNameSortFrom / 2 ? FThreads : 1; }

    static void InsertionSort(NameEntry* First, std::size_t Count) {
        for (std::size_t i = 1; i < Count; ++i) {
            const NameEntry entry = First[i];
            std::size_t j = i;
            for (; j > 0 && ChunkLess(entry, First[j - 1]); --j) First[j] = First[j - 1];
            First[j] = entry;
        }
    }

    // First[0, Count) hold one name: they go in increasing position.
    static void MarkTies(NameEntry* First, std::size_t Count) {
        std::sort(First, First + Count, [](const NameEntry& a, const NameEntry& b) { return a.Position < b.Position; });
        for (std::size_t k = 0; k < Count; ++k) First[k].High = k == 0;
    }

    // All chunks at Depth are equal and none ends its name; returns the depth
    // of the first byte where the names differ or one of them ends, with the
    // chunks loaded there.
    std::size_t SkipCommonPrefix(NameEntry* First, std::size_t Count, std::size_t Depth) const {
        const std::string_view reference = FKeys[First[0].Position];
        // The bytes each slice shares with the reference; the least of them.
        std::atomic<std::size_t> least{reference.size() - Depth};
        OnThreads(ThreadsFor(Count), Count, [&](std::size_t From, std::size_t To) {
            std::size_t common = reference.size() - Depth;
            for (std::size_t i = std::max<std::size_t>(From, 1); i < To && common > ChunkBytes; ++i) {
                const std::string_view name = FKeys[First[i].Position];
                const std::size_t limit = std::min(common, name.size() - Depth);
                std::size_t same = ChunkBytes;
                while (same + 8 <= limit) {
                    std::uint64_t a;
                    std::uint64_t b;
                    std::memcpy(&a, reference.data() + Depth + same, 8);
                    std::memcpy(&b, name.data() + Depth + same, 8);
                    if (a != b) break;
                    same += 8;
                }
                while (same < limit && reference[Depth + same] == name[Depth + same]) ++same;
                common = same;
            }
            for (std::size_t seen = least.load(); common < seen && !least.compare_exchange_weak(seen, common);) {
            }
        });
        const std::size_t common = least.load();
        Depth += common;
        LoadChunks(First, Count, Depth);
        return Depth;
    }

    static NameEntry MedianOfThree(const NameEntry& A, const NameEntry& B, const NameEntry& C) {
        const NameEntry& low = ChunkLess(B, A) ? B : A;
        const NameEntry& high = ChunkLess(B, A) ? A : B;
        return !ChunkLess(low, C) ? low : (!ChunkLess(C, high) ? high : C);
    }

    const std::vector<std::string_view>& FKeys;
    unsigned FThreads;
};

struct SizeEntry {
    std::uint64_t Key;  // ascending Key is descending size
    std::uint32_t Position;
};

// A stable radix sort leaves equal sizes in increasing position for free, and
// skips the bytes that all sizes share (the high bytes, mostly).
void SortSizeEntries(std::vector<SizeEntry>& Entries) {
    const std::size_t count = Entries.size();
    std::vector<std::uint32_t> counts(8 * 256, 0);
    for (const SizeEntry& entry : Entries)
        for (int b = 0; b < 8; ++b) ++counts[b * 256 + ((entry.Key >> (8 * b)) & 0xFF)];
    std::vector<SizeEntry> buffer;
    for (int b = 0; b < 8; ++b) {
        std::uint32_t* bucket = counts.data() + b * 256;
        if (bucket[(Entries[0].Key >> (8 * b)) & 0xFF] == count) continue;
        if (buffer.empty()) buffer.resize(count);
        std::uint32_t start = 0;
        for (int v = 0; v < 256; ++v) {
            const std::uint32_t size = bucket[v];
            bucket[v] = start;
            start += size;
        }
        for (const SizeEntry& entry : Entries) buffer[bucket[(entry.Key >> (8 * b)) & 0xFF]++] = entry;
        Entries.swap(buffer);
    }
}

}  // namespace

bool NameGoesBefore(std::string_view A, std::string_view B) {
    return CompareNames(A, B) < 0;
}

std::vector<std::uint32_t> ExchangeOrderBySizeDesc(const std::vector<std::int64_t>& Keys) {
    const auto count = static_cast<std::uint32_t>(Keys.size());
    std::vector<SizeEntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i)
        entries[i] = {~(static_cast<std::uint64_t>(Keys[i]) ^ (std::uint64_t(1) << 63)), i};
    if (count > 1) SortSizeEntries(entries);
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = entries[i].Position;
    if (count < 2) return order;
    OrderingDetail::TRunArranger arranger(count);
    std::uint32_t runStart = 0;
    for (std::uint32_t i = 1; i <= count; ++i) {
        if (i == count || entries[i].Key != entries[runStart].Key) {
            arranger.Arrange(order.data() + runStart, i - runStart);
            runStart = i;
        }
    }
    return order;
}

std::vector<std::uint32_t> ExchangeOrderByName(const std::vector<std::string_view>& Keys, bool* Tied,
                                               unsigned Threads) {
    if (Tied) *Tied = false;
    const auto count = static_cast<std::uint32_t>(Keys.size());
    const unsigned threads = count >= ParallelNameSortFrom ? std::max(Threads, 1u) : 1u;
    const TNameSorter sorter(Keys, threads);
    std::vector<NameEntry> entries(count);
    // A long list is sorted on several threads: the first chunks loaded a
    // slice each, then the first partitions made here, and the ranges they
    // leave sorted side by side, the largest first.
    OnThreads(threads, count, [&](std::size_t From, std::size_t To) {
        for (std::size_t i = From; i < To; ++i) {
            entries[i].Position = std::uint32_t(i);
            sorter.LoadChunk(entries[i], 0);
        }
    });
    if (threads == 1) {
        sorter.Sort(entries.data(), count, 0, TNameSorter::BudgetFor(count));
    } else {
        std::vector<TNameSorter::TPart> rest;
        sorter.Sort(entries.data(), count, 0, TNameSorter::BudgetFor(count), &rest, count / (8 * threads));
        std::sort(rest.begin(), rest.end(), [](const auto& A, const auto& B) { return A.Count > B.Count; });
        std::atomic<std::size_t> next{0};
        OnThreads(threads, threads, [&](std::size_t, std::size_t) {
            for (std::size_t k; (k = next.fetch_add(1)) < rest.size();)
                sorter.Sort(rest[k].First, rest[k].Count, rest[k].Depth, rest[k].Budget);
        });
    }
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = entries[i].Position;
    if (count < 2) return order;
    // Without two equal names every run is one record, which the exchange
    // pass leaves where the sort put it.
    if (std::all_of(entries.begin() + 1, entries.end(), [](const NameEntry& e) { return e.High != 0; })) return order;
    OrderingDetail::TRunArranger arranger(count);
    std::uint32_t runStart = 0;
    for (std::uint32_t i = 1; i <= count; ++i) {
        if (i == count || entries[i].High != 0) {
            if (Tied && i - runStart > 1) *Tied = true;
            arranger.Arrange(order.data() + runStart, i - runStart);
            runStart = i;
        }
    }
    return order;
}
