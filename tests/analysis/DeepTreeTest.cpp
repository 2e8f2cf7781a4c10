// Trees deeper than the program's stack would hold one level of a walk a
// frame: the run is made in a child process of this test binary whose stack
// is held small, so that a walk that spends a stack frame a level fails
// there, with the depth that shows it kept small enough for a test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AnalysisSupport.h"
#include "Fixtures.h"
#include "analysis/Run.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

extern char** environ;

namespace {

constexpr const char* ChildTree = "QUORBIT_DEEP_TREE";
constexpr int Depth = 6000;
// A stack that a walk spending a few hundred bytes a level overflows at a
// few thousand levels, and that the window's own start takes with room to
// spare.
constexpr rlim_t ChildStack = 1 << 20;

// A chain of Depth directories "d" below Root, each level above the last
// with a file of 1 byte, made one level at a time from the level above (a path of them all would
// be too long for the system to take at once).
void MakeChain(const std::string& Root) {
    int fd = open(Root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int k = 0; k < Depth; ++k) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << k;
        const int file = openat(fd, "f", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, "x", 1), 1);
        close(file);
        const int below = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(below, 0) << k;
        close(fd);
        fd = below;
    }
    close(fd);
}

// Takes the chain below Root apart from the top, one level a step: the
// level below the top one moves up beside it, and the emptied one goes.
void RemoveChain(const std::string& Root) {
    const int root = open(Root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    while (true) {
        const int top = openat(root, "d", O_RDONLY | O_DIRECTORY);
        if (top < 0) break;
        const bool more = renameat(top, "d", root, "next") == 0;
        unlinkat(top, "f", 0);
        close(top);
        ASSERT_EQ(unlinkat(root, "d", AT_REMOVEDIR), 0);
        if (!more || renameat(root, "next", root, "d") != 0) break;
    }
    close(root);
}

// Runs this test again in a child process with a small stack; its exit
// status.
int RunInSmallStack(const std::string& Tree, int Threads) {
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(ChildTree) + "=" + Tree);
    env.push_back("QUORBIT_DEEP_THREADS=" + std::to_string(Threads));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::vector<char*> argv = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
    // The limit is the child's from its start: it is set here and put back
    // once the child has been started.
    struct rlimit saved;
    getrlimit(RLIMIT_STACK, &saved);
    struct rlimit small = saved;
    small.rlim_cur = ChildStack;
    setrlimit(RLIMIT_STACK, &small);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data());
    setrlimit(RLIMIT_STACK, &saved);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// In the child: the run, and what it must give.
void CheckRunOf(const std::string& Tree) {
    SetAnalysisThreads(std::atoi(std::getenv("QUORBIT_DEEP_THREADS")));
    TMainFormFixture form;
    ASSERT_TRUE(SetCurrentDir(Tree));
    form->DiskUsage(Tree);
    ASSERT_EQ(form->FDirList->Count(), Depth + 1);
    // In pre-order, each level one deeper than the one before, with its
    // subtree's figures.
    std::string path = Tree;
    for (int k = 0; k <= Depth; ++k) {
        const TDirData* r = form->FDirList->Items(k);
        ASSERT_EQ(r->Path.view(), path) << k;
        EXPECT_EQ(r->OwnSize, k < Depth ? 1 : 0) << k;
        EXPECT_EQ(r->SubDirCount, Depth - k) << k;
        EXPECT_EQ(r->TotalSize, Depth - k) << k;
        path += "/d";
    }
    form->SortDirectoriesByName();
    form->FillDirSizeListBox();
    EXPECT_EQ(form->DirSizeListBox->Count(), Depth + 1);
}

TEST(DeepTree, AChainDeeperThanTheStackHoldsIsReadInFull) {
    if (const char* tree = std::getenv(ChildTree)) {
        CheckRunOf(tree);
        return;
    }
    TTempTree tree;
    MakeChain(tree.Root());
    for (int threads : {1, 0}) {
        SCOPED_TRACE(Numbered("threads ", threads));
        const int status = RunInSmallStack(tree.Root(), threads);
        EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? Numbered("signal ", WTERMSIG(status)) : "");
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
    RemoveChain(tree.Root());
}

}  // namespace
