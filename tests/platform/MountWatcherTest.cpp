// The notice of mounts and unmounts: a mount and an unmount are each reported
// once, nothing polls the table meanwhile, and what another test mounts and
// takes away in a name space of its own does not reach this one's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "platform/Directory.h"
#include "platform/FileCtrl.h"
#include "platform/MountWatcher.h"
#include "platform/Volumes.h"

namespace {

// What a test mounts and takes away in another name space (another test
// binary, or this one before it moved) does not reach the test's own: mounts
// made before the move and taken away after it, with the directory they were
// mounted on (as a test's tree goes), leave the table as it was, and the
// kernel signals no change of it. Two are stacked on that directory, and
// the upper one holds another.
TEST(MountWatcher, MountsAnotherTestTakesAwayAreNoChangeOfTheOwnTable) {
    // The other test has a name space of its own too, the one this test
    // leaves: nothing of either reaches the machine's.
    if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
    TTempTree other;
    const std::string point = other.Dir("share");
    TMounts mounts;  // undone here if the test stops before it moves on
    ASSERT_TRUE(mounts.Mount("quorbit-other", point, "tmpfs"));
    ASSERT_TRUE(mounts.Mount("quorbit-upper", point, "tmpfs"));
    ASSERT_TRUE(mounts.Mount("quorbit-inner", other.Dir("share/inner"), "tmpfs"));
    // The other test: a process that stays where this one was, and takes its
    // mounts away when told.
    struct TOtherTest {
        int Go = -1;
        pid_t Pid = -1;
        ~TOtherTest() {
            if (Go >= 0) close(Go);
            if (Pid > 0) waitpid(Pid, nullptr, 0);
        }
    } owner;
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    owner.Go = go[1];
    owner.Pid = fork();
    if (owner.Pid == 0) {
        close(go[1]);  // told nothing when this test stops early
        char told;
        const bool takeAway = read(go[0], &told, 1) == 1;
        if (!takeAway) _exit(1);
        while (umount2(point.c_str(), MNT_DETACH) == 0) {
        }
        _exit(rmdir(point.c_str()) == 0 ? 0 : 1);
    }
    close(go[0]);
    ASSERT_GT(owner.Pid, 0);

    ASSERT_TRUE(OwnMountNamespace());
    auto points = [] {
        std::vector<std::pair<int, std::string>> ids;
        for (const TMountEntry& m : Volumes::ReadMountTable()) ids.emplace_back(m.Id, m.MountPoint);
        return ids;
    };
    const auto before = points();
    const TFd table(open(Volumes::MountTable, O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(table.Valid());

    ASSERT_EQ(write(owner.Go, "x", 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(owner.Pid, &status, 0), owner.Pid);
    owner.Pid = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other test could not take its mount away";
    struct pollfd changed = {table.Get(), POLLPRI, 0};
    EXPECT_EQ(poll(&changed, 1, 0), 0) << changed.revents;
    EXPECT_EQ(points(), before);
}

TEST(MountWatcher, ReportsAMountAndAnUnmountAndNothingMeanwhile) {
    if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
    TTempTree tree;
    const std::string point = tree.Dir("stick");
    int changes = 0;
    TMountWatcher watcher([&] { ++changes; });
    ASSERT_TRUE(watcher.Watching());
    const std::uint64_t reads = Volumes::TableReads;
    QTest::qWait(300);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Volumes::TableReads, reads);  // nothing polls the table

    ASSERT_EQ(mount("quorbit-test", point.c_str(), "tmpfs", 0, "size=2m"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    const std::vector<TDriveInfo> mounted = TDriveComboBox::SystemDrives();
    auto stick = std::find_if(mounted.begin(), mounted.end(), [&](const TDriveInfo& d) { return d.Root == point; });
    ASSERT_NE(stick, mounted.end());
    EXPECT_EQ(stick->Label, point + "  [quorbit-test]  2.00 MB");

    const int afterMount = changes;
    QTest::qWait(200);
    EXPECT_EQ(changes, afterMount);  // one change is reported, not again and again
    ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > afterMount; }, 5000));
    const std::vector<TDriveInfo> unmounted = TDriveComboBox::SystemDrives();
    EXPECT_TRUE(std::none_of(unmounted.begin(), unmounted.end(), [&](const TDriveInfo& d) { return d.Root == point; }));
}

}  // namespace
