// The records' paths, written into blocks that many paths share.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "analysis/PathText.h"

namespace {

// A path of Bytes bytes that tells its number at every place: two paths of
// the same length still differ in every byte but the slashes.
std::string MadePath(std::size_t Number, std::size_t Bytes) {
    std::string path;
    path.reserve(Bytes);
    while (path.size() < Bytes) path += "/d" + std::to_string(Number);
    path.resize(Bytes);
    return path;
}

void ExpectHolds(const TPathText& Path, const std::string& Text) {
    ASSERT_EQ(Path.size(), Text.size());
    EXPECT_TRUE(Path == Text) << Text.substr(0, 40);
    EXPECT_EQ(Path.c_str()[Text.size()], '\0');
    EXPECT_EQ(Path.empty(), Text.empty());
}

}  // namespace

TEST(PathText, HoldsPathsOfEveryLength) {
    // Empty, short, about a block's eighth on either side (the longer ones
    // get a block of their own), beyond PATH_MAX, and beyond a whole block.
    for (const std::size_t bytes : {0, 1, 150, 8191, 8192, 8193, 5000, 70000, 200000}) {
        const std::string text = MadePath(bytes, bytes);
        TPathText path(text);
        ExpectHolds(path, text);
        TPathText assigned("/before");
        assigned = text;
        ExpectHolds(assigned, text);
    }
}

TEST(PathText, EveryPathKeepsItsBytesWhileOthersComeAndGo) {
    // Enough paths to fill many blocks, short and long mixed; every other
    // one given back and made anew with other bytes, twice over: a block
    // given back or started again while a path still lies in it would
    // show here as another path's bytes.
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<TPathText>> paths;
    for (std::size_t k = 0; k < 6000; ++k) {
        texts.push_back(MadePath(k, 20 + (k * 37) % 300 + (k % 500 == 0 ? 9000 : 0)));
        paths.push_back(std::make_unique<TPathText>(texts.back()));
    }
    for (std::size_t round = 1; round <= 2; ++round) {
        for (std::size_t k = round % 2; k < paths.size(); k += 2) paths[k].reset();
        for (std::size_t k = round % 2; k < paths.size(); k += 2) {
            texts[k] = MadePath(k + 10000 * round, 30 + (k * 53) % 250);
            paths[k] = std::make_unique<TPathText>(texts[k]);
        }
        for (std::size_t k = 0; k < paths.size(); ++k) ASSERT_TRUE(*paths[k] == texts[k]) << k;
    }
}

TEST(PathText, CopiesMovesAndPiecesOfItself) {
    TPathText path("/home/me/data");
    TPathText copy(path);
    path = "/elsewhere";
    ExpectHolds(copy, "/home/me/data");
    ExpectHolds(path, "/elsewhere");

    TPathText moved(std::move(copy));
    ExpectHolds(moved, "/home/me/data");
    ExpectHolds(copy, "");  // NOLINT: a moved-from path is empty
    copy = moved;
    moved = std::move(path);
    ExpectHolds(copy, "/home/me/data");
    ExpectHolds(moved, "/elsewhere");

    const TPathText& same = copy;
    copy = same;
    ExpectHolds(copy, "/home/me/data");
    copy = copy.view().substr(5);
    ExpectHolds(copy, "/me/data");
    copy.Assign({copy, "/", copy.view().substr(1, 2)});
    ExpectHolds(copy, "/me/data/me");
    copy = "";
    ExpectHolds(copy, "");

    // A long path lies alone in its block, which goes back with it.
    const std::string longText = MadePath(7, 9000);
    TPathText alone(longText);
    alone = alone.view().substr(0, 8999);
    ExpectHolds(alone, longText.substr(0, 8999));
    alone.Assign({alone, "/x"});
    ExpectHolds(alone, longText.substr(0, 8999) + "/x");
}

TEST(PathText, BlocksGoBackWithTheirLastPath) {
    {
        // A heap of a sanitizer's own tells nothing here.
        const long long unused = HeapInUse();
        const std::unique_ptr<char[]> probe(new char[4 << 20]);
        asm volatile("" : : "r"(probe.get()) : "memory");  // the block is made, not left out
        if (HeapInUse() - unused < (4 << 20)) GTEST_SKIP() << "the heap does not tell what it holds";
    }
    const long long before = HeapInUse();
    {
        std::vector<TPathText> paths;
        paths.reserve(100000);
        for (std::size_t k = 0; k < 100000; ++k) paths.emplace_back(MadePath(k, 150));
        EXPECT_GT(HeapInUse() - before, 14'000'000);
        // Given back in another order than they were made.
        for (std::size_t k = 0; k < paths.size(); k += 2) paths[k] = "";
    }
    // The newest block stays, to be started again.
    EXPECT_LT(HeapInUse() - before, 1'000'000);
}
