// The file, drive and error services over POSIX.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "platform/Directory.h"
#include "platform/SysUtils.h"

namespace {

namespace fs = std::filesystem;

std::string RealCwd() {
    char* p = getcwd(nullptr, 0);
    std::string s = p ? p : "";
    std::free(p);
    return s;
}

struct TFound {
    int Attr;
    std::int64_t Size;
};

// Every entry a search of the current directory yields, by name.
std::map<std::string, TFound> Search(int Mask) {
    std::map<std::string, TFound> found;
    TSearchRec f;
    if (FindFirst("*.*", Mask, f) == 0) {
        do found[f.Name] = {f.Attr, f.Size};
        while (FindNext(f) == 0);
    }
    FindClose(f);
    return found;
}

// Keeps the process's directory and the refusals as they were.
class SysUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { FStart = GetCurrentDir(); }
    void TearDown() override {
        FileServices::ClearRefusals();
        SetCurrentDir(FStart);
    }
    std::string FStart;
    TTempTree Tree;
};

// A chain of Depth directories below Base with names of Len characters; the
// current directory is where it was.
std::string MakeChain(const std::string& Base, int Depth, int Len) {
    std::string rel;
    std::string name(std::size_t(Len), 'c');
    int back = open(".", O_PATH | O_DIRECTORY);
    if (chdir(Base.c_str()) != 0) ADD_FAILURE() << "chdir " << Base;
    for (int i = 0; i < Depth; ++i) {
        if (mkdir(name.c_str(), 0755) != 0 || chdir(name.c_str()) != 0) {
            ADD_FAILURE() << "cannot make level " << i;
            break;
        }
        rel += "/" + name;
    }
    if (fchdir(back) != 0) ADD_FAILURE() << "cannot go back";
    close(back);
    return Base + rel;
}

}  // namespace

TEST(IoErrorTest, MessagesByCode) {
    const std::vector<std::pair<int, std::string>> cases = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {1, "I/O error 1"},
        {6, "I/O error 6"},
        {103, "I/O error 103"},
        {40, "I/O error 40"},
    };
    for (const auto& [code, text] : cases) {
        EInOutError e(code);
        EXPECT_EQ(e.ErrorCode, code);
        EXPECT_EQ(e.Message(), text) << code;
        EXPECT_EQ(EInOutError::MessageFor(code), text) << code;
    }
}

TEST(IoErrorTest, FromErrnoMapsTheRunTimeCodesAndKeepsOtherNumbers) {
    struct TCase {
        int Errno;
        int Code;
        const char* Text;
    };
    // Unmapped errno values that share a number with a run-time code keep the
    // plain text: EIO is 5 but no access error, ENETUNREACH is 101 but no full
    // disk.
    const std::vector<TCase> cases = {
        {ENOENT, 2, "File not found"},      {ENOTDIR, 3, "Invalid filename"},  {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"}, {EACCES, 5, "File access denied"}, {EPERM, 5, "File access denied"},
        {ENOSPC, 101, "Disk full"},         {EIO, 5, "I/O error 5"},           {ESRCH, 3, "I/O error 3"},
        {EINTR, 4, "I/O error 4"},          {ENETDOWN, 100, "I/O error 100"},  {ENETUNREACH, 101, "I/O error 101"},
        {EISCONN, 106, "I/O error 106"},    {ELOOP, ELOOP, "I/O error 40"},    {ENAMETOOLONG, 36, "I/O error 36"},
    };
    for (const TCase& c : cases) {
        EInOutError e = EInOutError::FromErrno(c.Errno);
        EXPECT_EQ(e.ErrorCode, c.Code) << c.Errno;
        EXPECT_EQ(e.Message(), c.Text) << c.Errno;
        EXPECT_EQ(ErrnoToIoCode(c.Errno), c.Code) << c.Errno;
    }
}

TEST_F(SysUtilsTest, SetCurrentDirMovesDownAcrossAndUp) {
    Tree.Dir("a/b/c");
    Tree.Dir("a/d");
    Tree.Dir("e");
    const std::vector<std::string> route = {"", "a", "a/b", "a/b/c", "a/d", "a", "e", "a/b/c", "", "a/b"};
    for (const std::string& rel : route) {
        ASSERT_TRUE(SetCurrentDir(Tree.Path(rel))) << rel;
        EXPECT_EQ(GetCurrentDir(), Tree.Path(rel));
        EXPECT_EQ(GetCurrentDir(), Tree.Path(rel));
    }
    ASSERT_TRUE(SetCurrentDir("/"));
    EXPECT_EQ(GetCurrentDir(), "/");
    // Below the root, whose path ends in the separator.
    ASSERT_TRUE(SetCurrentDir(Tree.Path("a")));
    EXPECT_EQ(GetCurrentDir(), Tree.Path("a"));
}

TEST_F(SysUtilsTest, ARefusedChangeLeavesTheDirectoryAndGivesTheSystemError) {
    Tree.Dir("a");
    Tree.File("f", 10);
    ASSERT_TRUE(SetCurrentDir(Tree.Path("a")));
    struct TCase {
        std::string Path;
        int Errno;
        int Code;
    };
    const std::vector<TCase> cases = {
        {Tree.Path("a/missing"), ENOENT, 2},
        {Tree.Path("missing"), ENOENT, 2},
        {Tree.Path("f"), ENOTDIR, 3},
        {Tree.Path("f/x"), ENOTDIR, 3},
        {"", ENOENT, 2},
    };
    for (const TCase& c : cases) {
        errno = 0;
        EXPECT_FALSE(SetCurrentDir(c.Path)) << c.Path;
        EXPECT_EQ(errno, c.Errno) << c.Path;
        EXPECT_EQ(GetCurrentDir(), Tree.Path("a"));
        try {
            ChDir(c.Path);
            ADD_FAILURE() << "no error for " << c.Path;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code) << c.Path;
        }
        EXPECT_EQ(GetCurrentDir(), Tree.Path("a"));
    }
    // The directory set last still works as the base of the next change.
    Tree.Dir("a/b");
    ASSERT_TRUE(SetCurrentDir(Tree.Path("a/b")));
    EXPECT_EQ(GetCurrentDir(), Tree.Path("a/b"));
}

TEST_F(SysUtilsTest, RealUnreadableDirectoryWhenNotRoot) {
    if (RunningAsRoot()) GTEST_SKIP() << "root enters a mode-000 directory";
    Tree.Dir("closed");
    chmod(Tree.Path("closed").c_str(), 0);
    errno = 0;
    EXPECT_FALSE(SetCurrentDir(Tree.Path("closed")));
    EXPECT_EQ(errno, EACCES);
    try {
        ChDir(Tree.Path("closed"));
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 5);
        EXPECT_EQ(e.Message(), "File access denied");
    }
}

TEST_F(SysUtilsTest, PathsBeyondTheSystemLimitAreReachedInSteps) {
    Tree.Dir("side");
    // 400 levels of 20 characters: about 8,400 bytes, twice PATH_MAX.
    const std::string bottom = MakeChain(Tree.Root(), 400, 20);
    ASSERT_GT(bottom.size(), 2u * PATH_MAX);
    const std::string middle = bottom.substr(0, bottom.size() - 21 * 150);
    ASSERT_GT(middle.size(), std::size_t(PATH_MAX));

    ASSERT_TRUE(SetCurrentDir(Tree.Path("side")));
    ASSERT_TRUE(SetCurrentDir(bottom));  // absolute, from elsewhere
    EXPECT_EQ(GetCurrentDir(), bottom);
    EXPECT_EQ(GetCurrentDir(), bottom);
    ASSERT_TRUE(SetCurrentDir(middle));  // up to an ancestor
    EXPECT_EQ(GetCurrentDir(), middle);
    ASSERT_TRUE(SetCurrentDir(bottom));  // down, more than PATH_MAX below
    EXPECT_EQ(GetCurrentDir(), bottom);

    // A long path that fails half-way leaves the directory where it was.
    const std::string wrong = middle + "/nothing/" + std::string(PATH_MAX, 'x').substr(0, 200);
    const std::string longWrong = bottom.substr(0, 300) + "/nothing" + bottom.substr(300);
    ASSERT_TRUE(SetCurrentDir(Tree.Path("side")));
    errno = 0;
    EXPECT_FALSE(SetCurrentDir(longWrong));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetCurrentDir(), Tree.Path("side"));
    ASSERT_TRUE(SetCurrentDir(middle));
    EXPECT_FALSE(SetCurrentDir(wrong));
    EXPECT_EQ(GetCurrentDir(), middle);
    EXPECT_FALSE(SetCurrentDir(bottom + "/nothing"));
    EXPECT_EQ(GetCurrentDir(), middle);
}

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

// Going up is made through ".." only over directories entered through a real
// subdirectory; a symbolic link's ".." leads elsewhere.
TEST_F(SysUtilsTest, GoingUpNeverRetracesASymbolicLink) {
    TTempTree elsewhere;
    elsewhere.Dir("target/sub");
    Tree.Dir("other");
    Tree.Symlink("link", elsewhere.Path("target"));
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    Search(faAnyFile);
    ASSERT_TRUE(SetCurrentDir(Tree.Path("link")));
    EXPECT_EQ(GetCurrentDir(), elsewhere.Path("target"));
    Search(faDirectory);
    ASSERT_TRUE(SetCurrentDir(Tree.Path("link/sub")));
    EXPECT_EQ(GetCurrentDir(), elsewhere.Path("target/sub"));
    ASSERT_TRUE(SetCurrentDir(Tree.Path("other")));
    EXPECT_EQ(GetCurrentDir(), Tree.Path("other"));
    ASSERT_TRUE(SetCurrentDir(Tree.Path("link/sub")));
    ASSERT_TRUE(SetCurrentDir(Tree.Path("link")));  // up over a real subdirectory
    EXPECT_EQ(GetCurrentDir(), elsewhere.Path("target"));
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    EXPECT_EQ(GetCurrentDir(), Tree.Root());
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

TEST_F(SysUtilsTest, RefusalsStopEachOperationOnItsPathOnly) {
    Tree.Dir("a");
    Tree.Dir("b");
    Tree.File("a/f", 5);
    FileServices::Refuse(TFileOp::ChangeDir, Tree.Path("b"), EACCES);
    errno = 0;
    EXPECT_FALSE(SetCurrentDir(Tree.Path("b")));
    EXPECT_EQ(errno, EACCES);
    try {
        ChDir(Tree.Path("b"));
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 5);
    }
    EXPECT_TRUE(SetCurrentDir(Tree.Path("a")));

    FileServices::Refuse(TFileOp::ReadDir, Tree.Path("a"), EIO);
    TSearchRec f;
    EXPECT_NE(FindFirst("*.*", faAnyFile, f), 0);
    FindClose(f);
    FileServices::Refuse(TFileOp::DriveQuery, Tree.Path("a"), EIO);
    EXPECT_EQ(DiskSize(0), -1);
    EXPECT_EQ(DiskFree(0), -1);
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    EXPECT_GT(DiskSize(0), 0);

    FileServices::ClearRefusals();
    EXPECT_TRUE(SetCurrentDir(Tree.Path("b")));
    ASSERT_TRUE(SetCurrentDir(Tree.Path("a")));
    EXPECT_EQ(Search(faAnyFile).count("f"), 1u);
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

TEST_F(SysUtilsTest, DriveFiguresAreThe64BitVolumeFigures) {
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    struct statvfs info;
    ASSERT_EQ(statvfs(".", &info), 0);
    EXPECT_EQ(DiskSize(0), std::int64_t(info.f_blocks) * std::int64_t(info.f_frsize));
    // Free space moves with the rest of the system; it stays within the size.
    EXPECT_GE(DiskFree(0), 0);
    EXPECT_LE(DiskFree(0), DiskSize(0));
    EXPECT_EQ(DiskSize(3), -1);
    EXPECT_EQ(DiskFree(1), -1);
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

// The current directory is the program's own: along a walk's route (down,
// across, up several levels, beyond the system's path limit and back) every
// change lands where it should while the process itself never moves; each
// service reads the directory last made current; refusals hold as for any
// change, and a change that the system refuses leaves it where it was.
TEST_F(SysUtilsTest, ChangesAreTheProgramsOwnAndTheProcessNeverMoves) {
    Tree.Dir("a/b/c");
    Tree.Dir("a/d");
    Tree.Dir("e");
    Tree.File("a/d/f", 1);
    const std::string deep = MakeChain(Tree.Path("e"), 40, 120);  // about 4,900 bytes
    ASSERT_GT(deep.size(), std::size_t(PATH_MAX));
    const std::string process = RealCwd();

    std::vector<std::string> route = {Tree.Path("a"), Tree.Path("a/b"), Tree.Path("a/b/c"), Tree.Path("a/d"),
                                      Tree.Path("e")};
    for (std::size_t end = deep.find('/', Tree.Path("e").size() + 1); end != std::string::npos;
         end = deep.find('/', end + 1))
        route.push_back(deep.substr(0, end));
    route.push_back(deep);
    route.push_back(Tree.Path("a/b/c"));  // from beyond the limit back up and down
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    for (const std::string& path : route) {
        ASSERT_TRUE(SetCurrentDirKnown(path)) << path.size();
        EXPECT_EQ(CurrentDirPath(), path);
        EXPECT_EQ(GetCurrentDir(), path);
    }
    for (const std::string& path : route) {
        ASSERT_TRUE(SetCurrentDir(path)) << path.size();
        EXPECT_EQ(GetCurrentDir(), path);
    }
    EXPECT_EQ(RealCwd(), process);

    // What each service reads is the directory last made current.
    ASSERT_TRUE(SetCurrentDirKnown(Tree.Path("a/d")));
    EXPECT_EQ(Search(faAnyFile).count("f"), 1u);
    ASSERT_TRUE(SetCurrentDir(deep));
    EXPECT_EQ(Search(faAnyFile).count("f"), 0u);
    EXPECT_GT(DiskSize(0), 0);
    ASSERT_TRUE(SetCurrentDirKnown(Tree.Path("a/d")));
    ASSERT_TRUE(SetCurrentDir("../b"));  // relative to the current directory, as the system reports it
    EXPECT_EQ(GetCurrentDir(), Tree.Path("a/b"));
    EXPECT_EQ(RealCwd(), process);

    FileServices::Refuse(TFileOp::ChangeDir, Tree.Path("a/d"), EACCES);
    EXPECT_FALSE(SetCurrentDirKnown(Tree.Path("a/d")));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(GetCurrentDir(), Tree.Path("a/b"));

    ASSERT_EQ(rmdir(Tree.Path("a/b/c").c_str()), 0);
    EXPECT_FALSE(SetCurrentDir(Tree.Path("a/b/c")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetCurrentDir(), Tree.Path("a/b"));
    EXPECT_EQ(RealCwd(), process);
}

// A path below a directory opened only where it leads there by way of
// directories alone: in one call, and a name at a time for a path too long
// for one (what a system without that call also takes).
TEST(OpenBelowWithoutLinks, OnlyDirectoriesOnTheWayAndTheTreeNeverLeft) {
    TTempTree tree;
    tree.Dir("a/b/c");
    tree.File("a/file", 1);
    tree.Symlink("a/link", tree.Path("a/b"));
    tree.Symlink("up", "..");
    // A chain long enough that a path through it is longer than PATH_MAX.
    std::string longer;
    for (int k = 0; longer.size() < PATH_MAX + 100; ++k) longer += (k ? "/" : "") + std::string(200, char('a' + k % 26));
    ASSERT_EQ(system(("mkdir -p " + tree.Path("a/b/c/") + longer).c_str()), 0);
    const TFd root = OpenDirectory(tree.Root(), O_PATH);
    ASSERT_TRUE(root.Valid());
    struct TCase {
        std::string Relative;
        int Errno;  // 0: opened
        bool Deep;  // whether the long chain below a/b/c follows it
    };
    const TCase cases[] = {
        {"a/b/c", 0, true},      {"a/link/c", ELOOP, true}, {"up/a/b/c", ELOOP, true}, {"a/../a/b/c", EXDEV, true},
        {"a/link", ELOOP, false}, {"a/file", ENOTDIR, false}, {"", 0, false},
    };
    for (const std::string& tail : {std::string(), "/" + longer}) {
        SCOPED_TRACE(tail.empty() ? "in one call" : "a name at a time");
        for (const TCase& c : cases) {
            const std::string relative = c.Relative + (c.Deep ? tail : "");
            SCOPED_TRACE(c.Relative);
            errno = 0;
            const TFd opened = OpenBelowWithoutLinks(root.Get(), relative, O_RDONLY);
            EXPECT_EQ(opened.Valid(), c.Errno == 0);
            // A link tells as one or as no directory, by where it stands.
            if (c.Errno == ELOOP || c.Errno == ENOTDIR) {
                EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
            } else if (c.Errno) {
                EXPECT_EQ(errno, c.Errno);
            }
        }
    }
}

// What the process may still open: its limit less what it holds, one for one
// as descriptors are opened and closed, and never below nothing.
TEST(DescriptorsToSpare, TheLimitLessThoseOpen) {
    const int open = OpenDescriptors();
    {
        TDescriptorLimit limit(unsigned(open + 50));
        ASSERT_TRUE(limit.Held());
        struct rlimit files;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
        // OpenDescriptors counts the one it lists them with as well.
        const long long spare = (long long)files.rlim_cur - (open - 1);
        EXPECT_EQ(DescriptorsToSpare(), spare);
        std::vector<TFd> held;
        for (int k = 0; k < 20; ++k) held.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(DescriptorsToSpare(), spare - 20);
    }
    {
        // A limit lowered below what is open already leaves nothing.
        TDescriptorLimit limit(unsigned(open - 3));
        ASSERT_TRUE(limit.Held());
        EXPECT_EQ(DescriptorsToSpare(), 0);
    }
}

// A thread with a descriptor table of its own: it keeps the standard three
// and the one it was given, under their numbers, and nothing else of the
// process's; what it opens is its own, and the process takes it only as a
// duplicate, which shares its position; the thread takes one of the
// process's the same way. Nothing of its table outlives it.
TEST(DescriptorTables, AThreadsOwnTableKeepsItsDescriptorsApart) {
    TTempTree tree;
    tree.File("kept/f", 1);
    tree.File("file", 10);
    {
        std::FILE* f = std::fopen(tree.Path("file").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0123456789", f);
        std::fclose(f);
    }
    const int before = OpenDescriptors();
    TFd kept(::open(tree.Path("kept").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TFd other(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(kept.Valid() && other.Valid());
    const bool pulls = ThreadsCanPullDescriptors();

    std::mutex lock;
    std::condition_variable changed;
    int step = 0;
    pid_t tid = 0;
    int threadsFile = -1;
    struct {
        bool Taken = false, KeptThere = false, OtherThere = true, StandardThere = false, Pulled = false;
        std::string ReadAfter;
    } seen;
    std::thread thread([&] {
        seen.Taken = TakeOwnDescriptorTable(kept.Get());
        seen.KeptThere = fcntl(kept.Get(), F_GETFD) >= 0 && faccessat(kept.Get(), "f", F_OK, 0) == 0;
        seen.OtherThere = fcntl(other.Get(), F_GETFD) >= 0;
        seen.StandardThere = fcntl(2, F_GETFD) >= 0;
        TFd file(::open(tree.Path("file").c_str(), O_RDONLY | O_CLOEXEC));
        if (pulls) {
            const TFd process = ThreadHandle(0);
            seen.Pulled = process.Valid() && PullDescriptor(process.Get(), other.Get()).Valid();
        }
        std::unique_lock<std::mutex> hold(lock);
        tid = pid_t(gettid());
        threadsFile = file.Get();
        step = 1;
        changed.notify_all();
        changed.wait(hold, [&] { return step == 2; });
        // After the process read three bytes through its duplicate.
        char text[4] = {};
        if (::read(file.Get(), text, 3) == 3) seen.ReadAfter = text;
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return step == 1; });
    }
    EXPECT_TRUE(seen.Taken);
    EXPECT_TRUE(seen.KeptThere);
    EXPECT_TRUE(seen.StandardThere);
    EXPECT_FALSE(seen.OtherThere);
    // The thread's file is nowhere in the process's table.
    struct stat mine, there;
    ASSERT_EQ(stat(tree.Path("file").c_str(), &mine), 0);
    const bool inProcess = fstat(threadsFile, &there) == 0 && there.st_ino == mine.st_ino && there.st_dev == mine.st_dev;
    EXPECT_FALSE(inProcess);
    if (pulls) {
        EXPECT_TRUE(seen.Pulled);
        const TFd handle = ThreadHandle(tid);
        ASSERT_TRUE(handle.Valid());
        const TFd pulled = PullDescriptor(handle.Get(), threadsFile);
        ASSERT_TRUE(pulled.Valid());
        ASSERT_EQ(fstat(pulled.Get(), &there), 0);
        EXPECT_EQ(there.st_ino, mine.st_ino);
        EXPECT_TRUE(fcntl(pulled.Get(), F_GETFD) & FD_CLOEXEC);
        char text[4] = {};
        EXPECT_EQ(::read(pulled.Get(), text, 3), 3);
        EXPECT_STREQ(text, "012");
        // None to take where the thread has no such descriptor.
        EXPECT_FALSE(PullDescriptor(handle.Get(), 1000).Valid());
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        step = 2;
        changed.notify_all();
    }
    thread.join();
    if (pulls) EXPECT_EQ(seen.ReadAfter, "345");
    kept.Reset();
    other.Reset();
    EXPECT_EQ(OpenDescriptors(), before);
}
