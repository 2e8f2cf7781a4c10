// The walk's paths, and the figures that come from the list alone: the
// descendant counts and the subtree sums.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/DirData.h"
#include "analysis/Subtrees.h"
#include "platform/Directory.h"

namespace {

// Records that the test owns, and the pointer list the functions read.
struct TRecords {
    explicit TRecords(const std::vector<std::pair<std::string, std::int64_t>>& Dirs) {
        for (const auto& [path, size] : Dirs) {
            Owned.push_back(std::make_unique<TDirData>());
            Owned.back()->Path = path;
            Owned.back()->OwnSize = size;
            Items.push_back(Owned.back().get());
        }
    }
    std::vector<std::unique_ptr<TDirData>> Owned;
    std::vector<TDirData*> Items;
};

}  // namespace

TEST(PathTest, ChildPathsGetOneSeparator) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/", "usr", "/usr"},          {"/home", "me", "/home/me"},     {"/home/", "me", "/home/me"},
        {"/a b", "c\td", "/a b/c\td"}, {"/x", ".hidden", "/x/.hidden"},
    };
    for (const auto& [parent, name, child] : cases) {
        EXPECT_EQ(JoinPath(parent, name), child) << parent;
        TPathText record("old");
        JoinPath(record, parent, name);
        EXPECT_EQ(record, child) << parent;
    }
}

TEST(SubtreeTest, CountsAndSumsOverAPreOrderList) {
    TRecords r({
        {"/r", 1},
        {"/r/a", 10},
        {"/r/a/x", 100},
        {"/r/a/x/deep", 1000},
        {"/r/a/y", 10000},
        {"/r/ab", 100000},  // a sibling whose name starts like "a"
        {"/r/b", 1000000},
        {"/r/b/z", 10000000},
    });
    const std::vector<std::int32_t> expected = {7, 3, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(CountDescendants(r.Items), expected);
    for (std::size_t i = 0; i < r.Items.size(); ++i) r.Items[i]->SubDirCount = expected[i];
    EXPECT_EQ(SubtreeSizes(r.Items),
              (std::vector<std::int64_t>{11111111, 11110, 1100, 1000, 10000, 100000, 11000000, 10000000}));
}

// Counts that do not match the list's shape (a tree changed under the run)
// still give the sum of the run each count names, cut at the list's end.
TEST(SubtreeTest, SumsFollowTheCountsWhateverTheyAre) {
    TRecords r({{"/r", 1}, {"/r/a", 10}, {"/r/a/x", 100}, {"/r/b", 1000}, {"/r/c", 10000}});
    const std::vector<std::int32_t> counts = {2, 2, 0, 5, 0};
    for (std::size_t i = 0; i < r.Items.size(); ++i) r.Items[i]->SubDirCount = counts[i];
    EXPECT_EQ(SubtreeSizes(r.Items), (std::vector<std::int64_t>{111, 1110, 100, 11000, 10000}));
}

// Pass 2 takes the running sums an entry a step and pass 3 asks for the
// sums: however far the taking got first, every sum is the same, and an own
// size changed after its entry was taken stays as it was taken.
TEST(SubtreeTest, RunningSumsTakenAlongGiveEverySum) {
    TRecords r({{"/r", 1}, {"/r/a", 10}, {"/r/a/x", 100}, {"/r/b", 1000}, {"/r/c", 10000}});
    const std::vector<std::int32_t> counts = {4, 1, 0, 5, -1};
    const std::vector<std::int64_t> sums = {11111, 110, 100, 11000, 10000};
    for (std::size_t taken = 0; taken <= r.Items.size() + 1; ++taken) {
        TSubtreeSummer summer;
        for (std::size_t k = 0; k < taken; ++k) summer.Take(r.Items);
        EXPECT_EQ(summer.Taken(), std::min(taken, r.Items.size()));
        for (std::size_t i = 0; i < r.Items.size(); ++i)
            EXPECT_EQ(summer.Sum(r.Items, i, counts[i]), sums[i]) << "taken " << taken << ", entry " << i;
        EXPECT_EQ(summer.Sum(r.Items, r.Items.size(), 0), 0);
    }
    TSubtreeSummer summer;
    summer.Take(r.Items);
    summer.Take(r.Items);
    r.Items[1]->OwnSize = 20;  // taken already
    r.Items[2]->OwnSize = 200;
    EXPECT_EQ(summer.Sum(r.Items, 0, 4), 1 + 10 + 200 + 1000 + 10000);
}

TEST(SubtreeTest, ARunEndsAtTheFirstEntryOutsideIt) {
    // Not a walk's order: "/r/a/late" comes after the run of "/r/a" has ended,
    // so it is not counted in it.
    TRecords r({{"/r", 0}, {"/r/a", 0}, {"/r/a/x", 0}, {"/s", 0}, {"/r/a/late", 0}});
    const std::vector<std::int32_t> expected = {2, 1, 0, 0, 0};
    EXPECT_EQ(CountDescendants(r.Items), expected);
    EXPECT_TRUE(CountDescendants({}).empty());
}

TEST(SubtreeTest, ADeepChainAndALongFlatList) {
    std::vector<std::pair<std::string, std::int64_t>> chain;
    std::string path = "/c";
    for (int i = 0; i < 3000; ++i) {
        chain.push_back({path, 1});
        path += "/d";
    }
    TRecords deep(chain);
    const auto counts = CountDescendants(deep.Items);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(counts[std::size_t(i)], 2999 - i);

    std::vector<std::pair<std::string, std::int64_t>> flat = {{"/f", 0}};
    for (int i = 0; i < 5000; ++i) flat.push_back({"/f/" + std::to_string(i), 3});
    TRecords wide(flat);
    const auto wideCounts = CountDescendants(wide.Items);
    EXPECT_EQ(wideCounts[0], 5000);
    for (std::size_t i = 1; i < wideCounts.size(); ++i) ASSERT_EQ(wideCounts[i], 0);
}

TEST(SubtreeTest, SumsBeyondThirtyTwoBits) {
    const std::int64_t gib = std::int64_t(1) << 30;
    TRecords r({{"/r", 3 * gib}, {"/r/a", 2 * gib}, {"/r/a/b", 5 * gib - 1}, {"/r/c", 2147483647}});
    const std::vector<std::int32_t> counts = {3, 1, 0, 0};
    for (std::size_t i = 0; i < 4; ++i) r.Items[i]->SubDirCount = counts[i];
    const auto totals = SubtreeSizes(r.Items);
    EXPECT_EQ(totals[0], 10 * gib - 1 + 2147483647);
    EXPECT_EQ(totals[1], 7 * gib - 1);
}

// Sizes that add up beyond the largest 64-bit count (sparse files can claim
// that much) stay at the largest, in every sum.
TEST(SubtreeTest, SumsBeyondSixtyFourBitsStayAtTheLargest) {
    const std::int64_t q = std::int64_t(1) << 60;
    TRecords r({{"/r", 2 * q}, {"/r/a", 2 * q}, {"/r/a/b", 3 * q}, {"/r/a/c", 2 * q}, {"/r/d", 5}});
    const std::vector<std::int32_t> counts = {4, 2, 0, 0, 0};
    for (std::size_t i = 0; i < 5; ++i) r.Items[i]->SubDirCount = counts[i];
    EXPECT_EQ(SubtreeSizes(r.Items), (std::vector<std::int64_t>{INT64_MAX, 7 * q, 3 * q, 2 * q, 5}));
    EXPECT_EQ(AddSizes(INT64_MAX, 1), INT64_MAX);
    EXPECT_EQ(AddSizes(7 * q, 2 * q), INT64_MAX);
    EXPECT_EQ(AddSizes(q, q), 2 * q);
}
