// Whole analyses clicked through from the window: the running and idle
// states, cancels in the walk and in each pass, a start-up directory that has
// gone, and a close of the window during a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QApplication>
#include <QWidget>

#include "Fixtures.h"
#include "Input.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

// A tree of five directories below the selected one (six records).
class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildRunTree(tree);
        start.Dir("start");
        ASSERT_TRUE(SetCurrentDir(start.Path("start")));
        form = std::make_unique<TMainFormFixture>();
        F().DUListBox->SetDirectory(tree.Root());
    }
    void TearDown() override {
        Application->ProcessMessagesHook = nullptr;
        form.reset();
    }
    TMainForm& F() { return **form; }
    // Clicks Disk Usage; At runs at each of the run's dispatches.
    void Run(std::function<void(int Call)> At = {}) {
        int calls = 0;
        Application->ProcessMessagesHook = [&] {
            ++calls;
            if (At) At(calls);
        };
        Dispatch([this] { F().DiskUsageBtn->Click(); });
        Application->ProcessMessagesHook = nullptr;
        dispatches = calls;
    }
    TTempTree tree, start;
    std::unique_ptr<TMainFormFixture> form;
    int dispatches = 0;
};

TEST_F(RunTest, RunningStateDuringTheRunAndIdleAfterIt) {
    bool checked = false;
    Run([&](int call) {
        if (call != 2) return;
        checked = true;
        EXPECT_FALSE(F().DiskUsageBtn->Enabled());
        EXPECT_TRUE(F().CancelBtn->Enabled());
        EXPECT_FALSE(F().CloseBtn->Enabled());
        EXPECT_FALSE(F().TabSheet2->TabVisible());
        EXPECT_EQ(Screen->Cursor(), crHourGlass);
        EXPECT_TRUE(F().FRunning);
        EXPECT_EQ(F().FSelectedDir, tree.Root());
    });
    EXPECT_TRUE(checked);
    // 6 directories: 5 found by the walk, then 6 entries in each of three passes.
    EXPECT_EQ(dispatches, 5 + 3 * 6);
    EXPECT_TRUE(F().DiskUsageBtn->Enabled());
    EXPECT_FALSE(F().CancelBtn->Enabled());
    EXPECT_TRUE(F().CloseBtn->Enabled());
    EXPECT_TRUE(F().TabSheet2->TabVisible());
    EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(GetCurrentDir(), start.Path("start"));
    // Sorted by name and given its rows.
    ASSERT_EQ(F().FDirList->Count(), 6);
    EXPECT_EQ(F().FDirList->Items(0)->Path, tree.Root());
    EXPECT_EQ(F().FDirList->Items(1)->Path, tree.Path("a"));
    EXPECT_EQ(F().FDirList->Items(2)->Path, tree.Path("a/b"));
    EXPECT_EQ(F().FReferenceSize, 5110);
    EXPECT_EQ(F().FDirList->Items(0)->TotalSize, 5110);
    EXPECT_EQ(F().DirSizeListBox->Count(), 6);
    EXPECT_EQ(F().CurrentDirLabel->Caption(), tree.Root());
}

TEST_F(RunTest, DirectoryWithoutSubdirectoriesGivesOneRow) {
    F().DUListBox->SetDirectory(tree.Path("a/b"));
    Run();
    ASSERT_EQ(F().FDirList->Count(), 1);
    EXPECT_EQ(F().FDirList->Items(0)->TotalSize, 2000);
    EXPECT_EQ(F().DirSizeListBox->Count(), 1);
    EXPECT_TRUE(F().TabSheet2->TabVisible());
}

// A cancel at each stage: in the walk (call 3) and in each pass.
TEST_F(RunTest, CancelAtAnyStageEmptiesTheListWithoutAMessage) {
    for (int at : {1, 3, 5, 5 + 2, 5 + 6 + 3, 5 + 12 + 6}) {
        SCOPED_TRACE(at);
        TMessageRecorder messages;
        F().DirSizeListBox->Clear();
        Run([&](int call) {
            if (call == at) Dispatch([this] { F().CancelBtn->Click(); });
        });
        EXPECT_EQ(F().FDirList->Count(), 0);
        EXPECT_TRUE(F().FCancelled);
        EXPECT_TRUE(messages.Messages.empty());
        EXPECT_EQ(F().DirSizeListBox->Count(), 0);
        EXPECT_TRUE(F().TabSheet2->TabVisible());
        EXPECT_TRUE(F().DiskUsageBtn->Enabled());
        EXPECT_FALSE(F().CancelBtn->Enabled());
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_EQ(F().DUGauge->Progress(), 0);
        EXPECT_EQ(GetCurrentDir(), start.Path("start"));
    }
    // The next run clears the flag and analyses again.
    Run();
    EXPECT_FALSE(F().FCancelled);
    EXPECT_EQ(F().FDirList->Count(), 6);
}

TEST_F(RunTest, EscapeClicksCancelOnlyWhileItIsEnabled) {
    int cancels = 0;
    auto cancel = F().CancelBtn->OnClick;
    F().CancelBtn->OnClick = [&](TObject* s) {
        ++cancels;
        cancel(s);
    };
    EXPECT_TRUE(F().HandleKey(Qt::Key_Escape) == false || cancels == 0);
    EXPECT_EQ(cancels, 0);
    F().Show();
    Run([&](int call) {
        if (call == 2) F().HandleKey(Qt::Key_Escape);
    });
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(F().FDirList->Count(), 0);
}

TEST_F(RunTest, StartDirectoryThatIsGoneIsReportedFromEachHandler) {
    FileServices::Refuse(TFileOp::ChangeDir, start.Path("start"), ENOENT);
    {
        TMessageRecorder messages;
        Run();
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_EQ(messages.Messages[0].Text, "File not found.");
        EXPECT_EQ(messages.Messages[0].Caption, "Quorbit");
        // Everything before the last step is done.
        EXPECT_EQ(F().FDirList->Count(), 6);
        EXPECT_TRUE(F().CloseBtn->Enabled());
        EXPECT_TRUE(F().TabSheet2->TabVisible());
        EXPECT_NE(GetCurrentDir(), start.Path("start"));
    }
    {
        // A cancel reports it twice: once from Cancel, once at the end of the run.
        TMessageRecorder messages;
        Run([&](int call) {
            if (call == 2) Dispatch([this] { F().CancelBtn->Click(); });
        });
        ASSERT_EQ(messages.Messages.size(), 2u);
        EXPECT_EQ(messages.Messages[0].Text, "File not found.");
        EXPECT_EQ(messages.Messages[1].Text, "File not found.");
    }
}

TEST_F(RunTest, ChoosingAnotherDirectoryDuringARunKeepsTheRunsDirectory) {
    Run([&](int call) {
        if (call == 2) F().DUListBox->SetDirectory(start.Path("start"));
    });
    EXPECT_EQ(F().DirNameLabel->Caption(), start.Path("start"));
    EXPECT_EQ(F().FSelectedDir, tree.Root());
    ASSERT_EQ(F().FDirList->Count(), 6);
    EXPECT_EQ(F().CurrentDirLabel->Caption(), tree.Root());
}

TEST_F(RunTest, ClosingTheWindowDuringARunStopsItAndClosesAfterIt) {
    int formCloses = 0;
    auto close = F().OnClose;
    F().OnClose = [&](TObject* s, TCloseAction& a) {
        ++formCloses;
        // The run has returned before the records go.
        EXPECT_FALSE(F().FRunning);
        close(s, a);
    };
    F().Show();
    for (int at : {2, 5 + 3, 5 + 6 + 3, 5 + 12 + 3}) {
        SCOPED_TRACE(at);
        formCloses = 0;
        F().Show();
        Run([&](int call) {
            if (call == at) {
                F().Widget()->close();  // the frame's close box
                EXPECT_EQ(formCloses, 0);
                EXPECT_TRUE(F().FCancelled);
            }
        });
        EXPECT_EQ(formCloses, 0);
        // The close follows once the handler has returned to the event loop.
        QApplication::processEvents();
        EXPECT_EQ(formCloses, 1);
        EXPECT_EQ(F().FDirList, nullptr);
        EXPECT_FALSE(F().Widget()->isVisible());
        F().FDirList = std::make_unique<TDirList>();
    }
}

// A list long enough to be ordered by name beside the run's last passes
// is shown in name order after the run, byte by byte ("-" and "." before
// "/", capitals before small letters, a prefix before what it starts);
// also where a handler changed the list's order during a pass, and a cancel
// while the order is worked out empties the list as any cancel does.
TEST_F(RunTest, ALongListIsInNameOrderAfterTheRunHoweverThePassesWent) {
    TTempTree wide;
    const char* forms[] = {"x", "x-", "x.", "X", "x/"};
    for (int k = 0; k < 17000; ++k) {
        const std::string name = forms[k % 5] + std::to_string(k);
        const std::size_t slash = name.find('/');
        if (slash != std::string::npos) mkdir(wide.Path(name.substr(0, slash)).c_str(), 0755);
        ASSERT_EQ(mkdir(wide.Path(name).c_str(), 0755), 0) << name;
    }
    F().DUListBox->SetDirectory(wide.Root());
    // Clicked as a person clicks: the window is shown.
    F().Show();
    std::vector<std::string> paths;
    struct TCase {
        const char* Name;
        bool Exchange, Cancel;
    };
    for (const TCase c : {TCase{"as it goes", false, false}, TCase{"reordered in pass 2", true, false},
                          TCase{"cancelled in pass 3", false, true}, TCase{"as it goes again", false, false}}) {
        SCOPED_TRACE(c.Name);
        int n = 0, calls = 0;
        bool acted = false;
        // The walk dispatches once for each directory found, every pass
        // once for each record; with a hook every call dispatches, and a
        // click posted at one is taken at the next.
        Application->ProcessMessagesHook = [&] {
            ++calls;
            if (n == 0 && F().ComputeLabel->Caption() == "Computing disk space...") n = F().FDirList->Count();
            if (n == 0 || acted) return;
            if (c.Exchange && calls == n - 1 + n + 1) {
                F().FDirList->Exchange(1, 2);
                acted = true;
            }
            if (c.Cancel && calls == n - 1 + 2 * n + 1) {
                Input::PostClick(F().CancelBtn->Widget());
                acted = true;
            }
        };
        Input::Click(F().DiskUsageBtn->Widget());
        Application->ProcessMessagesHook = nullptr;
        if (c.Cancel) {
            EXPECT_TRUE(acted);
            EXPECT_EQ(F().FDirList->Count(), 0);
            continue;
        }
        EXPECT_EQ(acted, c.Exchange);
        ASSERT_EQ(F().FDirList->Count(), 1 + 4 * 17000 / 5 + 1 + 17000 / 5);
        if (paths.empty()) {
            for (int k = 0; k < F().FDirList->Count(); ++k) paths.emplace_back(F().FDirList->Items(k)->Path.view());
            std::sort(paths.begin(), paths.end());
        }
        int wrong = 0;
        for (int k = 0; k < F().FDirList->Count(); ++k) wrong += F().FDirList->Items(k)->Path != paths[std::size_t(k)];
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(F().FDirList->Items(0)->Path, wide.Root());
    }
}

}  // namespace
