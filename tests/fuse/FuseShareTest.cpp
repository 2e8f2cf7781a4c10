// The share that stops answering, as the other tests use it: its tree, its
// waits, its release, the interrupts it honours or not, and a teardown that
// ends every stuck call and leaves no mount behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "FuseShare.h"
#include "platform/Directory.h"

namespace {

using TClock = std::chrono::steady_clock;
using TNames = std::vector<std::string>;

// The names of a directory (without "." and ".."), sorted, or the error
// that stopped the listing.
struct TListing {
    int Error = -1;
    TNames Names;
};

TListing List(const std::string& Path) {
    TListing listing;
    DIR* dir = opendir(Path.c_str());
    if (!dir) {
        listing.Error = errno;
        return listing;
    }
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") listing.Names.push_back(name);
        errno = 0;
    }
    listing.Error = errno;
    closedir(dir);
    std::sort(listing.Names.begin(), listing.Names.end());
    return listing;
}

// A call made on a thread of its own, which may stay stuck in the share.
// The share is aborted before the thread is joined, so that a test that
// fails still ends: declare the object after the share and after what the
// call writes to.
class TStuckCall {
public:
    TStuckCall(TFuseShare& Share, std::function<void()> Call) : FShare(Share) {
        FThread = std::thread([this, Call = std::move(Call)] {
            Call();
            FDone = true;
        });
    }
    ~TStuckCall() { Finish(0); }
    TStuckCall(const TStuckCall&) = delete;
    TStuckCall& operator=(const TStuckCall&) = delete;

    bool Done() const { return FDone; }
    // Whether the call ended on its own within TimeoutMs; the thread is
    // joined either way, the share aborted first when the call did not end.
    bool Finish(int TimeoutMs) {
        if (!FThread.joinable()) return FEnded;
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
        while (!FDone && TClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        FEnded = FDone;
        if (!FEnded) FShare.Abort();
        FThread.join();
        return FEnded;
    }

private:
    TFuseShare& FShare;
    std::thread FThread;
    std::atomic<bool> FDone{false};
    bool FEnded = false;
};

// A process of its own that opens a directory of the share and ends. Killed
// and reaped when the object goes: declare it before the share, so that the
// share is aborted first and the process can end.
class TOpeningChild {
public:
    TOpeningChild() = default;
    ~TOpeningChild() {
        if (FPid <= 0) return;
        kill(FPid, SIGKILL);
        int status;
        while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    TOpeningChild(const TOpeningChild&) = delete;
    TOpeningChild& operator=(const TOpeningChild&) = delete;

    pid_t Start(const std::string& Path) {
        const char* path = Path.c_str();
        FPid = fork();
        if (FPid == 0) {
            // Only what is safe after a fork of a process with threads.
            int fd = open(path, O_RDONLY | O_DIRECTORY);
            _exit(fd >= 0 ? 0 : 1);
        }
        return FPid;
    }
    // Whether the process has ended (and been reaped) within TimeoutMs.
    bool Reaped(int TimeoutMs, int* Status) {
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
        for (;;) {
            pid_t done = waitpid(FPid, Status, WNOHANG);
            if (done == FPid) {
                FPid = -1;
                return true;
            }
            if (done < 0 && errno != EINTR) return false;
            if (TClock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The state letter of /proc/PID/stat ('S', 'D', 'Z' ...), 0 when gone.
    char State() const {
        std::ifstream in("/proc/" + std::to_string(FPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t paren = text.rfind(')');
        return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
    }

private:
    pid_t FPid = -1;
};

// Lists Path on a thread of its own: true with the listing when the call
// ends within ten seconds; otherwise the share is aborted, so that a server
// that lets one waiting call hold up the rest fails the test, and does not
// hang it.
bool ListOnItsOwn(TFuseShare& Share, const std::string& Path, TListing& Listing) {
    TStuckCall call(Share, [&] { Listing = List(Path); });
    return call.Finish(10000);
}

const TNames RootWithStuck = {"d0", "d1", "d2", "slow"};
const TNames StuckNames = {"x", "y"};

}  // namespace

TEST(FuseShare, TreeListsItsDirectoriesWithTheirFiles) {
    TTempTree tree;
    // A stuck directory that answers only after two seconds: none of the
    // calls below may wait for it.
    TFuseShare share(tree.Dir("mnt"), {"--dirs", "4", "--stuck", "slow", "--delay-ms", "2000"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    TListing root = List(share.Path(""));
    EXPECT_EQ(root.Error, 0);
    EXPECT_EQ(root.Names, (TNames{"d0", "d1", "d2", "d3", "slow"}));
    for (int i = 0; i < 4; ++i) {
        const std::string dir = share.Path(Numbered("d", i));
        struct stat st;
        ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
        TListing listing = List(dir);
        EXPECT_EQ(listing.Error, 0) << dir;
        EXPECT_EQ(listing.Names, TNames{"f"}) << dir;
        ASSERT_EQ(lstat((dir + "/f").c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << dir;
        EXPECT_EQ(st.st_size, 1000) << dir;
    }
    struct stat st;
    ASSERT_EQ(lstat(share.Path("slow").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(lstat(share.Path("d4").c_str(), &st), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(share.Waits(), TNames{});
}

// A wide directory told to answer three entries a read: every getdents64,
// with room for thousands, gives at most three, and they add up to the whole
// directory with its sizes; the entries' types are given, or unknown when
// told.
TEST(FuseShare, AWideDirectoryIsListedAFewEntriesARead) {
    constexpr int Wide = 700;
    struct {
        const char* Name;
        std::vector<std::string> Args;
        unsigned char DirType, FileType;
    } cases[] = {
        {"types given", {}, DT_DIR, DT_REG},
        {"types unknown", {"--unknown-types"}, DT_UNKNOWN, DT_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempTree tree;
        std::vector<std::string> args = {"--dirs", "2", "--wide", std::to_string(Wide), "--entries-per-read", "3"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        TFuseShare share(tree.Dir("mnt"), args);
        if (!share.Mounted()) GTEST_SKIP() << share.Why();

        TFd dir(open(share.Path("wide").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir.Valid());
        std::vector<char> buffer(DirBufferSize);
        TNames names;
        int reads = 0, most = 0, typed = 0;
        for (;;) {
            const long got = syscall(SYS_getdents64, dir.Get(), buffer.data(), buffer.size());
            ASSERT_GE(got, 0) << std::strerror(errno);
            if (got == 0) break;
            ++reads;
            int entries = 0;
            ForEachDirent(buffer.data(), got, [&](const TLinuxDirent64& d) {
                ++entries;
                if (IsDotName(d.d_name)) return;
                names.push_back(d.d_name);
                if (d.d_type == (d.d_name[0] == 'w' ? c.DirType : c.FileType)) ++typed;
            });
            most = std::max(most, entries);
        }
        EXPECT_EQ(most, 3);
        EXPECT_EQ(reads, (2 * Wide + 2 + 2) / 3);
        TNames expected;
        for (int k = 0; k < Wide; ++k) {
            expected.push_back(Numbered("w", k));
            expected.push_back(Numbered("g", k));
        }
        EXPECT_EQ(names, expected);  // in their turns, each once
        EXPECT_EQ(typed, 2 * Wide);

        for (int k : {0, 1, Wide - 1}) {
            struct stat st;
            ASSERT_EQ(lstat(share.Path("wide/" + Numbered("g", k)).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_size, k + 1);
            ASSERT_EQ(lstat(share.Path("wide/" + Numbered("w", k)).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(List(share.Path("wide/" + Numbered("w", k))).Names, TNames{"f"});
        }
        EXPECT_EQ(List(share.Path("")).Names, (TNames{"d0", "d1", "wide"}));
    }
}

TEST(FuseShare, TreeWithoutOptionsHoldsThreeDirectories) {
    TTempTree tree;
    TFuseShare share(tree.Dir("mnt"), {});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    TListing root = List(share.Path(""));
    EXPECT_EQ(root.Error, 0);
    EXPECT_EQ(root.Names, (TNames{"d0", "d1", "d2"}));
}

TEST(FuseShare, StuckDirectoryAnswersAfterItsDelay) {
    TTempTree tree;
    TFuseShare share(tree.Dir("mnt"), {"--stuck", "slow", "--delay-ms", "200"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    const TClock::time_point start = TClock::now();
    TListing stuck = List(share.Path("slow"));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    EXPECT_EQ(stuck.Error, 0);
    EXPECT_EQ(stuck.Names, StuckNames);
    EXPECT_GE(waited.count(), 190);
    TNames waits = share.Waits();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front(), "wait opendir");

    // What lies below waits too, and then answers as the rest of the tree.
    struct stat st;
    ASSERT_EQ(lstat(share.Path("slow/x/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1000);
    waits = share.Waits();
    EXPECT_NE(std::find(waits.begin(), waits.end(), "wait lookup"), waits.end());
}

TEST(FuseShare, StuckDirectoryWaitsUntilReleasedWhileTheRestAnswers) {
    TTempTree tree;
    TFuseShare share(tree.Dir("mnt"), {"--stuck", "slow", "--delay-ms", "-1"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    TListing stuck;
    TStuckCall call(share, [&] { stuck = List(share.Path("slow")); });
    ASSERT_TRUE(share.AwaitWaits(1));
    TListing root, ordinary;
    ASSERT_TRUE(ListOnItsOwn(share, share.Path(""), root));
    EXPECT_EQ(root.Error, 0);
    EXPECT_EQ(root.Names, RootWithStuck);
    ASSERT_TRUE(ListOnItsOwn(share, share.Path("d1"), ordinary));
    EXPECT_EQ(ordinary.Names, TNames{"f"});
    EXPECT_FALSE(call.Done());
    EXPECT_EQ(share.Waits(), TNames{"wait opendir"});

    share.Release();
    ASSERT_TRUE(call.Finish(10000));
    EXPECT_EQ(stuck.Error, 0);
    EXPECT_EQ(stuck.Names, StuckNames);

    // Released for good: later calls answer without a wait.
    const size_t waitsBefore = share.Waits().size();
    EXPECT_EQ(List(share.Path("slow/y")).Names, TNames{"f"});
    EXPECT_EQ(share.Waits().size(), waitsBefore);
}

TEST(FuseShare, StatfsAnswersAtOnceWithItsCounts) {
    TTempTree tree;
    TFuseShare share(tree.Dir("mnt"), {"--stuck", "slow", "--delay-ms", "-1"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    struct statvfs st;
    ASSERT_EQ(statvfs(share.Path("").c_str(), &st), 0);
    EXPECT_EQ(st.f_blocks, 1000u);
    EXPECT_EQ(st.f_bfree, 600u);
    EXPECT_EQ(st.f_bavail, 500u);
    EXPECT_EQ(st.f_bsize, 4096u);
    EXPECT_EQ(st.f_frsize, 4096u);
    EXPECT_EQ(share.Waits(), TNames{});
}

TEST(FuseShare, StuckStatfsWaitsUntilReleased) {
    TTempTree tree;
    TFuseShare share(tree.Dir("mnt"), {"--stuck-statfs", "--delay-ms", "-1"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    int result = -1;
    struct statvfs st = {};
    TStuckCall call(share, [&] { result = statvfs(share.Path("").c_str(), &st); });
    ASSERT_TRUE(share.AwaitWaits(1));
    EXPECT_EQ(share.Waits(), TNames{"wait statfs"});
    TListing root;
    ASSERT_TRUE(ListOnItsOwn(share, share.Path(""), root));
    EXPECT_EQ(root.Names, (TNames{"d0", "d1", "d2"}));
    EXPECT_FALSE(call.Done());

    share.Release();
    ASSERT_TRUE(call.Finish(10000));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(st.f_blocks, 1000u);
    EXPECT_EQ(st.f_bavail, 500u);
}

TEST(FuseShare, KilledCallerEndsWhenInterruptsAreHonoured) {
    TTempTree tree;
    TOpeningChild child;
    TFuseShare share(tree.Dir("mnt"), {"--stuck", "slow", "--delay-ms", "-1"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    const pid_t pid = child.Start(share.Path("slow"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(share.AwaitWaits(1));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(child.Reaped(10000, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The share still answers, and was not released to let the process go.
    TListing root;
    ASSERT_TRUE(ListOnItsOwn(share, share.Path(""), root));
    EXPECT_EQ(root.Names, RootWithStuck);
    EXPECT_EQ(share.Waits(), TNames{"wait opendir"});
}

TEST(FuseShare, KilledCallerStaysWithoutInterruptsUntilReleased) {
    TTempTree tree;
    TOpeningChild child;
    TFuseShare share(tree.Dir("mnt"), {"--stuck", "slow", "--delay-ms", "-1", "--no-interrupts"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    const pid_t pid = child.Start(share.Path("slow"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(share.AwaitWaits(1));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Killed, the process waits for the answer uninterruptibly, as it would
    // on a share that ignores interrupts.
    char state = child.State();
    const TClock::time_point deadline = TClock::now() + std::chrono::seconds(5);
    while (state != 'D' && state != 'Z' && state != 0 && TClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state = child.State();
    }
    ASSERT_EQ(state, 'D');
    // A while later, the share having answered other calls meanwhile (a
    // server that honours the interrupt has answered it by then, and the
    // process has ended), it still waits.
    TListing root, ordinary;
    ASSERT_TRUE(ListOnItsOwn(share, share.Path(""), root));
    ASSERT_TRUE(ListOnItsOwn(share, share.Path("d0"), ordinary));
    EXPECT_EQ(child.State(), 'D');

    share.Release();
    int status = 0;
    ASSERT_TRUE(child.Reaped(10000, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(FuseShare, CallsOfOtherProcessesAnswerAtOnce) {
    TTempTree tree;
    TFuseShare share(tree.Dir("mnt"), {"--stuck", "slow", "--stuck-statfs", "--delay-ms", "-1"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();

    // A process that is no descendant of the test's (its parent gone, it is
    // someone else's) opens the stuck directory and asks for the free space,
    // then says whether both answered.
    int done[2];
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    const std::string path = share.Path("slow");
    const char* stuck = path.c_str();
    const pid_t middle = fork();
    if (middle == 0) {
        // Only what is safe after a fork of a process with threads.
        const pid_t self = getpid();
        if (fork() == 0) {
            const timespec pause = {0, 1000000};
            while (getppid() == self) nanosleep(&pause, nullptr);
            struct statfs st;
            const int fd = open(stuck, O_RDONLY | O_DIRECTORY);
            const char answer = fd >= 0 && statfs(stuck, &st) == 0 ? 'y' : 'n';
            ssize_t written = write(done[1], &answer, 1);
            (void)written;
            _exit(0);
        }
        _exit(0);
    }
    close(done[1]);
    ASSERT_GT(middle, 0);
    int status = 0;
    ASSERT_EQ(waitpid(middle, &status, 0), middle);
    pollfd wait = {done[0], POLLIN, 0};
    const int answered = poll(&wait, 1, 10000);
    char answer = 0;
    if (answered == 1) {
        EXPECT_EQ(read(done[0], &answer, 1), 1);
    }
    close(done[0]);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(share.Waits(), TNames{});
}

TEST(FuseShare, AbortEndsAStuckCallWithAnErrorAndDetachesTheMount) {
    TTempTree tree;
    TFuseShare share(tree.Dir("mnt"), {"--stuck", "slow", "--delay-ms", "-1", "--no-interrupts"});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();
    ASSERT_TRUE(MountedOn(share.MountPoint()));

    TListing stuck;
    TStuckCall call(share, [&] { stuck = List(share.Path("slow")); });
    ASSERT_TRUE(share.AwaitWaits(1));
    share.Abort();
    ASSERT_TRUE(call.Finish(10000));
    EXPECT_TRUE(stuck.Error == ECONNABORTED || stuck.Error == ENOTCONN) << stuck.Error;
    EXPECT_FALSE(share.Mounted());
    EXPECT_FALSE(MountedOn(share.MountPoint()));
    // The folder below is back, empty.
    TListing under = List(share.MountPoint());
    EXPECT_EQ(under.Error, 0);
    EXPECT_EQ(under.Names, TNames{});
    share.Abort();
}

TEST(FuseShare, TeardownEndsAStuckCallAndLeavesNoMount) {
    TTempTree tree;
    const std::string point = tree.Dir("mnt");
    TListing stuck;
    // Joined once the share is gone, however the block below ends.
    std::thread thread;
    struct TJoin {
        std::thread& Thread;
        ~TJoin() {
            if (Thread.joinable()) Thread.join();
        }
    } join{thread};
    {
        TFuseShare share(point, {"--stuck", "slow", "--delay-ms", "-1", "--no-interrupts"});
        if (!share.Mounted()) GTEST_SKIP() << share.Why();
        thread = std::thread([&stuck, path = share.Path("slow")] { stuck = List(path); });
        ASSERT_TRUE(share.AwaitWaits(1));
    }
    thread.join();
    EXPECT_TRUE(stuck.Error == ECONNABORTED || stuck.Error == ENOTCONN) << stuck.Error;
    EXPECT_FALSE(MountedOn(point));
}
