// The program's current directory: changes down, across and up, beyond the
// system's path limit, refused as the system refuses them, never retracing a
// symbolic link, and the process's own directory never moved.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "SysUtilsFixture.h"
#include "platform/SysUtils.h"

namespace {

std::string RealCwd() {
    char* p = getcwd(nullptr, 0);
    std::string s = p ? p : "";
    std::free(p);
    return s;
}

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
