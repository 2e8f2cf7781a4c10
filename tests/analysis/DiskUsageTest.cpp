// Whole runs of the size computation, and every way a run ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AnalysisSupport.h"
#include "Fixtures.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"
#include "shell/Main.h"

namespace {

const char* const BadList = "Bad directory list - Disk Usage";

class DiskUsageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The drive figures are those of the current directory's volume.
        ASSERT_TRUE(SetCurrentDir(Tree.Root()));
        Form->DiskSizeLabel->SetCaption("old size");
        Form->DiskFreeLabel->SetCaption("old free");
        Form->DUProgressLabel->SetCaption("old progress");
        Form->FCancelled = false;
    }
    void TearDown() override { FileServices::ClearRefusals(); }

    void ExpectMatches(const std::vector<TRefDir>& Ref) {
        const auto& items = Form->FDirList->Raw();
        ASSERT_EQ(items.size(), Ref.size());
        for (std::size_t k = 0; k < Ref.size(); ++k) {
            SCOPED_TRACE(Ref[k].Path);
            EXPECT_EQ(items[k]->Path, Ref[k].Path);
            EXPECT_EQ(items[k]->OwnSize, Ref[k].OwnSize);
            EXPECT_EQ(items[k]->SubDirCount, Ref[k].SubDirCount);
            EXPECT_EQ(items[k]->TotalSize, Ref[k].TotalSize);
        }
    }

    // The state of a run that ended after its last step.
    void ExpectFinished(const std::string& LastFound) {
        EXPECT_EQ(Form->DUGauge->Progress(), 0);
        EXPECT_FALSE(Form->AnalysisLabel->Visible());
        EXPECT_EQ(Form->ComputeLabel->Caption(), "");
        EXPECT_FALSE(Form->DUProgressLabel->Visible());
        EXPECT_EQ(Form->DUProgressLabel->Caption(), LastFound);
        EXPECT_EQ(Form->DiskSizeLabel->Caption(), TMainForm::DiskLabelText(DiskSize(0)));
        EXPECT_NE(Form->DiskFreeLabel->Caption(), "old free");
    }

    // Takes the records from Index on out of the list, as a handler that
    // broke the list would; the test disposes of them.
    void CutListAt(std::size_t Index) {
        auto& raw = Form->FDirList->Raw();
        for (std::size_t k = Index; k < raw.size(); ++k) FCut.emplace_back(raw[k]);
        raw.resize(Index);
    }

    TTempTree Tree;
    TMainFormFixture Form;
    TMessageRecorder Messages;
    std::vector<std::unique_ptr<TDirData>> FCut;
};

// A chain of Depth directories named Name below Base, made and removed one
// level at a time, since its paths are longer than the system takes at once.
class TChain {
public:
    TChain(const std::string& Base, int Depth, const std::string& Name) : FBase(Base), FDepth(Depth), FName(Name) {
        int up = open(".", O_PATH | O_DIRECTORY);
        EXPECT_EQ(chdir(Base.c_str()), 0);
        for (int i = 0; i < Depth; ++i) {
            if (mkdir(Name.c_str(), 0755) != 0 || chdir(Name.c_str()) != 0) {
                ADD_FAILURE() << "level " << i;
                break;
            }
        }
        int fd = ::open("bottom-file", O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            EXPECT_EQ(ftruncate(fd, 123), 0);
            close(fd);
        }
        EXPECT_EQ(fchdir(up), 0);
        close(up);
    }
    ~TChain() {
        int up = open(".", O_PATH | O_DIRECTORY);
        if (chdir(FBase.c_str()) == 0) {
            int depth = 0;
            while (depth < FDepth && chdir(FName.c_str()) == 0) ++depth;
            unlink("bottom-file");
            for (; depth > 0; --depth)
                if (chdir("..") != 0 || rmdir(FName.c_str()) != 0) break;
        }
        if (up >= 0) {
            if (fchdir(up) != 0) std::abort();
            close(up);
        }
    }

private:
    std::string FBase;
    int FDepth;
    std::string FName;
};

}  // namespace

TEST_F(DiskUsageTest, ACompleteRunMatchesAnIndependentMeasurement) {
    Tree.File("top", 17);
    Tree.File(".hidden-top", 4);
    Tree.File("a/one", 1000);
    Tree.File("a/.config/settings", 300);
    Tree.File("a/.config/cache/blob", 2 * GiB);
    Tree.Dir("a/empty");
    Tree.File("b/big", 5 * GiB);
    Tree.Symlink("b/up", "..");
    Tree.Symlink("b/to-a", Tree.Path("a"));
    Tree.Symlink("b/dangling", "nowhere/at/all");
    Tree.File("c/x/y/z", 1);
    Tree.File("c/x/w", 2147483647);
    const auto ref = ReferenceWalk(Tree.Root());
    ASSERT_EQ(ref.size(), 9u);
    ASSERT_GT(ref[0].TotalSize, std::int64_t(1) << 32);

    TDispatchHook hook;
    Form->DiskUsage(Tree.Root());
    ExpectMatches(ref);
    ExpectFinished(ref.back().Path);
    EXPECT_TRUE(Messages.Messages.empty());
    const int n = int(ref.size());
    EXPECT_EQ(hook.Calls, (n - 1) + 3 * n);
    EXPECT_EQ(Form->DUGauge->MaxValue(), 3 * n);
}

TEST_F(DiskUsageTest, TheGaugeAndTheLabelsMovePassByPass) {
    struct TSeen {
        std::int64_t Position;
        std::string Compute;
        std::string Analysis;
        bool ProgressVisible;
        long Current;
    };
    // n = 1 and n = 3: what each dispatch sees (the position the entry
    // before set), and where the run leaves the gauge.
    for (int subdirs : {0, 2}) {
        SCOPED_TRACE(subdirs);
        TTempTree tree;
        for (const char* name : {"s0", "s1"}) {
            if (subdirs > 0) tree.Dir(name);
        }
        std::vector<TSeen> seen;
        TDispatchHook hook([&](int) {
            const auto& raw = Form->FDirList->Raw();
            long current = -1;
            for (std::size_t k = 0; k < raw.size(); ++k)
                if (raw[k] == Form->FCurrent) current = long(k);
            seen.push_back({Form->DUGauge->Progress(), Form->ComputeLabel->Caption(), Form->AnalysisLabel->Caption(),
                            Form->DUProgressLabel->Visible(), current});
        });
        Form->DiskUsage(tree.Root());
        const int n = subdirs + 1;
        ASSERT_EQ(int(seen.size()), (n - 1) + 3 * n);
        std::vector<std::int64_t> positions;
        for (const TSeen& s : seen) positions.push_back(s.Position);
        const std::vector<std::int64_t> expected = subdirs == 0
                                                       ? std::vector<std::int64_t>{0, 0, 1}
                                                       : std::vector<std::int64_t>{0, 0, 0, 0, 1, 2, 3, 4, 5, 7, 8};
        EXPECT_EQ(positions, expected);
        for (int k = 0; k < n - 1; ++k) {
            EXPECT_EQ(seen[std::size_t(k)].Analysis, "Reading:");
            EXPECT_EQ(seen[std::size_t(k)].Compute, "");
            EXPECT_TRUE(seen[std::size_t(k)].ProgressVisible);
        }
        for (int k = n - 1; k < int(seen.size()); ++k) {
            const TSeen& s = seen[std::size_t(k)];
            EXPECT_EQ(s.Compute, "Computing disk space...");
            EXPECT_EQ(s.Analysis, "");
            EXPECT_FALSE(s.ProgressVisible);
            EXPECT_EQ(s.Current, (k - (n - 1)) % n);  // entry i of each pass in turn
        }
        EXPECT_EQ(Form->DUGauge->MaxValue(), 3 * n);
        EXPECT_EQ(Form->DUGauge->Progress(), 0);
        const TDirData* root = Form->FDirList->Items(0);
        EXPECT_EQ(root->SubDirCount, subdirs);
        EXPECT_EQ(root->TotalSize, root->OwnSize);
    }
}

// A cancel seen after any dispatch of the walk or of a pass: the list empty,
// the captions cleared, the gauge at 0, no message, the disk labels as they
// were, and nothing dispatched after it.
TEST_F(DiskUsageTest, ACancelInTheWalkOrInAnyPassEndsTheRunWithoutAMessage) {
    Tree.Dir("a/b/c");
    Tree.Dir("d/e");
    Tree.File("a/b/f", 50);
    const int n = 6;
    struct TCase {
        const char* Name;
        int Call;  // the dispatch after which the cancel is seen
        bool InWalk;
    };
    const std::vector<TCase> cases = {
        {"walk, first directory", 1, true},
        {"walk, last directory found", n - 1, true},
        {"pass 1, first entry", n, false},
        {"pass 1, last entry", n - 1 + n, false},
        {"pass 2, second entry", n - 1 + n + 2, false},
        {"pass 3, first entry", n - 1 + 2 * n + 1, false},
        {"pass 3, last entry", n - 1 + 3 * n, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Form->FCancelled = false;
        Form->DiskSizeLabel->SetCaption("old size");
        Form->DiskFreeLabel->SetCaption("old free");
        TDispatchHook hook([&](int call) {
            if (call == c.Call) Form->FCancelled = true;
        });
        Form->DiskUsage(Tree.Root());
        EXPECT_EQ(hook.Calls, c.Call);
        ExpectCancelledState(*Form, c.InWalk);
        EXPECT_EQ(Form->DiskSizeLabel->Caption(), "old size");
        EXPECT_EQ(Form->DiskFreeLabel->Caption(), "old free");
        EXPECT_TRUE(Messages.Messages.empty());
        EXPECT_TRUE(Form->FCancelled);
    }
}

TEST_F(DiskUsageTest, ADirectoryThatCannotBeMadeCurrentEndsTheRunAfterTheWalk) {
    Tree.Dir("a");
    FileServices::Refuse(TFileOp::ChangeDir, Tree.Root(), EACCES);
    Form->AnalysisLabel->SetCaption("old analysis");
    Form->ComputeLabel->SetCaption("old compute");
    Form->DUProgressLabel->SetVisible(false);
    Form->DUGauge->SetMaxValue(10);
    Form->DUGauge->SetProgress(7);
    TDispatchHook hook;
    Form->DiskUsage(Tree.Root());
    ASSERT_EQ(Form->FDirList->Count(), 1);
    EXPECT_EQ(Form->FDirList->Items(0)->Path, Tree.Root());
    EXPECT_EQ(Form->FCurrent, Form->FDirList->Items(0));
    EXPECT_EQ(hook.Calls, 0);
    EXPECT_EQ(Form->DUGauge->Progress(), 0);
    EXPECT_EQ(Form->DUGauge->MaxValue(), 10);
    EXPECT_TRUE(Form->DUProgressLabel->Visible());
    EXPECT_EQ(Form->DUProgressLabel->Caption(), "old progress");
    EXPECT_EQ(Form->AnalysisLabel->Caption(), "old analysis");
    EXPECT_EQ(Form->ComputeLabel->Caption(), "old compute");
    EXPECT_EQ(Form->DiskSizeLabel->Caption(), "old size");
    EXPECT_TRUE(Messages.Messages.empty());
}

// Any error raised in the passes ends the run with the one message; the list
// keeps what the passes had computed.
TEST_F(DiskUsageTest, AnErrorInAnyPassIsReportedAsABadDirectoryList) {
    Tree.File("a/f", 10);
    Tree.File("b/g", 20);
    Tree.File("b/c/h", 30);
    const int n = 4;
    struct TCase {
        const char* Name;
        int Call;  // the list loses its entries from CutAt on
        std::size_t CutAt;
        std::int64_t Gauge;  // where the gauge stays
        int Dispatches;      // how many the run made
    };
    const std::vector<TCase> cases = {
        // Entry 1 is still there and done; entry 2 is not.
        {"the list shortened in pass 2", n - 1 + n + 1, 2, n + 1, n - 1 + n + 2},
        {"the list shortened in pass 3", n - 1 + 2 * n + 1, 1, 2 * n + 1, n - 1 + 2 * n + 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.Messages.clear();
        Form->DiskSizeLabel->SetCaption("old size");
        TDispatchHook hook([&](int call) {
            if (call == c.Call) CutListAt(c.CutAt);
        });
        Form->DiskUsage(Tree.Root());
        ASSERT_EQ(Messages.Messages.size(), 1u);
        EXPECT_EQ(Messages.Messages[0].Caption, "Warning");
        EXPECT_EQ(Messages.Messages[0].Text, BadList);
        EXPECT_EQ(Messages.Messages[0].Type, mtWarning);
        EXPECT_EQ(hook.Calls, c.Dispatches);
        EXPECT_EQ(Form->ComputeLabel->Caption(), "Computing disk space...");
        EXPECT_TRUE(Form->AnalysisLabel->Visible());
        EXPECT_EQ(Form->AnalysisLabel->Caption(), "");
        EXPECT_FALSE(Form->DUProgressLabel->Visible());
        EXPECT_EQ(Form->DUGauge->Progress(), c.Gauge);
        EXPECT_EQ(Form->DiskSizeLabel->Caption(), "old size");
        {
            // Pass 1 ran to its end on what is left.
            for (const TDirData* r : Form->FDirList->Raw())
                if (r->Path == Tree.Path("a")) {
                    EXPECT_EQ(r->OwnSize, 10);
                }
        }
    }
}

// An error that leaves a handler run at one of the run's dispatches is the
// handler's: the error report shows it, and the run goes on to its end.
TEST_F(DiskUsageTest, AnErrorOfAHandlerDuringTheRunIsReportedAndTheRunGoesOn) {
    Tree.File("a/f", 10);
    Tree.File("b/g", 20);
    TDispatchHook hook([&](int call) {
        if (call == 4) throw std::runtime_error("broken");
    });
    Form->DiskUsage(Tree.Root());
    ASSERT_EQ(Messages.Messages.size(), 1u);
    EXPECT_EQ(Messages.Messages[0].Caption, "Quorbit");
    EXPECT_EQ(Messages.Messages[0].Text, "broken.");
    EXPECT_EQ(Messages.Messages[0].Type, mtError);
    ASSERT_EQ(Form->FDirList->Count(), 3);
    EXPECT_EQ(Form->FDirList->Items(0)->TotalSize, 30);
    EXPECT_EQ(Form->ComputeLabel->Caption(), "");
}

// Counts and sums come from the list: a directory made after the walk counts
// nowhere, one removed after it gives 0 and its place stays in the list.
TEST_F(DiskUsageTest, ATreeChangedAfterTheWalkKeepsCountsAndSumsInLineWithTheList) {
    Tree.File("a/f", 10);
    Tree.File("a/gone/g", 20);
    Tree.File("a/keep/k", 40);
    Tree.File("z/z", 80);
    const auto ref = ReferenceWalk(Tree.Root());
    const int n = int(ref.size());
    TDispatchHook hook([&](int call) {
        if (call != n) return;  // the first dispatch of pass 1
        Tree.File("a/new/deep/file", 1000);
        Tree.File("new-top/file", 1000);
        std::filesystem::remove_all(Tree.Path("a/gone"));
    });
    Form->DiskUsage(Tree.Root());
    EXPECT_TRUE(Messages.Messages.empty());
    const auto& items = Form->FDirList->Raw();
    ASSERT_EQ(int(items.size()), n);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(ref[std::size_t(k)].Path);
        const TDirData* r = items[std::size_t(k)];
        EXPECT_EQ(r->Path, ref[std::size_t(k)].Path);
        EXPECT_EQ(r->SubDirCount, ref[std::size_t(k)].SubDirCount);
        EXPECT_EQ(r->OwnSize, r->Path == Tree.Path("a/gone") ? 0 : ref[std::size_t(k)].OwnSize);
        std::int64_t sum = 0;
        for (int j = 0; j <= r->SubDirCount; ++j) sum += items[std::size_t(k + j)]->OwnSize;
        EXPECT_EQ(r->TotalSize, sum);
    }
    EXPECT_EQ(items[0]->TotalSize, 10 + 40 + 80);
}

TEST_F(DiskUsageTest, SizesAndSumsBeyondThirtyTwoBitsAreExact) {
    Tree.File("two/f", 2 * GiB);
    Tree.File("five/f", 5 * GiB);
    Tree.File("five/g", 2147483647);
    Tree.File("sum/a/x", 3 * GiB);
    Tree.File("sum/b/y", 3 * GiB);
    const auto ref = ReferenceWalk(Tree.Root());
    Form->DiskUsage(Tree.Root());
    ExpectMatches(ref);
    for (const TDirData* r : Form->FDirList->Raw()) {
        if (r->Path == Tree.Path("two")) {
            EXPECT_EQ(r->OwnSize, 2 * GiB);
        }
        if (r->Path == Tree.Path("five")) {
            EXPECT_EQ(r->OwnSize, 5 * GiB + 2147483647);
        }
        if (r->Path == Tree.Path("sum")) {
            EXPECT_EQ(r->TotalSize, 6 * GiB);
        }
    }
    EXPECT_EQ(Form->FDirList->Items(0)->TotalSize, 13 * GiB + 2147483647);
}

// What the run read the tree with goes back on a thread of its own once the
// run is over (for a list of millions it takes tens of milliseconds); every
// descriptor it held is closed by the time the run ends, whatever that
// thread is doing, and the list is whole.
TEST_F(DiskUsageTest, NoDescriptorStaysOpenWhileTheRunsMemoryGoesAside) {
    for (int k = 0; k < 30; ++k) {
        std::string below = "d";
        below.append(std::to_string(k)).append("/e/f");
        Tree.Dir(below);
        Tree.File(below.append("/x"), k + 1);
    }
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    int held = 0;
    LetGoAsideAlways(true);
    HoldLetGoAside([&] {
        std::unique_lock<std::mutex> hold(lock);
        ++held;
        wake.notify_all();
        wake.wait_for(hold, std::chrono::seconds(5), [&] { return release; });
    });
    const int descriptors = OpenDescriptors();
    Form->DiskUsage(Tree.Root());
    const int after = OpenDescriptors();
    {
        // The thread may not have run yet on a busy machine.
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(wake.wait_for(hold, std::chrono::seconds(5), [&] { return held >= 1; })) << "nothing went aside";
        release = true;
        wake.notify_all();
    }
    WaitLetGoAside();
    HoldLetGoAside({});
    LetGoAsideAlways(false);
    EXPECT_EQ(after, descriptors);
    ExpectMatches(ReferenceWalk(Tree.Root()));
}

// 3,000 levels: deeper than the descriptors a process may hold, and paths
// longer than the system takes at once. Walked and summed to the bottom.
TEST_F(DiskUsageTest, AChainThreeThousandLevelsDeepIsWalkedToItsBottom) {
    const int depth = 3000;
    TChain chain(Tree.Root(), depth, "d");
    Tree.File("beside", 1);
    const int descriptors = OpenDescriptors();
    Form->DiskUsage(Tree.Root());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_TRUE(Messages.Messages.empty());
    const auto& items = Form->FDirList->Raw();
    ASSERT_EQ(int(items.size()), depth + 1);
    EXPECT_EQ(items[0]->TotalSize, 124);
    EXPECT_EQ(items[0]->OwnSize, 1);
    for (int k = 1; k <= depth; ++k) {
        const TDirData* r = items[std::size_t(k)];
        ASSERT_EQ(r->SubDirCount, depth - k) << k;
        ASSERT_EQ(r->TotalSize, 123) << k;
        ASSERT_EQ(r->OwnSize, k == depth ? 123 : 0) << k;
    }
    EXPECT_GT(items.back()->Path.size(), std::size_t(PATH_MAX));
    EXPECT_EQ(items.back()->Path.size(), Tree.Root().size() + 2 * std::size_t(depth));
}

// The same measurement on a volume of another kind than the test folder's,
// where the root can mount one: what the file services skip on volumes whose
// link counts and directory reads they know must change nothing.
TEST_F(DiskUsageTest, ARunOnAMemoryVolumeMatchesTheIndependentMeasurement) {
    if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
    TTempTree volume;
    TMounts mounts;
    if (!mounts.Mount("quorbit-test", volume.Root(), "tmpfs")) GTEST_SKIP() << "cannot mount tmpfs";
    volume.File("leaf/f", 3);
    volume.File(".dot/inner/leaf2/g", 5 * GiB);
    volume.Dir("empty");
    volume.Symlink("inner-link", volume.Path(".dot/inner"));
    const std::string pad(120, 'p');
    for (int i = 0; i < 800; ++i) {
        std::string name = pad;
        name += std::to_string(i);
        volume.File("wide/" + name, i);
        if (i % 4 == 0) volume.Dir("wide/d" + name);
    }
    const auto ref = ReferenceWalk(volume.Root());
    ASSERT_EQ(ref.size(), 7u + 200u);
    Form->DiskUsage(volume.Root());
    ExpectMatches(ref);
}

// Another volume mounted in the tree, and a bind mount of the tree into
// itself: neither is listed and nothing in them counts.
TEST_F(DiskUsageTest, OtherVolumesAndLoopsAreNotAnalysed) {
    if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
    Tree.File("a/f", 10);
    Tree.Dir("a/volume");
    Tree.Dir("a/loop");
    TMounts mounts;
    if (!mounts.Mount("quorbit-test", Tree.Path("a/volume"), "tmpfs")) GTEST_SKIP() << "cannot mount tmpfs here";
    Tree.File("a/volume/inside", 5000);
    Tree.Dir("a/volume/sub");
    const bool bound = mounts.Mount(Tree.Root(), Tree.Path("a/loop"), nullptr, MS_BIND);

    Form->DiskUsage(Tree.Root());
    EXPECT_EQ(ListedPaths(*Form), (std::vector<std::string>{Tree.Root(), Tree.Path("a")}));
    EXPECT_EQ(Form->FDirList->Items(0)->TotalSize, 10);
    EXPECT_EQ(Form->FDirList->Items(1)->OwnSize, 10);

    // A walk that starts inside the loop passes over the directory the loop
    // comes back to: the tree's "a" is the same as the loop's parent.
    if (bound) {
        Form->DiskUsage(Tree.Path("a/loop"));
        EXPECT_EQ(ListedPaths(*Form), (std::vector<std::string>{Tree.Path("a/loop")}));
    }
}

// A directory bound below itself, between the run's root and the directory
// being read: read on one thread and on several, the loop is passed over
// and the walk ends.
TEST_F(DiskUsageTest, ADirectoryBoundBelowItselfIsPassedOver) {
    if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
    Tree.File("a/f", 10);
    Tree.File("a/b/g", 20);
    Tree.Dir("a/b/up");
    Tree.Dir("a/b/self");
    TMounts mounts;
    if (!mounts.Mount(Tree.Path("a"), Tree.Path("a/b/up"), nullptr, MS_BIND)) GTEST_SKIP() << "cannot bind here";
    ASSERT_TRUE(mounts.Mount(Tree.Path("a/b"), Tree.Path("a/b/self"), nullptr, MS_BIND));
    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        SetAnalysisThreads(threads);
        Form->DiskUsage(Tree.Root());
        EXPECT_EQ(ListedPaths(*Form), (std::vector<std::string>{Tree.Root(), Tree.Path("a"), Tree.Path("a/b")}));
        ASSERT_EQ(Form->FDirList->Count(), 3);
        EXPECT_EQ(Form->FDirList->Items(0)->TotalSize, 30);
        EXPECT_EQ(Form->FDirList->Items(2)->SubDirCount, 0);
    }
    SetAnalysisThreads(0);
}

namespace {

// Makes the directory Name below the directory Dir holds, with a file of
// Bytes in it; its descriptor, or -1.
int MakeDirWithFile(int Dir, const std::string& Name, off_t Bytes) {
    if (mkdirat(Dir, Name.c_str(), 0755) != 0) return -1;
    const int below = openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (below < 0) return -1;
    const int file = openat(below, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || ftruncate(file, Bytes) != 0) {
        if (file >= 0) close(file);
        close(below);
        return -1;
    }
    close(file);
    return below;
}

// Takes apart what MakeDirWithFile made below Dir, deepest first.
void RemoveBelow(int Dir) {
    DIR* d = fdopendir(dup(Dir));
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
        const int below = openat(Dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (below >= 0) {
            RemoveBelow(below);
            close(below);
            unlinkat(Dir, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(Dir, name.c_str(), 0);
        }
    }
}

}  // namespace

// Directories whose paths are one byte short of PATH_MAX, exactly PATH_MAX
// (the longest the system takes at once is PATH_MAX - 1) and beyond it, each
// with a file of its own size: every one is listed with its own size, on one
// thread and on several.
TEST_F(DiskUsageTest, PathsAtAndAroundTheSystemsLongestAreListedAndSized) {
    // Levels of 200 bytes down to a parent a little short of PATH_MAX.
    std::string parent = Tree.Root();
    int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const int top = dup(dir);
    std::vector<std::pair<std::string, std::int64_t>> expected = {{parent, 0}};
    for (int level = 0; parent.size() + 201 < std::size_t(PATH_MAX) - 20; ++level) {
        const std::string name(200, char('a' + level));
        const int below = MakeDirWithFile(dir, name, 1 + level);
        ASSERT_GE(below, 0);
        close(dir);
        dir = below;
        parent += "/" + name;
        expected.push_back({parent, 1 + level});
    }
    // Siblings whose paths are PATH_MAX - 2 to PATH_MAX + 1 bytes long, and
    // below the one of PATH_MAX bytes a directory of PATH_MAX + 2.
    for (std::size_t length = PATH_MAX - 2; length <= std::size_t(PATH_MAX) + 1; ++length) {
        const std::string name(length - parent.size() - 1, 'z');
        std::string path = parent + "/" + name;
        ASSERT_EQ(path.size(), length);
        const int below =
            MakeDirWithFile(dir, name.substr(0, name.size() - 1) + char('0' + length % 10), off_t(length));
        ASSERT_GE(below, 0);
        path.back() = char('0' + length % 10);
        expected.push_back({path, std::int64_t(length)});
        if (length == std::size_t(PATH_MAX)) {
            const int deeper = MakeDirWithFile(below, "y", 7);
            ASSERT_GE(deeper, 0);
            close(deeper);
            expected.push_back({path + "/y", 7});
        }
        close(below);
    }
    close(dir);
    std::sort(expected.begin(), expected.end());
    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        SetAnalysisThreads(threads);
        Form->FSelectedDir = Tree.Root();
        Form->DiskUsage(Tree.Root());
        Form->SortDirectoriesByName();
        std::vector<std::pair<std::string, std::int64_t>> listed;
        for (const TDirData* r : std::as_const(*Form->FDirList).Raw()) listed.push_back({r->Path.str(), r->OwnSize});
        EXPECT_EQ(listed, expected);
        EXPECT_TRUE(Messages.Messages.empty());
    }
    SetAnalysisThreads(0);
    Form->FreeDirList();
    RemoveBelow(top);
    close(top);
}
