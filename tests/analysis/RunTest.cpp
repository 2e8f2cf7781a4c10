// What a run reads with (analysis/Run.h): pass 1 read ahead on worker
// threads gives the same records, the same steps on the GUI thread and the
// same current directory as on one thread, refusals of the file services
// met, and no thread left once a run returns; and how many threads a run
// reads on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "AnalysisSupport.h"
#include "Fixtures.h"
#include "analysis/Run.h"
#include "platform/Directory.h"
#include "platform/DiskCalls.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

struct TRecord {
    std::string Path;
    std::int64_t OwnSize;
    std::int32_t SubDirCount;
    std::int64_t TotalSize;
    bool operator==(const TRecord&) const = default;
};

void PrintTo(const TRecord& R, std::ostream* Out) {
    *Out << R.Path << " own " << R.OwnSize << " count " << R.SubDirCount << " total " << R.TotalSize;
}

std::vector<TRecord> Records(const TMainForm& Form) {
    std::vector<TRecord> records;
    for (const TDirData* r : Form.FDirList->Raw())
        records.push_back({r->Path.str(), r->OwnSize, r->SubDirCount, r->TotalSize});
    return records;
}

// The threads of this process that bear the name of the reader's workers
// (the window's toolkit starts threads of its own).
// The reader's workers once their count has come down to none, or after two
// seconds: a thread joined a moment ago may still be listed for a while.
int WorkersNow();
int SettledWorkers() {
    for (int tries = 0; tries < 200 && WorkersNow() != 0; ++tries) usleep(10 * 1000);
    return WorkersNow();
}

int WorkersNow() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == TDirReadAhead::WorkerName) ++n;
        }
        closedir(d);
    }
    return n;
}

// What one dispatch of a run sees on the window.
struct TStep {
    std::int64_t Position;
    long Current;
    std::string Analysis;
    std::string Compute;
    std::string Progress;
    bool operator==(const TStep&) const = default;
};

void PrintTo(const TStep& S, std::ostream* Out) {
    *Out << "gauge " << S.Position << " entry " << S.Current << " [" << S.Analysis << "|" << S.Compute << "|"
         << S.Progress << "]";
}

TStep StepOf(const TMainForm& Form) {
    const auto& raw = Form.FDirList->Raw();
    long current = -1;
    for (std::size_t k = 0; k < raw.size(); ++k)
        if (raw[k] == Form.FCurrent) current = long(k);
    return {Form.DUGauge->Progress(), current, Form.AnalysisLabel->Caption(), Form.ComputeLabel->Caption(),
            Form.DUProgressLabel->Caption()};
}

bool InPasses(const TMainForm& Form) {
    return !Form.ComputeLabel->Caption().empty();
}

class ReadAheadTest : public TAnalysisTreeTest {
protected:
    // Directories whose own sizes are known exactly, around a wide part that
    // keeps the workers busy: a sparse file beyond 4 GiB, symbolic links
    // counted with their own size, dot-folders, and directories that the
    // file services refuse to enter or to list, from the start, from the
    // walk's first dispatch on (long after the workers read them), or from
    // pass 1 on.
    void BuildTree() {
        Tree.File("top", 17);
        Tree.File(".hidden", 4);
        Tree.File("a/one", 1000);
        Tree.File("a/.config/settings", 300);
        Tree.File("a/.config/cache/blob", 5 * GiB + 1);
        Tree.Dir("a/empty");
        Tree.File("b/big", 2 * GiB);
        Tree.Symlink("b/up", "..");
        Tree.Symlink("b/dangling", "nowhere/at/all");
        Tree.Symlink("b/to-a", Tree.Path("a"));
        Tree.File("refused-cd/f", 10);
        Tree.File("refused-cd/sub/g", 20);
        Tree.File("refused-read/f", 30);
        Tree.File("refused-read/sub/h", 40);
        Tree.File("refused-in-walk-cd/f", 70);
        Tree.File("refused-in-walk-cd/sub/j", 80);
        Tree.File("refused-in-walk-read/f", 90);
        Tree.File("refused-in-walk-read/sub/k", 100);
        Tree.File("late/f", 50);
        Tree.File("late/sub/i", 60);
        for (int d = 0; d < 300; ++d) {
            const std::string dir = Numbered("w/d", d);
            for (int k = 0; k < 3; ++k) Tree.File(dir + Numbered("/f", k), d * 7 + k);
            if (d % 10 == 0) Tree.File(dir + "/inner/x", d);
        }
        std::string chain = "c";
        for (int level = 0; level < 40; ++level) {
            chain += "/level";
            Tree.File(chain + "/f", level + 1);
        }
    }

    // One run on Threads threads, with the refusals the tree asks for; Steps
    // gets what every dispatch saw.
    std::vector<TRecord> Run(int Threads, std::vector<TStep>* Steps = nullptr, std::string* CurrentAfter = nullptr) {
        SetAnalysisThreads(Threads);
        FileServices::ClearRefusals();
        FileServices::Refuse(TFileOp::ChangeDir, Tree.Path("refused-cd"), EACCES);
        FileServices::Refuse(TFileOp::ReadDir, Tree.Path("refused-read"), EIO);
        EXPECT_TRUE(SetCurrentDir(Tree.Root()));
        Form->FCancelled = false;
        Form->DUProgressLabel->SetCaption("before the run");
        bool lateRefused = false, refusedInWalk = false;
        TDispatchHook hook([&](int) {
            if (!refusedInWalk) {
                refusedInWalk = true;
                FileServices::Refuse(TFileOp::ChangeDir, Tree.Path("refused-in-walk-cd"), EACCES);
                FileServices::Refuse(TFileOp::ReadDir, Tree.Path("refused-in-walk-read"), EIO);
            }
            // By the first dispatch of pass 1 the workers have long read it.
            if (InPasses(*Form) && !lateRefused) {
                lateRefused = true;
                FileServices::Refuse(TFileOp::ReadDir, Tree.Path("late"), EACCES);
            }
            if (Steps) Steps->push_back(StepOf(*Form));
        });
        Form->DiskUsage(Tree.Root());
        EXPECT_TRUE(lateRefused);
        if (CurrentAfter) *CurrentAfter = GetCurrentDir();
        return Records(*Form);
    }
};

}  // namespace

TEST_F(ReadAheadTest, SeveralWorkersGiveTheRecordsOfOneThread) {
    BuildTree();
    std::vector<TStep> oneSteps;
    std::string oneCurrent;
    const std::vector<TRecord> one = Run(1, &oneSteps, &oneCurrent);
    EXPECT_EQ(Form->FThreadsOfLastRun, 1);
    // One dispatch per directory the walk found, then one per entry of each
    // pass, the entries in list order.
    const long n = long(one.size());
    ASSERT_EQ(long(oneSteps.size()), (n - 1) + 3 * n);
    for (long k = 0; k < 3 * n; ++k) {
        const TStep& step = oneSteps[std::size_t(n - 1 + k)];
        ASSERT_EQ(step.Current, k % n) << k;
        ASSERT_EQ(step.Compute, "Computing disk space...") << k;
    }

    // What the file system holds, and the refusals, as the one thread saw them.
    auto find = [&](const std::string& Relative) {
        for (const TRecord& r : one)
            if (r.Path == Tree.Path(Relative)) return r;
        ADD_FAILURE() << "not listed: " << Relative;
        return TRecord{};
    };
    EXPECT_EQ(find("").OwnSize, 17 + 4);
    EXPECT_EQ(find("a").OwnSize, 1000);
    EXPECT_EQ(find("a/.config/cache").OwnSize, 5 * GiB + 1);
    EXPECT_EQ(find("b").OwnSize, 2 * GiB + 2 + 14 + std::int64_t(Tree.Path("a").size()));
    EXPECT_EQ(find("a/empty").OwnSize, 0);
    for (const char* refused : {"refused-cd", "refused-read", "refused-in-walk-cd", "refused-in-walk-read", "late"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(find(refused).OwnSize, 0);
        if (std::string(refused) != "late") {
            EXPECT_EQ(find(refused).SubDirCount, 0);
        }
    }
    EXPECT_EQ(find("late").SubDirCount, 1);
    EXPECT_EQ(find("late/sub").OwnSize, 60);
    EXPECT_EQ(find("c/level/level").OwnSize, 2);
    const auto ref = ReferenceWalk(Tree.Root());
    std::int64_t all = 0;
    for (const TRefDir& r : ref)
        if (r.Path.rfind(Tree.Path("refused-"), 0) != 0 && r.Path != Tree.Path("late")) all += r.OwnSize;
    EXPECT_EQ(one.front().TotalSize, all);
    EXPECT_EQ(one.size(), ref.size() - 4);  // nothing below the four refused directories

    for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(threads);
        std::vector<TStep> steps;
        std::string current;
        EXPECT_EQ(Run(threads, &steps, &current), one);
        EXPECT_EQ(Form->FThreadsOfLastRun, threads);
        // The GUI thread's steps: every dispatch sees what it saw on one
        // thread, and the run leaves the same current directory.
        EXPECT_EQ(steps, oneSteps);
        EXPECT_EQ(current, oneCurrent);
    }
    EXPECT_TRUE(Messages.Messages.empty());
}

// Cancels while the workers read, seen in the walk and in pass 1, and a close
// of the window during a run: when the run returns no thread is left, and no
// descriptor.
TEST_F(ReadAheadTest, ACancelWhileWorkersReadLeavesNoThreadBehind) {
    for (int d = 0; d < 2500; ++d)
        for (int k = 0; k < 4; ++k) Tree.File(Numbered("d", d % 40) + Numbered("/e", d) + Numbered("/f", k), k);
    // Counted once the workers of an earlier run have left: on a busy
    // machine they may still hold their reader's descriptors for a while.
    ASSERT_EQ(SettledWorkers(), 0);
    const int descriptorsBefore = OpenDescriptors();
    struct TCase {
        const char* Name;
        bool InPass;  // else in the walk
        int Call;     // of the dispatches in that part
    };
    for (const TCase& c : {TCase{"walk, first dispatch", false, 1}, TCase{"walk, tenth dispatch", false, 10},
                           TCase{"pass 1, first entry", true, 1}, TCase{"pass 1, 500th entry", true, 500}}) {
        SCOPED_TRACE(c.Name);
        SetAnalysisThreads(8);
        Form->FCancelled = false;
        int seen = 0, during = 0;
        TDispatchHook hook([&](int) {
            if (InPasses(*Form) != c.InPass || Form->FCancelled) return;
            if (++seen == c.Call) {
                during = WorkersNow();
                Form->FCancelled = true;
            }
        });
        Form->DiskUsage(Tree.Root());
        EXPECT_EQ(seen, c.Call);
        EXPECT_EQ(Form->FDirList->Count(), 0);
        if (!c.InPass) {
            EXPECT_GT(during, 0);  // the workers were at it
        }
        EXPECT_EQ(SettledWorkers(), 0);
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    }

    // A run to its end, and one on one thread.
    SetAnalysisThreads(8);
    Form->FCancelled = false;
    Form->DiskUsage(Tree.Root());
    EXPECT_EQ(Form->FDirList->Count(), 1 + 40 + 2500);
    EXPECT_EQ(SettledWorkers(), 0);
    // On one thread the GUI thread still reads nothing itself: one worker.
    SetAnalysisThreads(1);
    int most = 0;
    {
        TDispatchHook hook([&](int) { most = std::max(most, WorkersNow()); });
        Form->DiskUsage(Tree.Root());
    }
    EXPECT_EQ(most, 1);
    EXPECT_EQ(Form->FThreadsOfLastRun, 1);
    EXPECT_EQ(SettledWorkers(), 0);

    // The window's close box during the walk and during pass 1: the run is
    // cancelled, and the workers are gone before the window closes. The
    // window starts threads of its own: only the workers are counted.
    SetAnalysisThreads(8);
    Form->DUListBox->SetDirectory(Tree.Root());
    Form->Show();
    for (bool inPass : {false, true}) {
        SCOPED_TRACE(inPass ? "closed in pass 1" : "closed in the walk");
        int workersAtClose = -1, workersWhenAsked = -1;
        auto close = Form->OnClose;
        Form->OnClose = [&](TObject* s, TCloseAction& a) {
            workersAtClose = WorkersNow();
            close(s, a);
        };
        bool closed = false;
        Application->ProcessMessagesHook = [&] {
            if (closed || InPasses(*Form) != inPass) return;
            closed = true;
            workersWhenAsked = WorkersNow();
            Form->Widget()->close();
        };
        Dispatch([&] { Form->DiskUsageBtn->Click(); });
        Application->ProcessMessagesHook = nullptr;
        EXPECT_TRUE(closed);
        if (!inPass) {
            EXPECT_GT(workersWhenAsked, 0);
        }
        EXPECT_EQ(WorkersNow(), 0);
        QApplication::processEvents();
        EXPECT_EQ(workersAtClose, 0);
        EXPECT_EQ(Form->FDirList, nullptr);
        Form->OnClose = close;
        Form->FDirList = std::make_unique<TDirList>();
        Form->Show();
    }
}

// With few descriptors the workers keep none for the subdirectories of deep
// directories: those wait for the walk, which gives their paths, and they are
// read on the workers all the same, not by their paths on the disk threads;
// the records are those of one thread.
TEST_F(ReadAheadTest, DirectoriesTheWorkersKeepNoDescriptorForAreStillReadAhead) {
    std::string chain = "c";
    for (int level = 0; level < 60; ++level) {
        chain += "/c";
        Tree.File(chain + "/f", level);
        Tree.File(chain + "-side/g", 2 * level);  // a sibling at every level
    }
    SetAnalysisThreads(1);
    unsigned long calls = DiskCallsMade();
    Form->DiskUsage(Tree.Root());
    const unsigned long plenty = DiskCallsMade() - calls;
    const std::vector<TRecord> one = Records(*Form);
    ASSERT_EQ(one.size(), 2u + 2 * 60);

    {
        TDescriptorLimit few(48);  // so few that the workers keep none for subdirectories
        ASSERT_TRUE(few.Held());
        const int descriptors = OpenDescriptors();
        SetAnalysisThreads(16);
        calls = DiskCallsMade();
        Form->DiskUsage(Tree.Root());
        EXPECT_EQ(DiskCallsMade() - calls, plenty);
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
    EXPECT_EQ(Records(*Form), one);
}

// So few descriptors that the threads that read are short of them all the
// time: a directory wide enough to be read in many parts, at the top and
// further down, is read in full on any number of threads, the same records
// as with descriptors to spare, by the reader alone (no directory by its
// path), and every descriptor is given back; the same when the program holds
// many descriptors already, which leave the reader no more to keep.
TEST_F(ReadAheadTest, AShortageOfDescriptorsLosesNoDirectory) {
    constexpr int wide = 3000;  // several parts of a directory's listing
    for (int k = 0; k < wide; ++k) {
        Tree.File(Numbered("t", k) + "/f", k % 7);
        Tree.File(Numbered("a/b/w", k) + "/f", k % 5);
    }
    for (int k = 0; k < 40; ++k) Tree.Dir(Numbered("a/deep", k) + "/x/y");
    SetAnalysisThreads(1);
    unsigned long calls = DiskCallsMade();
    Form->DiskUsage(Tree.Root());
    const unsigned long callsWithPlenty = DiskCallsMade() - calls;
    const std::vector<TRecord> plenty = Records(*Form);
    ASSERT_EQ(plenty.size(), 1u + wide + 2 + wide + 3 * 40);
    struct TCase {
        int Threads;
        int HeldAlready;  // descriptors the program holds before the run, of other uses
    };
    for (const TCase& c : {TCase{1, 0}, TCase{4, 0}, TCase{0, 0}, TCase{1, 64}, TCase{0, 64}}) {
        SCOPED_TRACE(Numbered("threads ", c.Threads) + Numbered(", held already ", c.HeldAlready));
        SetAnalysisThreads(c.Threads);
        {
            std::vector<TFd> held;
            for (int k = 0; k < c.HeldAlready; ++k) held.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
            // A few beyond those open now: fewer than the threads that read.
            TDescriptorLimit few(unsigned(OpenDescriptors() + 3));
            ASSERT_TRUE(few.Held());
            ASSERT_EQ(SettledWorkers(), 0);  // those of the run before have left
            const int descriptors = OpenDescriptors();
            calls = DiskCallsMade();
            Form->DiskUsage(Tree.Root());
            // Every directory read ahead all the same: none by its path.
            EXPECT_EQ(DiskCallsMade() - calls, callsWithPlenty);
            // The workers let go at the run's end hold the root's descriptor
            // until they have left, which on a machine whose cores are all
            // busy may be a while after the run (TDirReadAhead::Abandon).
            EXPECT_EQ(SettledWorkers(), 0);
            EXPECT_EQ(OpenDescriptors(), descriptors);
        }
        EXPECT_EQ(Records(*Form), plenty);
    }
}

// The default follows the cores the program may run on: its affinity, as
// `taskset` sets it.
TEST(AnalysisThreads, FollowTheCoresUnlessSet) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
    SetAnalysisThreads(0);
    struct TCase {
        int Cores;
        int Threads;
    };
    for (const TCase& c : {TCase{1, 1}, TCase{2, 4}, TCase{7, 14}, TCase{8, 8}, TCase{12, 12}}) {
        if (c.Cores > int(allowed.size()) || c.Cores > int(std::thread::hardware_concurrency())) continue;
        SCOPED_TRACE(c.Cores);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int k = 0; k < c.Cores; ++k) CPU_SET(allowed[std::size_t(k)], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(AnalysisThreads(), c.Threads);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    const int all = AnalysisThreads();
    EXPECT_GE(all, 1);
    for (int set : {3, 1}) {
        SetAnalysisThreads(set);
        EXPECT_EQ(AnalysisThreads(), set);
    }
    SetAnalysisThreads(0);
    EXPECT_EQ(AnalysisThreads(), all);
}
