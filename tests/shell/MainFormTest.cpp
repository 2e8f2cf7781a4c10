// The main window as it is made: its controls, start-up state, the drive and
// directory choosers and the disk labels.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <typeinfo>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "Fixtures.h"
#include "Input.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

// One expected control, compared field by field with the live one in
// EveryControlStandsWhereTheLayoutPutsIt. A null Text means the caption is not compared, while an
// empty string demands an empty caption. Kind is a reference to a type_info object, which lives as
// long as the program, so the static table may hold it.
struct TLayoutRow {
    const char* Name;
    const char* Parent;
    const std::type_info& Kind;
    TRect Bounds;  // left, top, right, bottom
    const char* Text;
    TFont Font;
    int TabOrder;  // -1: none
};

// Turns left, top, width and height into the edges a TRect holds: R(382, 352, 113, 32) gives left
// 382, top 352, right 495, bottom 384.
TRect R(int l, int t, int w, int h) {
    return {l, t, l + w, t + h};
}
const TFont sans13{"MS Sans Serif", -13, false, clWindowText};
const TFont sans15{"MS Sans Serif", -15, false, clBlack};
const TFont navyBold{"MS Sans Serif", -13, true, clNavy};

// Tab orders start again at 0 within each parent, so CloseBtn, DriveBox and DirSizeListBox all
// have 0; labels and the gauge have -1. The directory and disk labels have a null text because
// their captions depend on the machine and the directory the test runs in.
const TLayoutRow layout[] = {
    {"CloseBtn", "MainForm", typeid(TBitBtn), R(382, 352, 113, 32), "Close", sans15, 0},
    {"HelpBtn", "MainForm", typeid(TBitBtn), R(506, 352, 113, 32), "Help", sans15, 1},
    {"PageControl", "MainForm", typeid(TPageControl), R(3, 11, 623, 337), "", sans13, 2},
    {"VersionBtn", "MainForm", typeid(TBitBtn), R(7, 354, 113, 32), "Version", sans13, 3},
    {"Label1", "TabSheet1", typeid(TLabel), R(7, 9, 175, 21), "Selected Directory:", sans13, -1},
    {"Label3", "TabSheet1", typeid(TLabel), R(344, 59, 67, 23), "Disk Size:", sans13, -1},
    {"DiskSizeLabel", "TabSheet1", typeid(TLabel), R(427, 59, 48, 22), nullptr, sans13, -1},
    {"Label8", "TabSheet1", typeid(TLabel), R(344, 82, 77, 24), "Disk Free:", sans13, -1},
    {"DiskFreeLabel", "TabSheet1", typeid(TLabel), R(427, 82, 52, 22), nullptr, sans13, -1},
    {"DirNameLabel", "TabSheet1", typeid(TLabel), R(7, 29, 603, 25), nullptr, navyBold, -1},
    {"DUProgressLabel", "TabSheet1", typeid(TLabel), R(79, 244, 521, 23), "(Directories)", sans13, -1},
    {"AnalysisLabel", "TabSheet1", typeid(TLabel), R(6, 244, 69, 22), "Reading:", sans13, -1},
    {"ComputeLabel", "TabSheet1", typeid(TLabel), R(350, 273, 246, 28), "", sans13, -1},
    {"DriveBox", "TabSheet1", typeid(TDriveComboBox), R(7, 61, 325, 22), nullptr, sans13, 0},
    {"DUListBox", "TabSheet1", typeid(TDirectoryListBox), R(7, 92, 327, 143), nullptr, sans13, 1},
    {"CancelBtn", "TabSheet1", typeid(TBitBtn), R(344, 147, 113, 32), "Cancel", sans13, 2},
    {"DiskUsageBtn", "TabSheet1", typeid(TBitBtn), R(344, 108, 113, 32), "Disk Usage", sans13, 3},
    {"Panel1", "TabSheet1", typeid(TPanel), R(6, 270, 330, 27), "Panel1", sans13, 4},
    {"DUGauge", "Panel1", typeid(TGauge), R(2, 2, 322, 19), nullptr, {"MS Sans Serif", -13, true, clBlack}, -1},
    {"CurrentDirLabel", "TabSheet2", typeid(TLabel), R(8, 86, 593, 21), "CurrentDirLabel", navyBold, -1},
    {"DirSizeListBox",
     "TabSheet2",
     typeid(TListBox),
     R(8, 114, 598, 187),
     nullptr,
     {"Courier New", -13, true, clBlack},
     0},
    {"SpaceGroup", "TabSheet2", typeid(TRadioGroup), R(8, 5, 239, 73), "Graph percent of:", sans13, 1},
    {"SubDirBox", "TabSheet2", typeid(TCheckBox), R(384, 52, 209, 24), "Include sub-directory sizes", sans13, 2},
    {"SortGroup", "TabSheet2", typeid(TRadioGroup), R(257, 4, 110, 73), "Sort", sans13, 3},
};

// Searches depth first: a child's own name is tested before its descendants, and the first match
// wins. Root itself is not compared. The cast gives null for a control that is no TWinControl, so
// the search does not descend there. Returns null when no control has the name.
TControl* FindControl(TWinControl* Root, const std::string& Name) {
    for (TControl* c : Root->Children) {
        if (c->Name == Name) return c;
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (TControl* found = FindControl(w, Name)) return found;
    }
    return nullptr;
}

TEST(MainFormLayout, EveryControlStandsWhereTheLayoutPutsIt) {
    TMainFormFixture form;
    for (const TLayoutRow& row : layout) {
        SCOPED_TRACE(row.Name);
        TControl* c = FindControl(form.Get(), row.Name);
        ASSERT_NE(c, nullptr);
        // typeid on the dereferenced pointer gives the control's exact run-time class, so a
        // subclass of the expected kind fails here too.
        EXPECT_EQ(typeid(*c), row.Kind);
        ASSERT_NE(c->Parent(), nullptr);
        EXPECT_EQ(c->Parent()->Name, row.Parent);
        TRect bounds = c->BoundsRect();
        // The disk figures widen, in place, for a long figure (this
        // machine's volume may give one).
        const std::string name = row.Name;
        // For DiskSizeLabel the laid-out right edge is 427 + 48 = 475. A larger one is accepted
        // and then set back to 475, so the comparison below still holds left, top and bottom to
        // the layout.
        if (name == "DiskSizeLabel" || name == "DiskFreeLabel") {
            EXPECT_GE(bounds.Right, row.Bounds.Right);
            bounds.Right = row.Bounds.Right;
        }
        EXPECT_EQ(bounds, row.Bounds);
        if (row.Text) {
            EXPECT_EQ(c->Caption(), row.Text);
        }
        EXPECT_EQ(c->Font().Name, row.Font.Name);
        EXPECT_EQ(c->Font().Height, row.Font.Height);
        EXPECT_EQ(c->Font().Bold, row.Font.Bold);
        EXPECT_EQ(c->Font().Color, row.Font.Color);
        EXPECT_EQ(c->TabOrder(), row.TabOrder);
    }
}

TEST(MainFormLayout, ControlSettings) {
    TMainFormFixture form;
    EXPECT_EQ(form->Caption(), "Quorbit");
    EXPECT_EQ(form->DriveBox->Color(), clWhite);
    EXPECT_EQ(form->DUListBox->Color(), clWhite);
    EXPECT_EQ(form->DirSizeListBox->Color(), clWhite);
    EXPECT_EQ(form->DirSizeListBox->ItemHeight(), 16);
    EXPECT_EQ(form->DUProgressLabel->Color(), clBtnFace);
    EXPECT_EQ(form->DUGauge->ForeColor(), clNavy);
    EXPECT_EQ(form->DUGauge->BackColor(), clWhite);
    EXPECT_EQ(form->CloseBtn->ModalResult, 1);
    EXPECT_EQ(form->CancelBtn->ModalResult, 2);
    EXPECT_EQ(form->CancelBtn->Kind(), bkCancel);
    EXPECT_EQ(form->HelpBtn->Kind(), bkHelp);
    // Compares pointers: the form's cancel button must be this very control, not just one of the
    // same kind.
    EXPECT_EQ(form->CancelButton, form->CancelBtn);
    EXPECT_EQ(form->CloseBtn->Margin(), 2);
    EXPECT_EQ(form->HelpBtn->Margin(), 2);
    // The order of the items matters as much as their text, since the choice is held as an index.
    // Index 0 of SortGroup is "By Name", which agrees with FSortByName being true after the form
    // is made.
    EXPECT_EQ(form->SpaceGroup->Items(), (std::vector<std::string>{"Selected Directory Size", "Disk Size"}));
    EXPECT_EQ(form->SortGroup->Items(), (std::vector<std::string>{"By Name", "By Size"}));
    EXPECT_EQ(form->SpaceGroup->ItemIndex(), 0);
    EXPECT_EQ(form->SortGroup->ItemIndex(), 0);
    EXPECT_TRUE(form->SubDirBox->Checked());
    // The glyphs of the program's own: normal and disabled images.
    EXPECT_EQ(form->CloseBtn->GlyphWidth(), 18);
    EXPECT_EQ(form->CloseBtn->GlyphHeight(), 18);
    EXPECT_EQ(form->DiskUsageBtn->GlyphWidth(), 16);
    EXPECT_EQ(form->VersionBtn->GlyphWidth(), 16);
    // The window's outer size (no frame offscreen).
    EXPECT_EQ(form->Width(), 640);
    EXPECT_EQ(form->Height(), 421);
}

TEST(MainFormStart, FieldsAndControlsAfterCreate) {
    TMainFormFixture form;
    // Read once the form exists, so the checks below compare its directories with the one current
    // after creation.
    std::string cwd = GetCurrentDir();
    ASSERT_NE(form->FDirList, nullptr);
    EXPECT_EQ(form->FDirList->Count(), 0);
    EXPECT_EQ(form->FCurrent, nullptr);
    EXPECT_FALSE(form->FCancelled);
    EXPECT_TRUE(form->FIncludeSubDirs);
    EXPECT_TRUE(form->FSortByName);
    EXPECT_EQ(form->FBarArea, 0);
    EXPECT_EQ(form->FSubDirTally, 0);
    EXPECT_EQ(form->FReferenceSize, 0);
    EXPECT_EQ(form->FStartDir, cwd);
    EXPECT_EQ(form->FSelectedDir, cwd);
    EXPECT_EQ(form->DirNameLabel->Caption(), cwd);
    EXPECT_EQ(Application->Title, "Quorbit");

    EXPECT_EQ(form->PageControl->ActivePage(), form->TabSheet1);
    EXPECT_TRUE(form->TabSheet1->TabVisible());
    EXPECT_FALSE(form->TabSheet2->TabVisible());
    EXPECT_EQ(form->TabSheet1->Caption(), "Analyze");
    EXPECT_EQ(form->TabSheet2->Caption(), "Results");
    EXPECT_FALSE(form->DUProgressLabel->Visible());
    EXPECT_FALSE(form->AnalysisLabel->Visible());
    EXPECT_EQ(form->DUGauge->PercentDone(), 0);
    EXPECT_EQ(form->DUGauge->MinValue(), 0);
    EXPECT_FALSE(form->CancelBtn->Enabled());
    EXPECT_TRUE(form->DiskUsageBtn->Enabled());
    EXPECT_TRUE(form->CloseBtn->Enabled());
    // The expected text is worked out from the volume at run time, because the figures differ from
    // machine to machine.
    EXPECT_EQ(form->DiskSizeLabel->Caption(), TMainForm::DiskLabelText(DiskSize(0)));
    EXPECT_EQ(form->DiskFreeLabel->Caption(), TMainForm::DiskLabelText(DiskFree(0)));
}

TEST(MainFormStart, StartedInTheRootHoldsTheRoot) {
    // Must come before the fixture, because the form takes its start directory while it is being
    // made.
    ASSERT_TRUE(SetCurrentDir("/"));
    TMainFormFixture form;
    // The root is the one path that is nothing but its separator; stripping a trailing slash would
    // leave it empty.
    EXPECT_EQ(form->FStartDir, "/");
    EXPECT_EQ(form->FSelectedDir, "/");
    EXPECT_EQ(form->DirNameLabel->Caption(), "/");
}

// Bytes are divided by 1048576 and shown to three significant digits. 1073741824 gives 1024, shown
// as 1.02E3; 512000 gives 0.48828, shown as 0.488; 4294967296 gives 4096, shown as 4.1E3 with the
// trailing zero dropped. 500 stays without an exponent.
TEST(DiskLabels, TextOfTheFigures) {
    struct {
        std::int64_t Bytes;
        const char* Text;
    } cases[] = {
        {524288000, "500 MB"},
        {1073741824, "1.02E3 MB"},
        {512000, "0.488 MB"},
        {-1, "-9.54E-7 MB"},
        {0, "0 MB"},
        // 64-bit figures: the true size, never a 32-bit remainder.
        {2147483648LL, "2.05E3 MB"},
        {4294967296LL, "4.1E3 MB"},
        {500000000000LL, "4.77E5 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(TMainForm::DiskLabelText(c.Bytes), c.Text) << c.Bytes;
}

TEST(DiskLabels, VolumeThatCannotBeQueriedShowsMinusOne) {
    TTempTree tree;
    ASSERT_TRUE(SetCurrentDir(tree.Root()));
    // Set before the form is made, since its labels are filled during creation. The refused query
    // yields -1 byte for both figures, and -1 / 1048576 is the -9.54E-7 expected below.
    FileServices::Refuse(TFileOp::DriveQuery, tree.Root(), EIO);
    TMainFormFixture form;
    EXPECT_EQ(form->DiskSizeLabel->Caption(), "-9.54E-7 MB");
    EXPECT_EQ(form->DiskFreeLabel->Caption(), "-9.54E-7 MB");
}

TEST(MainFormClose, CloseDisposesOfTheRecordsOnce) {
    TMainFormFixture form;
    int closes = 0;
    // This handler takes the place of the form's own, so it must call FormClose itself; otherwise
    // the records would not be disposed of.
    form->OnClose = [&](TObject* s, TCloseAction& a) {
        ++closes;
        form->FormClose(s, a);
        EXPECT_EQ(a, caFree);
    };
    form->Show();
    QApplication::processEvents();
    // Records as a run leaves them: in name order, their rows built.
    const long long before = HeapInUse();
    constexpr int records = 20000;
    for (int i = 0; i < records; ++i) {
        // The list takes the record over: nothing in this test deletes it, and closing the form
        // must give it back. The numbers in the names run down from 20000 to 1, so the sort below
        // has real reordering to do.
        auto* d = new TDirData;
        d->Path = "/x/" + std::string(80, 'n') + std::to_string(records - i);
        d->TotalSize = d->OwnSize = i;
        form->FDirList->Add(d);
    }
    form->FSelectedDir = "/x";
    form->SortDirectoriesByName();
    form->FillDirSizeListBox();
    // Asks for each row once, so that whatever the rows allocate is part of the heap measured
    // next.
    for (int i = 0; i < records; ++i) form->Row(i);
    // Shows that the measure sees the records at all: they must take more than 20000 * 100 =
    // 2,000,000 bytes. Without this, the small remainder checked after the close would prove
    // nothing.
    ASSERT_GT(HeapInUse() - before, records * 100);
    form->CloseBtn->Click();
    // Checked without running the event loop first, so the click itself must have closed the form.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(form->FDirList, nullptr);
    // Every record, path and order is given back (the newest block of paths
    // stays to be used again).
    EXPECT_LT(HeapInUse() - before, 80'000);
    EXPECT_FALSE(form->Widget()->isVisible());
    // A second request (the frame's close box) does not run it again.
    form->Widget()->close();
    EXPECT_EQ(closes, 1);
}

// The close box pressed while a long sort is worked out beside the window:
// the window closes, once, after the handler that waits for the sort.
TEST(MainFormClose, TheCloseBoxDuringWorkBesideTheWindowClosesAfterIt) {
    TMainFormFixture form;
    int closes = 0;
    bool closedDuringWork = false;
    // Atomic because the work passed to WorkAside writes it while the close handler may read it
    // from the window's side.
    std::atomic<bool> working{false};
    form->OnClose = [&](TObject* s, TCloseAction& a) {
        ++closes;
        if (working) closedDuringWork = true;
        form->FormClose(s, a);
    };
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    // Fires about 30 ms after it is set, well inside the 200 ms of work below, so the close
    // request arrives while the handler is still waiting.
    QTimer::singleShot(30, form->Widget(), [&] { Input::PostCloseBox(form->Widget()); });
    Dispatch([&] {
        Application->WorkAside([&] {
            working = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            working = false;
        });
        // The work is finished here but the dispatched handler has not returned yet, so the close
        // must still be held back.
        EXPECT_EQ(closes, 0);
    });
    EXPECT_FALSE(closedDuringWork);
    // Runs the event loop until the held close arrives, for at most two seconds. The count is then
    // compared with 1, so a close carried out twice by then fails as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes > 0; }, 2000));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(form->Widget()->isVisible());
}

}  // namespace
