// The directory search over the current directory: what each mask yields,
// the entries' own sizes, a search that holds no descriptor, large
// directories, the end and the errors, and the system directories passed
// over.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>

#include "Fixtures.h"
#include "SysUtilsFixture.h"
#include "platform/SysUtils.h"

TEST_F(SysUtilsTest, SearchWithDirectoryMaskYieldsPlainEntriesWithoutSizes) {
    Tree.Dir("dir");
    Tree.Dir(".dotdir");
    Tree.File("file", 1234);
    Tree.File(".dotfile", 77);
    Tree.Symlink("tofile", "file");
    Tree.Symlink("todir", "dir");
    Tree.Symlink("toparent", "..");
    Tree.Symlink("dangling", "nowhere");
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    auto found = Search(faDirectory);
    const std::map<std::string, int> expected = {
        {".", faDirectory}, {"..", faDirectory}, {"dir", faDirectory}, {".dotdir", faDirectory}, {"file", 0},
        {".dotfile", 0},    {"tofile", 0},       {"todir", 0},         {"toparent", 0},          {"dangling", 0},
    };
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [name, attr] : expected) {
        ASSERT_TRUE(found.count(name)) << name;
        EXPECT_EQ(found[name].Attr, attr) << name;
        EXPECT_EQ(found[name].Size, 0) << name;
    }
    // Mask 0 passes over every directory.
    auto files = Search(0);
    EXPECT_EQ(files.size(), 6u);
    EXPECT_FALSE(files.count("dir"));
    EXPECT_FALSE(files.count("."));
}

TEST_F(SysUtilsTest, SearchWithEveryAttributeGivesEachEntrysOwnSizeIn64Bits) {
    const std::int64_t gib = std::int64_t(1) << 30;
    Tree.Dir("dir");
    Tree.File("two", 2 * gib);
    Tree.File("five", 5 * gib);
    Tree.File("max32", 2147483647);
    Tree.File("empty", 0);
    Tree.Symlink("link", "five");  // its own size: the length of "five"
    Tree.Symlink("longlink", std::string(100, 'x'));
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    auto found = Search(faAnyFile);
    EXPECT_EQ(found["two"].Size, 2 * gib);
    EXPECT_EQ(found["five"].Size, 5 * gib);
    EXPECT_EQ(found["max32"].Size, 2147483647);
    EXPECT_EQ(found["empty"].Size, 0);
    EXPECT_EQ(found["link"].Size, 4);
    EXPECT_EQ(found["link"].Attr & faDirectory, 0);
    EXPECT_EQ(found["longlink"].Size, 100);
    EXPECT_EQ(found["dir"].Size, 0);
    EXPECT_EQ(found["dir"].Attr, faDirectory);
    EXPECT_EQ(found["."].Size, 0);
    EXPECT_EQ(found.size(), 9u);  // with "." and ".."
}

TEST_F(SysUtilsTest, SearchOfAnEmptyDirectoryAndAFailedSearch) {
    Tree.Dir("empty");
    ASSERT_TRUE(SetCurrentDir(Tree.Path("empty")));
    auto found = Search(faDirectory);
    EXPECT_EQ(found.size(), 2u);  // "." and ".."
    EXPECT_TRUE(Search(0).empty());
    TSearchRec f;
    EXPECT_NE(FindFirst("*.*", 0, f), 0);
    EXPECT_NE(FindNext(f), 0);
    FindClose(f);  // on a search that found nothing: nothing happens
    FindClose(f);
}

TEST_F(SysUtilsTest, AnOpenSearchHoldsNoDescriptorAndKeepsListingItsDirectory) {
    for (int i = 0; i < 50; ++i) {
        std::string name = "d";
        name += std::to_string(i);
        Tree.Dir(name);
    }
    Tree.Dir("other/x");
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    const int before = OpenDescriptors();
    TSearchRec f;
    ASSERT_EQ(FindFirst("*.*", faDirectory, f), 0);
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_TRUE(SetCurrentDir(Tree.Path("other/x")));
    int names = 1;
    while (FindNext(f) == 0) ++names;
    FindClose(f);
    EXPECT_EQ(names, 53);  // the 51 directories, "." and ".."
}

TEST_F(SysUtilsTest, LargeDirectoriesAreReadToTheirEnd) {
    // Far more than one read of the directory holds.
    const std::string pad(100, 'n');
    for (int i = 0; i < 3000; ++i) {
        std::string name = pad;
        name += std::to_string(i);
        Tree.File("files/" + name, i);
    }
    for (int i = 0; i < 1500; ++i) {
        std::string name = pad;
        name += std::to_string(i);
        Tree.Dir("dirs/" + name);
    }
    ASSERT_TRUE(SetCurrentDir(Tree.Path("files")));
    auto found = Search(faAnyFile);
    ASSERT_EQ(found.size(), 3002u);
    std::int64_t sum = 0;
    for (const auto& [name, entry] : found) sum += entry.Size;
    EXPECT_EQ(sum, std::int64_t(2999) * 3000 / 2);
    EXPECT_EQ(found[pad + "2999"].Size, 2999);
    ASSERT_TRUE(SetCurrentDir(Tree.Path("dirs")));
    EXPECT_EQ(Search(faDirectory).size(), 1502u);
}

TEST_F(SysUtilsTest, PatternOtherThanEverything) {
    Tree.File("a.txt", 1);
    Tree.File("b.dat", 1);
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    TSearchRec f;
    ASSERT_EQ(FindFirst("*.txt", faAnyFile, f), 0);
    EXPECT_EQ(f.Name, "a.txt");
    EXPECT_NE(FindNext(f), 0);
    FindClose(f);
    int all = 0;
    ASSERT_EQ(FindFirst("*", faAnyFile, f), 0);
    do ++all;
    while (FindNext(f) == 0);
    FindClose(f);
    EXPECT_EQ(all, 4);
}

// A search that fails gives its error, whatever its number (EXDEV is the one
// the run-time library gives "no more files"): only a directory without an
// entry the mask lets through gives NoMoreFiles.
TEST_F(SysUtilsTest, AFailedSearchGivesItsErrorAndOnlyTheEndGivesNoMoreFiles) {
    Tree.Dir("refused");
    Tree.Dir("empty");
    Tree.Dir("gone");
    for (int error : {EXDEV, EACCES, EIO, ENOENT}) {
        SCOPED_TRACE(error);
        FileServices::Refuse(TFileOp::ReadDir, Tree.Path("refused"), error);
        ASSERT_TRUE(SetCurrentDir(Tree.Path("refused")));
        TSearchRec f;
        const int first = FindFirst("*.*", faAnyFile, f);
        EXPECT_EQ(first, error);
        EXPECT_NE(first, NoMoreFiles);
        FindClose(f);
    }
    // The directory searched went after it was made current.
    ASSERT_TRUE(SetCurrentDir(Tree.Path("gone")));
    ASSERT_EQ(rmdir(Tree.Path("gone").c_str()), 0);
    TSearchRec f;
    EXPECT_EQ(FindFirst("*.*", faAnyFile, f), ENOENT);
    FindClose(f);
    // The end: at once, and after the last entry.
    ASSERT_TRUE(SetCurrentDir(Tree.Path("empty")));
    EXPECT_EQ(FindFirst("*.*", 0, f), NoMoreFiles);
    EXPECT_EQ(FindNext(f), NoMoreFiles);
    FindClose(f);
    ASSERT_EQ(FindFirst("*.*", faDirectory, f), 0);
    EXPECT_EQ(FindNext(f), 0);
    EXPECT_EQ(FindNext(f), NoMoreFiles);
    FindClose(f);
}

// Mounts need root and a kernel that lets the tests mount; they are made in
// a mount name space of the test's own.
class SysUtilsMountTest : public SysUtilsTest {
protected:
    void SetUp() override {
        SysUtilsTest::SetUp();
        if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
    }
    bool Mount(const std::string& Source, const std::string& Target, const char* Type, unsigned long Flags) {
        return Mounts.Mount(Source, Target, Type, Flags);
    }
    TMounts Mounts;  // undone after TearDown, before the tree goes
};

TEST_F(SysUtilsMountTest, ADirectoryOnAnotherVolumeIsASystemDirectory) {
    Tree.Dir("plain");
    Tree.Dir("volume");
    if (!Mount("quorbit-test", Tree.Path("volume"), "tmpfs", 0)) GTEST_SKIP() << "cannot mount tmpfs here";
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    auto dirsOnly = Search(faDirectory);
    EXPECT_TRUE(dirsOnly.count("plain"));
    EXPECT_FALSE(dirsOnly.count("volume"));
    auto all = Search(faAnyFile);
    ASSERT_TRUE(all.count("volume"));
    EXPECT_NE(all["volume"].Attr & faDirectory, 0);
}

TEST_F(SysUtilsMountTest, ABindMountThatLoopsToAnAncestorIsASystemDirectory) {
    Tree.Dir("a/b/loop");
    Tree.Dir("a/b/plain");
    Tree.Dir("c");
    if (!Mount(Tree.Path("a"), Tree.Path("a/b/loop"), nullptr, MS_BIND)) GTEST_SKIP() << "cannot bind-mount here";
    // A bind mount that does not loop is an ordinary directory of the volume.
    if (!Mount(Tree.Path("c"), Tree.Path("a/b/plain"), nullptr, MS_BIND)) GTEST_SKIP() << "cannot bind-mount here";
    ASSERT_TRUE(SetCurrentDir(Tree.Path("a/b")));
    auto found = Search(faDirectory);
    EXPECT_FALSE(found.count("loop"));
    EXPECT_TRUE(found.count("plain"));
    // The same directory reached through the loop: its "b" is an ancestor too.
    ASSERT_TRUE(SetCurrentDir(Tree.Path("a/b/loop")));
    found = Search(faDirectory);
    EXPECT_FALSE(found.count("b"));
}
