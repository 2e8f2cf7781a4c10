// The main window driven as a person drives it: clicks, keys, the wheel and
// the close box as Qt input events on the real widgets, before, during and
// after a run, and what the window then shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include "Fixtures.h"
#include "Input.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"
#include "shell/about.h"

namespace {

using namespace std::chrono_literals;

const std::string byName = "SortDirectoriesByName", bySize = "SortDirectoriesBySize", rebuild = "FillDirSizeListBox";
using TCalls = std::vector<std::string>;

// A tree of five directories below the selected one (six records), the
// window shown over it, and every call of ProcessMessages a real dispatch.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildRunTree(tree);
        start.Dir("start");
        ASSERT_TRUE(SetCurrentDir(start.Path("start")));
        form = std::make_unique<TMainFormFixture>();
        F().DUListBox->SetDirectory(tree.Root());
        F().FTrace = [this](const char* m) { calls.push_back(m); };
        F().Show();
        QApplication::processEvents();
        savedInterval = Application->DispatchInterval;
        Application->DispatchInterval = 0us;
    }
    void TearDown() override {
        Application->ProcessMessagesHook = nullptr;
        Application->DispatchInterval = savedInterval;
        form.reset();
        QApplication::processEvents();
    }
    TMainForm& F() { return **form; }
    QWidget* W(TControl* c) { return c->Widget(); }
    QWidget* Window() { return F().Widget(); }

    // Clicks Disk Usage with the mouse; At runs at each of the run's
    // dispatches, before the events queued so far are handled.
    void ClickDiskUsage(std::function<void(int Call)> At = {}) {
        int n = 0;
        Application->ProcessMessagesHook = [&] {
            ++n;
            if (At) At(n);
        };
        Input::Click(W(F().DiskUsageBtn));
        Application->ProcessMessagesHook = nullptr;
        dispatches = n;
    }
    void ShowResults() {
        Input::Click(Input::TabRow(F().PageControl), Input::TabCentre(F().PageControl, 1));
        ASSERT_EQ(F().PageControl->ActivePage(), F().TabSheet2);
    }
    // The pixels of the bar of row Row as the list box shows it.
    int BarOnScreen(int Row) {
        QImage img = Input::Grab(static_cast<QAbstractScrollArea*>(W(F().DirSizeListBox))->viewport());
        int y = Row * 16 + 5, n = 0;
        // The bar's colour is the row's unit colour, never white or black.
        for (int x = 0; x < 150; ++x) {
            QRgb p = img.pixel(x, y);
            if (p != qRgb(255, 255, 255) && p != qRgb(0, 0, 0)) ++n;
        }
        return n;
    }
    // What each pass and the walk show at one dispatch.
    struct TShown {
        bool Analysis, Progress;
        QString AnalysisText, ProgressText, ComputeText;
        int Percent;
        bool DiskUsage, Cancel, Close, ResultsTab;
        Qt::CursorShape Cursor;
    };
    TShown Shown() {
        return {Input::Seen(F().AnalysisLabel),
                Input::Seen(F().DUProgressLabel),
                Input::TextOf(F().AnalysisLabel),
                Input::TextOf(F().DUProgressLabel),
                Input::TextOf(F().ComputeLabel),
                F().DUGauge->PercentDone(),
                W(F().DiskUsageBtn)->isEnabled(),
                W(F().CancelBtn)->isEnabled(),
                W(F().CloseBtn)->isEnabled(),
                Input::TabShown(F().PageControl, 1),
                Input::AppCursor()};
    }

    TTempTree tree, start;
    std::unique_ptr<TMainFormFixture> form;
    TCalls calls;
    int dispatches = 0;
    std::chrono::microseconds savedInterval{};
};

// ---- the hidden Results page -------------------------------------------------------

// Every gesture that turns pages, tried on the window while the Results tab
// is hidden: none brings the page forward or raises the page control's change.
void TryToReachHiddenPage(TMainForm& F, bool Queued) {
    QTabBar* row = Input::TabRow(F.PageControl);
    QWidget* window = F.Widget();
    if (Queued) {
        Input::PostKey(window, Qt::Key_Tab, Qt::ControlModifier);
        Input::PostKey(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        Input::PostWheel(row, 1);
        Input::PostWheel(row, -1);
        Input::PostClick(row, QPoint(row->width() - 5, row->height() / 2));
        return;
    }
    F.DriveBox->Widget()->setFocus();
    Input::Key(window, Qt::Key_Tab, Qt::ControlModifier);
    Input::Key(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    Input::Key(F.PageControl->Widget(), Qt::Key_Tab, Qt::ControlModifier);
    Input::Wheel(row, 1);
    Input::Wheel(row, -1);
    Input::Wheel(row, -1);
    Input::Click(row, QPoint(row->width() - 5, row->height() / 2));
}

TEST_F(InputTest, TheHiddenResultsPageCannotBeReachedBeforeTheFirstRun) {
    TryToReachHiddenPage(F(), false);
    EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
    EXPECT_TRUE(W(F().TabSheet1)->isVisible());
    EXPECT_FALSE(W(F().TabSheet2)->isVisible());
    EXPECT_TRUE(calls.empty());
}

TEST_F(InputTest, TheHiddenResultsPageCannotBeReachedDuringARun) {
    // The first run makes the tab appear; the second hides it again.
    ClickDiskUsage();
    ASSERT_TRUE(Input::TabShown(F().PageControl, 1));
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "at once");
        calls.clear();
        bool tried = false;
        ClickDiskUsage([&](int call) {
            // Once in the walk, once in the first pass.
            if (call != 2 && call != 6) return;
            tried = true;
            EXPECT_FALSE(Input::TabShown(F().PageControl, 1));
            TryToReachHiddenPage(F(), queued);
            if (!queued) {
                EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
            }
        });
        EXPECT_TRUE(tried);
        // The run went to its end with every figure right, the list sorted
        // and rebuilt once, after the run.
        EXPECT_EQ(calls, (TCalls{byName, rebuild}));
        EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
        ASSERT_EQ(F().FDirList->Count(), 6);
        EXPECT_EQ(F().FDirList->Items(0)->TotalSize, 5110);
        EXPECT_EQ(F().FDirList->Items(1)->Path, tree.Path("a"));
        EXPECT_EQ(F().FDirList->Items(1)->TotalSize, 2100);
        EXPECT_FALSE(Input::Seen(F().DUProgressLabel));
        EXPECT_EQ(Input::TextOf(F().ComputeLabel), "");
        EXPECT_TRUE(Input::TabShown(F().PageControl, 1));
    }
    // And Escape still cancels a run.
    ClickDiskUsage([&](int call) {
        if (call == 2) TryToReachHiddenPage(F(), true);
        if (call == 4) Input::PostKey(Window(), Qt::Key_Escape);
    });
    EXPECT_TRUE(F().FCancelled);
    EXPECT_EQ(F().FDirList->Count(), 0);
}

// ---- buttons by mouse and keyboard -------------------------------------------------

TEST_F(InputTest, EnterAndSpaceClickTheFocusedButton) {
    std::vector<std::string> requests;
    auto engine = Application->HelpEngine;
    Application->HelpEngine = [&](TForm*, const std::string&, int Command, const std::string& Data) {
        requests.push_back(std::to_string(Command) + Data);
        return 1;
    };
    Application->HelpFile = "quorbit.hlp";
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space)}) {
        SCOPED_TRACE(key);
        requests.clear();
        W(F().HelpBtn)->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), W(F().HelpBtn));
        Input::Key(Window(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(requests, (std::vector<std::string>{"3", "258JumpID(\"\",\"Contents\")"}));
    }
    Application->HelpEngine = engine;
    Application->HelpFile.clear();

    // Enter on the focused Disk Usage button runs an analysis.
    W(F().DiskUsageBtn)->setFocus();
    Input::Key(Window(), Qt::Key_Return);
    EXPECT_EQ(F().FDirList->Count(), 6);
    EXPECT_EQ(calls, (TCalls{byName, rebuild}));
}

TEST_F(InputTest, ADisabledButtonTakesNeitherClickNorKey) {
    int cancels = 0;
    auto cancel = F().CancelBtn->OnClick;
    F().CancelBtn->OnClick = [&](TObject* s) {
        ++cancels;
        cancel(s);
    };
    Input::Click(W(F().CancelBtn));
    Input::KeyTo(W(F().CancelBtn), Qt::Key_Return);
    Input::KeyTo(W(F().CancelBtn), Qt::Key_Space);
    Input::KeyTo(W(F().CancelBtn), Qt::Key_Escape);
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(F().FCancelled);
    // During a run Close takes no click and Disk Usage starts no second run.
    int runs = 0;
    ClickDiskUsage([&](int call) {
        if (call == 1) ++runs;
        if (call == 2) {
            Input::Click(W(F().CloseBtn));
            Input::Click(W(F().DiskUsageBtn));
        }
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dispatches, 5 + 3 * 6);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(F().FDirList->Count(), 6);
}

// ---- cancelling and closing during a run ----------------------------------------------

// A click on Cancel that waits in the queue when the run dispatches: put
// there by a timer that the run's own dispatch fires, no hook involved.
TEST_F(InputTest, AQueuedClickOnCancelStopsTheRun) {
    for (int i = 0; i < 200; ++i) tree.Dir("many/" + Numbered("d", i));
    QTimer::singleShot(0, [this] { Input::PostClick(W(F().CancelBtn)); });
    Input::Click(W(F().DiskUsageBtn));
    EXPECT_TRUE(F().FCancelled);
    EXPECT_EQ(F().FDirList->Count(), 0);
    EXPECT_EQ(F().DirSizeListBox->Count(), 0);
    EXPECT_TRUE(W(F().DiskUsageBtn)->isEnabled());
    EXPECT_FALSE(W(F().CancelBtn)->isEnabled());
    EXPECT_EQ(Input::AppCursor(), Qt::ArrowCursor);
    EXPECT_EQ(GetCurrentDir(), start.Path("start"));
}

TEST_F(InputTest, EscapeCancelsOnlyDuringARun) {
    Input::Key(Window(), Qt::Key_Escape);
    EXPECT_FALSE(F().FCancelled);
    ClickDiskUsage();
    for (int at : {2, 5 + 2, 5 + 6 + 2, 5 + 12 + 2}) {
        SCOPED_TRACE(at);
        ClickDiskUsage([&](int call) {
            if (call == at) Input::PostKey(Window(), Qt::Key_Escape);
        });
        EXPECT_TRUE(F().FCancelled);
        EXPECT_EQ(F().FDirList->Count(), 0);
        EXPECT_EQ(dispatches, at);
    }
}

TEST_F(InputTest, TheCloseBoxAndAltF4DuringARunStopItAndCloseAfterIt) {
    int closes = 0;
    auto close = F().OnClose;
    F().OnClose = [&](TObject* s, TCloseAction& a) {
        ++closes;
        EXPECT_FALSE(F().FRunning);
        close(s, a);
    };
    for (bool altF4 : {false, true}) {
        for (int at : {2, 5 + 3, 5 + 12 + 3}) {
            SCOPED_TRACE(std::string(altF4 ? "Alt+F4" : "close box") + " at " + std::to_string(at));
            closes = 0;
            F().Show();
            QApplication::processEvents();
            ClickDiskUsage([&](int call) {
                if (call != at) return;
                if (altF4)
                    Input::PostKey(Window(), Qt::Key_F4, Qt::AltModifier);
                else
                    Input::PostCloseBox(Window());
            });
            EXPECT_EQ(dispatches, at);
            EXPECT_TRUE(F().FCancelled);
            EXPECT_EQ(closes, 0);
            QApplication::processEvents();
            EXPECT_EQ(closes, 1);
            EXPECT_FALSE(Window()->isVisible());
            EXPECT_EQ(F().FDirList, nullptr);
            F().FDirList = std::make_unique<TDirList>();
        }
    }
}

TEST_F(InputTest, AltF4WhenIdleClosesTheWindow) {
    Input::Key(Window(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_EQ(F().FDirList, nullptr);
    F().FDirList = std::make_unique<TDirList>();
}

// ---- the hourglass and the Results tab over two runs ----------------------------------

TEST_F(InputTest, EveryRunShowsTheHourglassAndHidesTheResultsTab) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::vector<Qt::CursorShape> cursors;
        std::vector<bool> tabs;
        ClickDiskUsage([&](int) {
            cursors.push_back(Input::AppCursor());
            tabs.push_back(Input::TabShown(F().PageControl, 1));
        });
        EXPECT_EQ(cursors, std::vector<Qt::CursorShape>(std::size_t(dispatches), Qt::WaitCursor));
        EXPECT_EQ(tabs, std::vector<bool>(std::size_t(dispatches), false));
        EXPECT_EQ(Input::AppCursor(), Qt::ArrowCursor);
        EXPECT_TRUE(Input::TabShown(F().PageControl, 1));
        if (run == 1) ShowResults();
        if (run == 1) Input::Click(Input::TabRow(F().PageControl), Input::TabCentre(F().PageControl, 0));
    }
    // A cancel gives the arrow back at once, while the run still ends.
    std::vector<Qt::CursorShape> cursors;
    ClickDiskUsage([&](int call) {
        if (call == 3) Input::PostClick(W(F().CancelBtn));
        cursors.push_back(Input::AppCursor());
    });
    EXPECT_EQ(cursors, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(Input::AppCursor(), Qt::ArrowCursor);
}

// ---- the page control -------------------------------------------------------------

TEST_F(InputTest, TheResultsTabAndCtrlTabSwitchPagesAndResetTheControls) {
    ClickDiskUsage();
    calls.clear();
    ShowResults();
    EXPECT_EQ(calls, (TCalls{byName, rebuild}));
    EXPECT_TRUE(W(F().DirSizeListBox)->isVisible());
    EXPECT_FALSE(W(F().DUListBox)->isVisible());
    // By Size, then back to Analyze with Ctrl+Shift+Tab: nothing is rebuilt.
    Input::Click(F().SortGroup->ItemWidget(1));
    calls.clear();
    Input::Key(Window(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
    EXPECT_TRUE(calls.empty());
    // Ctrl+Tab goes to Results again, which puts the name order back.
    W(F().DUListBox)->setFocus();
    Input::Key(Window(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet2);
    EXPECT_EQ(calls, (TCalls{byName, rebuild, byName, rebuild}));
    EXPECT_TRUE(static_cast<QAbstractButton*>(F().SortGroup->ItemWidget(0))->isChecked());
    EXPECT_FALSE(static_cast<QAbstractButton*>(F().SortGroup->ItemWidget(1))->isChecked());
    // The wheel over the tab row turns pages too.
    Input::Wheel(Input::TabRow(F().PageControl), 1);
    EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
    // Help asks for the topic of the page in front.
    std::vector<std::string> topics;
    auto engine = Application->HelpEngine;
    Application->HelpFile = "quorbit.hlp";
    Application->HelpEngine = [&](TForm*, const std::string&, int, const std::string& Data) {
        if (!Data.empty()) topics.push_back(Data);
        return 1;
    };
    Input::Click(W(F().HelpBtn));
    ShowResults();
    Input::Click(W(F().HelpBtn));
    Application->HelpEngine = engine;
    Application->HelpFile.clear();
    EXPECT_EQ(topics, (std::vector<std::string>{"JumpID(\"\",\"Contents\")", "JumpID(\"\",\"Results\")"}));
}

// ---- the Results page controls -------------------------------------------------------

TEST_F(InputTest, RadioGroupsAndTheCheckBoxByMouse) {
    ClickDiskUsage();
    ShowResults();
    auto* byNameItem = static_cast<QAbstractButton*>(F().SortGroup->ItemWidget(0));
    auto* bySizeItem = static_cast<QAbstractButton*>(F().SortGroup->ItemWidget(1));
    auto* subDirs = static_cast<QAbstractButton*>(W(F().SubDirBox));
    calls.clear();
    Input::Click(byNameItem);  // already selected
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(byNameItem->isChecked());
    Input::Click(bySizeItem);
    EXPECT_EQ(calls, (TCalls{bySize, rebuild}));
    EXPECT_TRUE(bySizeItem->isChecked());
    EXPECT_FALSE(byNameItem->isChecked());
    // The list now shows the largest subtree first after the root: d (3000).
    EXPECT_EQ(F().FDirList->Items(1)->Path, tree.Path("d"));
    calls.clear();
    Input::Click(bySizeItem);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(bySizeItem->isChecked());
    // Own sizes: d (3000 of its own) first, then a/b (2000).
    Input::Click(subDirs);
    EXPECT_FALSE(subDirs->isChecked());
    EXPECT_FALSE(F().FIncludeSubDirs);
    EXPECT_EQ(calls, (TCalls{bySize, rebuild}));
    EXPECT_EQ(F().FDirList->Items(0)->Path, tree.Path("d"));
    EXPECT_EQ(F().FDirList->Items(1)->Path, tree.Path("a/b"));
    calls.clear();
    Input::Click(subDirs);
    EXPECT_TRUE(subDirs->isChecked());
    EXPECT_TRUE(F().FIncludeSubDirs);
    EXPECT_EQ(calls, (TCalls{bySize, rebuild}));
    calls.clear();
    Input::Click(F().SpaceGroup->ItemWidget(1));
    EXPECT_EQ(calls, (TCalls{rebuild}));
    EXPECT_EQ(F().SpaceGroup->ItemIndex(), 1);
    calls.clear();
    Input::Click(byNameItem);
    EXPECT_EQ(calls, (TCalls{byName, rebuild}));
    EXPECT_EQ(F().FDirList->Items(1)->Path, tree.Path("a"));
}

TEST_F(InputTest, RadioGroupsAndTheCheckBoxByKeyboard) {
    ClickDiskUsage();
    ShowResults();
    QWidget* list = W(F().DirSizeListBox);
    list->setFocus();
    // Each group is one Tab stop, at its selected item.
    std::vector<QWidget*> stops;
    for (int i = 0; i < 4; ++i) {
        Input::Key(Window(), Qt::Key_Tab);
        stops.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(stops[0], F().SpaceGroup->ItemWidget(0));
    EXPECT_EQ(stops[1], W(F().SubDirBox));
    EXPECT_EQ(stops[2], F().SortGroup->ItemWidget(0));
    EXPECT_FALSE(F().SortGroup->Widget()->isAncestorOf(stops[3]));

    // The arrow keys move the selection, one OnClick each, round the group.
    F().SortGroup->ItemWidget(0)->setFocus();
    calls.clear();
    Input::Key(Window(), Qt::Key_Down);
    EXPECT_EQ(F().SortGroup->ItemIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), F().SortGroup->ItemWidget(1));
    EXPECT_TRUE(static_cast<QAbstractButton*>(F().SortGroup->ItemWidget(1))->isChecked());
    EXPECT_EQ(calls, (TCalls{bySize, rebuild}));
    calls.clear();
    Input::Key(Window(), Qt::Key_Down);  // round to the first
    EXPECT_EQ(F().SortGroup->ItemIndex(), 0);
    EXPECT_EQ(calls, (TCalls{byName, rebuild}));
    calls.clear();
    Input::Key(Window(), Qt::Key_Up);
    EXPECT_EQ(F().SortGroup->ItemIndex(), 1);
    Input::Key(Window(), Qt::Key_Left);
    EXPECT_EQ(F().SortGroup->ItemIndex(), 0);
    Input::Key(Window(), Qt::Key_Right);
    EXPECT_EQ(F().SortGroup->ItemIndex(), 1);
    EXPECT_EQ(calls, (TCalls{bySize, rebuild, byName, rebuild, bySize, rebuild}));
    // Tab now stops at the newly selected item, Shift+Tab leaves it backwards.
    list->setFocus();
    Input::Key(Window(), Qt::Key_Tab);
    Input::Key(Window(), Qt::Key_Tab);
    Input::Key(Window(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), F().SortGroup->ItemWidget(1));
    Input::Key(Window(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), W(F().SubDirBox));

    // Space on the check box toggles it and re-sorts, once each.
    calls.clear();
    Input::Key(Window(), Qt::Key_Space);
    EXPECT_FALSE(F().SubDirBox->Checked());
    EXPECT_FALSE(F().FIncludeSubDirs);
    EXPECT_EQ(calls, (TCalls{bySize, rebuild}));
    Input::Key(Window(), Qt::Key_Space);
    EXPECT_TRUE(F().FIncludeSubDirs);

    // Space on a radio item selects it; the arrows on the space group rebuild only.
    F().SpaceGroup->ItemWidget(0)->setFocus();
    calls.clear();
    Input::Key(Window(), Qt::Key_Down);
    EXPECT_EQ(F().SpaceGroup->ItemIndex(), 1);
    EXPECT_EQ(calls, (TCalls{rebuild}));
    calls.clear();
    F().SpaceGroup->ItemWidget(0)->setFocus();
    Input::Key(Window(), Qt::Key_Space);
    EXPECT_EQ(F().SpaceGroup->ItemIndex(), 0);
    EXPECT_EQ(calls, (TCalls{rebuild}));
}

TEST_F(InputTest, DiskSizeBarsMeasureAgainstTheVolume) {
    const std::int64_t disk = DiskSize(0);
    ASSERT_GT(disk, 0);
    // A file of a quarter of the volume (sparse: it takes no room).
    const std::int64_t big = disk / 4;
    tree.File("d/e/big", big);
    ClickDiskUsage();
    ShowResults();
    // Against the selected directory the root's bar fills the area.
    EXPECT_EQ(BarOnScreen(0), 150);
    Input::Click(F().SpaceGroup->ItemWidget(1));
    QApplication::processEvents();
    // Against the volume: a quarter of the area, for the root and for d/e.
    const double quarter = 150.0 * double(big + 5110) / double(disk);
    EXPECT_NEAR(BarOnScreen(0), quarter, 1.0);
    int de = -1;
    for (int i = 0; i < F().FDirList->Count(); ++i)
        if (F().FDirList->Items(i)->Path == tree.Path("d/e")) de = i;
    ASSERT_GE(de, 0);
    EXPECT_NEAR(BarOnScreen(de), 150.0 * double(big) / double(disk), 1.0);
    // And back: the bars measure against the root again.
    Input::Click(F().SpaceGroup->ItemWidget(0));
    QApplication::processEvents();
    EXPECT_EQ(BarOnScreen(0), 150);
}

// ---- the directory list -------------------------------------------------------------

TEST_F(InputTest, TheDirectoryListOpensByDoubleClickAndByEnter) {
    auto* list = static_cast<QListWidget*>(W(F().DUListBox));
    auto rowOf = [&](const std::string& Path) {
        const auto& paths = F().DUListBox->ItemPaths();
        return int(std::find(paths.begin(), paths.end(), Path) - paths.begin());
    };
    auto rectOf = [&](int Row) { return list->visualItemRect(list->item(Row)).center(); };
    int changes = 0;
    auto change = F().DUListBox->OnChange;
    F().DUListBox->OnChange = [&](TObject* s) {
        ++changes;
        change(s);
    };
    // A single click only selects.
    int a = rowOf(tree.Path("a"));
    list->scrollToItem(list->item(a));
    Input::Click(list->viewport(), rectOf(a));
    EXPECT_EQ(F().DUListBox->Directory(), tree.Root());
    EXPECT_EQ(changes, 0);
    // A double-click opens.
    Input::DoubleClick(list->viewport(), rectOf(a));
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("a"));
    EXPECT_EQ(Input::TextOf(F().DirNameLabel), QString::fromStdString(tree.Path("a")));
    EXPECT_EQ(GetCurrentDir(), tree.Path("a"));
    EXPECT_EQ(changes, 1);
    // A double-click on the open directory's own item changes nothing.
    int self = rowOf(tree.Path("a"));
    Input::DoubleClick(list->viewport(), rectOf(self));
    EXPECT_EQ(changes, 1);
    // Enter opens the selected item: down to "b", the first below "a".
    list->setFocus();
    Input::Key(Window(), Qt::Key_Down);
    EXPECT_EQ(changes, 1);
    Input::Key(Window(), Qt::Key_Return);
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("a/b"));
    EXPECT_EQ(changes, 2);
    // Up to the parent's item and Enter: back to "a".
    Input::Key(Window(), Qt::Key_Up);
    Input::Key(Window(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("a"));
    EXPECT_EQ(changes, 3);
    // The selected directory of the results is not changed by any of this.
    EXPECT_EQ(F().FSelectedDir, start.Path("start"));
}

// ---- the run's endings as the window shows them ----------------------------------------

TEST_F(InputTest, TheWalkAndThePassesShowTheirStateAtEveryDispatch) {
    std::vector<TShown> seen;
    std::vector<std::int64_t> positions;
    ClickDiskUsage([&](int) {
        seen.push_back(Shown());
        positions.push_back(F().DUGauge->Progress());
        EXPECT_EQ(F().DUGauge->MaxValue(), seen.size() <= 5 ? F().DUGauge->MaxValue() : 18);
    });
    ASSERT_EQ(seen.size(), 5u + 18u);
    // The walk: "Reading:" and the directory found before (at the first
    // dispatch the caption of before the run), the gauge at 0.
    const char* walked[] = {nullptr, "a", "a/b", "a/c", "d"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const TShown& s = seen[std::size_t(i)];
        EXPECT_TRUE(s.Analysis);
        EXPECT_EQ(s.AnalysisText, "Reading:");
        EXPECT_TRUE(s.Progress);
        EXPECT_EQ(s.ProgressText, walked[i] ? QString::fromStdString(tree.Path(walked[i])) : "(Directories)");
        EXPECT_EQ(s.ComputeText, "");
        EXPECT_EQ(positions[std::size_t(i)], 0);
    }
    // The passes: the gauge a step behind each entry's work, 0 to 3n.
    const std::int64_t expected[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17};
    for (int i = 5; i < 23; ++i) {
        SCOPED_TRACE(i);
        const TShown& s = seen[std::size_t(i)];
        EXPECT_TRUE(s.Analysis);
        EXPECT_EQ(s.AnalysisText, "");
        EXPECT_FALSE(s.Progress);
        EXPECT_EQ(s.ComputeText, "Computing disk space...");
        EXPECT_EQ(positions[std::size_t(i)], expected[i - 5]);
    }
    for (const TShown& s : seen) {
        EXPECT_FALSE(s.DiskUsage);
        EXPECT_TRUE(s.Cancel);
        EXPECT_FALSE(s.Close);
        EXPECT_FALSE(s.ResultsTab);
        EXPECT_EQ(s.Cursor, Qt::WaitCursor);
    }
}

// What the window system itself sees, with no test hook in the run: an event
// handled at each real dispatch finds the progress label showing the
// directory found before the newest record, and once the run is over the
// last one, also when no dispatch came after it.
TEST_F(InputTest, TheProgressLabelIsCurrentWheneverTheWindowCanBeSeen) {
    for (const auto interval : {0us, std::chrono::microseconds(3600s)}) {
        SCOPED_TRACE(interval.count());
        Application->DispatchInterval = interval;
        F().DUProgressLabel->SetCaption("old progress");
        std::vector<QString> shown, expected;
        QTimer looker;
        looker.setInterval(0);
        QObject::connect(&looker, &QTimer::timeout, [&] {
            const auto& items = F().FDirList->Raw();
            if (!F().DUProgressLabel->Visible() || items.size() < 3 || items.size() > 6) return;
            shown.push_back(Input::TextOf(F().DUProgressLabel));
            expected.push_back(QString::fromStdString(items[items.size() - 2]->Path.str()));
        });
        looker.start();
        Input::Click(W(F().DiskUsageBtn));
        looker.stop();
        EXPECT_EQ(shown, expected);
        // With every call a dispatch, each record of the walk but the first
        // was seen; with none after the first, nothing was.
        EXPECT_EQ(shown.size(), interval == 0us ? 4u : 0u);
        EXPECT_EQ(Input::TextOf(F().DUProgressLabel), QString::fromStdString(tree.Path("d/e")));
    }
}

TEST_F(InputTest, EachEndingOfARunLeavesTheWindowAsItShouldLook) {
    struct TEnding {
        const char* Name;
        int CancelAt;             // a click on Cancel queued at this dispatch
        bool Refuse;              // the selected directory cannot be entered
        bool Cut;                 // the list loses all but its first record in the first pass
        int Records;              // left in the list
        bool Analysis, Progress;  // seen afterwards
        const char* AnalysisText;
        const char* ProgressText;  // nullptr: the last directory found, d/e
        const char* ComputeText;
        bool NewDiskLabels;
        int Messages;
    };
    const TEnding endings[] = {
        {"complete", 0, false, false, 6, false, false, nullptr, nullptr, "", true, 0},
        {"cancel in the walk", 2, false, false, 0, true, true, "", "", "", false, 0},
        {"cancel in pass 1", 5 + 2, false, false, 0, true, false, "", "", "", false, 0},
        {"cancel in pass 3", 5 + 12 + 2, false, false, 0, true, false, "", "", "", false, 0},
        {"directory refused", 0, true, false, 1, false, true, "old analysis", "old progress", "old compute", false, 0},
        {"error in a pass", 0, false, true, 1, true, false, "", nullptr, "Computing disk space...", false, 1},
    };
    std::vector<std::unique_ptr<TDirData>> cut;
    for (const TEnding& e : endings) {
        SCOPED_TRACE(e.Name);
        TMessageRecorder messages;
        F().DiskSizeLabel->SetCaption("old size");
        F().DiskFreeLabel->SetCaption("old free");
        F().AnalysisLabel->SetCaption("old analysis");
        F().AnalysisLabel->SetVisible(false);
        F().ComputeLabel->SetCaption("old compute");
        F().DUProgressLabel->SetCaption("old progress");
        F().DUProgressLabel->SetVisible(false);
        F().DirSizeListBox->Clear();
        if (e.Refuse) FileServices::Refuse(TFileOp::ChangeDir, tree.Root(), EACCES);
        ClickDiskUsage([&](int call) {
            if (call == e.CancelAt) Input::PostClick(W(F().CancelBtn));
            if (e.Cut && call == 5 + 2) {
                auto& raw = F().FDirList->Raw();
                for (std::size_t k = 1; k < raw.size(); ++k) cut.emplace_back(raw[k]);
                raw.resize(1);
            }
        });
        FileServices::ClearRefusals();
        EXPECT_EQ(int(messages.Messages.size()), e.Messages);
        if (e.Messages) {
            EXPECT_EQ(messages.Messages[0].Text, "Bad directory list - Disk Usage");
        }
        EXPECT_EQ(F().FDirList->Count(), e.Records);
        TShown s = Shown();
        EXPECT_EQ(s.Analysis, e.Analysis);
        EXPECT_EQ(s.Progress, e.Progress);
        if (e.AnalysisText) {
            EXPECT_EQ(s.AnalysisText, e.AnalysisText);
        }
        EXPECT_EQ(s.ProgressText, e.ProgressText ? QString(e.ProgressText) : QString::fromStdString(tree.Path("d/e")));
        EXPECT_EQ(s.ComputeText, e.ComputeText);
        // A run that ended in pass 1 leaves the gauge at its second entry.
        EXPECT_EQ(s.Percent, e.Cut ? 100 * 1 / 18 : 0);
        // The window is idle again in every case.
        EXPECT_TRUE(s.DiskUsage);
        EXPECT_FALSE(s.Cancel);
        EXPECT_TRUE(s.Close);
        EXPECT_TRUE(s.ResultsTab);
        EXPECT_EQ(s.Cursor, Qt::ArrowCursor);
        EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
        EXPECT_EQ(F().DirSizeListBox->Count(), e.Records);
        EXPECT_EQ(Input::TextOf(F().DiskSizeLabel) == "old size", !e.NewDiskLabels);
        EXPECT_EQ(GetCurrentDir(), start.Path("start"));
    }
}

TEST_F(InputTest, TheDiskLabelsAtTheEndShowTheFiguresReadAtTheStart) {
    // The run starts in the analysed tree (the list made it current).
    const std::string before = TMainForm::DiskLabelText(DiskSize(0));
    F().DiskSizeLabel->SetCaption("old size");
    F().DiskFreeLabel->SetCaption("old free");
    std::string during;
    ClickDiskUsage([&](int call) {
        // From the second dispatch on the volume cannot be queried.
        if (call == 2) {
            FileServices::Refuse(TFileOp::DriveQuery, tree.Root(), EIO);
            FileServices::Refuse(TFileOp::DriveQuery, start.Path("start"), EIO);
            for (const char* p : {"a", "a/b", "a/c", "d", "d/e"})
                FileServices::Refuse(TFileOp::DriveQuery, tree.Path(p), EIO);
            during = TMainForm::DiskLabelText(DiskSize(0));
        }
    });
    FileServices::ClearRefusals();
    ASSERT_EQ(during, "-9.54E-7 MB");
    EXPECT_EQ(Input::TextOf(F().DiskSizeLabel).toStdString(), before);
    EXPECT_NE(Input::TextOf(F().DiskFreeLabel).toStdString(), "old free");
    EXPECT_NE(Input::TextOf(F().DiskFreeLabel).toStdString(), "-9.54E-7 MB");
}

// ---- the version box during a run, help keys, the Close button ---------------------

TEST_F(InputTest, TheVersionBoxOpenedDuringARunHoldsItUntilClosed) {
    TAboutBox box;
    AboutBox = &box;
    int callsWhileShown = -1, callsAfterWait = -1;
    Qt::CursorShape cursorWhileShown = Qt::WaitCursor;
    QWidget* modal = nullptr;
    std::vector<Qt::CursorShape> cursorsAfter;
    int clickedAt = 0;
    ClickDiskUsage([&](int call) {
        if (clickedAt && call > clickedAt) cursorsAfter.push_back(Input::AppCursor());
        if (call != 3) return;
        clickedAt = call;
        Input::PostClick(W(F().VersionBtn));
        // Looks at the box once it is up, then closes it with Enter.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            modal = QApplication::activeModalWidget();
            if (!modal) return;
            poll->stop();
            poll->deleteLater();
            callsWhileShown = dispatches;
            cursorWhileShown = Input::AppCursor();
            QTest::qWait(50);
            callsAfterWait = dispatches;
            Input::Key(modal, Qt::Key_Return);
        });
        poll->start(5);
    });
    AboutBox = nullptr;
    EXPECT_EQ(modal, box.Widget());
    EXPECT_EQ(cursorWhileShown, Qt::ArrowCursor);
    EXPECT_EQ(callsWhileShown, callsAfterWait);
    EXPECT_FALSE(box.Widget()->isVisible());
    // The run went on to its end, with the hourglass back.
    EXPECT_EQ(dispatches, 5 + 18);
    EXPECT_EQ(F().FDirList->Count(), 6);
    EXPECT_EQ(cursorsAfter, std::vector<Qt::CursorShape>(std::size_t(dispatches - 3), Qt::WaitCursor));
}

TEST_F(InputTest, F1OpensNoHelp) {
    int requests = 0;
    auto engine = Application->HelpEngine;
    Application->HelpFile = "quorbit.hlp";
    Application->HelpEngine = [&](TForm*, const std::string&, int, const std::string&) { return ++requests; };
    for (TControl* c : {(TControl*)F().DUListBox, (TControl*)F().DiskUsageBtn, (TControl*)F().HelpBtn}) {
        c->Widget()->setFocus();
        Input::Key(Window(), Qt::Key_F1);
    }
    Application->HelpEngine = engine;
    Application->HelpFile.clear();
    EXPECT_EQ(requests, 0);
}

TEST_F(InputTest, TheCloseButtonByMouseAndByEnterEndsTheProgram) {
    int closes = 0;
    auto close = F().OnClose;
    F().OnClose = [&](TObject* s, TCloseAction& a) {
        ++closes;
        close(s, a);
        EXPECT_EQ(a, caFree);
    };
    Input::Click(W(F().CloseBtn));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(Application->Terminated() || Application->MainForm() != form->Get());
    F().FDirList = std::make_unique<TDirList>();
    F().Show();
    QApplication::processEvents();
    W(F().CloseBtn)->setFocus();
    Input::Key(Window(), Qt::Key_Return);
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(Window()->isVisible());
    F().FDirList = std::make_unique<TDirList>();
}

// ---- the keyboard around the window ---------------------------------------------------

TEST_F(InputTest, TabGoesRoundTheWindowInTabOrderPassingDisabledButtons) {
    QWidget* tabRow = Input::TabRow(F().PageControl);
    auto round = [&] {
        std::vector<QWidget*> seen;
        W(F().CloseBtn->Enabled() ? F().CloseBtn : F().HelpBtn)->setFocus();
        for (int i = 0; i < 8; ++i) {
            seen.push_back(QApplication::focusWidget());
            Input::Key(Window(), Qt::Key_Tab);
        }
        return seen;
    };
    EXPECT_EQ(round(),
              (std::vector<QWidget*>{W(F().CloseBtn), W(F().HelpBtn), tabRow, W(F().DriveBox), W(F().DUListBox),
                                     W(F().DiskUsageBtn), W(F().VersionBtn), W(F().CloseBtn)}));
    // During a run Cancel takes its place; Close and Disk Usage are passed.
    std::vector<QWidget*> during;
    ClickDiskUsage([&](int call) {
        if (call == 2) during = round();
    });
    EXPECT_EQ(during, (std::vector<QWidget*>{W(F().HelpBtn), tabRow, W(F().DriveBox), W(F().DUListBox),
                                             W(F().CancelBtn), W(F().VersionBtn), W(F().HelpBtn), tabRow}));
    // Shift+Tab goes the other way.
    W(F().CloseBtn)->setFocus();
    Input::Key(Window(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), W(F().VersionBtn));
    // The arrow keys on the focused tab row switch pages as a click does.
    ShowResults();
    Input::Click(tabRow, Input::TabCentre(F().PageControl, 0));
    tabRow->setFocus();
    calls.clear();
    Input::Key(Window(), Qt::Key_Right);
    EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet2);
    EXPECT_EQ(calls, (TCalls{byName, rebuild}));
    Input::Key(Window(), Qt::Key_Left);
    EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
}

// ---- the results list -----------------------------------------------------------------

TEST_F(InputTest, TheResultsListByMouseKeysAndWheel) {
    for (int i = 0; i < 40; ++i) tree.Dir(Numbered("m", 10 + i));
    ClickDiskUsage();
    ShowResults();
    const int rows = F().DirSizeListBox->Count();
    ASSERT_EQ(rows, 46);
    QWidget* viewport = static_cast<QAbstractScrollArea*>(W(F().DirSizeListBox))->viewport();
    // A click selects the row under the pointer and gives the list the focus.
    Input::Click(viewport, QPoint(300, 2 * 16 + 8));
    EXPECT_EQ(F().DirSizeListBox->ItemIndex(), 2);
    EXPECT_EQ(QApplication::focusWidget(), W(F().DirSizeListBox));
    Input::Key(Window(), Qt::Key_Down);
    EXPECT_EQ(F().DirSizeListBox->ItemIndex(), 3);
    Input::Key(Window(), Qt::Key_Up);
    Input::Key(Window(), Qt::Key_Up);
    EXPECT_EQ(F().DirSizeListBox->ItemIndex(), 1);
    // End shows the last row; Home the first.
    Input::Key(Window(), Qt::Key_End);
    EXPECT_EQ(F().DirSizeListBox->ItemIndex(), rows - 1);
    const int visible = viewport->height() / 16;
    EXPECT_EQ(F().DirSizeListBox->TopIndex(), rows - visible);
    Input::Key(Window(), Qt::Key_Home);
    EXPECT_EQ(F().DirSizeListBox->ItemIndex(), 0);
    EXPECT_EQ(F().DirSizeListBox->TopIndex(), 0);
    Input::Key(Window(), Qt::Key_PageDown);
    EXPECT_EQ(F().DirSizeListBox->ItemIndex(), visible - 1);
    // The wheel scrolls without moving the selection.
    Input::Key(Window(), Qt::Key_Home);
    Input::Wheel(viewport, -2);
    EXPECT_GT(F().DirSizeListBox->TopIndex(), 0);
    EXPECT_EQ(F().DirSizeListBox->ItemIndex(), 0);
    Input::Wheel(viewport, 5);
    EXPECT_EQ(F().DirSizeListBox->TopIndex(), 0);
    // No key or click reorders or rebuilds anything.
    EXPECT_EQ(F().DirSizeListBox->Count(), rows);
}

}  // namespace
