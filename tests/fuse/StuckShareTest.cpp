// The window over a share that stops answering: a run whose directory hangs,
// cancelled with a click, with Escape or with the close box; a directory of
// the list that hangs when opened; a share whose size query hangs at start.
// The window must answer throughout, and the share is aborted in teardown
// whatever happened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Fixtures.h"
#include "FuseShare.h"
#include "Input.h"
#include "ShareWindow.h"
#include "analysis/Run.h"
#include "platform/DiskCalls.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

using namespace std::chrono_literals;

// Bounds loose enough for a loaded machine: what a person would call at once,
// and what would be a hang.
constexpr qint64 AtOnceMs = 1500;

// Runs Step every few milliseconds of the event dispatch until it gives
// true; the timer goes with the object.
class TWhenDispatched {
public:
    explicit TWhenDispatched(std::function<bool()> Step) : FStep(std::move(Step)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (!FDone && FStep()) FDone = true;
        });
        FTimer.start(5);
    }
    bool Done() const { return FDone; }

private:
    std::function<bool()> FStep;
    QTimer FTimer;
    bool FDone = false;
};

class StuckShareTest : public TShareWindowTest {};

// The descriptors of the process open on Path or below it.
int DescriptorsInto(const std::string& Path) {
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && (target == Path || target.rfind(Path + "/", 0) == 0)) ++n;
    }
    return n;
}

// A run whose directory hangs for good: the progress display stays current
// while it waits, Cancel (a click or Escape) or the close box ends it at
// once, and a new run of another directory starts and ends normally while
// the old read still waits in the kernel.
TEST_F(StuckShareTest, ARunWaitingOnAHungDirectoryEndsAtOnceWhenCancelled) {
    Mount({"--dirs", "20", "--stuck", "slow", "--delay-ms", "-1"});
    MakeWindow();
    tree.File("start/local/f", 300);
    struct TCase {
        const char* Name;
        int Threads;
        bool Escape;
    };
    for (const TCase& c : {TCase{"a click, all threads", 0, false}, TCase{"Escape, one thread", 1, true}}) {
        SCOPED_TRACE(c.Name);
        SetAnalysisThreads(c.Threads);
        F().DUListBox->SetDirectory(share->MountPoint());
        const std::size_t waitsBefore = share->Waits().size();
        bool reading = false;
        QString shownWhileStuck;
        QElapsedTimer sinceCancel;
        QElapsedTimer sinceStart;
        QElapsedTimer sinceStuck;
        sinceStart.start();
        // The window's events are dispatched every few milliseconds while the
        // run waits, not once in a while.
        int dispatches = 0, dispatchesWhileStuck = -1;
        Application->DispatchObserver = [&] { ++dispatches; };
        // What the user sees once the click on Cancel has been handled, while
        // the run has yet to return.
        struct {
            bool Seen = false, Running = false, CloseEnabled = false, CancelEnabled = false, UsageEnabled = true;
            Qt::CursorShape Cursor = Qt::WaitCursor;
        } afterClick;
        auto cancelClick = F().CancelBtn->OnClick;
        F().CancelBtn->OnClick = [&](TObject* s) {
            cancelClick(s);
            afterClick = {true,
                          F().FRunning,
                          W(F().CloseBtn)->isEnabled(),
                          W(F().CancelBtn)->isEnabled(),
                          W(F().DiskUsageBtn)->isEnabled(),
                          Input::AppCursor()};
        };
        TWhenDispatched cancel([&] {
            // Stuck in the share for a moment: the window still shows the
            // run and the directory it reads. (A worker may wait on the
            // share before the walk gets there.)
            shownWhileStuck = Input::TextOf(F().DUProgressLabel);
            const bool there = shownWhileStuck.startsWith(QString::fromStdString(share->MountPoint() + "/"));
            if ((share->Waits().size() <= waitsBefore || !there) && sinceStart.elapsed() < 5000) return false;
            if (!sinceStuck.isValid()) {
                sinceStuck.start();
                dispatchesWhileStuck = dispatches;
            }
            if (sinceStuck.elapsed() < 500) return false;
            dispatchesWhileStuck = dispatches - dispatchesWhileStuck;
            reading = Input::Seen(F().AnalysisLabel) && Input::TextOf(F().AnalysisLabel) == "Reading:";
            sinceCancel.start();
            if (c.Escape)
                Input::PostKey(W(F().CancelBtn), Qt::Key_Escape);
            else
                Input::PostClick(W(F().CancelBtn));
            return true;
        });
        Input::Click(W(F().DiskUsageBtn));
        Application->DispatchObserver = nullptr;
        F().CancelBtn->OnClick = cancelClick;
        ASSERT_TRUE(cancel.Done());
        EXPECT_LT(sinceCancel.elapsed(), AtOnceMs);
        // Half a second of waiting on the share: a dispatch every 10 ms, at
        // least one every 100 ms on a loaded machine.
        EXPECT_GE(dispatchesWhileStuck, 5);
        ASSERT_TRUE(afterClick.Seen);
        EXPECT_TRUE(afterClick.Running);
        EXPECT_EQ(afterClick.Cursor, Qt::ArrowCursor);
        EXPECT_TRUE(afterClick.CloseEnabled);
        EXPECT_TRUE(afterClick.CancelEnabled);
        EXPECT_FALSE(afterClick.UsageEnabled);
        EXPECT_TRUE(reading);
        EXPECT_TRUE(shownWhileStuck.startsWith(QString::fromStdString(share->MountPoint() + "/")))
            << shownWhileStuck.toStdString();
        EXPECT_EQ(F().FDirList->Count(), 0);
        EXPECT_TRUE(F().DiskUsageBtn->Enabled());
        EXPECT_FALSE(F().CancelBtn->Enabled());
        EXPECT_EQ(GetCurrentDir(), tree.Path("start"));
    }
    // The reads of the hung directory still wait; another directory is
    // analysed all the same.
    EXPECT_GT(ThreadsLeftOnDisk(), 0);
    F().DUListBox->SetDirectory(tree.Path("start"));
    Input::Click(W(F().DiskUsageBtn));
    ASSERT_EQ(F().FDirList->Count(), 2);
    EXPECT_EQ(F().FDirList->Items(0)->TotalSize, 300);
    EXPECT_TRUE(F().TabSheet2->TabVisible());
}

// The reads left waiting on a share that answers again come back and end
// their reader: every descriptor of the process the run held is given back
// (at the latest as the next run begins), none kept for good.
TEST_F(StuckShareTest, ReadsLeftOnAShareThatAnswersAgainGiveBackEveryDescriptor) {
    Mount({"--dirs", "20", "--stuck", "slow", "--delay-ms", "-1"});
    MakeWindow();
    tree.File("start/local/f", 300);
    SetAnalysisThreads(0);

    F().DUListBox->SetDirectory(share->MountPoint());
    const std::size_t waitsBefore = share->Waits().size();
    TWhenDispatched cancel([&] {
        if (share->Waits().size() <= waitsBefore) return false;
        Input::PostKey(W(F().CancelBtn), Qt::Key_Escape);
        return true;
    });
    Input::Click(W(F().DiskUsageBtn));
    ASSERT_TRUE(cancel.Done());
    ASSERT_GT(ThreadsLeftOnDisk(), 0);

    share->Release();
    QElapsedTimer since;
    since.start();
    while (ThreadsLeftOnDisk() > 0 && since.elapsed() < 10000) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ThreadsLeftOnDisk(), 0);
    F().DUListBox->SetDirectory(tree.Path("start"));
    Input::Click(W(F().DiskUsageBtn));
    ASSERT_EQ(F().FDirList->Count(), 2);
    EXPECT_EQ(DescriptorsInto(share->MountPoint()), 0);
    EXPECT_EQ(DescriptorsInto(tree.Root()), 0);
}

TEST_F(StuckShareTest, TheCloseBoxDuringAHungRunClosesTheWindowAtOnce) {
    Mount({"--dirs", "20", "--stuck", "slow", "--delay-ms", "-1"});
    MakeWindow();
    F().DUListBox->SetDirectory(share->MountPoint());
    QElapsedTimer sinceClose;
    TWhenDispatched close([&] {
        if (share->Waits().empty()) return false;
        sinceClose.start();
        Input::PostCloseBox(F().Widget());
        return true;
    });
    Input::Click(W(F().DiskUsageBtn));
    ASSERT_TRUE(close.Done());
    // The close asked for during the run follows once the run has returned.
    for (int k = 0; k < 100 && !F().Closed(); ++k) {
        QApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(F().Closed());
    EXPECT_LT(sinceClose.elapsed(), AtOnceMs);
    EXPECT_FALSE(F().Widget()->isVisible());
}

// A run from a directory whose volume's size query hangs waits at its first
// step, the disk figures; Escape there ends it at once as a cancel, with the
// list empty and the figures left as they were.
TEST_F(StuckShareTest, ACancelWhileTheRunWaitsForTheDiskFiguresEndsIt) {
    Mount({"--dirs", "3", "--stuck-statfs", "--delay-ms", "-1"});
    MakeWindow();
    F().DUListBox->SetDirectory(share->MountPoint());
    ASSERT_EQ(GetCurrentDir(), share->MountPoint());
    const QString sizeBefore = Input::TextOf(F().DiskSizeLabel);
    const std::size_t waitsBefore = share->Waits().size();
    QElapsedTimer sinceCancel;
    TWhenDispatched cancel([&] {
        if (share->Waits().size() <= waitsBefore) return false;
        sinceCancel.start();
        Input::PostKey(W(F().CancelBtn), Qt::Key_Escape);
        return true;
    });
    Input::Click(W(F().DiskUsageBtn));
    ASSERT_TRUE(cancel.Done());
    EXPECT_LT(sinceCancel.elapsed(), AtOnceMs);
    EXPECT_EQ(F().FDirList->Count(), 0);
    EXPECT_EQ(Input::TextOf(F().DiskSizeLabel), sizeBefore);
    EXPECT_EQ(Input::TextOf(F().AnalysisLabel), "");
    EXPECT_TRUE(F().DiskUsageBtn->Enabled());
    EXPECT_TRUE(messages.Messages.empty());
}

// A share whose size query hangs: the window is made as fast as without it,
// the share is listed in the drive box at once, without its size, and shows
// its size once the share answers.
TEST_F(StuckShareTest, AShareWhoseSizeHangsIsListedAtOnceAndSizedWhenItAnswers) {
    Mount({"--dirs", "3", "--stuck-statfs", "--delay-ms", "-1"});
    QElapsedTimer took;
    took.start();
    MakeWindow();
    EXPECT_LT(took.elapsed(), AtOnceMs);
    auto entry = [&] {
        for (const TDriveInfo& d : F().DriveBox->Drives())
            if (d.Root == share->MountPoint()) return d.Label;
        return std::string("(not listed)");
    };
    EXPECT_EQ(entry().find("KB"), std::string::npos) << entry();
    EXPECT_NE(entry(), "(not listed)");
    share->Release();
    for (int k = 0; k < 200 && entry().find("KB") == std::string::npos && entry().find("MB") == std::string::npos;
         ++k) {
        QApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    // 1000 blocks of 4 KB.
    EXPECT_NE(entry().find("3.91 MB"), std::string::npos) << entry();
}

// Picking, with the mouse, a share whose size query hangs: the share is
// opened at once, its disk figures are left empty rather than another
// volume's, and they show once the share answers.
TEST_F(StuckShareTest, PickingAShareWhoseSizeHangsOpensItAndShowsItsFiguresWhenKnown) {
    Mount({"--dirs", "3", "--stuck-statfs", "--delay-ms", "-1"});
    MakeWindow();
    auto* combo = static_cast<QComboBox*>(W(F().DriveBox));
    const std::string& root = share->MountPoint();
    const int entry = combo->findData(QByteArray(root.data(), qsizetype(root.size())));
    ASSERT_GE(entry, 0) << root << " is not listed";
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(Input::PickEntry(combo, entry));
    EXPECT_LT(took.elapsed(), AtOnceMs);
    EXPECT_EQ(F().DriveBox->Drive(), root);
    EXPECT_EQ(F().DUListBox->Directory(), root);
    EXPECT_EQ(Input::TextOf(F().DirNameLabel), QString::fromStdString(root));
    EXPECT_EQ(Input::TextOf(F().DiskSizeLabel), "");
    EXPECT_EQ(Input::TextOf(F().DiskFreeLabel), "");
    EXPECT_TRUE(messages.Messages.empty());
    share->Release();
    for (int k = 0; k < 200 && Input::TextOf(F().DiskSizeLabel).isEmpty(); ++k) {
        QApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    // 1000 blocks of 4 KB, 500 of them available.
    EXPECT_EQ(Input::TextOf(F().DiskSizeLabel), "3.91 MB");
    EXPECT_EQ(Input::TextOf(F().DiskFreeLabel), "1.95 MB");
}

// A share that answers slowly (0.2 s a call in one directory) is read to its
// end with the figures of a share that answers at once, the window answering
// all the while.
TEST_F(StuckShareTest, ASlowShareGivesTheFiguresOfAQuickOne) {
    Mount({"--dirs", "3", "--stuck", "slow", "--delay-ms", "200"});
    MakeWindow();
    F().DUListBox->SetDirectory(share->MountPoint());
    int ticks = 0;
    TWhenDispatched count([&] { return ++ticks < 0; });
    Input::Click(W(F().DiskUsageBtn));
    // root, d0..d2, slow, slow/x, slow/y: a file of 1000 bytes in each but
    // the root and slow.
    ASSERT_EQ(F().FDirList->Count(), 7);
    EXPECT_EQ(F().FDirList->Items(0)->Path, share->MountPoint());
    EXPECT_EQ(F().FDirList->Items(0)->TotalSize, 5000);
    EXPECT_EQ(F().FDirList->Items(0)->SubDirCount, 6);
    EXPECT_GT(ticks, 5);  // the window's timers ran while the run waited
    EXPECT_TRUE(messages.Messages.empty());
}

// A directory of the list that hangs when opened: the window goes on
// painting, the error of a volume that has gone follows after the bound, the
// list stays where it was, and the late answer changes nothing.
TEST_F(StuckShareTest, OpeningAHungDirectoryGivesAnErrorAndChangesNothing) {
    Mount({"--dirs", "3", "--stuck", "slow", "--delay-ms", "-1"});
    MakeWindow();
    F().DUListBox->SetDirectory(share->MountPoint());
    const std::vector<std::string> items = F().DUListBox->ItemPaths();
    const auto slow = std::find(items.begin(), items.end(), share->Path("slow"));
    ASSERT_NE(slow, items.end());
    int ticks = 0;
    TWhenDispatched count([&] { return ++ticks < 0; });
    const std::string before = F().DUListBox->Directory();
    const QString label = Input::TextOf(F().DirNameLabel);
    auto* list = static_cast<QListWidget*>(W(F().DUListBox));
    const int row = int(slow - items.begin());
    list->scrollToItem(list->item(row));
    QElapsedTimer took;
    took.start();
    Input::DoubleClick(list->viewport(), list->visualItemRect(list->item(row)).center());
    const qint64 waited = took.elapsed();
    EXPECT_GE(waited, DiskAnswerBound.count() - 100);
    EXPECT_LT(waited, DiskAnswerBound.count() + AtOnceMs);
    EXPECT_GT(ticks, 20);  // painted and timed all the while
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "Quorbit");
    EXPECT_EQ(messages.Messages[0].Text, "I/O error 19.");
    EXPECT_EQ(F().DUListBox->Directory(), before);
    EXPECT_EQ(F().DUListBox->ItemPaths(), items);
    EXPECT_EQ(Input::TextOf(F().DirNameLabel), label);
    EXPECT_EQ(GetCurrentDir(), before);
    // The share answers now: nothing changes behind the user's back.
    share->Release();
    for (int k = 0; k < 40; ++k) {
        QApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(F().DUListBox->Directory(), before);
    EXPECT_EQ(GetCurrentDir(), before);
    EXPECT_EQ(messages.Messages.size(), 1u);
}

}  // namespace
