// The directory reader on worker threads, on its own: what it reads for each
// directory, what it passes over, how it opens directories with few
// descriptors and paths beyond the system's limit, and how it stops.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "platform/DirReadAhead.h"
#include "platform/Directory.h"
#include "platform/DiskCalls.h"

namespace {

struct TDirSeen {
    std::string Path;
    std::int64_t OwnSize;
    bool operator==(const TDirSeen&) const = default;
};

void PrintTo(const TDirSeen& D, std::ostream* Out) {
    *Out << D.Path << " own " << D.OwnSize;
}

// Every directory below Path, Path itself first, in pre-order with each
// directory's subdirectories in the order it lists them, read with readdir
// and lstat; directories on other volumes are not entered.
void Reference(const std::string& Path, dev_t Dev, std::vector<TDirSeen>& Out) {
    const std::size_t self = Out.size();
    Out.push_back({Path, 0});
    std::vector<std::string> children;
    if (DIR* d = opendir(Path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            if (lstat((Path + "/" + name).c_str(), &st) != 0) continue;
            if (!S_ISDIR(st.st_mode))
                Out[self].OwnSize += st.st_size;
            else if (st.st_dev == Dev)
                children.push_back(name);
        }
        closedir(d);
    }
    for (const std::string& child : children) Reference(Path + "/" + child, Dev, Out);
}

std::vector<TDirSeen> Reference(const std::string& Root) {
    std::vector<TDirSeen> out;
    struct stat st;
    if (lstat(Root.c_str(), &st) == 0) Reference(Root, st.st_dev, out);
    return out;
}

// The subdirectories of Path the reader keeps, in the order the directory
// lists them: those on its own volume that are not Path itself or one of its
// ancestors.
std::vector<std::string> SubdirectoryNames(const std::string& Path) {
    std::vector<std::string> names;
    const TFd self = OpenDirectory(Path, O_RDONLY);
    const std::vector<TDirId> listed = self.Valid() ? DirectoryAndAncestors(self.Get()) : std::vector<TDirId>{};
    if (DIR* d = opendir(Path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            struct stat st;
            if (name != "." && name != ".." && lstat((Path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                !IsSystemDirectory(listed, {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)}))
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// The node of the Index-th subdirectory of a directory, over all its parts;
// null when it has fewer or a part cannot be read.
const TDirReadAhead::TNode* NodeAt(TDirReadAhead& Reader, const TDirReadAhead::TNode* Node, std::size_t Index) {
    for (const TDirReadAhead::TNode* part = Node; part && Reader.Read(part); part = Reader.Rest(part)) {
        std::size_t count = 0;
        while (Reader.ChildAt(part, std::uint32_t(count))) ++count;
        if (Index < count) return Reader.ChildAt(part, std::uint32_t(Index));
        Index -= count;
    }
    return nullptr;
}

// The node of subdirectory Name of Node, found at its place among Names (as
// SubdirectoryNames gave them for Node's directory); null for another name.
const TDirReadAhead::TNode* ChildNamed(TDirReadAhead& Reader, const TDirReadAhead::TNode* Node,
                                       const std::vector<std::string>& Names, const std::string& Name) {
    const auto at = std::find(Names.begin(), Names.end(), Name);
    return at == Names.end() ? nullptr : NodeAt(Reader, Node, std::size_t(at - Names.begin()));
}

const TDirReadAhead::TNode* ChildNamed(TDirReadAhead& Reader, const TDirReadAhead::TNode* Node, const std::string& Path,
                                       const std::string& Name) {
    return ChildNamed(Reader, Node, SubdirectoryNames(Path), Name);
}

// The own size of a directory the reader read whole; -1 when it did not.
std::int64_t OwnSize(TDirReadAhead& Reader, const TDirReadAhead::TNode* Node) {
    std::int64_t own = 0;
    return Reader.WholeOwnSize(Node, own) ? own : -1;
}

// What the reader gives, in the same order, asking each node's
// subdirectories by their place among those the directory lists.
void Collect(TDirReadAhead& Reader, const TDirReadAhead::TNode* Node, const std::string& Path,
             std::vector<TDirSeen>& Out) {
    if (!Reader.Read(Node)) {
        ADD_FAILURE() << "not read: " << Path;
        return;
    }
    Out.push_back({Path, OwnSize(Reader, Node)});
    const std::vector<std::string> names = SubdirectoryNames(Path);
    for (std::size_t k = 0; k < names.size(); ++k) {
        const TDirReadAhead::TNode* child = NodeAt(Reader, Node, k);
        if (!child) {
            ADD_FAILURE() << "no node for " << Path << "/" << names[k];
            continue;
        }
        Collect(Reader, child, Path + "/" + names[k], Out);
    }
    EXPECT_EQ(NodeAt(Reader, Node, names.size()), nullptr) << Path;
}

// A chain of Depth directories named Name below Root, each holding a file f
// of its level's size and beside it a directory Name-side with a file g of
// twice that and a directory h (so that it is not a directory without
// subdirectories, which a read of its level reads along with it); made and
// removed by descriptor, as its paths are longer than the system takes at
// once.
class TChain {
public:
    TChain(const std::string& Root, int Depth, const std::string& Name) : FRoot(Root) {
        int dir = open(Root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < Depth && dir >= 0; ++level) {
            const std::string side = Name + "-side";
            EXPECT_EQ(mkdirat(dir, Name.c_str(), 0755), 0);
            EXPECT_EQ(mkdirat(dir, side.c_str(), 0755), 0);
            MakeFile(dir, Name + "/f", level);
            MakeFile(dir, side + "/g", 2 * level);
            EXPECT_EQ(mkdirat(dir, (side + "/h").c_str(), 0755), 0);
            const int next = openat(dir, Name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(dir);
            dir = next;
        }
        if (dir >= 0) close(dir);
    }
    // Where each level's next level stands among the two subdirectories it
    // lists, as the top lists them.
    static void NextAt(const std::string& Root, const std::string& Name, std::size_t& At) {
        const std::vector<std::string> top = SubdirectoryNames(Root);
        ASSERT_EQ(top.size(), 2u);
        At = top[0] == Name ? 0 : 1;
    }
    ~TChain() {
        const int dir = open(FRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) RemoveBelow(dir);
    }

private:
    static void MakeFile(int Dir, const std::string& Relative, off_t Size) {
        const int fd = openat(Dir, Relative.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << Relative;
        if (fd < 0) return;
        EXPECT_EQ(ftruncate(fd, Size), 0);
        close(fd);
    }
    // Empties the directory open as Dir, and closes Dir.
    static void RemoveBelow(int Dir) {
        DIR* d = fdopendir(Dir);
        if (!d) {
            close(Dir);
            return;
        }
        std::vector<std::pair<std::string, bool>> entries;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") entries.emplace_back(name, e->d_type == DT_DIR);
        }
        for (const auto& [name, isDir] : entries) {
            if (isDir) {
                const int below = openat(Dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (below >= 0) RemoveBelow(below);
            }
            unlinkat(Dir, name.c_str(), isDir ? AT_REMOVEDIR : 0);
        }
        closedir(d);
    }
    std::string FRoot;
};
}  // namespace

TEST(DirReadAhead, ReadsEveryDirectorysOwnSizeAndSubdirectories) {
    TTempTree tree;
    tree.File("top", 17);
    tree.File(".dot/inner/f", 3);
    tree.File("big/five", 5 * GiB);
    tree.File("big/two", 2 * GiB - 1);
    tree.Symlink("big/link", "five");         // 4 bytes: the link itself
    tree.Symlink("big/to-dir", tree.Root());  // a link is never a directory
    tree.Dir("empty");
    for (int d = 0; d < 60; ++d)
        for (int k = 0; k <= d % 5; ++k) tree.File(Numbered("wide/d", d) + Numbered("/f", k), d + k);
    const auto ref = Reference(tree.Root());
    ASSERT_EQ(ref.size(), 6u + 60u);
    for (int workers : {0, 1, 4}) {
        SCOPED_TRACE(workers);
        TDirReadAhead reader(tree.Root(), workers);
        EXPECT_EQ(reader.Workers(), workers);
        std::vector<TDirSeen> seen;
        Collect(reader, reader.Root(), tree.Root(), seen);
        EXPECT_EQ(seen, ref);
    }
    for (const TDirSeen& d : ref)
        if (d.Path == tree.Path("big")) {
            EXPECT_EQ(d.OwnSize, 7 * GiB - 1 + 4 + std::int64_t(tree.Root().size()));
        }
}

TEST(DirReadAhead, ARootThatCannotBeOpenedGivesNothing) {
    TTempTree tree;
    tree.File("file", 1);
    for (const std::string& root : {tree.Path("missing"), tree.Path("file"), std::string("relative/path")}) {
        SCOPED_TRACE(root);
        TDirReadAhead reader(root, 2);
        EXPECT_EQ(reader.Workers(), 0);
        EXPECT_FALSE(reader.Read(reader.Root()));
    }
}

// A directory gone before its turn, and one that cannot be opened, are not
// read; their siblings are.
TEST(DirReadAhead, ADirectoryThatCannotBeReadIsNotReadAndEndsNothing) {
    TTempTree tree;
    tree.File("gone/f", 1);
    tree.File("kept/f", 2);
    tree.File("closed/f", 3);
    // Each holds a subdirectory, so that the root's read does not read them
    // along with it; and no worker: the test chooses what is read when.
    for (const char* dir : {"gone/inner", "kept/inner", "closed/inner"}) tree.Dir(dir);
    TDirReadAhead reader(tree.Root(), 0);
    ASSERT_TRUE(reader.Read(reader.Root()));
    const std::vector<std::string> names = SubdirectoryNames(tree.Root());
    std::filesystem::remove_all(tree.Path("gone"));
    const bool root = RunningAsRoot();
    if (!root) chmod(tree.Path("closed").c_str(), 0);
    const TDirReadAhead::TNode* gone = ChildNamed(reader, reader.Root(), names, "gone");
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(reader.Read(gone));
    const TDirReadAhead::TNode* kept = ChildNamed(reader, reader.Root(), names, "kept");
    ASSERT_TRUE(reader.Read(kept));
    EXPECT_EQ(OwnSize(reader, kept), 2);
    if (!root) {
        const TDirReadAhead::TNode* closed = ChildNamed(reader, reader.Root(), names, "closed");
        ASSERT_NE(closed, nullptr);
        EXPECT_FALSE(reader.Read(closed));
    }
}

// Where root can mount: another volume in the tree and a bind mount of the
// tree into itself are passed over (no node), and a reader that starts inside
// the loop passes over the directory it comes back to.
TEST(DirReadAhead, OtherVolumesAndLoopsArePassedOver) {
    if (!OwnMountNamespace()) GTEST_SKIP() << "mounts are not permitted here";
    TTempTree tree;
    tree.File("a/f", 10);
    tree.Dir("a/volume");
    tree.Dir("a/loop");
    TMounts mounts;
    if (!mounts.Mount("quorbit-test", tree.Path("a/volume"), "tmpfs")) GTEST_SKIP() << "cannot mount tmpfs here";
    tree.File("a/volume/inside", 5000);
    ASSERT_TRUE(mounts.Mount(tree.Root(), tree.Path("a/loop"), nullptr, MS_BIND));

    for (int workers : {0, 3}) {
        SCOPED_TRACE(workers);
        TDirReadAhead reader(tree.Root(), workers);
        ASSERT_TRUE(reader.Read(reader.Root()));
        const TDirReadAhead::TNode* a = ChildNamed(reader, reader.Root(), tree.Root(), "a");
        ASSERT_TRUE(reader.Read(a));
        EXPECT_EQ(OwnSize(reader, a), 10);
        EXPECT_EQ(NodeAt(reader, a, 0), nullptr);  // neither "volume" nor "loop"

        TDirReadAhead inside(tree.Path("a/loop"), workers);
        ASSERT_TRUE(inside.Read(inside.Root()));
        EXPECT_EQ(NodeAt(inside, inside.Root(), 0), nullptr);  // not "a", its ancestor
    }
}

// The chain of 90 levels of 60-byte names under a limit of 80 descriptors,
// and the descriptors open once the limit holds.
struct TScarceChain {
    TTempTree Tree;
    const std::string Name = std::string(60, 'n');
    TChain Chain{Tree.Root(), 90, Name};
    TDescriptorLimit Few{80};
    const int Descriptors = OpenDescriptors();
    // Where the chain goes among each level's two subdirectories: every
    // level lists the same two names, so in the same order as the top.
    std::size_t ChainAt() const {
        std::size_t at = 0;
        TChain::NextAt(Tree.Root(), Name, at);
        return at;
    }
};

// Few descriptors: no more are kept than a share of the limit; a directory
// read beyond that keeps none, and its subdirectories are left unread. What
// is read is read right, and every descriptor is given back.
TEST(DirReadAhead, KeepsNoMoreDescriptorsThanItsShare) {
    TScarceChain scarce;
    ASSERT_TRUE(scarce.Few.Held());
    // Without workers the test chooses the order: down the chain first, so
    // that every level waits with one subdirectory unopened.
    const std::size_t chainAt = scarce.ChainAt();
    for (int workers : {0, 6}) {
        SCOPED_TRACE(workers);
        TDirReadAhead reader(scarce.Tree.Root(), workers);
        std::vector<const TDirReadAhead::TNode*> levels{reader.Root()};
        while (levels.size() <= 90 && reader.Read(levels.back())) {
            const int k = int(levels.size()) - 1;
            EXPECT_EQ(OwnSize(reader, levels.back()), k == 0 ? 0 : k - 1) << k;
            levels.push_back(NodeAt(reader, levels.back(), chainAt));
            ASSERT_NE(levels.back(), nullptr) << k;
        }
        EXPECT_LE(OpenDescriptors(), scarce.Descriptors + 80 / 4 + 1);
        if (workers == 0) {
            // Read down to where no more could be kept.
            EXPECT_GE(levels.size(), 10u);
            EXPECT_LT(levels.size(), 90u);
        }
        for (std::size_t k = 0; k + 1 < levels.size(); ++k) {
            const TDirReadAhead::TNode* side = NodeAt(reader, levels[k], 1 - chainAt);
            if (reader.Read(side)) {
                EXPECT_EQ(OwnSize(reader, side), 2 * std::int64_t(k)) << k;
            }
        }
    }
    EXPECT_EQ(OpenDescriptors(), scarce.Descriptors);
}

// Beyond that share the subdirectories wait for the owner's walk: once it
// gives their directory's path, they are read as the others, opened by
// their paths below the root (longer than the system takes at once, deep
// down), and every level of the chain is read right on any number of
// workers. A path that is not below the root gives nothing; one that leads
// to another directory reads no subdirectory of that one.
TEST(DirReadAhead, SubdirectoriesBeyondTheShareAreReadOnceTheirDirectorysPathIsGiven) {
    TScarceChain scarce;
    ASSERT_TRUE(scarce.Few.Held());
    const std::size_t chainAt = scarce.ChainAt();
    for (int workers : {0, 6}) {
        SCOPED_TRACE(workers);
        TDirReadAhead reader(scarce.Tree.Root(), workers);
        // Down the chain first, so that every level waits with one
        // subdirectory unopened; then the side of each level.
        std::vector<const TDirReadAhead::TNode*> levels{reader.Root()};
        std::string path = scarce.Tree.Root();
        int waited = 0;
        for (int k = 0; k < 90; ++k) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(reader.Read(levels.back()));
            const TDirReadAhead::TNode* next = NodeAt(reader, levels.back(), chainAt);
            ASSERT_NE(next, nullptr);
            if (!reader.Read(next)) {
                ++waited;
                // Beside the root: another folder of the same scarce.Name's length.
                std::string beside = scarce.Tree.Root();
                beside.back() = beside.back() == 'x' ? 'y' : 'x';
                reader.Adopt(levels.back(), beside + path.substr(scarce.Tree.Root().size()));
                reader.Adopt(levels.back(), scarce.Tree.Root() + "x");
                reader.Adopt(levels.back(), "/");
                EXPECT_FALSE(reader.Read(next));
                EXPECT_FALSE(reader.Read(NodeAt(reader, levels.back(), 1 - chainAt)));
                reader.Adopt(levels.back(), path);
                ASSERT_TRUE(reader.Read(next));
            }
            EXPECT_EQ(OwnSize(reader, next), k);
            path += "/" + scarce.Name;
            levels.push_back(next);
        }
        EXPECT_LE(OpenDescriptors(), scarce.Descriptors + 80 / 4 + 1);
        if (workers == 0) {
            EXPECT_GE(waited, 60);
        }
        for (int k = 0; k < 90; ++k)
            EXPECT_EQ(OwnSize(reader, NodeAt(reader, levels[std::size_t(k)], 1 - chainAt)), 2 * k) << k;
    }
    EXPECT_EQ(OpenDescriptors(), scarce.Descriptors);

    // Given the path of the directory above: its subdirectory of the same
    // scarce.Name is the level itself, not the level's subdirectory.
    TDirReadAhead reader(scarce.Tree.Root(), 0);
    const TDirReadAhead::TNode* level = reader.Root();
    std::string path = scarce.Tree.Root();
    for (int k = 0; k < 90; ++k) {
        ASSERT_TRUE(reader.Read(level));
        const TDirReadAhead::TNode* next = NodeAt(reader, level, chainAt);
        if (!reader.Read(next)) {
            ASSERT_GT(k, 0);
            reader.Adopt(level, path.substr(0, path.size() - scarce.Name.size() - 1));
            EXPECT_FALSE(reader.Read(next)) << k;
            break;
        }
        path += "/" + scarce.Name;
        level = next;
    }
}

// A directory of several parts read beyond that share keeps its descriptor
// for its rest alone: the rest reads on from it to the end, and the
// descriptor is given back with the last part.
TEST(DirReadAhead, ADirectoryOfPartsBeyondTheShareIsReadToItsEnd) {
    TTempTree tree;
    const std::string name(60, 'n');
    constexpr int depth = 30, files = 2000;
    TChain chain(tree.Root(), depth, name);
    std::string below;
    for (int k = 0; k < depth; ++k) below += (k == 0 ? "" : "/") + name;
    for (int k = 0; k < files; ++k) tree.File(below + Numbered("/p", k), 1);
    TDescriptorLimit few(80);
    ASSERT_TRUE(few.Held());
    const int descriptors = OpenDescriptors();
    std::size_t chainAt = 0;
    ASSERT_NO_FATAL_FAILURE(TChain::NextAt(tree.Root(), name, chainAt));
    {
        // Down the chain, every level keeping its descriptor for its side,
        // until the share runs out and the walk gives the paths.
        TDirReadAhead reader(tree.Root(), 0);
        const TDirReadAhead::TNode* level = reader.Root();
        std::string path = tree.Root();
        int waited = 0;
        for (int k = 0; k < depth; ++k) {
            ASSERT_TRUE(reader.Read(level)) << k;
            const TDirReadAhead::TNode* next = NodeAt(reader, level, chainAt);
            ASSERT_NE(next, nullptr) << k;
            if (!reader.Read(next)) {
                ++waited;
                reader.Adopt(level, path);
            }
            path += "/" + name;
            level = next;
        }
        EXPECT_GT(waited, 0);
        ASSERT_TRUE(reader.Read(level));
        EXPECT_NE(reader.Rest(level), nullptr);
        EXPECT_EQ(OwnSize(reader, level), files + depth - 1);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A root whose path is longer than the system takes at once is opened in
// steps.
TEST(DirReadAhead, ARootBeyondThePathLimitIsRead) {
    TTempTree tree;
    const std::string name(60, 'n');
    TChain chain(tree.Root(), 90, name);
    std::string deep = tree.Root();
    for (int k = 0; k < 89; ++k) deep += "/" + name;
    ASSERT_GT(deep.size(), std::size_t(PATH_MAX));
    std::size_t chainAt = 0;
    ASSERT_NO_FATAL_FAILURE(TChain::NextAt(tree.Root(), name, chainAt));
    for (int workers : {0, 2}) {
        TDirReadAhead reader(deep, workers);
        ASSERT_TRUE(reader.Read(reader.Root()));
        EXPECT_EQ(OwnSize(reader, reader.Root()), 88);
        const TDirReadAhead::TNode* bottom = NodeAt(reader, reader.Root(), chainAt);
        ASSERT_TRUE(reader.Read(bottom));
        EXPECT_EQ(OwnSize(reader, bottom), 89);
        const TDirReadAhead::TNode* side = NodeAt(reader, reader.Root(), 1 - chainAt);
        ASSERT_TRUE(reader.Read(side));
        EXPECT_EQ(OwnSize(reader, side), 2 * 89);
    }
}

// Workers are added while reads wait, up to the bound and the descriptors'
// share, and only then; what is read is the same, and every worker goes
// with the reader. A read that waits is one the test says waited (its
// worker held up meanwhile, as by a disk), or, by default, one that did
// block input: a tree just written is read from the cache and does none.
TEST(DirReadAhead, WorkersAreAddedWhileReadsWaitWithinTheirBound) {
    TTempTree tree;
    for (int d = 0; d < 2000; ++d) tree.File(Numbered("d", d % 30) + Numbered("/e", d) + "/f", d);
    const auto ref = Reference(tree.Root());
    auto waits = [](std::chrono::nanoseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
    };
    auto neverWaits = [](std::chrono::nanoseconds) { return false; };
    struct TCase {
        const char* Name;
        int MaxWorkers;
        std::function<bool(std::chrono::nanoseconds)> Waited;
        unsigned long Descriptors;  // 0: as the process has them
        int AtLeast, AtMost;
    } cases[] = {
        {"reads that wait add workers up to the bound", 6, waits, 0, 4, 6},
        {"reads that never wait add none", 6, neverWaits, 0, 2, 2},
        {"no bound above the workers started", 2, waits, 0, 2, 2},
        {"a sixteenth of the descriptors at most", 64, waits, 80, 3, 80 / 16},
        {"reads from the cache do no block input", 6, nullptr, 0, 2, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::optional<TDescriptorLimit> few;
        if (c.Descriptors > 0) {
            few.emplace(c.Descriptors);
            ASSERT_TRUE(few->Held());
        }
        const int threads = ThreadsNow();
        const int descriptors = OpenDescriptors();
        {
            TDirReadAhead reader(tree.Root(), 2, false, TDirReadAhead::DefaultKeptBytesLimit, {},
                                 TReadGrowth{c.MaxWorkers, c.Waited});
            std::vector<TDirSeen> seen;
            Collect(reader, reader.Root(), tree.Root(), seen);
            EXPECT_EQ(seen, ref);
            EXPECT_GE(reader.Workers(), c.AtLeast);
            EXPECT_LE(reader.Workers(), c.AtMost);
            EXPECT_LE(ThreadsNow(), threads + c.AtMost);
        }
        EXPECT_EQ(SettledThreads(threads), threads);
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

// A worker added while reads waited sleeps once they no longer wait, and is
// woken, rather than another started, once they wait again: the reads from
// the middle of the run on are made by the workers started first alone,
// those near its end by more again.
TEST(DirReadAhead, AddedWorkersSleepWhileReadsDoNotWait) {
    TTempTree tree;
    for (int d = 0; d < 3000; ++d) tree.File(Numbered("d", d % 30) + Numbered("/e", d) + "/f", d);
    std::mutex lock;
    std::vector<std::thread::id> callers;
    auto waited = [&](std::chrono::nanoseconds) {
        std::size_t call;
        {
            std::lock_guard<std::mutex> guard(lock);
            call = callers.size();
            callers.push_back(std::this_thread::get_id());
        }
        // Reads wait at first, then not for a long while, then again.
        const bool waits = call < 200 || call >= 1600;
        if (waits) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return waits;
    };
    auto distinct = [&](std::size_t From, std::size_t To) {
        std::vector<std::thread::id> ids(callers.begin() + std::ptrdiff_t(From), callers.begin() + std::ptrdiff_t(To));
        std::sort(ids.begin(), ids.end());
        return std::size_t(std::unique(ids.begin(), ids.end()) - ids.begin());
    };
    const int threads = ThreadsNow();
    {
        // This thread reads nothing itself, so that every directory is a
        // worker's read, however the threads are scheduled (workers run
        // below this thread's priority, and on a loaded machine it would
        // otherwise read many itself).
        TDirReadAhead reader(
            tree.Root(), 2, false, TDirReadAhead::DefaultKeptBytesLimit, [] { return true; }, TReadGrowth{6, waited});
        std::vector<TDirSeen> seen;
        Collect(reader, reader.Root(), tree.Root(), seen);
        EXPECT_EQ(seen, Reference(tree.Root()));
        reader.Stop();
        EXPECT_EQ(reader.Workers(), 6);
        ASSERT_GE(callers.size(), 2400u);
        EXPECT_GT(distinct(0, 200), 2u);
        // While reads do not wait, an added worker makes 32 reads in a row at
        // the most before it sleeps, and only a read that waited wakes it:
        // the reads before 200 that a worker had in hand when the others
        // went past 200, one a worker, may each still wake one once they
        // return. So the four added make no more than (4 + 6) * 32 of the
        // reads from 200 to 1600 between them (without sleeping, about four
        // sevenths of them, 800); the two started first all the rest
        // (however the threads were scheduled meanwhile).
        std::map<std::thread::id, std::size_t> middle;
        for (std::size_t k = 200; k < 1600; ++k) ++middle[callers[k]];
        std::vector<std::size_t> counts;
        for (const auto& [id, n] : middle) counts.push_back(n);
        std::sort(counts.rbegin(), counts.rend());
        std::size_t byAdded = 0;
        for (std::size_t k = 3; k < counts.size(); ++k) byAdded += counts[k];
        EXPECT_LE(byAdded, (4u + 6u) * 32u);
        EXPECT_GT(distinct(2000, callers.size()), 2u);
    }
    EXPECT_EQ(SettledThreads(threads), threads);
}

// The workers run below the priority of the thread that made the reader, the
// ones added as reads wait too (started by workers), so that the window's
// thread gets a core first.
TEST(DirReadAhead, WorkersRunBelowTheOwnersPriority) {
    TTempTree tree;
    for (int d = 0; d < 2000; ++d) tree.File(Numbered("d", d % 30) + Numbered("/e", d) + "/f", d);
    auto workerNices = [] {
        std::vector<int> nices;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name != TDirReadAhead::WorkerName) continue;
            errno = 0;
            const int nice = getpriority(PRIO_PROCESS, id_t(std::stoi(task.path().filename().string())));
            if (errno == 0) nices.push_back(nice);
        }
        return nices;
    };
    const int own = getpriority(PRIO_PROCESS, 0);
    // Every read waits, so that the workers grow; the owner waits for them
    // and they stay until the reader stops.
    auto waited = [](std::chrono::nanoseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
    };
    TDirReadAhead reader(
        tree.Root(), 2, false, TDirReadAhead::DefaultKeptBytesLimit, [] { return true; }, TReadGrowth{4, waited});
    std::vector<TDirSeen> seen;
    Collect(reader, reader.Root(), tree.Root(), seen);
    // At least one added by a worker.
    ASSERT_GE(reader.Workers(), 3);
    const std::vector<int> nices = workerNices();
    EXPECT_EQ(nices,
              std::vector<int>(std::size_t(reader.Workers()), std::min(own + TDirReadAhead::WorkerNiceness, 19)));
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own);
    reader.Stop();
}

TEST(DirReadAhead, StopEndsTheWorkersAtOnceAndLeavesNothingRunning) {
    TTempTree tree;
    for (int d = 0; d < 2000; ++d) tree.File(Numbered("d", d % 30) + Numbered("/e", d) + "/f", d);
    const int threads = ThreadsNow();
    const int descriptors = OpenDescriptors();
    {
        TDirReadAhead reader(tree.Root(), 8);
        EXPECT_EQ(reader.Workers(), 8);
        EXPECT_LE(ThreadsNow(), threads + 8);
        reader.Stop();
        EXPECT_EQ(SettledThreads(threads), threads);
        // What was read by then keeps its figures; the rest is not read, and
        // asking for it does not wait.
        if (reader.Read(reader.Root())) {
            for (int d = 0; d < 30; ++d) {
                const TDirReadAhead::TNode* child = reader.ChildAt(reader.Root(), std::uint32_t(d));
                ASSERT_NE(child, nullptr);
                if (reader.Read(child)) {
                    EXPECT_EQ(OwnSize(reader, child), 0);
                }
            }
        }
        EXPECT_EQ(SettledThreads(threads), threads);
    }
    EXPECT_EQ(SettledThreads(threads), threads);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // Gone with the reader, stopped or not.
    { TDirReadAhead reader(tree.Root(), 4); }
    EXPECT_EQ(SettledThreads(threads), threads);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A reader let go while a worker is still in a read: one that is ready to
// run (here busy, as one below the owner's priority is on a machine whose
// cores are all taken) waits for no disk and is waited for, up to a bound;
// one asleep in the kernel past the short wait (as on a disk that stopped
// answering) is left to end alone, and is counted until it has.
TEST(DirReadAhead, ALetGoReaderWaitsForWorkersThatRunAndLeavesThoseAsleep) {
    TTempTree tree;
    for (int d = 0; d < 200; ++d) tree.File(Numbered("d", d) + "/f", d);
    using namespace std::chrono_literals;
    struct TCase {
        const char* Name;
        bool Busy;  // or asleep
        std::chrono::milliseconds For;
        bool Left;
    } cases[] = {
        {"busy for a moment: waited for", true, 150ms, false},
        {"busy beyond the bound: left", true, TDirReadAhead::RunnableBound + 700ms, true},
        {"asleep: left", false, 300ms, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int threads = ThreadsNow();
        const int left = ThreadsLeftOnDisk();
        TFlag inRead;
        // The worker's first read does not end until For has passed.
        auto waited = [&, first = true](std::chrono::nanoseconds) mutable {
            if (!std::exchange(first, false)) return false;
            inRead.Raise();
            const auto until = std::chrono::steady_clock::now() + c.For;
            if (!c.Busy) std::this_thread::sleep_until(until);
            while (std::chrono::steady_clock::now() < until) {
            }
            return false;
        };
        auto reader = std::make_unique<TDirReadAhead>(tree.Root(), 1, false, TDirReadAhead::DefaultKeptBytesLimit,
                                                      std::function<bool()>{}, TReadGrowth{2, waited});
        ASSERT_TRUE(inRead.WaitFor(10s));
        TDirReadAhead::Abandon(std::move(reader), 20ms);
        EXPECT_EQ(ThreadsLeftOnDisk(), left + (c.Left ? 1 : 0));
        EXPECT_EQ(SettledThreads(threads), threads);
        EXPECT_EQ(ThreadsLeftOnDisk(), left);
    }
}

namespace {

struct TSubdirSeen {
    std::string Name;
    std::uint64_t Ino;
    std::uint64_t Links;
    bool operator==(const TSubdirSeen&) const = default;
};

void PrintTo(const TSubdirSeen& S, std::ostream* Out) {
    *Out << S.Name << " ino " << S.Ino << " links " << S.Links;
}

std::vector<TSubdirSeen> Seen(const TSubdirListing& Listing) {
    std::vector<TSubdirSeen> seen;
    for (const TSubdirListing::TEntry& e : Listing.Entries)
        seen.push_back({Listing.Names.substr(e.NameOffset, e.NameLength), e.Ino, e.Links});
    return seen;
}

std::vector<TSubdirSeen> ReferenceSubdirs(const std::string& Path) {
    std::vector<TSubdirSeen> seen;
    for (const std::string& name : SubdirectoryNames(Path)) {
        struct stat st;
        if (lstat((Path + "/" + name).c_str(), &st) == 0)
            seen.push_back({name, std::uint64_t(st.st_ino), std::uint64_t(st.st_nlink)});
    }
    return seen;
}

// Takes the listing of every directory below Node, in the walk's order, each
// subdirectory reached through the listing's own entries; Checked counts the
// directories. The reader must keep listings.
void TakeAll(TDirReadAhead& Reader, const TDirReadAhead::TNode* Node, const std::string& Path, int& Checked) {
    ASSERT_TRUE(Reader.Read(Node)) << Path;
    TSubdirListing listing;
    ASSERT_TRUE(Reader.Listing(Node, listing)) << Path;
    ++Checked;
    const std::vector<TSubdirSeen> seen = Seen(listing);
    EXPECT_EQ(seen, ReferenceSubdirs(Path)) << Path;
    EXPECT_EQ(Reader.ChildAt(Node, std::uint32_t(seen.size())), nullptr);
    // A listing of subdirectories is given once.
    if (!seen.empty()) {
        EXPECT_FALSE(Reader.Listing(Node, listing)) << Path;
    }
    for (std::uint32_t k = 0; k < seen.size(); ++k)
        TakeAll(Reader, Reader.ChildAt(Node, k), Path + "/" + seen[k].Name, Checked);
}

}  // namespace

TEST(DirReadAhead, KeptListingsNameEverySubdirectoryAsTheDirectoryListsIt) {
    TTempTree tree;
    tree.File("top", 17);
    tree.File(".dot/inner/f", 3);
    tree.Dir("empty");
    tree.Symlink("to-dir", tree.Path(".dot"));  // a link is never a directory
    tree.File("one/two/three/f", 1);
    for (int d = 0; d < 40; ++d) tree.Dir(Numbered("wide/d", d) + (d % 3 == 0 ? "/sub" : ""));
    for (int workers : {0, 1, 4}) {
        SCOPED_TRACE(workers);
        TDirReadAhead reader(tree.Root(), workers, true);
        int checked = 0;
        TakeAll(reader, reader.Root(), tree.Root(), checked);
        EXPECT_EQ(checked, 1 + 2 + 1 + 3 + 1 + 40 + 14);
        EXPECT_EQ(reader.KeptBytes(), 0);
    }
    // A reader that keeps none, and one told that none is wanted any more.
    for (bool keep : {false, true}) {
        TDirReadAhead reader(tree.Root(), 2, keep);
        ASSERT_TRUE(reader.Read(reader.Root()));
        if (keep) reader.EndListings();
        TSubdirListing listing;
        EXPECT_FALSE(reader.Listing(reader.Root(), listing));
    }
}

namespace {

// How long a test waits for the workers at the most: far longer than
// they take on the busiest machine, so that a failing test fails instead of
// hanging.
constexpr std::chrono::milliseconds WorkersWaitFor{10000};

// The bytes the listings kept hold once the workers stand still: every one
// waits, held by the listing throttle or out of work (-1 when they still
// read after WorkersWaitFor). Whether that is past Bound is the test's to
// tell: the number alone, on a loaded machine, may stop moving for a while
// with a worker still about to read.
std::int64_t KeptOnceTheWorkersStandStill(TDirReadAhead& Reader) {
    if (!Reader.WaitUntilWorkersWait(WorkersWaitFor)) {
        ADD_FAILURE() << "the workers still read after " << WorkersWaitFor.count() << " ms";
        return -1;
    }
    return Reader.KeptBytes();
}

}  // namespace

// Listings nobody takes hold the workers back once they pass their bound;
// the owner still gets everything, and taking the listings lets the workers
// go on.
TEST(DirReadAhead, ListingsNotTakenHoldTheWorkersWithinTheirBound) {
    TTempTree tree;
    constexpr int groups = 40, perGroup = 30;
    const std::string longName(100, 'n');
    constexpr std::int64_t bound = 32 << 10;
    for (int g = 0; g < groups; ++g) {
        const std::string group = tree.Dir(Numbered("g", g)) + "/" + longName;
        for (int k = 0; k < perGroup; ++k) ASSERT_EQ(mkdir((group + std::to_string(k)).c_str(), 0755), 0);
    }
    // Each group's listing: a table of its subdirectories, whose names are
    // longName and a number, with a NUL, in 4 bytes more.
    const std::int64_t groupBytes = std::int64_t(TSubdirNames::Bytes(perGroup, perGroup * (longName.size() + 4)));
    ASSERT_GT(groups * groupBytes, 2 * bound);
    constexpr int workers = 4;
    const int threads = ThreadsNow();
    {
        TDirReadAhead reader(tree.Root(), workers, true, bound);
        const std::int64_t kept = KeptOnceTheWorkersStandStill(reader);
        EXPECT_GT(kept, bound);
        EXPECT_LE(kept, bound + (workers + 1) * groupBytes);
        EXPECT_EQ(ThreadsNow(), threads + workers);  // waiting, not done
        int checked = 0;
        TakeAll(reader, reader.Root(), tree.Root(), checked);
        EXPECT_EQ(checked, 1 + groups + groups * perGroup);
        EXPECT_EQ(reader.KeptBytes(), 0);
    }
    {
        // No longer wanted: the workers read on to the end of the tree.
        TDirReadAhead reader(tree.Root(), workers, true, bound);
        // Held by the listings first, then let go.
        EXPECT_TRUE(reader.WaitUntilWorkersWait(WorkersWaitFor));
        reader.EndListings();
        // Workers end once the whole tree is read.
        EXPECT_TRUE(reader.WaitUntilWorkersLeave(WorkersWaitFor));
        EXPECT_EQ(SettledThreads(threads), threads);
        std::vector<TDirSeen> seen;
        Collect(reader, reader.Root(), tree.Root(), seen);
        EXPECT_EQ(seen.size(), std::size_t(1 + groups + groups * perGroup));
    }
}

// Listings read early, far from where an owner that waits for the workers
// walks, hold them back once they pass the bound; the owner then waits for
// a directory no worker has taken, and the workers read on beside those
// listings instead of one directory at a time as the owner asks.
TEST(DirReadAhead, ListingsFarFromAWaitingOwnersWalkDoNotHoldItBack) {
    TTempTree tree;
    constexpr int groups = 40, perGroup = 30;
    const std::string longName(100, 'n');
    constexpr std::int64_t bound = 32 << 10;
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < perGroup; ++k) tree.Dir(Numbered("g", g) + "/" + longName + std::to_string(k) + "/s/t");
    constexpr int workers = 4;
    TDirReadAhead reader(tree.Root(), workers, true, bound, [] { return true; });
    const std::int64_t kept = KeptOnceTheWorkersStandStill(reader);
    ASSERT_GT(kept, bound);
    // The walk has gone on to the last groups, which no worker has taken
    // (the first ones are read first): it waits for them, and their
    // listings are kept.
    ASSERT_TRUE(reader.Read(reader.Root()));
    const std::int64_t groupBytes = std::int64_t(TSubdirNames::Bytes(perGroup, perGroup * (longName.size() + 4)));
    for (std::uint32_t g = groups; g-- > groups - 3;) {
        const TDirReadAhead::TNode* group = reader.ChildAt(reader.Root(), g);
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(reader.Read(group));
    }
    // Held, the workers would have read those three alone; they stand still
    // again once they reach the raised bound.
    EXPECT_TRUE(reader.WaitUntilWorkersWait(WorkersWaitFor));
    EXPECT_GT(reader.KeptBytes(), kept + 6 * groupBytes);
    // Within a bound still.
    EXPECT_LE(reader.KeptBytes(), 8 * bound + (workers + 1) * groupBytes);
    int checked = 0;
    TakeAll(reader, reader.Root(), tree.Root(), checked);
    EXPECT_EQ(checked, 1 + groups + 3 * groups * perGroup);
    EXPECT_EQ(reader.KeptBytes(), 0);
}

// The names tables of the listings the owner takes go back to the heap while
// the reader lives: by the workers as they read, and by the owner itself
// once the workers have read everything and none takes them; the last when
// the reader goes.
TEST(DirReadAhead, TheTablesOfTakenListingsGoBackWhileTheReaderLives) {
    TTempTree tree;
    constexpr int sides = 60, perSide = 50, groups = sides * perSide;
    const std::string longName(200, 'n');
    for (int g = 0; g < groups; ++g)
        tree.Dir(Numbered("s", g / perSide) + Numbered("/g", g % perSide) + "/" + longName);
    const std::int64_t tableBytes = std::int64_t(TSubdirNames::Bytes(1, longName.size() + 1));
    auto heapInUse = [] { return std::int64_t(mallinfo2().uordblks); };
    const std::int64_t before = heapInUse();
    {
        TDirReadAhead reader(tree.Root(), 4, true);
        // Every directory read, none taken: the workers are out of work
        // (the bound is far above what the tree's listings hold).
        EXPECT_TRUE(reader.WaitUntilWorkersWait(WorkersWaitFor));
        ASSERT_GE(reader.KeptBytes(), groups * tableBytes);
        const std::int64_t whileKept = heapInUse();
        int checked = 0;
        TakeAll(reader, reader.Root(), tree.Root(), checked);
        ASSERT_EQ(checked, 1 + sides + 2 * groups);
        // The tables taken went, all but the owner's last few.
        EXPECT_LT(heapInUse(), whileKept - groups * tableBytes / 2);
    }
    // Nothing of the reader's is left on the heap.
    EXPECT_LT(heapInUse() - before, 64 * 1024);
}

// A directory the owner reads itself has those of its subdirectories that
// hold none read along with it, where link counts tell: its descriptor is
// then let go as soon as the others are opened. While the owner takes
// listings (its walk asks only for directories with subdirectories, and the
// workers read the rest) it does so only once descriptors grow scarce.
TEST(DirReadAhead, TheOwnersReadTakesSubdirectoriesWithoutAnyAlong) {
    struct TCase {
        const char* Name;
        bool Keep;
        bool EndFirst;
        bool Along;
    };
    for (const TCase& c : {TCase{"no listings kept", false, false, true}, TCase{"listings kept", true, false, false},
                           TCase{"listings no longer wanted", true, true, true}}) {
        SCOPED_TRACE(c.Name);
        TTempTree tree;
        tree.File("leaf/f", 5);
        tree.File("inner/sub/f", 6);
        const TFd root = OpenDirectory(tree.Root(), O_RDONLY);
        if (!IsOrdinaryVolume(root.Get())) GTEST_SKIP() << "link counts do not tell here";
        TDirReadAhead reader(tree.Root(), 0, c.Keep);
        if (c.EndFirst) reader.EndListings();
        ASSERT_TRUE(reader.Read(reader.Root()));
        const std::vector<std::string> names = SubdirectoryNames(tree.Root());
        std::filesystem::remove_all(tree.Path("leaf"));
        std::filesystem::remove_all(tree.Path("inner"));
        const TDirReadAhead::TNode* leaf = ChildNamed(reader, reader.Root(), names, "leaf");
        EXPECT_EQ(reader.Read(leaf), c.Along);  // read before it was removed, or only now
        if (c.Along) {
            EXPECT_EQ(OwnSize(reader, leaf), 5);
        }
        EXPECT_FALSE(reader.Read(ChildNamed(reader, reader.Root(), names, "inner")));  // read only now: gone
    }
}

// A directory far larger than one part is read part by part: the first
// subdirectories are there before the rest is read, and the parts together
// hold every subdirectory in order and the whole own size.
TEST(DirReadAhead, AHugeDirectoryIsReadPartByPart) {
    TTempTree tree;
    constexpr int dirs = 6 * int(TDirReadAhead::PartEntries) + 7;
    for (int k = 0; k < dirs; ++k) ASSERT_EQ(mkdir(tree.Path(Numbered("d", k)).c_str(), 0755), 0);
    for (int k = 0; k < 1000; ++k) tree.File(Numbered("f", k), k);
    const std::vector<std::string> names = SubdirectoryNames(tree.Root());
    ASSERT_EQ(names.size(), std::size_t(dirs));
    for (int workers : {0, 3}) {
        SCOPED_TRACE(workers);
        TDirReadAhead reader(tree.Root(), workers, true);
        ASSERT_TRUE(reader.Read(reader.Root()));
        ASSERT_NE(reader.Rest(reader.Root()), nullptr);
        std::vector<std::string> listed;
        int parts = 0;
        for (const TDirReadAhead::TNode* part = reader.Root(); part; part = reader.Rest(part)) {
            ASSERT_TRUE(reader.Read(part));
            ++parts;
            TSubdirListing listing;
            ASSERT_TRUE(reader.Listing(part, listing));
            for (std::size_t k = 0; k < listing.Entries.size(); ++k) {
                listed.emplace_back(listing.Name(k));
                ASSERT_NE(reader.ChildAt(part, std::uint32_t(k)), nullptr);
            }
        }
        EXPECT_GE(parts, 2);
        EXPECT_EQ(listed, names);
        EXPECT_EQ(OwnSize(reader, reader.Root()), 999 * 1000 / 2);
    }
}

namespace {

// Whether two threads of the process read with one descriptor table; empty
// where the system cannot tell.
std::optional<bool> ShareTable(pid_t A, pid_t B) {
    constexpr int kcmpFiles = 2;  // KCMP_FILES
    const long got = syscall(SYS_kcmp, A, B, kcmpFiles, 0, 0);
    if (got < 0) return std::nullopt;
    return got == 0;
}

// The threads of the process named Name.
std::vector<pid_t> ThreadsNamed(const std::string& Name) {
    std::vector<pid_t> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == Name) found.push_back(pid_t(std::stol(task.path().filename())));
    }
    return found;
}

}  // namespace

// The workers read with descriptor tables of their own where the system
// lets a thread take duplicates from another's, and with the process's
// otherwise; either way the reader gives the same, subdirectories opened
// from a directory another worker read and a directory's later parts read
// by any worker included, and leaves no descriptor behind.
TEST(DirReadAhead, WorkersWithTablesOfTheirOwnReadAsWithTheProcesss) {
    TTempTree tree;
    for (int d = 0; d < 60; ++d)
        for (int k = 0; k <= d % 3; ++k) tree.File(Numbered("wide/d", d) + Numbered("/f", k), d + k);
    std::string chain = "deep";
    for (int k = 0; k < 40; ++k) {
        chain += Numbered("/c", k);
        tree.File(chain + "/f", k);
    }
    constexpr int huge = 3 * int(TDirReadAhead::PartEntries) + 5;
    for (int k = 0; k < huge; ++k) tree.File(Numbered("a/huge/d", k) + "/f", k);
    for (int k = 0; k < 700; ++k) tree.File(Numbered("a/huge/f", k), 1);
    const auto ref = Reference(tree.Root());
    ASSERT_EQ(ref.size(), 1u + 1 + 60 + 1 + 40 + 2 + std::size_t(huge));
    const int descriptors = OpenDescriptors();
    const int threads = ThreadsNow();
    struct TRestore {
        ~TRestore() { TDirReadAhead::SetPrivateTables(true); }
    } restore;
    for (bool own : {false, true}) {
        TDirReadAhead::SetPrivateTables(own);
        // An owner that reads along (with the process's table) reads what no
        // worker has taken yet, the later parts of a directory a worker read
        // among them; one that waits only asks, and its workers stay until
        // the reader goes.
        for (const auto& [workers, waits] : {std::pair{1, false}, {4, false}, {1, true}, {4, true}, {8, true}}) {
            SCOPED_TRACE(std::string(own ? "tables of their own, " : "the process's table, ") +
                         std::to_string(workers) + (waits ? ", the owner waits" : ", the owner reads along"));
            std::function<bool()> wait;
            if (waits) wait = [] { return true; };
            TDirReadAhead reader(tree.Root(), workers, false, TDirReadAhead::DefaultKeptBytesLimit, wait);
            std::vector<TDirSeen> seen;
            Collect(reader, reader.Root(), tree.Root(), seen);
            EXPECT_EQ(seen, ref);
            if (!waits) continue;
            // A worker takes a table of its own for its first directory
            // but the root: one that read none (on a busy machine the others
            // may read everything) still has the process's.
            const std::vector<pid_t> readers = ThreadsNamed(TDirReadAhead::WorkerName);
            EXPECT_EQ(int(readers.size()), workers);
            int ownTables = 0, told = 0;
            for (pid_t t : readers) {
                const std::optional<bool> shared = ShareTable(pid_t(getpid()), t);
                if (!shared) continue;
                ++told;
                ownTables += !*shared;
            }
            if (told > 0) {
                if (own && ThreadsCanPullDescriptors())
                    EXPECT_GT(ownTables, 0);
                else
                    EXPECT_EQ(ownTables, 0);
            }
        }
        EXPECT_EQ(SettledThreads(threads), threads);
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}
