// The machine's other volumes are no test's: a share that stops answering,
// mounted where no test put it, is never asked anything by the window a test
// makes (its drive box filled, read again as after a mount, the volumes
// listed once more), while a share in the test's own folder is listed and
// sized as ever. Both shares are aborted whatever happened.
#include <gtest/gtest.h>

#include <QTest>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "FuseShare.h"
#include "platform/CurrentDir.h"
#include "platform/DiskCalls.h"
#include "platform/FileCtrl.h"
#include "shell/Main.h"

namespace {

// A folder outside every test's trees, where the machine might have mounted
// a share; removed when the object goes (declare the share after it).
struct TElsewhere {
    std::string Path;
    TElsewhere() {
        char folder[] = "/tmp/quorbit-elsewhere-XXXXXX";
        if (mkdtemp(folder)) Path = folder;
    }
    ~TElsewhere() {
        if (!Path.empty()) rmdir(Path.c_str());
    }
};

// The program's current directory put back when the object goes.
struct TCurrentDirBack {
    std::string Dir = GetCurrentDir();
    ~TCurrentDirBack() { SetCurrentDir(Dir); }
};

std::string EntryOf(const std::vector<TDriveInfo>& Drives, const std::string& Root) {
    auto it = std::find_if(Drives.begin(), Drives.end(), [&](const TDriveInfo& d) { return d.Root == Root; });
    return it == Drives.end() ? "(not listed)" : it->Label;
}

TEST(OtherVolumes, AShareThatHangsOutsideTheTestsFoldersIsNeverAsked) {
    TElsewhere elsewhere;
    ASSERT_FALSE(elsewhere.Path.empty());
    // Its size query would wait until the share is aborted.
    TFuseShare hung(elsewhere.Path, {"--stuck-statfs", "--delay-ms", "-1"});
    if (!hung.Mounted()) GTEST_SKIP() << hung.Why();
    TTempTree tree;
    // The test's own share answers at once; each of its size queries is
    // logged as a wait of no time.
    TFuseShare own(tree.Dir("share"), {"--stuck-statfs", "--delay-ms", "0"});
    ASSERT_TRUE(own.Mounted()) << own.Why();
    TCurrentDirBack back;
    ASSERT_TRUE(SetCurrentDir(tree.Dir("start")));
    // Calls of earlier tests that answered late have come back.
    ASSERT_TRUE(QTest::qWaitFor([] { return ThreadsLeftOnDisk() == 0; }, 5000)) << ThreadsLeftOnDisk();
    {
        TMainFormFixture form;
        form->Show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->DriveBox->Filled(); }, 2000));
        form->DriveBox->Refresh();
        // 1000 blocks of 4 KB, shown once the share's size query has
        // answered (it may miss the box's short wait on a busy machine).
        const std::string sized = own.MountPoint() + "  [stuckfs]  3.91 MB";
        EXPECT_TRUE(QTest::qWaitFor([&] { return EntryOf(form->DriveBox->Drives(), own.MountPoint()) == sized; }, 5000))
            << EntryOf(form->DriveBox->Drives(), own.MountPoint());
        const std::vector<TDriveInfo> listed = TDriveComboBox::SystemDrives();
        EXPECT_EQ(EntryOf(listed, own.MountPoint()), sized);
        for (const std::vector<TDriveInfo>* drives : {&form->DriveBox->Drives(), &listed})
            EXPECT_EQ(EntryOf(*drives, hung.MountPoint()), "(not listed)");
    }
    const std::vector<std::string> asked = hung.Waits();
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_FALSE(own.Waits().empty());
    // No disk thread is left waiting on the share (one whose call on the
    // test's own volumes missed the box's short wait comes back).
    EXPECT_TRUE(QTest::qWaitFor([] { return ThreadsLeftOnDisk() == 0; }, 5000)) << ThreadsLeftOnDisk();
}

}  // namespace
