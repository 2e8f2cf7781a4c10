// The directory layer: opening below a directory by way of directories
// alone, the descriptors the process may still open, the descriptor tables
// of threads, and the rule of whether one path lies below another.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Fixtures.h"
#include "platform/Directory.h"

// A path below a directory opened only where it leads there by way of
// directories alone: in one call, and a name at a time for a path too long
// for one (what a system without that call also takes).
TEST(OpenBelowWithoutLinks, OnlyDirectoriesOnTheWayAndTheTreeNeverLeft) {
    TTempTree tree;
    tree.Dir("a/b/c");
    tree.File("a/file", 1);
    tree.Symlink("a/link", tree.Path("a/b"));
    tree.Symlink("up", "..");
    // A chain long enough that a path through it is longer than PATH_MAX.
    std::string longer;
    for (int k = 0; longer.size() < PATH_MAX + 100; ++k)
        longer += (k ? "/" : "") + std::string(200, char('a' + k % 26));
    ASSERT_EQ(system(("mkdir -p " + tree.Path("a/b/c/") + longer).c_str()), 0);
    const TFd root = OpenDirectory(tree.Root(), O_PATH);
    ASSERT_TRUE(root.Valid());
    struct TCase {
        std::string Relative;
        int Errno;  // 0: opened
        bool Deep;  // whether the long chain below a/b/c follows it
    };
    const TCase cases[] = {
        {"a/b/c", 0, true},
        {"a/link/c", ELOOP, true},
        {"up/a/b/c", ELOOP, true},
        {"a/../a/b/c", EXDEV, true},
        {"a/link", ELOOP, false},
        {"a/file", ENOTDIR, false},
        {"", 0, false},
    };
    for (const std::string& tail : {std::string(), "/" + longer}) {
        SCOPED_TRACE(tail.empty() ? "in one call" : "a name at a time");
        for (const TCase& c : cases) {
            const std::string relative = c.Relative + (c.Deep ? tail : "");
            SCOPED_TRACE(c.Relative);
            errno = 0;
            const TFd opened = OpenBelowWithoutLinks(root.Get(), relative, O_RDONLY);
            EXPECT_EQ(opened.Valid(), c.Errno == 0);
            // A link tells as one or as no directory, by where it stands.
            if (c.Errno == ELOOP || c.Errno == ENOTDIR) {
                EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
            } else if (c.Errno) {
                EXPECT_EQ(errno, c.Errno);
            }
        }
    }
}

// What the process may still open: its limit less what it holds, one for one
// as descriptors are opened and closed, and never below nothing.
TEST(DescriptorsToSpare, TheLimitLessThoseOpen) {
    const int open = OpenDescriptors();
    {
        TDescriptorLimit limit(unsigned(open + 50));
        ASSERT_TRUE(limit.Held());
        struct rlimit files;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
        // OpenDescriptors counts the one it lists them with as well.
        const long long spare = (long long)files.rlim_cur - (open - 1);
        EXPECT_EQ(DescriptorsToSpare(), spare);
        std::vector<TFd> held;
        for (int k = 0; k < 20; ++k) held.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(DescriptorsToSpare(), spare - 20);
    }
    {
        // A limit lowered below what is open already leaves nothing.
        TDescriptorLimit limit(unsigned(open - 3));
        ASSERT_TRUE(limit.Held());
        EXPECT_EQ(DescriptorsToSpare(), 0);
    }
}

// A thread with a descriptor table of its own: it keeps the standard three
// and the one it was given, under their numbers, and nothing else of the
// process's; what it opens is its own, and the process takes it only as a
// duplicate, which shares its position; the thread takes one of the
// process's the same way. Nothing of its table outlives it.
TEST(DescriptorTables, AThreadsOwnTableKeepsItsDescriptorsApart) {
    TTempTree tree;
    tree.File("kept/f", 1);
    tree.File("file", 10);
    {
        std::FILE* f = std::fopen(tree.Path("file").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0123456789", f);
        std::fclose(f);
    }
    const int before = OpenDescriptors();
    TFd kept(::open(tree.Path("kept").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TFd other(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(kept.Valid() && other.Valid());
    const bool pulls = ThreadsCanPullDescriptors();

    std::mutex lock;
    std::condition_variable changed;
    int step = 0;
    pid_t tid = 0;
    int threadsFile = -1;
    struct {
        bool Taken = false, KeptThere = false, OtherThere = true, StandardThere = false, Pulled = false;
        std::string ReadAfter;
    } seen;
    std::thread thread([&] {
        seen.Taken = TakeOwnDescriptorTable(kept.Get());
        seen.KeptThere = fcntl(kept.Get(), F_GETFD) >= 0 && faccessat(kept.Get(), "f", F_OK, 0) == 0;
        seen.OtherThere = fcntl(other.Get(), F_GETFD) >= 0;
        seen.StandardThere = fcntl(2, F_GETFD) >= 0;
        TFd file(::open(tree.Path("file").c_str(), O_RDONLY | O_CLOEXEC));
        if (pulls) {
            const TFd process = ThreadHandle(0);
            seen.Pulled = process.Valid() && PullDescriptor(process.Get(), other.Get()).Valid();
        }
        std::unique_lock<std::mutex> hold(lock);
        tid = pid_t(gettid());
        threadsFile = file.Get();
        step = 1;
        changed.notify_all();
        changed.wait(hold, [&] { return step == 2; });
        // After the process read three bytes through its duplicate.
        char text[4] = {};
        if (::read(file.Get(), text, 3) == 3) seen.ReadAfter = text;
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return step == 1; });
    }
    EXPECT_TRUE(seen.Taken);
    EXPECT_TRUE(seen.KeptThere);
    EXPECT_TRUE(seen.StandardThere);
    EXPECT_FALSE(seen.OtherThere);
    // The thread's file is nowhere in the process's table.
    struct stat mine, there;
    ASSERT_EQ(stat(tree.Path("file").c_str(), &mine), 0);
    const bool inProcess =
        fstat(threadsFile, &there) == 0 && there.st_ino == mine.st_ino && there.st_dev == mine.st_dev;
    EXPECT_FALSE(inProcess);
    if (pulls) {
        EXPECT_TRUE(seen.Pulled);
        const TFd handle = ThreadHandle(tid);
        ASSERT_TRUE(handle.Valid());
        const TFd pulled = PullDescriptor(handle.Get(), threadsFile);
        ASSERT_TRUE(pulled.Valid());
        ASSERT_EQ(fstat(pulled.Get(), &there), 0);
        EXPECT_EQ(there.st_ino, mine.st_ino);
        EXPECT_TRUE(fcntl(pulled.Get(), F_GETFD) & FD_CLOEXEC);
        char text[4] = {};
        EXPECT_EQ(::read(pulled.Get(), text, 3), 3);
        EXPECT_STREQ(text, "012");
        // None to take where the thread has no such descriptor.
        EXPECT_FALSE(PullDescriptor(handle.Get(), 1000).Valid());
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        step = 2;
        changed.notify_all();
    }
    thread.join();
    if (pulls) {
        EXPECT_EQ(seen.ReadAfter, "345");
    }
    kept.Reset();
    other.Reset();
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(PathTest, LiesBelowComparesWholeNames) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"/a", "/a/b", true},     {"/a", "/a/b/c", true}, {"/", "/a", true},     {"/a/", "/a/b", true},
        {"/a", "/ab", false},     {"/a", "/a", false},    {"/a/b", "/a", false}, {"/a", "/b/a", false},
        {"/a b", "/a b/c", true}, {"", "/a", false},
    };
    for (const auto& [ancestor, path, below] : cases)
        EXPECT_EQ(LiesBelow(ancestor, path), below) << ancestor << " " << path;
}
