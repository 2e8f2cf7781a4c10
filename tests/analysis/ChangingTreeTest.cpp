// Runs over a tree that changes under them, and the current directory the run
// leaves at every dispatch: on one thread, on two and on every core.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AnalysisSupport.h"
#include "Fixtures.h"
#include "analysis/Run.h"
#include "platform/DiskCalls.h"
#include "platform/FileCtrl.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

// The thread counts every case runs with: one thread, two, every core.
const std::vector<int> ThreadCounts = {1, 2, 0};

std::string ThreadsName(int Threads) {
    return Threads == 0 ? "every core" : Numbered("threads ", Threads);
}

class ChangingTreeTest : public TAnalysisTreeTest {};

// ---- the current directory ---------------------------------------------------

// Where the steps leave the current directory at each dispatch of a run over
// a still tree, and at its end: each level of the walk makes its directory
// current, and its child again after the child's subtree; pass 1 makes each
// entry's directory current; passes 2 and 3 change nothing. Refused is a
// directory that cannot be made current. A handler that changes directory
// at dispatch Moved (counted from 1) moves it to MovedTo; the next change of
// the steps, if any, moves it on.
std::vector<std::string> StepsCurrentDirs(const std::vector<TRefDir>& Ref, const std::string& Refused, int Moved,
                                          const std::string& MovedTo, std::string& AtEnd) {
    std::vector<std::string> seen;
    std::string current;
    auto change = [&](const std::string& Path) {
        if (Path != Refused) current = Path;
    };
    auto dispatch = [&] {
        seen.push_back(current);
        if (int(seen.size()) == Moved) current = MovedTo;
    };
    // The walk, from the reference's pre-order: Ref[k]'s children are the
    // entries right after it whose parent it is.
    std::function<void(std::size_t)> walk = [&](std::size_t At) {
        change(Ref[At].Path);
        if (Ref[At].Path == Refused) return;
        for (std::size_t k = At + 1; k <= At + std::size_t(Ref[At].SubDirCount);
             k += std::size_t(Ref[k].SubDirCount) + 1) {
            dispatch();
            walk(k);
            change(Ref[k].Path);
        }
    };
    walk(0);
    for (const TRefDir& r : Ref) {
        change(r.Path);
        dispatch();
    }
    for (std::size_t pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < Ref.size(); ++k) dispatch();
    AtEnd = current;
    return seen;
}

// At every dispatch, and when the run returns, the current directory is the
// one the steps would have made current by then; also where a handler
// changes directory in the middle of the run, and where a directory cannot
// be made current.
TEST_F(ChangingTreeTest, TheCurrentDirectoryIsTheStepsOneAtEveryDispatch) {
    Tree.File("a/f", 1);
    Tree.File("a/x/y/g", 2);
    Tree.Dir("a/leaf");
    Tree.Dir("b");
    Tree.File("c/h", 3);
    Tree.Dir("c/sub/deep");
    Tree.Dir("refused/below");
    TTempTree elsewhere;
    const auto ref = ReferenceWalk(Tree.Root());
    ASSERT_EQ(ref.size(), 11u);
    // The refused directory has nothing below it in the list.
    std::vector<TRefDir> listed;
    for (const TRefDir& r : ref)
        if (r.Path != Tree.Path("refused/below")) listed.push_back(r);
    for (TRefDir& r : listed)
        if (r.Path == Tree.Root())
            r.SubDirCount -= 1;
        else if (r.Path == Tree.Path("refused"))
            r.SubDirCount = 0;
    const int n = int(listed.size());
    struct TCase {
        const char* Name;
        int Moved;  // the dispatch at which a handler changes directory; 0: none
    };
    for (const TCase& c :
         {TCase{"a still run", 0}, TCase{"a handler moves in the walk", 3}, TCase{"a handler moves in pass 1", n + 2},
          TCase{"a handler moves in pass 2", 2 * n + 3}, TCase{"a handler moves in pass 3", 3 * n + 1}}) {
        for (int threads : ThreadCounts) {
            SCOPED_TRACE(std::string(c.Name) + ", " + ThreadsName(threads));
            SetAnalysisThreads(threads);
            FileServices::ClearRefusals();
            FileServices::Refuse(TFileOp::ChangeDir, Tree.Path("refused"), EACCES);
            ASSERT_TRUE(SetCurrentDir(Tree.Root()));
            std::string atEnd;
            const std::vector<std::string> expected =
                StepsCurrentDirs(listed, Tree.Path("refused"), c.Moved, elsewhere.Root(), atEnd);
            std::vector<std::string> seen;
            {
                TDispatchHook hook([&](int Call) {
                    seen.push_back(GetCurrentDir());
                    if (Call == c.Moved) {
                        ASSERT_TRUE(SetCurrentDir(elsewhere.Root()));
                    }
                });
                Form->DiskUsage(Tree.Root());
            }
            EXPECT_EQ(seen, expected);
            EXPECT_EQ(GetCurrentDir(), atEnd);
            EXPECT_EQ(Form->FDirList->Count(), n);
        }
    }
}

// ---- moves during a run ---------------------------------------------------------

// The sizes of the files the tree of a move holds, each directory's own.
const std::map<std::string, std::int64_t> MoveTree = {
    {"", 1},
    {"A", 10},
    {"A/X", 100},
    {"A/X/Y", 1000},
    {"B", 20000},
    {"B/C", 200000},
    {"B/C/Q", 2000000},
    {"C", 30000000},
    {"C/K", 300000000},
    {"C/K/M", 3000000000},
    {"D", 40000000000},
    {"D/N", 400000000000},
    {"D/N/O", 4000000000000},
};
// What no move below touches: their own sizes, counts and sums stay exact.
const std::vector<std::string> Untouched = {"B/C", "B/C/Q", "C", "C/K", "C/K/M", "D", "D/N", "D/N/O"};

// One directory moved to another depth from inside a dispatch, at every
// stage of a run (in the walk, inside the moved directory and elsewhere, right
// after the walk, in each pass), on one thread, two and every core: every
// directory the move did not touch keeps exact figures and is listed once; no
// record names a path that never held a directory; what moved is read as it
// was before or as it is after, or not at all, never as another directory.
// A moment of a run at which a change is made: whether it is due at this
// dispatch.
struct TStage {
    const char* Name;
    std::function<bool(const TMainForm& Form, int Call)> Due;
};

// Every stage of a run over a tree at Root (read when a stage is asked)
// that holds A/X/Y and B/C: in the walk, inside A and elsewhere, right
// after the walk, in each pass.
std::vector<TStage> RunStages(const std::string& Root) {
    auto inPasses = [](const TMainForm& F) { return !F.ComputeLabel->Caption().empty(); };
    return {
        {"walk, inside the directory that changes",
         [&Root, inPasses](const TMainForm& F, int) {
             return !inPasses(F) && F.FCurrent && F.FCurrent->Path == Root + "/A/X/Y";
         }},
        {"walk, elsewhere",
         [&Root, inPasses](const TMainForm& F, int) {
             return !inPasses(F) && F.FCurrent && F.FCurrent->Path == Root + "/B/C";
         }},
        {"right after the walk",
         [inPasses](const TMainForm& F, int) { return inPasses(F) && F.DUGauge->Progress() == 0; }},
        {"pass 1", [inPasses](const TMainForm& F, int) { return inPasses(F) && F.FCurrent == F.FDirList->Items(2); }},
        {"pass 2", [inPasses](const TMainForm& F,
                              int) { return inPasses(F) && F.DUGauge->Progress() == F.FDirList->Count() + 1; }},
        {"pass 3", [inPasses](const TMainForm& F,
                              int) { return inPasses(F) && F.DUGauge->Progress() == 2 * F.FDirList->Count() + 1; }},
    };
}

TEST_F(ChangingTreeTest, AMoveDuringTheRunLeavesUntouchedDirectoriesExact) {
    std::string root;
    const std::vector<TStage> stages = RunStages(root);
    for (const TStage& stage : stages) {
        for (int threads : ThreadCounts) {
            SCOPED_TRACE(std::string(stage.Name) + ", " + ThreadsName(threads));
            TTempTree tree;
            root = tree.Root();
            for (const auto& [dir, size] : MoveTree) tree.File(dir.empty() ? "f" : dir + "/f", size);
            std::set<std::string> existed;
            for (const TRefDir& r : ReferenceWalk(root)) existed.insert(r.Path);
            SetAnalysisThreads(threads);
            ASSERT_TRUE(SetCurrentDir(root));
            bool moved = false;
            {
                TDispatchHook hook([&](int Call) {
                    if (moved || !stage.Due(*Form, Call)) return;
                    moved = true;
                    std::filesystem::rename(root + "/A", root + "/B/A");
                });
                Form->DiskUsage(root);
            }
            ASSERT_TRUE(moved);
            for (const TRefDir& r : ReferenceWalk(root)) existed.insert(r.Path);
            EXPECT_TRUE(Messages.Messages.empty());

            std::map<std::string, const TDirData*> byPath;
            for (const TDirData* r : Form->FDirList->Raw()) {
                EXPECT_TRUE(existed.count(r->Path.str())) << "never a directory: " << r->Path;
                EXPECT_TRUE(byPath.emplace(r->Path, r).second) << "listed twice: " << r->Path;
                EXPECT_GE(r->OwnSize, 0) << r->Path;
            }
            const auto after = ReferenceWalk(root);
            for (const std::string& dir : Untouched) {
                SCOPED_TRACE(dir);
                const std::string path = root + "/" + dir;
                ASSERT_TRUE(byPath.count(path)) << "not listed";
                const TDirData* r = byPath[path];
                for (const TRefDir& ref : after)
                    if (ref.Path == path) {
                        EXPECT_EQ(r->OwnSize, ref.OwnSize);
                        EXPECT_EQ(r->SubDirCount, ref.SubDirCount);
                        EXPECT_EQ(r->TotalSize, ref.TotalSize);
                    }
            }
            // What moved holds its own files or nothing, wherever it is listed.
            for (const char* moving : {"A", "A/X", "A/X/Y"}) {
                for (const std::string& path : {root + "/" + moving, root + "/B/" + moving}) {
                    if (!byPath.count(path)) continue;
                    const std::int64_t own = byPath[path]->OwnSize;
                    EXPECT_TRUE(own == 0 || own == MoveTree.at(moving)) << path << " " << own;
                }
            }
            // The list and its sums agree with each other whatever moved.
            const auto& items = Form->FDirList->Raw();
            for (std::size_t k = 0; k < items.size(); ++k) {
                std::int64_t sum = 0;
                for (std::size_t j = k; j <= k + std::size_t(items[k]->SubDirCount); ++j) sum += items[j]->OwnSize;
                EXPECT_EQ(items[k]->TotalSize, sum) << items[k]->Path;
            }
        }
    }
}

// A handler that waits (a box the user closes) while the disk changes: every
// step after it reads what the disk then holds, whether the walk had entered
// a directory before it, was about to, or had not found it yet.
TEST_F(ChangingTreeTest, AChangeWhileAHandlerWaitsIsSeenByEveryStepAfterIt) {
    for (int threads : ThreadCounts) {
        {
            SCOPED_TRACE(ThreadsName(threads));
            TTempTree tree, aside;
            const std::vector<std::string> tops = {"d1", "d2", "d3", "d4"};
            for (const std::string& d : tops) tree.File(d + "/f", 10);
            SetAnalysisThreads(threads);
            ASSERT_TRUE(SetCurrentDir(tree.Root()));
            const auto saved = Application->DispatchInterval;
            Application->DispatchInterval = std::chrono::microseconds(0);
            bool posted = false, changed = false;
            Application->ProcessMessagesObserver = [&] {
                // Two directories found: the first has been entered and
                // read, the second is about to be, two are still to come.
                if (posted || Form->FDirList->Count() != 3) return;
                posted = true;
                Application->Post([&] {
                    // Each directory is put aside and made anew, with more in it.
                    for (const std::string& d : tops) {
                        std::filesystem::rename(tree.Path(d), aside.Path(d));
                        tree.File(d + "/f", 25);
                        tree.File(d + "/new/g", 1);
                    }
                    changed = true;
                    std::this_thread::sleep_for(TApplication::HandlerWaited + std::chrono::milliseconds(10));
                });
            };
            Form->DiskUsage(tree.Root());
            Application->ProcessMessagesObserver = nullptr;
            Application->DispatchInterval = saved;
            ASSERT_TRUE(changed);
            EXPECT_TRUE(Messages.Messages.empty());
            std::map<std::string, const TDirData*> byPath;
            for (const TDirData* r : Form->FDirList->Raw()) byPath.emplace(r->Path, r);
            for (const std::string& d : tops) {
                SCOPED_TRACE(d);
                ASSERT_TRUE(byPath.count(tree.Path(d)));
                // Pass 1 reads the directory the path now leads to, also for
                // one the walk had read before the change.
                EXPECT_EQ(byPath[tree.Path(d)]->OwnSize, 25);
            }
            // The two the walk had not entered yet are walked as they are now.
            int newFound = 0;
            for (const std::string& d : tops) newFound += int(byPath.count(tree.Path(d + "/new")));
            EXPECT_GE(newFound, 2);
        }
    }
}

namespace {
// The drive list, each time the drive box reads it, read as the program
// reads it after the whole of a volume's wait, as on a machine whose cores
// are all busy the disk threads may take it.
int GDriveListings = 0;
std::vector<TDriveInfo> SlowDrives() {
    ++GDriveListings;
    std::this_thread::sleep_for(TApplication::HandlerWaited + std::chrono::milliseconds(10));
    return TDriveComboBox::SystemDrives();
}
}  // namespace

// A notice of mounts that comes during a run (here a volume mounted beside
// the tree) has the drive box read the drive list again, which waits for no
// user, however long the volumes take: the run goes on as it would without
// it, and looks up no path on the disk threads.
// The window of these tests is made in a mount name space of the test's
// own, so that its drive box watches the mounts the test makes.
struct TOwnMountsFirst {
    bool Own = OwnMountNamespace();
};
class ChangingMountsTest : public TOwnMountsFirst, public TAnalysisTreeTest {};

TEST_F(ChangingMountsTest, ANoticeOfMountsDuringARunLooksUpNoPath) {
    if (!RunningAsRoot()) GTEST_SKIP() << "mounting needs root";
    if (!Own) GTEST_SKIP() << "mounts are not permitted here";
    ASSERT_TRUE(Form->DriveBox->Watching());
    for (int k = 0; k < 30; ++k) Tree.File(Numbered("d", k) + "/sub/f", k);
    for (int threads : ThreadCounts) {
        SCOPED_TRACE(ThreadsName(threads));
        SetAnalysisThreads(threads);
        unsigned long calls = DiskCallsMade();
        Form->DiskUsage(Tree.Root());
        const unsigned long still = DiskCallsMade() - calls;
        const std::vector<std::string> paths = ListedPaths(*Form);
        TTempTree beside;
        TMounts mounts;
        const auto saved = Application->DispatchInterval;
        Application->DispatchInterval = std::chrono::microseconds(0);
        TDriveComboBox::ListDrives = &SlowDrives;
        GDriveListings = 0;
        bool mounted = false;
        int listingsAtPass = -1;
        Application->ProcessMessagesObserver = [&] {
            // A third of the walk made: the notice comes at a later dispatch.
            if (!mounted && Form->FDirList->Count() == 20) {
                mounted = true;
                ASSERT_TRUE(mounts.Mount("quorbit-test", beside.Root(), "tmpfs"));
            }
            if (listingsAtPass < 0 && !Form->ComputeLabel->Caption().empty()) listingsAtPass = GDriveListings;
        };
        calls = DiskCallsMade();
        Form->DiskUsage(Tree.Root());
        const unsigned long made = DiskCallsMade() - calls;
        Application->ProcessMessagesObserver = nullptr;
        Application->DispatchInterval = saved;
        TDriveComboBox::ListDrives = &TDriveComboBox::SystemDrives;
        ASSERT_TRUE(mounted);
        // The notice reached the drive box while the walk still went on.
        EXPECT_GE(listingsAtPass, 1);
        EXPECT_EQ(made, still);
        EXPECT_EQ(ListedPaths(*Form), paths);
    }
}

// A directory swapped for a symbolic link to a directory outside the tree,
// from inside a dispatch at every stage of a run: nothing outside is ever
// read as part of the tree, whatever the link's target holds (here the very
// names the directory held, and more), and the untouched directories stay
// exact.
TEST_F(ChangingTreeTest, ADirectorySwappedForALinkIsNeverFollowedOutOfTheTree) {
    std::string root;
    const std::vector<TStage> stages = RunStages(root);
    constexpr std::int64_t outsideSize = 77777;
    for (const TStage& stage : stages) {
        for (int threads : ThreadCounts) {
            SCOPED_TRACE(std::string(stage.Name) + ", " + ThreadsName(threads));
            TTempTree tree, outside, aside;
            root = tree.Root();
            for (const auto& [dir, size] : MoveTree) tree.File(dir.empty() ? "f" : dir + "/f", size);
            for (const char* dir : {"", "X", "X/Y", "X/Z", "W"})
                outside.File(std::string(dir).empty() ? "f" : std::string(dir) + "/f", outsideSize);
            SetAnalysisThreads(threads);
            ASSERT_TRUE(SetCurrentDir(root));
            bool swapped = false;
            {
                TDispatchHook hook([&](int Call) {
                    if (swapped || !stage.Due(*Form, Call)) return;
                    swapped = true;
                    std::filesystem::rename(root + "/A", aside.Path("A"));
                    std::filesystem::create_directory_symlink(outside.Root(), root + "/A");
                });
                Form->DiskUsage(root);
            }
            ASSERT_TRUE(swapped);
            EXPECT_TRUE(Messages.Messages.empty());
            std::map<std::string, const TDirData*> byPath;
            for (const TDirData* r : Form->FDirList->Raw()) {
                byPath.emplace(r->Path, r);
                EXPECT_NE(r->Path.str(), root + "/A/X/Z") << "read outside the tree";
                EXPECT_NE(r->Path.str(), root + "/A/W") << "read outside the tree";
                EXPECT_NE(r->OwnSize, outsideSize) << r->Path;
            }
            // Every sum is of the tree's own sizes alone: each of those has
            // its one digit in a place of its own, none above 4, so that any
            // count of the outside's 77777 shows in the lowest five places.
            for (const TDirData* r : Form->FDirList->Raw()) {
                std::int64_t digits = r->TotalSize;
                bool treeOnly = true;
                for (int k = 0; k < 5; ++k, digits /= 10) treeOnly = treeOnly && digits % 10 < 5;
                EXPECT_TRUE(treeOnly) << r->Path << " " << r->TotalSize;
            }
            const auto after = ReferenceWalk(root);
            for (const std::string& dir : Untouched) {
                SCOPED_TRACE(dir);
                ASSERT_TRUE(byPath.count(root + "/" + dir)) << "not listed";
                for (const TRefDir& ref : after)
                    if (ref.Path == root + "/" + dir) {
                        EXPECT_EQ(byPath[ref.Path]->OwnSize, ref.OwnSize);
                        EXPECT_EQ(byPath[ref.Path]->TotalSize, ref.TotalSize);
                    }
            }
        }
    }
}

// ---- sizes beyond 64 bits ---------------------------------------------------------

// Sparse files that claim more than 64 bits can count between them (a memory
// volume takes files of 2^62 bytes): every own size and every sum stays at
// the largest count, on every thread count, and the rows show it.
TEST_F(ChangingTreeTest, SizesBeyondSixtyFourBitsStayAtTheLargest) {
    if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
    TMounts mounts;
    Tree.Dir("volume");
    if (!mounts.Mount("quorbit-test", Tree.Path("volume"), "tmpfs")) GTEST_SKIP() << "cannot mount tmpfs here";
    const std::string volume = Tree.Path("volume");
    const std::int64_t quarter = std::int64_t(1) << 62;
    for (int k = 0; k < 3; ++k) {
        const std::string file = volume + Numbered("/q", k);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, quarter), 0) << "the volume takes no file this large";
        close(fd);
    }
    Tree.File("volume/sub/small", 5);
    const int fd = open((volume + "/sub/q").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, quarter), 0);
    close(fd);
    for (int threads : ThreadCounts) {
        SCOPED_TRACE(ThreadsName(threads));
        SetAnalysisThreads(threads);
        Form->DiskUsage(volume);
        ASSERT_EQ(Form->FDirList->Count(), 2);
        EXPECT_EQ(Form->FDirList->Items(0)->OwnSize, INT64_MAX);
        EXPECT_EQ(Form->FDirList->Items(0)->TotalSize, INT64_MAX);
        EXPECT_EQ(Form->FDirList->Items(1)->OwnSize, quarter + 5);
        EXPECT_EQ(Form->FDirList->Items(1)->TotalSize, quarter + 5);
    }
    EXPECT_EQ(Form->GetDirectorySize(volume), INT64_MAX);
}

}  // namespace
