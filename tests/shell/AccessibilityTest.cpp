// The window as assistive technology reads it, through Qt's accessibility
// interfaces: every control's role, name and state, the gauge's value, and the
// result list as a list of its rows, after a run and the clicks and keys a
// person gives.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QWidget>

#include "Fixtures.h"
#include "Input.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"
#include "shell/about.h"

namespace {

std::vector<std::pair<QAccessible::Event, int>> events;  // type, child

// The drive box's volumes: folders of the test's own, so that the box reads
// the same whatever the machine has mounted.
std::vector<TDriveInfo> testDrives;
std::vector<TDriveInfo> TestDrives() {
    return testDrives;
}

QAccessibleInterface* Of(TControl* Control) {
    return QAccessible::queryAccessibleInterface(Control->Widget());
}
QAccessibleInterface* Of(QWidget* Widget) {
    return QAccessible::queryAccessibleInterface(Widget);
}
std::string Name(QAccessibleInterface* Iface) {
    return Iface->text(QAccessible::Name).toStdString();
}

// The names of the list's rows, as a screen reader walks its children.
std::vector<std::string> RowNames(QAccessibleInterface* List) {
    std::vector<std::string> names;
    for (int i = 0; i < List->childCount(); ++i) {
        QAccessibleInterface* row = List->child(i);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(List->indexOfChild(row), i);
        names.push_back(Name(row));
    }
    return names;
}

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        events.clear();
        AccessibleNoticeHook = [](QAccessibleEvent* e) { events.push_back({e->type(), e->child()}); };
        // The tree of the worked example: own sizes 2000 (the directory
        // itself), 0, 1,200,000, 3000, 45,056 and 1023 bytes.
        tree.File("f", 2000);
        tree.Dir("Empty");
        tree.File("Reports/f", 1200000);
        tree.File("Reports/Old/f", 3000);
        tree.File("Src/f", 45056);
        tree.File("Tiny/f", 1023);
        testDrives = {{tree.Root(), tree.Root() + "  [sda1]  1.00 GB", {}},
                      {other.Root(), other.Root() + "  [sdb1]  2.00 GB", {}}};
        TDriveComboBox::ListDrives = &TestDrives;
        form = std::make_unique<TMainFormFixture>();
        F().DUListBox->SetDirectory(tree.Root());
        F().Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(F().Widget()));
    }
    void TearDown() override {
        form.reset();
        TDriveComboBox::ListDrives = &TDriveComboBox::SystemDrives;
        AccessibleNoticeHook = nullptr;
    }
    TMainForm& F() { return **form; }

    void Click(QWidget* Widget, QPoint At) { QTest::mouseClick(Widget, Qt::LeftButton, {}, At); }
    void Click(TControl* Control) {
        QWidget* w = Control->Widget();
        Click(w, QPoint(w->width() / 2, w->height() / 2));
    }
    QRadioButton* Item(TRadioGroup* Group, int Index) {
        return Group->Widget()->findChildren<QRadioButton*>().at(Index);
    }
    // A run of the tree, then the Results page brought up by its tab.
    void RunAndOpenResults() {
        Click(F().DiskUsageBtn);
        ASSERT_EQ(F().FDirList->Count(), 6);
        auto* tabs = F().PageControl->Widget()->findChild<QTabBar*>();
        Click(tabs, tabs->tabRect(1).center());
        ASSERT_EQ(F().PageControl->ActivePage(), F().TabSheet2);
        QApplication::processEvents();
    }
    QAccessibleInterface* List() { return Of(F().DirSizeListBox); }
    std::string RootName() { return AnsiLowerCase(LastNameOf(tree.Root())); }
    static std::string LastNameOf(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

    TTempTree tree;
    TTempTree other;  // the second volume of the drive box
    std::unique_ptr<TMainFormFixture> form;
};

TEST_F(AccessibilityTest, EveryControlTellsItsRoleNameAndState) {
    struct {
        TControl* Control;
        QAccessible::Role Role;
        std::string Name;
    } controls[] = {
        {F().CloseBtn, QAccessible::Button, "Close"},
        {F().HelpBtn, QAccessible::Button, "Help"},
        {F().VersionBtn, QAccessible::Button, "Version"},
        {F().DiskUsageBtn, QAccessible::Button, "Disk Usage"},
        {F().CancelBtn, QAccessible::Button, "Cancel"},
        {F().Label1, QAccessible::StaticText, "Selected Directory:"},
        {F().DirNameLabel, QAccessible::StaticText, tree.Root()},
        {F().Label3, QAccessible::StaticText, "Disk Size:"},
        {F().DiskSizeLabel, QAccessible::StaticText, F().DiskSizeLabel->Caption()},
        {F().Label8, QAccessible::StaticText, "Disk Free:"},
        {F().DiskFreeLabel, QAccessible::StaticText, F().DiskFreeLabel->Caption()},
        {F().DUListBox, QAccessible::List, "Directory"},
        {F().DUGauge, QAccessible::ProgressBar, "Progress"},
        {F().CurrentDirLabel, QAccessible::StaticText, "CurrentDirLabel"},
        {F().DirSizeListBox, QAccessible::List, "Directory sizes"},
        {F().SpaceGroup, QAccessible::Grouping, "Graph percent of:"},
        {F().SortGroup, QAccessible::Grouping, "Sort"},
        {F().SubDirBox, QAccessible::CheckBox, "Include sub-directory sizes"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.Control->Name);
        QAccessibleInterface* iface = Of(c.Control);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.Role);
        EXPECT_EQ(Name(iface), c.Name);
    }
    EXPECT_FALSE(Of(F().DiskSizeLabel)->text(QAccessible::Name).isEmpty());
    // Cancel is unavailable until a run starts; the others are not.
    EXPECT_TRUE(Of(F().CancelBtn)->state().disabled);
    EXPECT_FALSE(Of(F().DiskUsageBtn)->state().disabled);
    // The radio items and the check box tell whether they are chosen.
    struct {
        TRadioGroup* Group;
        int Index;
        std::string Name;
        bool Checked;
    } items[] = {{F().SpaceGroup, 0, "Selected Directory Size", true},
                 {F().SpaceGroup, 1, "Disk Size", false},
                 {F().SortGroup, 0, "By Name", true},
                 {F().SortGroup, 1, "By Size", false}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.Name);
        QAccessibleInterface* iface = Of(Item(item.Group, item.Index));
        EXPECT_EQ(iface->role(), QAccessible::RadioButton);
        EXPECT_EQ(Name(iface), item.Name);
        EXPECT_EQ(bool(iface->state().checked), item.Checked);
        EXPECT_EQ(iface->parent()->object(), item.Group->Widget());
    }
    EXPECT_TRUE(Of(F().SubDirBox)->state().checked);
    // The page tabs: the Results tab is out of the tab row until a run ends.
    QAccessibleInterface* tabs = Of(F().PageControl->Widget()->findChild<QTabBar*>());
    EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
    ASSERT_EQ(tabs->childCount(), 2);
    EXPECT_EQ(tabs->child(0)->role(), QAccessible::PageTab);
    EXPECT_EQ(Name(tabs->child(0)), "Analyze");
    EXPECT_TRUE(tabs->child(0)->state().selected);
    EXPECT_FALSE(tabs->child(0)->state().invisible);
    EXPECT_EQ(Name(tabs->child(1)), "Results");
    EXPECT_TRUE(tabs->child(1)->state().invisible);
    Click(F().DiskUsageBtn);
    EXPECT_FALSE(tabs->child(1)->state().invisible);
    EXPECT_FALSE(tabs->child(1)->state().selected);
    // A screen reader's press on the tab brings the page up as a click does.
    tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(F().PageControl->ActivePage(), F().TabSheet2);
    EXPECT_TRUE(tabs->child(1)->state().selected);
    EXPECT_EQ(Of(F().DirSizeListBox)->childCount(), 6);
    // The directory list reads its items, the open directory among them.
    QAccessibleInterface* dirs = Of(F().DUListBox);
    bool found = false;
    for (int i = 0; i < dirs->childCount(); ++i)
        if (Name(dirs->child(i)).find("Reports") != std::string::npos) found = true;
    EXPECT_TRUE(found);
}

TEST_F(AccessibilityTest, GaugeReadsThePercentageItShows) {
    QAccessibleInterface* gauge = Of(F().DUGauge);
    QAccessibleValueInterface* value = gauge->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 0);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(gauge->text(QAccessible::Value).toStdString(), "0%");
    // During a run the gauge moves, and a screen reader hears of each new
    // percentage.
    std::vector<int> seen;
    Application->ProcessMessagesHook = [&] {
        if (seen.empty() || seen.back() != value->currentValue().toInt()) seen.push_back(value->currentValue().toInt());
    };
    events.clear();
    Click(F().DiskUsageBtn);
    Application->ProcessMessagesHook = nullptr;
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_GT(seen.back(), 60);
    int valueEvents = 0;
    for (const auto& [type, child] : events)
        if (type == QAccessible::ValueChanged) ++valueEvents;
    EXPECT_GE(valueEvents, 3);
    EXPECT_EQ(gauge->text(QAccessible::Value).toStdString(), std::to_string(F().DUGauge->PercentDone()) + "%");
}

TEST_F(AccessibilityTest, ResultRowsReadTheirNameSizeAndShareInTheOrderShown) {
    RunAndOpenResults();
    QAccessibleInterface* list = List();
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(RowNames(list), (std::vector<std::string>{
                                  RootName() + ", 1.19 MB, 100 %",
                                  "empty, 0 Bytes, 0 %",
                                  "reports, 1.15 MB, 96 %",
                                  "old, 2.93 KB, 0 %",
                                  "src, 44 KB, 3 %",
                                  "tiny, 1.02E3 Bytes, 0 %",
                              }));
    EXPECT_EQ(list->child(3)->text(QAccessible::Description).toStdString(), tree.Path("Reports/Old"));

    // "By Size": the flat list, largest first, each row by its path.
    Click(Item(F().SortGroup, 1), QPoint(6, 9));
    ASSERT_FALSE(F().FSortByName);
    EXPECT_EQ(RowNames(list), (std::vector<std::string>{
                                  "., 1.19 MB, 100 %",
                                  "Reports, 1.15 MB, 96 %",
                                  "Src, 44 KB, 3 %",
                                  "Reports/Old, 2.93 KB, 0 %",
                                  "Tiny, 1.02E3 Bytes, 0 %",
                                  "Empty, 0 Bytes, 0 %",
                              }));

    // Without the sub-directories: own sizes, re-sorted.
    QWidget* box = F().SubDirBox->Widget();
    Click(box, QPoint(6, box->height() / 2));
    ASSERT_FALSE(F().SubDirBox->Checked());
    EXPECT_EQ(RowNames(list), (std::vector<std::string>{
                                  "Reports, 1.14 MB, 96 %",
                                  "Src, 44 KB, 3 %",
                                  "Reports/Old, 2.93 KB, 0 %",
                                  "., 1.95 KB, 0 %",
                                  "Tiny, 1.02E3 Bytes, 0 %",
                                  "Empty, 0 Bytes, 0 %",
                              }));

    // Against the whole disk the bars, and so the shares, shrink to what the
    // rows draw.
    Click(Item(F().SpaceGroup, 1), QPoint(6, 9));
    ASSERT_EQ(F().SpaceGroup->ItemIndex(), 1);
    const double disk = double(DiskSize(0));
    const double bar = disk > 0 ? std::min(150.0, std::nearbyint(1200000 * 150.0 / disk)) : 0;
    const int reportsShare = int(std::lround(bar * 100 / 150));
    EXPECT_EQ(Name(list->child(0)), "Reports, 1.14 MB, " + std::to_string(reportsShare) + " %");
}

TEST_F(AccessibilityTest, TheFocusedRowFollowsTheCurrentRow) {
    RunAndOpenResults();
    QAccessibleInterface* list = List();
    QWidget* view = F().DirSizeListBox->Widget();
    // A click on the third row makes it current and gives the list the focus.
    events.clear();
    Click(view->findChild<QWidget*>("qt_scrollarea_viewport"), QPoint(200, 2 * 16 + 8));
    ASSERT_EQ(F().DirSizeListBox->ItemIndex(), 2);
    ASSERT_TRUE(view->hasFocus());
    QAccessibleInterface* focused = list->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(Name(focused), "reports, 1.15 MB, 96 %");
    EXPECT_TRUE(focused->state().focused);
    EXPECT_TRUE(focused->state().selected);
    EXPECT_FALSE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(1)->state().focused);
    auto focusOn = [&](int Row) {
        for (const auto& [type, child] : events)
            if (type == QAccessible::Focus && child == Row) return true;
        return false;
    };
    EXPECT_TRUE(focusOn(2));

    // Down and End move it, and each move is told.
    events.clear();
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(Name(list->focusChild()), "old, 2.93 KB, 0 %");
    EXPECT_TRUE(focusOn(3));
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(Name(list->focusChild()), "tiny, 1.02E3 Bytes, 0 %");
    EXPECT_TRUE(list->child(5)->state().selected);
    EXPECT_TRUE(focusOn(5));

    // The rows are rebuilt in another order: the list tells once the rows are
    // in place, and the focus is on the first row of the new list.
    events.clear();
    Click(Item(F().SortGroup, 1), QPoint(6, 9));
    view->setFocus();
    QApplication::processEvents();
    int resets = 0;
    for (const auto& [type, child] : events)
        if (type == QAccessible::TableModelChanged) ++resets;
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(focusOn(0));
    EXPECT_EQ(Name(list->focusChild()), "., 1.19 MB, 100 %");
}

// Rows below the view read as off screen where they would be drawn, and the
// wheel brings them in: then they are on screen, and the point under one
// finds it.
TEST_F(AccessibilityTest, RowsBelowTheViewAreOffScreenUntilTheWheelBringsThemIn) {
    for (int k = 0; k < 30; ++k) tree.Dir("Many/d" + std::string(k < 10 ? "0" : "") + std::to_string(k));
    Click(F().DiskUsageBtn);
    ASSERT_EQ(F().FDirList->Count(), 6 + 31);
    auto* tabs = F().PageControl->Widget()->findChild<QTabBar*>();
    Click(tabs, tabs->tabRect(1).center());
    QApplication::processEvents();
    QAccessibleInterface* list = List();
    ASSERT_EQ(list->childCount(), 37);
    auto* view = F().DirSizeListBox->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    const QRect port(view->mapToGlobal(QPoint(0, 0)), view->size());
    // "many" and its rows come after "empty", the root and the first rows.
    const int last = 36;
    const std::string lastName = Name(list->child(last));
    EXPECT_EQ(lastName.substr(0, 6), "tiny, ");
    EXPECT_FALSE(list->child(0)->state().offscreen);
    EXPECT_TRUE(list->child(last)->state().offscreen);
    EXPECT_GE(list->child(last)->rect().top(), port.bottom());
    // The wheel turned towards the user, a notch at a time, far enough for
    // the end of the list.
    for (int notch = 0; notch < 12; ++notch) Input::Wheel(view, -1);
    QApplication::processEvents();
    ASSERT_GT(F().DirSizeListBox->TopIndex(), 0);
    EXPECT_TRUE(list->child(0)->state().offscreen);
    EXPECT_FALSE(list->child(last)->state().offscreen);
    const QRect row = list->child(last)->rect();
    EXPECT_TRUE(port.contains(row.center()));
    QAccessibleInterface* under = list->childAt(row.center().x(), row.center().y());
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(Name(under), lastName);
}

// The Results tab is out of the tab row during a run: a screen reader's press
// on it brings up nothing, as a click cannot.
TEST_F(AccessibilityTest, APressOnTheResultsTabDuringARunDoesNothing) {
    RunAndOpenResults();
    auto* tabs = F().PageControl->Widget()->findChild<QTabBar*>();
    Click(tabs, tabs->tabRect(0).center());
    ASSERT_EQ(F().PageControl->ActivePage(), F().TabSheet1);
    QAccessibleInterface* results = Of(tabs)->child(1);
    bool invisible = false;
    TTabSheet* pageAfterPress = nullptr;
    int rebuildsDuringRun = 0;
    F().FTrace = [&](const char*) {
        if (F().FRunning) ++rebuildsDuringRun;
    };
    Application->ProcessMessagesHook = [&] {
        if (pageAfterPress || F().FDirList->Count() < 2) return;
        invisible = results->state().invisible;
        results->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        pageAfterPress = F().PageControl->ActivePage();
    };
    Click(F().DiskUsageBtn);
    Application->ProcessMessagesHook = nullptr;
    F().FTrace = nullptr;
    EXPECT_TRUE(invisible);
    EXPECT_EQ(pageAfterPress, F().TabSheet1);
    EXPECT_EQ(rebuildsDuringRun, 0);
    // The run ended as any other, its tab back.
    EXPECT_EQ(F().FDirList->Count(), 6);
    EXPECT_FALSE(results->state().invisible);
}

TEST_F(AccessibilityTest, RowsOfAnEmptiedListReadNothing) {
    // A cancelled run leaves the old rows in the box until the page is opened
    // again; they show nothing, and read nothing.
    RunAndOpenResults();
    ASSERT_EQ(List()->childCount(), 6);
    F().FreeDirList();
    EXPECT_EQ(List()->childCount(), 6);
    EXPECT_EQ(Name(List()->child(2)), "");
    auto* tabs = F().PageControl->Widget()->findChild<QTabBar*>();
    Click(tabs, tabs->tabRect(0).center());
    Click(tabs, tabs->tabRect(1).center());
    EXPECT_EQ(List()->childCount(), 0);
    EXPECT_EQ(List()->child(0), nullptr);
}

TEST(AboutBoxAccessibility, TheVersionBoxReadsItsTextsAndButtons) {
    TAboutBox box;
    struct {
        TControl* Control;
        QAccessible::Role Role;
        const char* Name;
    } controls[] = {
        {box.ProductName, QAccessible::StaticText, "Quorbit"},
        {box.Version, QAccessible::StaticText, "Version 1.0"},
        {box.Copyright, QAccessible::StaticText, "Copyright 2026 The Quorbit authors"},
        {box.Label8, QAccessible::StaticText, "Released under the MIT licence."},
        {box.OKButton, QAccessible::Button, "OK"},
        {box.LicenseBtn, QAccessible::Button, "License Agreement"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.Name);
        QAccessibleInterface* iface = Of(c.Control);
        EXPECT_EQ(iface->role(), c.Role);
        EXPECT_EQ(Name(iface), c.Name);
    }
    // Enter clicks OK: it is read as the default button.
    EXPECT_TRUE(Of(box.OKButton)->state().defaultButton);
    EXPECT_EQ(Name(Of(box.Widget())), "Version");
}

}  // namespace

namespace {

// The windows are read as what they are, by their titles: the main window a
// frame, the version box a dialog; the page control, which takes the focus,
// by a name of its own.
TEST_F(AccessibilityTest, TheWindowsAreAFrameAndADialogAndThePagesHaveAName) {
    QAccessibleInterface* main = Of(F().Widget());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->role(), QAccessible::Window);
    EXPECT_EQ(Name(main), "Quorbit");
    TAboutBox box;
    QAccessibleInterface* version = Of(box.Widget());
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->role(), QAccessible::Dialog);
    EXPECT_EQ(Name(version), "Version");
    QAccessibleInterface* pages = Of(F().PageControl);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(Name(pages), "Pages");
}

}  // namespace

namespace {

// Every object a screen reader finds below an interface, itself first.
void Collect(QAccessibleInterface* Iface, std::vector<QAccessibleInterface*>& Out) {
    if (!Iface) return;
    Out.push_back(Iface);
    for (int i = 0; i < Iface->childCount(); ++i) Collect(Iface->child(i), Out);
}

// The drive box is read by what it is for, with the drive it shows as its
// value; its popup list is its child, opened by a screen reader's press as
// by a click, and a pick there reads as the new value.
TEST_F(AccessibilityTest, TheDriveBoxIsReadByItsNameWithTheDriveAsItsValue) {
    QAccessibleInterface* box = Of(F().DriveBox);
    EXPECT_EQ(box->role(), QAccessible::ComboBox);
    EXPECT_EQ(Name(box), "Drive");
    auto* combo = static_cast<QComboBox*>(F().DriveBox->Widget());
    EXPECT_EQ(box->text(QAccessible::Value), combo->currentText());
    EXPECT_EQ(box->text(QAccessible::Value).left(int(F().DriveBox->Drive().size())).toStdString(),
              F().DriveBox->Drive());
    ASSERT_EQ(box->childCount(), 1);
    EXPECT_EQ(box->child(0)->object(), combo->view());
    EXPECT_EQ(box->indexOfChild(box->child(0)), 0);
    EXPECT_EQ(box->child(0)->childCount() > 0, combo->count() > 0);
    EXPECT_FALSE(box->state().expanded);
    ASSERT_NE(box->actionInterface(), nullptr);
    ASSERT_TRUE(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    box->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    QApplication::processEvents();
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_TRUE(box->state().expanded);
    // The user picks the last entry from the list with the keyboard.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(F().DriveBox->Drive(), tree.Root());
    Input::Key(combo->view(), Qt::Key_End);
    Input::Key(combo->view(), Qt::Key_Return);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(box->text(QAccessible::Value).toStdString(), other.Root() + "  [sdb1]  2.00 GB");
    EXPECT_EQ(Name(box), "Drive");
    EXPECT_FALSE(combo->view()->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(F().DriveBox->Drive(), other.Root());
    EXPECT_EQ(F().DUListBox->Directory(), other.Root());
}

// Each directory item is read with its level, the root's 1, the open
// directory's children one below it, as the list indents them.
TEST_F(AccessibilityTest, TheDirectoryListReadsEachItemsLevel) {
    auto* list = static_cast<QListWidget*>(F().DUListBox->Widget());
    auto levels = [&] {
        std::vector<std::pair<std::string, std::string>> read;
        QAccessibleInterface* dirs = Of(F().DUListBox);
        for (int i = 0; i < dirs->childCount(); ++i)
            read.push_back({Name(dirs->child(i)), dirs->child(i)->text(QAccessible::Description).toStdString()});
        return read;
    };
    auto depth = [](const std::string& Path) { return int(std::count(Path.begin(), Path.end(), '/')); };
    const int root = depth(tree.Root()) + 1;  // the tree's own item
    const auto at = [](int Level) { return "level " + std::to_string(Level); };
    auto read = levels();
    ASSERT_EQ(int(read.size()), root + 4);  // "/", the ancestors, the root, its four children
    EXPECT_EQ(read[0], std::make_pair(std::string("/"), at(1)));
    EXPECT_EQ(read[root - 1], std::make_pair(LastNameOf(tree.Root()), at(root)));
    EXPECT_EQ(read[root], std::make_pair(std::string("Empty"), at(root + 1)));
    EXPECT_EQ(read[root + 3], std::make_pair(std::string("Tiny"), at(root + 1)));
    // Opened by a double-click, "Reports" is one level further down and its
    // child "Old" one below that.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(root + 1)).center());
    QApplication::processEvents();
    ASSERT_EQ(F().DUListBox->Directory(), tree.Path("Reports"));
    read = levels();
    ASSERT_EQ(int(read.size()), root + 2);
    EXPECT_EQ(read[root], std::make_pair(std::string("Reports"), at(root + 1)));
    EXPECT_EQ(read[root + 1], std::make_pair(std::string("Old"), at(root + 2)));
}

// One item is focused at a time, the one with the keyboard focus (the list
// that holds it is focused too): the directory list's current item only
// while the list has the focus, a result row once the Results page's list
// has it; and the directory list's items are read by their names alone.
TEST_F(AccessibilityTest, OneObjectIsFocusedAtATime) {
    auto focused = [&] {
        std::vector<QAccessibleInterface*> all;
        Collect(Of(F().Widget()), all);
        std::vector<std::string> names;
        for (QAccessibleInterface* i : all)
            if (i->state().focused && i->childCount() == 0)
                names.push_back(Name(i) + " (" + std::to_string(int(i->role())) + ")");
        return names;
    };
    auto* list = static_cast<QListWidget*>(F().DUListBox->Widget());
    // A click on the first item, "/" (selecting is not opening).
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QApplication::processEvents();
    std::vector<std::string> now = focused();
    ASSERT_EQ(now.size(), 1u) << ::testing::PrintToString(now);
    EXPECT_EQ(now[0].substr(0, 1), "/");
    QAccessibleInterface* dirs = Of(F().DUListBox);
    for (int i = 0; i < dirs->childCount(); ++i) {
        const std::string name = Name(dirs->child(i));
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name.front(), ' ') << name;
    }
    RunAndOpenResults();
    F().DirSizeListBox->Widget()->setFocus();
    QApplication::processEvents();
    now = focused();
    ASSERT_EQ(now.size(), 1u) << ::testing::PrintToString(now);
    EXPECT_NE(now[0].find(RootName()), std::string::npos) << now[0];
}

}  // namespace
