// The tree walk, the descendant counts, the own sizes and the reset after a
// cancel, on trees the tests build.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "AnalysisSupport.h"
#include "Fixtures.h"
#include "analysis/Run.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

class WalkTest : public ::testing::Test {
protected:
    void TearDown() override { FileServices::ClearRefusals(); }

    // A tree with hidden-looking folders, links and plain files.
    void BuildMixedTree() {
        Tree.File("top.txt", 3);
        Tree.File("a/one", 100);
        Tree.File("a/.hidden-file", 7);
        Tree.Dir("a/.config/sub");
        Tree.File("a/.config/sub/deep", 11);
        Tree.Dir("a/empty");
        Tree.File("b/two", 200);
        Tree.Symlink("b/to-parent", "..");
        Tree.Symlink("b/to-a", Tree.Path("a"));
        Tree.Symlink("b/to-file", "two");
        Tree.Dir(".git/objects");
        Tree.File(".git/objects/pack", 5000);
    }

    bool Walk(const std::string& Path) { return Form->GetDirectories(Path); }

    TTempTree Tree;
    TMainFormFixture Form;
};

}  // namespace

TEST_F(WalkTest, ListsEveryDirectoryBelowInPreOrderAndShowsTheReadingState) {
    BuildMixedTree();
    const auto ref = ReferenceWalk(Tree.Root());
    // The root, a, a/.config, a/.config/sub, a/empty, b, .git, .git/objects.
    ASSERT_EQ(ref.size(), 8u);
    TDispatchHook hook;
    EXPECT_TRUE(Walk(Tree.Root()));
    // The root's own record is the run's to make.
    EXPECT_EQ(ListedPaths(*Form), RefPaths(ref, 1));
    EXPECT_EQ(hook.Calls, int(ref.size()) - 1);  // one dispatch per directory found
    EXPECT_TRUE(Form->AnalysisLabel->Visible());
    EXPECT_EQ(Form->AnalysisLabel->Caption(), "Reading:");
    EXPECT_EQ(Form->ComputeLabel->Caption(), "");
    EXPECT_EQ(Form->DUProgressLabel->Caption(), ref.back().Path);
    EXPECT_EQ(Form->FCurrent, Form->FDirList->Raw().back());
}

TEST_F(WalkTest, AWalkOfTheRootPathAddsNoSecondSeparator) {
    // Children of "/" are "/name"; the walk of "/" itself is too big for a
    // test, so the joining is checked on a tree path that ends in "/".
    Tree.Dir("x/y");
    EXPECT_TRUE(Walk(Tree.Root() + "/"));
    EXPECT_EQ(ListedPaths(*Form), (std::vector<std::string>{Tree.Path("x"), Tree.Path("x/y")}));
}

TEST_F(WalkTest, DirectoriesWithoutSubdirectoriesAddNothing) {
    Tree.File("f", 5);
    TDispatchHook hook;
    Form->AnalysisLabel->SetVisible(false);
    EXPECT_TRUE(Walk(Tree.Root()));
    EXPECT_EQ(Form->FDirList->Count(), 0);
    EXPECT_EQ(hook.Calls, 0);
    // The reading state shows on every level, found or not.
    EXPECT_TRUE(Form->AnalysisLabel->Visible());
    EXPECT_EQ(Form->AnalysisLabel->Caption(), "Reading:");
}

TEST_F(WalkTest, ADirectoryThatCannotBeMadeCurrentGivesFalseAndShowsNothing) {
    Tree.Dir("a/b");
    FileServices::Refuse(TFileOp::ChangeDir, Tree.Root(), EACCES);
    Form->AnalysisLabel->SetCaption("before");
    Form->AnalysisLabel->SetVisible(false);
    TDispatchHook hook;
    EXPECT_FALSE(Walk(Tree.Root()));
    EXPECT_EQ(Form->FDirList->Count(), 0);
    EXPECT_EQ(hook.Calls, 0);
    EXPECT_EQ(Form->AnalysisLabel->Caption(), "before");
    EXPECT_FALSE(Form->AnalysisLabel->Visible());
    EXPECT_FALSE(Walk(Tree.Path("missing")));
}

// Three subdirectories in the order the directory lists them; the second one
// cannot be entered (refused, or its listing refused). It is listed, nothing
// below it is, and the third is read with its subtree all the same.
TEST_F(WalkTest, AnUnenterableSubdirectoryEndsNothingInItsParent) {
    for (const char* name : {"p", "q", "r"}) {
        Tree.Dir(std::string(name) + "/child/grandchild");
        Tree.File(std::string(name) + "/file", 10);
    }
    const std::vector<std::string> order = ListedNames(Tree.Root());
    ASSERT_EQ(order.size(), 3u);
    for (TFileOp op : {TFileOp::ChangeDir, TFileOp::ReadDir}) {
        SCOPED_TRACE(op == TFileOp::ChangeDir ? "change refused" : "listing refused");
        Form->FreeDirList();
        FileServices::ClearRefusals();
        const std::string second = Tree.Path(order[1]);
        FileServices::Refuse(op, second, EACCES);
        EXPECT_TRUE(Walk(Tree.Root()));
        std::vector<std::string> expected;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string top = Tree.Path(order[k]);
            expected.push_back(top);
            if (k == 1) continue;
            expected.push_back(top + "/child");
            expected.push_back(top + "/child/grandchild");
        }
        EXPECT_EQ(ListedPaths(*Form), expected);
    }
}

TEST_F(WalkTest, ARealClosedDirectoryWhenNotRoot) {
    if (RunningAsRoot()) GTEST_SKIP() << "root enters a mode-000 directory";
    Tree.Dir("a/inside");
    Tree.Dir("b/inside");
    chmod(Tree.Path("a").c_str(), 0);
    EXPECT_TRUE(Walk(Tree.Root()));
    const auto paths = ListedPaths(*Form);
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_NE(std::find(paths.begin(), paths.end(), Tree.Path("a")), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), Tree.Path("b/inside")), paths.end());
}

// A cancel seen after any dispatch ends the walk at every level at once: the
// walk gives false, the list is empty, the captions are cleared, and nothing
// more is dispatched.
TEST_F(WalkTest, ACancelAtAnyDepthEndsTheWholeWalk) {
    Tree.Dir("a/b/c/d");
    Tree.Dir("a/e");
    Tree.Dir("f/g/h");
    const auto ref = ReferenceWalk(Tree.Root());
    const int found = int(ref.size()) - 1;
    for (int cancelAt = 1; cancelAt <= found; ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        Form->FreeDirList();
        Form->FCancelled = false;
        Form->DUGauge->SetMaxValue(10);
        Form->DUGauge->SetProgress(4);
        Form->DUProgressLabel->SetVisible(true);
        TDispatchHook hook([&](int call) {
            if (call == cancelAt) Form->FCancelled = true;
        });
        EXPECT_FALSE(Walk(Tree.Root()));
        EXPECT_EQ(hook.Calls, cancelAt);
        ExpectCancelledState(*Form, true);
    }
}

// A handler that disposes of the records during a dispatch, without a cancel:
// the walk stops at every level rather than go on with what is gone.
TEST_F(WalkTest, RecordsTakenAwayByAHandlerEndTheWalk) {
    Tree.Dir("a/b/c");
    Tree.Dir("a/d/e");
    Tree.Dir("f/g");
    for (int at : {1, 2, 3}) {
        SCOPED_TRACE(at);
        Form->FreeDirList();
        TDispatchHook hook([&](int call) {
            if (call == at) Form->FreeDirList();
        });
        EXPECT_FALSE(Walk(Tree.Root()));
        EXPECT_EQ(hook.Calls, at);
        EXPECT_EQ(Form->FDirList->Count(), 0);
    }
}

TEST_F(WalkTest, ResetOnCancelClearsTheProgressAndTheListButNoVisibility) {
    Tree.Dir("a/b");
    ASSERT_TRUE(Walk(Tree.Root()));
    Form->AnalysisLabel->SetCaption("x");
    Form->ComputeLabel->SetCaption("y");
    Form->DUProgressLabel->SetCaption("z");
    Form->AnalysisLabel->SetVisible(false);
    Form->DUProgressLabel->SetVisible(true);
    Form->DUGauge->SetMaxValue(9);
    Form->DUGauge->SetProgress(5);
    Form->ResetOnCancel();
    EXPECT_EQ(Form->AnalysisLabel->Caption(), "");
    EXPECT_EQ(Form->ComputeLabel->Caption(), "");
    EXPECT_EQ(Form->DUProgressLabel->Caption(), "");
    EXPECT_EQ(Form->DUGauge->Progress(), 0);
    EXPECT_EQ(Form->FDirList->Count(), 0);
    EXPECT_FALSE(Form->AnalysisLabel->Visible());
    EXPECT_TRUE(Form->DUProgressLabel->Visible());
}

TEST_F(WalkTest, OwnSizesCountEveryEntryHeldDirectlyWithLinksAtTheirOwnSize) {
    const std::int64_t gib = std::int64_t(1) << 30;
    Tree.File("d/plain", 1000);
    Tree.File("d/.dot", 24);
    Tree.File("d/two-gib", 2 * gib);
    Tree.File("d/five-gib", 5 * gib);
    Tree.Symlink("d/link", "plain");  // 5 bytes: the link itself
    Tree.File("d/sub/not-counted", 999);
    Tree.Dir("empty");
    Tree.Dir("refused");
    Tree.File("refused/f", 10);
    FileServices::Refuse(TFileOp::ChangeDir, Tree.Path("refused"), EACCES);
    EXPECT_EQ(Form->GetDirectorySize(Tree.Path("d")), 1000 + 24 + 7 * gib + 5);
    EXPECT_EQ(Form->GetDirectorySize(Tree.Path("empty")), 0);
    EXPECT_EQ(Form->GetDirectorySize(Tree.Path("refused")), 0);
    EXPECT_EQ(Form->GetDirectorySize(Tree.Path("missing")), 0);
    FileServices::Refuse(TFileOp::ReadDir, Tree.Path("d"), EIO);
    EXPECT_EQ(Form->GetDirectorySize(Tree.Path("d")), 0);
}

TEST_F(WalkTest, DescendantCountsComeFromTheListTheWalkMade) {
    BuildMixedTree();
    ASSERT_TRUE(Walk(Tree.Root()));
    const auto ref = ReferenceWalk(Tree.Root());
    const auto& items = Form->FDirList->Raw();
    // Directories made after the walk are not in the list and count nowhere.
    Tree.Dir("a/new/deeper");
    for (std::size_t k = 0; k < items.size(); ++k) {
        Form->FSubDirTally = 0;
        EXPECT_EQ(Form->GetSubDirectories(items[k]->Path), ref[k + 1].SubDirCount) << items[k]->Path;
    }
    // The tally grows by the count, as the caller's zero is expected first.
    Form->FSubDirTally = 5;
    EXPECT_EQ(Form->GetSubDirectories(Tree.Path("a")), 5 + 3);
    EXPECT_EQ(Form->FSubDirTally, 8);
    // A path the walk did not list counts nothing and leaves the tally.
    EXPECT_EQ(Form->GetSubDirectories(Tree.Path("a/new")), 0);
    EXPECT_EQ(Form->FSubDirTally, 8);

    // Within one run, the same answers from one sweep, in any order of asking.
    TAnalysisRun run(Tree.Root(), [](const std::string&) { return std::int64_t(0); });
    TRunHeld held(Form->FRun, run, Form->FThreadsOfLastRun);
    for (std::size_t k = items.size(); k-- > 0;) {
        Form->FSubDirTally = 0;
        EXPECT_EQ(Form->GetSubDirectories(items[k]->Path), ref[k + 1].SubDirCount) << items[k]->Path;
    }
}
