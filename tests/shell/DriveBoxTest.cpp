// The drive box and the directory list as a person uses them: picks in the
// drive box with the mouse, double-clicks and Enter in the directory list,
// and volumes mounted and unmounted while the window is open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Fixtures.h"
#include "Input.h"
#include "platform/Directory.h"
#include "platform/SysUtils.h"
#include "platform/Volumes.h"
#include "shell/Main.h"

namespace {

QComboBox* Combo(TDriveComboBox* Box) {
    return qobject_cast<QComboBox*>(Box->Widget());
}
QListWidget* List(TDirectoryListBox* Box) {
    return qobject_cast<QListWidget*>(Box->Widget());
}

int EntryOf(TDriveComboBox* Box, const std::string& Root) {
    return Combo(Box)->findData(QByteArray(Root.data(), qsizetype(Root.size())));
}

std::string ShownEntry(TDriveComboBox* Box) {
    return Combo(Box)->currentText().toUtf8().toStdString();
}

// Opens the drive box's list with a click and clicks the entry of Root.
void PickWithTheMouse(TDriveComboBox* Box, const std::string& Root) {
    const int index = EntryOf(Box, Root);
    ASSERT_GE(index, 0) << Root << " is not listed";
    EXPECT_TRUE(Input::PickEntry(Combo(Box), index)) << "the click picked nothing";
}

int ItemOf(TDirectoryListBox* Box, const std::string& Path) {
    const auto& items = Box->ItemPaths();
    auto it = std::find(items.begin(), items.end(), Path);
    return it == items.end() ? -1 : int(it - items.begin());
}

void DoubleClickItem(TDirectoryListBox* Box, const std::string& Path) {
    const int index = ItemOf(Box, Path);
    ASSERT_GE(index, 0) << Path << " is not an item";
    QListWidget* list = List(Box);
    list->scrollToItem(list->item(index));
    const QRect rect = list->visualItemRect(list->item(index));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

void EnterOnItem(TDirectoryListBox* Box, const std::string& Path) {
    const int index = ItemOf(Box, Path);
    ASSERT_GE(index, 0) << Path << " is not an item";
    QListWidget* list = List(Box);
    list->scrollToItem(list->item(index));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(index)).center());
    QTest::keyClick(list, Qt::Key_Return);
}

std::vector<TDriveInfo> fakeDrives;
std::vector<TDriveInfo> FakeDrives() {
    return fakeDrives;
}

// A window made and shown, once its drive box is filled; Changes counts the
// box's changes on their way to the window's handler.
void ShowWindow(std::unique_ptr<TMainFormFixture>& Form, int& Changes) {
    Form = std::make_unique<TMainFormFixture>();
    TMainForm& f = **Form;
    f.Show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.DriveBox->Filled(); }, 2000));
    f.DriveBox->OnChange = [&f, &Changes](TObject* s) {
        ++Changes;
        f.DriveBoxChange(s);
    };
}

// Folders of a temporary tree standing for volumes, one of them bound at a
// second place, and the window shown, started inside the first.
class DriveBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.Dir("vol1/data/sub");
        tree.Dir("vol2/top");
        tree.Dir("bound/deep");
        fakeDrives = {{tree.Path("vol1"), "vol1  [sda1]  1.00 GB", {}},
                      {tree.Path("vol2"), "vol2  [sdb1]  2.00 GB", {tree.Path("bound")}}};
        TDriveComboBox::ListDrives = &FakeDrives;
        ASSERT_TRUE(SetCurrentDir(tree.Path("vol1/data")));
        ASSERT_NO_FATAL_FAILURE(ShowWindow(form, driveChanges));
        F().DiskSizeLabel->SetCaption("size");
        F().DiskFreeLabel->SetCaption("free");
    }
    void TearDown() override {
        form.reset();
        TDriveComboBox::ListDrives = &TDriveComboBox::SystemDrives;
    }
    TMainForm& F() { return **form; }
    // Rewritten for the current directory's volume (its free space changes
    // as other programs write, so only that the label was written counts).
    bool LabelsRefreshed() {
        return F().DiskSizeLabel->Caption() == TMainForm::DiskLabelText(DiskSize(0)) &&
               F().DiskFreeLabel->Caption() != "free";
    }
    TTempTree tree;
    std::unique_ptr<TMainFormFixture> form;
    int driveChanges = 0;
};

TEST_F(DriveBoxTest, EachEntrySaysWhichVolumeItIs) {
    EXPECT_EQ(Combo(F().DriveBox)->count(), 2);
    EXPECT_EQ(ShownEntry(F().DriveBox), "vol1  [sda1]  1.00 GB");
    EXPECT_EQ(F().DriveBox->Drive(), tree.Path("vol1"));
}

TEST_F(DriveBoxTest, PickingAVolumeOpensItsRootAndShowsItsFigures) {
    const std::string selected = F().FSelectedDir;
    PickWithTheMouse(F().DriveBox, tree.Path("vol2"));
    EXPECT_EQ(driveChanges, 1);
    EXPECT_EQ(F().DriveBox->Drive(), tree.Path("vol2"));
    EXPECT_EQ(ShownEntry(F().DriveBox), "vol2  [sdb1]  2.00 GB");
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("vol2"));
    EXPECT_EQ(GetCurrentDir(), tree.Path("vol2"));
    EXPECT_EQ(F().DirNameLabel->Caption(), tree.Path("vol2"));
    EXPECT_TRUE(LabelsRefreshed());
    EXPECT_EQ(F().FSelectedDir, selected);

    // The volume already selected: nothing.
    F().DiskSizeLabel->SetCaption("size");
    F().DiskFreeLabel->SetCaption("free");
    PickWithTheMouse(F().DriveBox, tree.Path("vol2"));
    EXPECT_EQ(driveChanges, 1);
    EXPECT_EQ(F().DiskSizeLabel->Caption(), "size");
    EXPECT_EQ(F().DiskFreeLabel->Caption(), "free");
}

TEST_F(DriveBoxTest, TheDriveBoxFollowsTheDirectoryListOntoAnotherVolume) {
    // Up out of the volumes (onto no listed one): the box stays.
    DoubleClickItem(F().DUListBox, tree.Root());
    EXPECT_EQ(F().DUListBox->Directory(), tree.Root());
    EXPECT_EQ(driveChanges, 0);
    EXPECT_EQ(F().DriveBox->Drive(), tree.Path("vol1"));

    // Into the second volume: the box selects it as a pick would.
    DoubleClickItem(F().DUListBox, tree.Path("vol2"));
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("vol2"));
    EXPECT_EQ(driveChanges, 1);
    EXPECT_EQ(F().DriveBox->Drive(), tree.Path("vol2"));
    EXPECT_EQ(ShownEntry(F().DriveBox), "vol2  [sdb1]  2.00 GB");
    EXPECT_EQ(F().DirNameLabel->Caption(), tree.Path("vol2"));
    EXPECT_TRUE(LabelsRefreshed());

    // Deeper on the same volume: the directory label only.
    F().DiskSizeLabel->SetCaption("size");
    F().DiskFreeLabel->SetCaption("free");
    EnterOnItem(F().DUListBox, tree.Path("vol2/top"));
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("vol2/top"));
    EXPECT_EQ(F().DirNameLabel->Caption(), tree.Path("vol2/top"));
    EXPECT_EQ(driveChanges, 1);
    EXPECT_EQ(F().DiskSizeLabel->Caption(), "size");
    EXPECT_EQ(F().DiskFreeLabel->Caption(), "free");

    // Picking the volume left behind takes the user back to it.
    PickWithTheMouse(F().DriveBox, tree.Path("vol1"));
    EXPECT_EQ(driveChanges, 2);
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("vol1"));
    EXPECT_EQ(GetCurrentDir(), tree.Path("vol1"));
    EXPECT_EQ(F().DirNameLabel->Caption(), tree.Path("vol1"));
}

TEST_F(DriveBoxTest, ABindMountOfAVolumeIsThatVolume) {
    DoubleClickItem(F().DUListBox, tree.Root());
    DoubleClickItem(F().DUListBox, tree.Path("bound"));
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("bound"));
    EXPECT_EQ(F().DriveBox->Drive(), tree.Path("vol2"));
    EXPECT_EQ(driveChanges, 1);
    // Already on it: picking it does nothing.
    PickWithTheMouse(F().DriveBox, tree.Path("vol2"));
    EXPECT_EQ(driveChanges, 1);
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("bound"));
}

TEST_F(DriveBoxTest, ADirectoryThatCannotBeOpenedLeavesBothListsAsTheyWere) {
    TMessageRecorder messages;
    FileServices::Refuse(TFileOp::ChangeDir, tree.Path("vol2"), EACCES);
    DoubleClickItem(F().DUListBox, tree.Root());
    DoubleClickItem(F().DUListBox, tree.Path("vol2"));
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Text, "File access denied.");
    EXPECT_EQ(F().DUListBox->Directory(), tree.Root());
    EXPECT_EQ(F().DriveBox->Drive(), tree.Path("vol1"));
    EXPECT_EQ(driveChanges, 0);
}

// ---- real mounts ----------------------------------------------------------------------

class MountedVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
        stick = tree.Dir("stick");
        tree.Dir("home");
        ASSERT_TRUE(SetCurrentDir(tree.Path("home")));
        home = TDriveComboBox::DriveOf(tree.Path("home"), TDriveComboBox::SystemDrives());
        ASSERT_NO_FATAL_FAILURE(ShowWindow(form, driveChanges));
    }
    void TearDown() override {
        form.reset();
        for (const std::string& point : mounted) umount2(point.c_str(), MNT_DETACH);
    }
    TMainForm& F() { return **form; }
    bool Listed(const std::string& Point) { return EntryOf(F().DriveBox, Point) >= 0; }
    bool Listed() { return Listed(stick); }
    void Mount(const std::string& Point, const char* Source = "usbstick") {
        ASSERT_EQ(mount(Source, Point.c_str(), "tmpfs", 0, "size=8m"), 0);
        mounted.push_back(Point);
    }
    void Mount() { Mount(stick); }
    void Unmount(const std::string& Point) {
        ASSERT_EQ(umount2(Point.c_str(), MNT_DETACH), 0);
        mounted.erase(std::find(mounted.begin(), mounted.end(), Point));
    }
    void Unmount() { Unmount(stick); }
    TTempTree tree;
    std::string stick, home;
    std::vector<std::string> mounted;
    std::unique_ptr<TMainFormFixture> form;
    int driveChanges = 0;
};

TEST_F(MountedVolumeTest, AVolumeMountedWhileTheWindowIsOpenAppearsAndGoes) {
    ASSERT_TRUE(F().DriveBox->Watching());
    EXPECT_FALSE(Listed());
    Mount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(); }, 5000));
    EXPECT_EQ(Combo(F().DriveBox)->itemText(EntryOf(F().DriveBox, stick)).toStdString(),
              stick + "  [usbstick]  8.00 MB");
    // A change of the mounts is no pick: the box keeps its drive, raises nothing.
    EXPECT_EQ(driveChanges, 0);
    EXPECT_EQ(F().DriveBox->Drive(), home);

    // Picked, it opens, and the disk labels give its figures.
    PickWithTheMouse(F().DriveBox, stick);
    EXPECT_EQ(driveChanges, 1);
    EXPECT_EQ(F().DUListBox->Directory(), stick);
    EXPECT_EQ(F().DiskSizeLabel->Caption(), "8 MB");

    // Picking the first volume again goes back; the stick unmounted then
    // leaves the list.
    PickWithTheMouse(F().DriveBox, home);
    EXPECT_EQ(F().DUListBox->Directory(), home);
    Unmount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Listed(); }, 5000));
    EXPECT_EQ(F().DriveBox->Drive(), home);
    EXPECT_EQ(driveChanges, 2);
}

TEST_F(MountedVolumeTest, AVolumeThatGoesWhileItIsOpenIsAnUnreachableDrive) {
    Mount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(); }, 5000));
    ASSERT_EQ(mkdir((stick + "/photos").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((stick + "/music").c_str(), 0755), 0);
    PickWithTheMouse(F().DriveBox, stick);
    ASSERT_EQ(F().DUListBox->Directory(), stick);
    const std::string entry = ShownEntry(F().DriveBox);
    const std::string size = F().DiskSizeLabel->Caption();
    const std::vector<std::string> items = F().DUListBox->ItemPaths();

    // Pulled out while open: the lists stay as they were.
    Unmount();
    QTest::qWait(300);
    EXPECT_TRUE(Listed());
    EXPECT_EQ(F().DriveBox->Drive(), stick);
    EXPECT_EQ(ShownEntry(F().DriveBox), entry);
    EXPECT_EQ(F().DUListBox->Directory(), stick);
    EXPECT_EQ(F().DUListBox->ItemPaths(), items);

    // Opening a directory of it reports the I/O error and changes nothing.
    for (const char* name : {"/music", "/photos"}) {
        TMessageRecorder messages;
        DoubleClickItem(F().DUListBox, stick + name);
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_EQ(messages.Messages[0].Text, "File not found.");
        EXPECT_EQ(F().DUListBox->Directory(), stick);
        EXPECT_EQ(F().DUListBox->ItemPaths(), items);
        EXPECT_EQ(F().DriveBox->Drive(), stick);
        EXPECT_EQ(F().DiskSizeLabel->Caption(), size);
    }

    // Another volume can be picked, and the one that went leaves the list.
    PickWithTheMouse(F().DriveBox, home);
    EXPECT_EQ(F().DUListBox->Directory(), home);
    EXPECT_EQ(F().DriveBox->Drive(), home);
    EXPECT_FALSE(Listed());
}

TEST_F(MountedVolumeTest, PickingAVolumeThatHasJustGoneReportsIt) {
    Mount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(); }, 5000));
    // Unmounted, and picked before the box has heard of it: its empty mount
    // point is not taken for the volume.
    TMessageRecorder messages;
    Unmount();
    F().DiskSizeLabel->SetCaption("size");
    Dispatch([&] { F().DriveBox->UserSelect(stick); });
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Text, "I/O error 19.");
    EXPECT_EQ(F().DUListBox->Directory(), tree.Path("home"));
    EXPECT_EQ(GetCurrentDir(), tree.Path("home"));
    EXPECT_EQ(F().DiskSizeLabel->Caption(), "size");
    // The box shows the drive just picked, and picking back works.
    EXPECT_EQ(F().DriveBox->Drive(), stick);
    QTest::qWait(100);
    PickWithTheMouse(F().DriveBox, home);
    EXPECT_EQ(F().DriveBox->Drive(), home);
    EXPECT_FALSE(Listed());
}

TEST_F(MountedVolumeTest, AVolumeWithAForeignOrAVeryLongNameShowsAndOpens) {
    // The mount table writes a space, a tab and a backslash as escapes.
    struct {
        std::string Name;
        std::string Shown;  // how the entry ends
        const char* Source = "usbstick";
    } cases[] = {
        {"caf\xE9 disk", "caf\xEF\xBF\xBD disk  [usbstick]  8.00 MB"},
        {std::string(150, 'v'), std::string(21, 'v') + "  [usbstick]  8.00 MB"},
        {"tab\there back\\slash", "/tab\xEF\xBF\xBDhere back\\slash  [usb stick]  8.00 MB", "usb stick"},
        {"ends in a space ", "ends in a space   [usb\\stick]  8.00 MB", "usb\\stick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        const std::string point = tree.Dir(c.Name);
        Mount(point, c.Source);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(point); }, 5000));
        const std::string text = Combo(F().DriveBox)->itemText(EntryOf(F().DriveBox, point)).toUtf8().toStdString();
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.Shown.size())), c.Shown);
        PickWithTheMouse(F().DriveBox, point);
        EXPECT_EQ(F().DUListBox->Directory(), point);
        EXPECT_EQ(GetCurrentDir(), point);
        EXPECT_EQ(F().DirNameLabel->Caption(), point);
        EXPECT_EQ(F().DriveBox->Drive(), point);
        EXPECT_EQ(F().DiskSizeLabel->Caption(), "8 MB");
    }
}

TEST_F(MountedVolumeTest, ARunGoesOnWhenItsVolumeGoes) {
    Mount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(); }, 5000));
    for (const char* dir : {"/a", "/a/b", "/c", "/c/d", "/c/e"}) ASSERT_EQ(mkdir((stick + dir).c_str(), 0755), 0);
    PickWithTheMouse(F().DriveBox, stick);
    ASSERT_EQ(F().DUListBox->Directory(), stick);

    // Every step of the run lets the window's events through, the news of the
    // unmount among them.
    const auto interval = Application->DispatchInterval;
    Application->DispatchInterval = std::chrono::microseconds(0);
    int calls = 0;
    Application->ProcessMessagesHook = [&] {
        if (++calls == 2) Unmount();
    };
    // What the run's own reads find is theirs to report.
    TMessageRecorder messages;
    const std::uint64_t reads = Volumes::TableReads;
    QTest::mouseClick(F().DiskUsageBtn->Widget(), Qt::LeftButton);
    Application->ProcessMessagesHook = nullptr;
    Application->DispatchInterval = interval;

    EXPECT_GT(calls, 2);
    EXPECT_GT(Volumes::TableReads, reads);  // the drive box heard of it during the run
    EXPECT_TRUE(F().DiskUsageBtn->Enabled());
    EXPECT_TRUE(F().TabSheet2->TabVisible());
    EXPECT_EQ(F().FSelectedDir, stick);
    EXPECT_TRUE(Listed());
    EXPECT_EQ(F().DriveBox->Drive(), stick);
    EXPECT_EQ(F().DUListBox->Directory(), stick);
    EXPECT_EQ(GetCurrentDir(), tree.Path("home"));  // the start-up directory
}

TEST_F(MountedVolumeTest, AVolumeMountedOverTheOpenFolderOpensWhenPicked) {
    DoubleClickItem(F().DUListBox, tree.Root());
    DoubleClickItem(F().DUListBox, stick);
    ASSERT_EQ(F().DUListBox->Directory(), stick);
    ASSERT_EQ(F().DriveBox->Drive(), home);
    Mount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(); }, 5000));
    // The list still shows the folder under the volume; picking the volume
    // opens the volume, though its path is the same.
    int listChanges = 0;
    F().DUListBox->OnChange = [&](TObject* s) {
        ++listChanges;
        F().DUListBoxChange(s);
    };
    ASSERT_EQ(mkdir((stick + "/inside").c_str(), 0755), 0);
    PickWithTheMouse(F().DriveBox, stick);
    EXPECT_EQ(F().DUListBox->Directory(), stick);
    EXPECT_EQ(listChanges, 1);
    EXPECT_GE(ItemOf(F().DUListBox, stick + "/inside"), 0);
    EXPECT_EQ(F().DiskSizeLabel->Caption(), "8 MB");
}

// The disk figures are the volume's own, as the system gives them: its size,
// and the space left to the program, not counting the blocks kept for root.
// An ext4 volume of the test's own, with a quarter of its blocks kept back
// and a file on it, so that size, free space and the space left all differ.
TEST_F(MountedVolumeTest, TheDiskFiguresAreTheVolumesSizeAndTheSpaceLeftToTheProgram) {
    // Named with spaces, which the mount table escapes and the loop device's
    // backing file does not.
    const std::string image = tree.Path("disk image.img");
    const std::string disk = tree.Dir("the disk");
    {
        TFd fd(open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.Valid());
        ASSERT_EQ(ftruncate(fd.Get(), 32 << 20), 0);
    }
    if (std::system(("mkfs.ext4 -q -F -m 25 '" + image + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext4 is not there";
    if (std::system(("mount -o loop '" + image + "' '" + disk + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no loop device to mount an image with";
    mounted.push_back(disk);
    {
        TFd fd(open((disk + "/data").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.Valid());
        const std::string block(1 << 20, 'x');
        for (int k = 0; k < 3; ++k) ASSERT_EQ(write(fd.Get(), block.data(), block.size()), ssize_t(block.size()));
        ASSERT_EQ(fsync(fd.Get()), 0);
    }
    ASSERT_EQ(mkdir((disk + "/inside").c_str(), 0755), 0);
    struct statvfs figures {};
    ASSERT_EQ(statvfs(disk.c_str(), &figures), 0);
    const std::int64_t size = std::int64_t(figures.f_blocks) * std::int64_t(figures.f_frsize);
    const std::int64_t free = std::int64_t(figures.f_bfree) * std::int64_t(figures.f_frsize);
    const std::int64_t left = std::int64_t(figures.f_bavail) * std::int64_t(figures.f_frsize);
    ASSERT_LT(left, free);
    ASSERT_LT(free, size);
    ASSERT_NE(TMainForm::DiskLabelText(left), TMainForm::DiskLabelText(free));
    ASSERT_NE(TMainForm::DiskLabelText(left), TMainForm::DiskLabelText(size));

    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(disk); }, 5000));
    // The entry names the image the volume is read from, and gives its size.
    EXPECT_EQ(Combo(F().DriveBox)->itemText(EntryOf(F().DriveBox, disk)).toStdString(),
              disk + "  [disk image.img]  " + VolumeSizeText(size, Application->DecimalSeparator()));
    PickWithTheMouse(F().DriveBox, disk);
    ASSERT_EQ(F().DUListBox->Directory(), disk);
    EXPECT_EQ(F().DiskSizeLabel->Caption(), TMainForm::DiskLabelText(size));
    EXPECT_EQ(F().DiskFreeLabel->Caption(), TMainForm::DiskLabelText(left));
    // A run's end shows the figures it read at its start: the same.
    F().DiskSizeLabel->SetCaption("");
    F().DiskFreeLabel->SetCaption("");
    QTest::mouseClick(F().DiskUsageBtn->Widget(), Qt::LeftButton);
    ASSERT_EQ(F().FDirList->Count(), 3);  // the volume, inside and lost+found
    EXPECT_EQ(F().DiskSizeLabel->Caption(), TMainForm::DiskLabelText(size));
    EXPECT_EQ(F().DiskFreeLabel->Caption(), TMainForm::DiskLabelText(left));
}

}  // namespace
