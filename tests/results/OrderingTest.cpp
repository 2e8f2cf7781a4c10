/*
 * Checks that ExchangeOrderBySizeDesc, ExchangeOrderByName and the generic ExchangeOrder give the
 * same list of positions as a plain exchange pass, including the way that pass moves equal keys
 * past each other. ReferenceOrder runs the pass with LargerSize or SmallerName, and the seeded
 * generators feed both sides the same keys. An ordinary sort, stable or not, would fail here,
 * because the order among ties is part of the result. The closing test takes ExchangeOrder with
 * NameGoesBefore as its reference instead, which the shorter tests have compared with the pass.
 */
#include "results/Ordering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The exchange pass itself, as the lists used to run it.
template <class TKey, class TBefore>
std::vector<std::uint32_t> ReferenceOrder(const std::vector<TKey>& Keys, TBefore Before) {
    // The result holds positions, not keys: order[r] is the place in Keys of the entry that ends
    // in row r.
    std::vector<std::uint32_t> order(Keys.size());
    std::iota(order.begin(), order.end(), 0u);
    // The swap happens at once for each j that goes before the current i, so the entry pushed out
    // lands at j, possibly behind its equals. Collecting the minimum first and swapping once would
    // give another order among ties. Writing i + 1 < size() rather than i < size() - 1 keeps an
    // empty list from wrapping the unsigned bound.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size(); ++j)
            if (Before(Keys[order[j]], Keys[order[i]])) std::swap(order[i], order[j]);
    return order;
}

// Strict on purpose of the pass: equal sizes give false both ways, so a tie by itself causes no
// swap.
bool LargerSize(std::int64_t A, std::int64_t B) {
    return A > B;
}

// Byte by byte, written apart from the code under test.
bool SmallerName(std::string_view A, std::string_view B) {
    for (std::size_t i = 0; i < A.size() && i < B.size(); ++i) {
        // Plain char may be signed, and then "\x80" would be negative and go before "z"; as
        // unsigned bytes it is 128 against 122 and goes after.
        const auto a = static_cast<unsigned char>(A[i]);
        const auto b = static_cast<unsigned char>(B[i]);
        if (a != b) return a < b;
    }
    // With no differing byte in the shared length, the shorter name goes first, and two identical
    // names give false, which keeps the comparison strict.
    return A.size() < B.size();
}

// Range must not be 0, since it is a divisor. With Negative the values are moved down by half of
// it: Range 10 gives -5 to 4, while Range 1 still gives only 0.
std::vector<std::int64_t> RandomSizes(std::mt19937_64& Rng, std::size_t Count, std::uint64_t Range, bool Negative) {
    std::vector<std::int64_t> sizes(Count);
    for (std::int64_t& size : sizes) {
        size = static_cast<std::int64_t>(Rng() % Range);
        if (Negative) size -= static_cast<std::int64_t>(Range / 2);
    }
    return sizes;
}

// Names drawn from a small pool, so that duplicates are common, built from
// bytes that order differently as signed and unsigned chars, with separators
// on both sides of the letters, shared folders and prefixes of each other.
std::vector<std::string> RandomNamePool(std::mt19937_64& Rng, std::size_t Count, std::size_t MaxTail) {
    // The array is filled from single characters, so it has no terminator and sizeof counts just
    // the listed bytes; the '\0' in it is a real choice.
    static const char alphabet[] = {'a', 'b', 'A', '\\', '/', '.', '\0', '\x7f', '\x80', '\xe9', '\xff'};
    const std::string folders[] = {"", "C:\\", "C:\\Users\\someone\\Documents\\", "/home/someone/.cache/thumbnails/"};
    std::vector<std::string> pool;
    for (std::size_t k = 0; k < Count; ++k) {
        std::string name;
        // The empty check comes first because the draw from the pool would otherwise divide by
        // zero for the first name.
        if (!pool.empty() && Rng() % 4 == 0)
            name = pool[Rng() % pool.size()];  // extends an earlier name
        else
            name = folders[Rng() % 4];
        // A tail may be 0 long, so a name that extends an earlier one can also be an exact copy of
        // it.
        const std::size_t tail = Rng() % (MaxTail + 1);
        for (std::size_t i = 0; i < tail; ++i) name += alphabet[Rng() % sizeof(alphabet)];
        pool.push_back(name);
    }
    return pool;
}

// The views point into Pool's strings, so the pool has to outlive them and stay unchanged. It may
// be empty only when Count is 0.
std::vector<std::string_view> Pick(std::mt19937_64& Rng, const std::vector<std::string>& Pool, std::size_t Count) {
    std::vector<std::string_view> names(Count);
    for (std::string_view& name : names) name = Pool[Rng() % Pool.size()];
    return names;
}

TEST(ExchangeOrder, WorkedExampleSwapsEqualSizes) {
    // Sizes 1, 2a, 2b, 3 end as 3, 2b, 2a, 1.
    const std::vector<std::int64_t> sizes = {1, 2, 2, 3};
    // Row 0 takes 2a and then 3, which leaves 3, 1, 2b, 2a. Row 1 swaps 1 with 2b, and row 2 swaps
    // 1 with 2a, so the positions read 3, 2, 1, 0.
    const std::vector<std::uint32_t> expected = {3, 2, 1, 0};
    EXPECT_EQ(ExchangeOrderBySizeDesc(sizes), expected);
    EXPECT_EQ(ExchangeOrder(sizes, LargerSize), expected);
    EXPECT_EQ(ReferenceOrder(sizes, LargerSize), expected);
}

TEST(ExchangeOrder, WorkedExampleSwapsEqualNames) {
    // The "a" passes the first "b" to the back of the second.
    const std::vector<std::string_view> names = {"b", "b", "a", "b"};
    // For row 0 the swap with "a" turns 0, 1, 2, 3 into 2, 1, 0, 3. The remaining three names are
    // equal, so nothing moves again and position 1 stays ahead of position 0.
    const std::vector<std::uint32_t> expected = {2, 1, 0, 3};
    EXPECT_EQ(ExchangeOrderByName(names), expected);
    EXPECT_EQ(ReferenceOrder(names, SmallerName), expected);
}

// Each list already has its keys in the wanted order, so the pass makes no swap and ties stay as
// they came.
TEST(ExchangeOrder, EqualKeysKeepTheirOrderWhenNothingEarlierFollowsThem) {
    const std::vector<std::uint32_t> expected = {0, 1, 2, 3};
    EXPECT_EQ(ExchangeOrderBySizeDesc({5, 5, 5, 5}), expected);
    EXPECT_EQ(ExchangeOrderBySizeDesc({9, 5, 5, 5}), expected);
    EXPECT_EQ(ExchangeOrderByName({"a", "b", "b", "b"}), expected);
    EXPECT_EQ(ExchangeOrderByName({"b", "b", "b", "c"}), expected);
}

TEST(ExchangeOrder, EmptyAndSingleLists) {
    EXPECT_TRUE(ExchangeOrderBySizeDesc({}).empty());
    EXPECT_TRUE(ExchangeOrderByName({}).empty());
    EXPECT_TRUE(ExchangeOrder(std::vector<std::int64_t>{}, LargerSize).empty());
    EXPECT_EQ(ExchangeOrderBySizeDesc({-7}), std::vector<std::uint32_t>{0});
    EXPECT_EQ(ExchangeOrderByName({"C:\\"}), std::vector<std::uint32_t>{0});
    EXPECT_EQ(ExchangeOrder(std::vector<std::int64_t>{42}, LargerSize), std::vector<std::uint32_t>{0});
}

TEST(ExchangeOrder, NameBytesCompareUnsigned) {
    struct TCase {
        std::string_view Before;
        std::string_view After;
    };
    // Each pair differs at the byte that decides it. The names with an inner zero byte are given a
    // length, because a view made from a bare literal would end at that byte.
    const TCase cases[] = {
        {"", "a"},
        {"a", "ab"},
        {"C:\\Users", "C:\\Users\\"},
        {"a/b", "a\\b"},  // '/' before '\'
        {"a\\b", "aab"},  // '\' before lower case
        {"aA", "a\\"},    // upper case before '\'
        {"Ab", "a"},
        {"z", "\x80"},  // high bytes after ASCII
        {"\x7f", "\x80"},
        {"\xe9t\xe9", "\xff"},
        {std::string_view("a\0b", 3), "a\x01"},
        {"a", std::string_view("a\0", 2)},
        {"0123456789abcdefX", "0123456789abcdefY"},  // differing past sixteen bytes
        {"0123456789abcde", "0123456789abcde\x01"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Before) + " | " + std::string(c.After));
        EXPECT_TRUE(NameGoesBefore(c.Before, c.After));
        EXPECT_FALSE(NameGoesBefore(c.After, c.Before));
        EXPECT_FALSE(NameGoesBefore(c.Before, c.Before));
        // Both input orders are tried: the reversed pair needs one swap, giving 1, 0, and the pair
        // already in order keeps 0, 1.
        EXPECT_EQ(ExchangeOrderByName({c.After, c.Before}), (std::vector<std::uint32_t>{1, 0}));
        EXPECT_EQ(ExchangeOrderByName({c.Before, c.After}), (std::vector<std::uint32_t>{0, 1}));
    }
}

TEST(ExchangeOrder, SizesMatchTheExchangePass) {
    const std::uint64_t ranges[] = {1, 2, 3, 10, 0};  // 0: as many values as records
    std::mt19937_64 rng(20240611);
    for (std::size_t count = 0; count <= 200; ++count) {
        for (const std::uint64_t range : ranges) {
            for (const bool negative : {false, true}) {
                // Using count + 1 rather than count keeps the range above 0 for the empty list.
                const std::uint64_t values = range == 0 ? count + 1 : range;
                const std::vector<std::int64_t> sizes = RandomSizes(rng, count, values, negative);
                SCOPED_TRACE("count " + std::to_string(count) + ", values " + std::to_string(values) +
                             (negative ? ", negative" : ""));
                const std::vector<std::uint32_t> expected = ReferenceOrder(sizes, LargerSize);
                ASSERT_EQ(ExchangeOrderBySizeDesc(sizes), expected);
                ASSERT_EQ(ExchangeOrder(sizes, LargerSize), expected);
            }
        }
    }
}

TEST(ExchangeOrder, ExtremeSizesMatchTheExchangePass) {
    // Comparing by subtraction would overflow on the smallest value against 1, and 1 << 32 has the
    // same low half as 0, so keys cut to 32 bits would tie wrongly.
    const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::min() + 1,
                                     -1,
                                     0,
                                     1,
                                     std::int64_t(1) << 32,
                                     std::numeric_limits<std::int64_t>::max() - 1,
                                     std::numeric_limits<std::int64_t>::max()};
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::int64_t> sizes(rng() % 120);
        for (std::int64_t& size : sizes) size = extremes[rng() % std::size(extremes)];
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(ExchangeOrderBySizeDesc(sizes), ReferenceOrder(sizes, LargerSize));
    }
}

TEST(ExchangeOrder, LongListsMatchTheExchangePass) {
    // Groups far larger than a handful, and earlier keys spread over many
    // thousands of positions.
    std::mt19937_64 rng(99);
    // Range 2 with negatives leaves only -1 and 0, so 3000 records fall into two large groups,
    // while range 3000 leaves small ones.
    for (const std::uint64_t range : {2u, 5u, 40u, 3000u}) {
        const std::vector<std::int64_t> sizes = RandomSizes(rng, 3000, range, true);
        SCOPED_TRACE("values " + std::to_string(range));
        EXPECT_EQ(ExchangeOrderBySizeDesc(sizes), ReferenceOrder(sizes, LargerSize));
    }
    // A pool of 3 must repeat names heavily over 3000 picks; the pool of 5000 is larger than the
    // list itself.
    for (const std::size_t poolSize : {3u, 60u, 5000u}) {
        const std::vector<std::string> pool = RandomNamePool(rng, poolSize, 40);
        const std::vector<std::string_view> names = Pick(rng, pool, 3000);
        SCOPED_TRACE("pool " + std::to_string(poolSize));
        EXPECT_EQ(ExchangeOrderByName(names), ReferenceOrder(names, SmallerName));
    }
}

TEST(ExchangeOrder, NamesMatchTheExchangePass) {
    std::mt19937_64 rng(314159);
    for (std::size_t count = 0; count <= 200; ++count) {
        // The casts give the list one element type, that of count + 1, which is also at least 1,
        // so Pick has a name to draw from.
        for (const std::size_t poolSize :
             {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(10), count + 1}) {
            for (const std::size_t maxTail : {3u, 40u}) {
                const std::vector<std::string> pool = RandomNamePool(rng, poolSize, maxTail);
                const std::vector<std::string_view> names = Pick(rng, pool, count);
                SCOPED_TRACE("count " + std::to_string(count) + ", pool " + std::to_string(poolSize) + ", tail " +
                             std::to_string(maxTail));
                const std::vector<std::uint32_t> expected = ReferenceOrder(names, SmallerName);
                ASSERT_EQ(ExchangeOrderByName(names), expected);
                // The generic form runs with NameGoesBefore while the reference uses SmallerName,
                // so the two comparisons are checked against each other as well.
                ASSERT_EQ(ExchangeOrder(names, NameGoesBefore), expected);
            }
        }
    }
}

TEST(ExchangeOrder, NamesUnderOneDeepFolderMatchTheExchangePass) {
    // Every name shares a long folder, and many share long file names too.
    std::mt19937_64 rng(2718);
    // The shared folder is 13 + 150 + 13 = 176 bytes long, so two names can first differ only
    // after that many equal bytes.
    const std::string folder = "/mnt/archive/" + std::string(150, 'x') + "/photos/2021/";
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> pool;
        for (int k = 0; k < 30; ++k) {
            std::string name = folder + std::string(rng() % 40, 'y');
            // The literal has four bytes before its terminator, so an index of 0 to 3 stays on
            // them. Up to three are added, which makes many names prefixes of others.
            for (std::uint64_t i = rng() % 4; i > 0; --i) name += "y/\\\x80"[rng() % 4];
            pool.push_back(name);
        }
        const std::vector<std::string_view> names = Pick(rng, pool, 150);
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(ExchangeOrderByName(names), ReferenceOrder(names, SmallerName));
    }
}

TEST(ExchangeOrder, EquivalentKeysCountAsEqual) {
    // Keys in the same ten count as one key, so the pass shuffles them among
    // themselves though their values differ.
    const auto sameTen = [](int A, int B) { return A / 10 < B / 10; };
    std::mt19937_64 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<int> keys(rng() % 150);
        for (int& key : keys) key = static_cast<int>(rng() % 50);
        SCOPED_TRACE("round " + std::to_string(round));
        // Keys 12 and 17 go before each other in neither direction, so ties have to be found
        // through the comparison; testing the values with == would miss them.
        ASSERT_EQ(ExchangeOrder(keys, sameTen), ReferenceOrder(keys, sameTen));
    }
}

}  // namespace

TEST(ExchangeOrder, ALongListOfNamesGetsTheSameOrderOnAnyNumberOfThreads) {
    // Long enough to be sorted on several threads: names under one folder
    // longer than a chunk, all different or with many equal, and a folder's
    // names that are prefixes of each other.
    std::mt19937_64 rng(8128);
    const std::size_t count = ParallelNameSortFrom + 4321;
    const std::string folder = "/srv/backups/machines/" + std::string(40, 'm') + "/";
    // Name only labels a failure; PoolSize decides whether the views are drawn with repeats or
    // taken one for one.
    struct TCase {
        const char* Name;
        std::size_t PoolSize;  // 0: every name different
    } cases[] = {
        {"every name different", 0},
        {"many equal names", 2000},
        {"few names", 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> pool;
        for (std::size_t k = 0; k < (c.PoolSize ? c.PoolSize : count); ++k) {
            std::string name = folder;
            for (std::uint64_t depth = 1 + rng() % 5; depth > 0; --depth)
                name += std::to_string(rng() % 30) + (rng() % 3 ? "/" : "");
            // The "#" and number make a name unique: the random part holds only digits and
            // slashes, so two such names agree only if their k does.
            pool.push_back(c.PoolSize ? name : name + "#" + std::to_string(k));
        }
        // Views are made once the pool is complete, since growing it could move the strings they
        // point to.
        std::vector<std::string_view> names(count);
        for (std::size_t k = 0; k < count; ++k)
            names[k] = c.PoolSize ? std::string_view(pool[rng() % pool.size()]) : std::string_view(pool[k]);
        const std::vector<std::uint32_t> expected = ExchangeOrder(names, NameGoesBefore);
        for (const unsigned threads : {1u, 2u, 3u, 16u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            // The flag starts at the opposite of the value expected below, so a call that leaves
            // it untouched fails. Repeats are certain for the pools of 2000 and 7, as more than
            // 4000 names are drawn from them.
            bool tied = !c.PoolSize;
            ASSERT_EQ(ExchangeOrderByName(names, &tied, threads), expected);
            EXPECT_EQ(tied, c.PoolSize != 0);
        }
    }
}
