// quorbit-stuckfs: a small read-only FUSE file system for the tests that
// stands for a network share that stops answering.
//
//   quorbit-stuckfs MOUNTPOINT [--dirs N] [--stuck NAME] [--delay-ms D]
//                   [--stuck-statfs] [--no-interrupts] [--callers PID]
//                   [--failing NAME ERRNO] [--wide W] [--entries-per-read K]
//                   [--unknown-types] [--ready-fd FD]
//
// The tree, with fixed inode numbers: the root holds the directories d0 ...
// d{N-1} (N = 3 unless told), each with one regular file f of 1000 bytes;
// with --stuck NAME, the root also holds the directory NAME with the
// subdirectories x and y, each with a file f of 1000 bytes. With --wide W,
// the root also holds the directory wide with W subdirectories w0 ...
// w{W-1}, each with a file f of 1000 bytes, and W files g0 ... g{W-1} of 1,
// 2 ... W bytes, listed in turns (w0, g0, w1, g1 ...). Files read as zeros.
// Every file and directory is allocated one block of 4096 bytes.
//
// With --entries-per-read K, every READDIR and READDIRPLUS answers at most K
// entries ("." and ".." among them), as a network share or a FUSE server
// that lists a directory a few entries at a time: a getdents64 then gives at
// most K entries, however large its buffer. Otherwise an answer holds as
// many as the kernel's buffer takes. With --unknown-types, a listing gives
// no entry's type (DT_UNKNOWN, as some network file systems do), and there
// is no READDIRPLUS: a caller must stat an entry to know it.
//
// With --failing NAME ERRNO, the root also holds the directory NAME with the
// subdirectories a and b, whose listing fails part way, as a disk that goes
// bad does: its first READDIR (or READDIRPLUS) gives ".", ".." and a alone,
// and every later one answers the error ERRNO (a number). Everything else of
// it answers as an ordinary directory does.
//
// The stuck directory answers its own LOOKUP (from the root) and GETATTR at
// once; its OPENDIR, READDIR and READDIRPLUS, and every call on what lies
// below it (LOOKUP, GETATTR, OPENDIR, READDIR, READDIRPLUS, OPEN, READ),
// wait D milliseconds before answering (D = -1, the default: until
// interrupted or released). With --stuck-statfs, STATFS waits the same way;
// otherwise it answers at once with 1000 blocks of 4096 bytes, 600 free and
// 500 available. RELEASE, RELEASEDIR and FORGET never wait. With --callers
// PID, only the calls of the process PID and of its descendants wait; the
// calls of any other process (a listing of every mount's free space, say)
// answer at once.
//
// The session runs multithreaded, so that the rest of the tree answers while
// calls wait. Unless --no-interrupts, a waiting call that the kernel
// interrupts (its caller got a signal, or was killed) ends at once with
// EINTR. SIGUSR1 releases every wait for good: waiting calls answer at once,
// later calls do not wait. SIGTERM, SIGINT and SIGHUP end the session and
// unmount, as does the end of the process that started the server (once it
// is killed, its calls waiting here are released, so that it can end). The
// server stays in the foreground.
//
// --ready-fd FD: once the mount is in place, one byte is written to FD, which
// is then closed. When the environment variable STUCKFS_LOG names a file, a
// line "wait OPNAME" (lookup, getattr, opendir, readdir, readdirplus, open,
// read, statfs) is appended to it each time a call starts to wait (with
// D = 0 too: the line counts the call, which then answers at once).
#define FUSE_USE_VERSION 312

#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// One file or directory of the tree.
struct TNode {
    fuse_ino_t Ino = 0;
    fuse_ino_t Parent = 0;
    std::string Name;
    bool Dir = false;
    // Below the stuck directory: every call on it waits.
    bool Below = false;
    // The error that a listing of it meets after its first entries; 0: none.
    int ListingError = 0;
    off_t Size = 0;  // of a file
    std::vector<fuse_ino_t> Children;
};

constexpr fuse_ino_t RootIno = FUSE_ROOT_ID;
constexpr fuse_ino_t StuckIno = 2;
// The failing directory and its two subdirectories.
constexpr fuse_ino_t FailingIno = 7;
// The ordinary directories are numbered from here, two inodes each (the
// directory, then its file).
constexpr fuse_ino_t FirstOrdinaryIno = 16;
constexpr off_t FileSize = 1000;
constexpr unsigned BlockSize = 4096;
// A stamp of its own for every node, so that no two runs differ.
constexpr time_t Stamp = 1700000000;

struct TOptions {
    std::string MountPoint;
    int Dirs = 3;
    std::string Stuck;
    long DelayMs = -1;
    bool StuckStatfs = false;
    bool Interrupts = true;
    // The process whose calls (and whose descendants' calls) wait; 0: all.
    pid_t Callers = 0;
    std::string Failing;
    int FailingErrno = 0;
    int Wide = 0;
    // Entries an answer to a listing holds at most; 0: as many as fit.
    int EntriesPerRead = 0;
    bool UnknownTypes = false;
    int ReadyFd = -1;
};

// What the whole server shares between its threads.
struct TServer {
    TOptions Options;
    std::unordered_map<fuse_ino_t, TNode> Nodes;
    fuse_session* Session = nullptr;
    int LogFd = -1;

    std::mutex Lock;
    std::condition_variable Wake;
    bool Released = false;
};

TServer Server;

// A call that waits: set when the kernel interrupts it.
struct TWaiter {
    bool Interrupted = false;
};

void AddNode(fuse_ino_t Ino, fuse_ino_t Parent, const std::string& Name, bool Dir, bool Below, off_t Size = FileSize) {
    TNode node;
    node.Ino = Ino;
    node.Parent = Parent;
    node.Name = Name;
    node.Dir = Dir;
    node.Below = Below;
    node.Size = Dir ? 0 : Size;
    Server.Nodes[Ino] = node;
    if (Ino != Parent) Server.Nodes[Parent].Children.push_back(Ino);
}

// Prefix and the number I ("d" and 3 give "d3"), appended rather than
// added, as GCC 12 warns of a false overlap in the sum.
std::string NumberedName(const char* Prefix, int I) {
    std::string name = Prefix;
    name += std::to_string(I);
    return name;
}

std::string OrdinaryName(int I) {
    return NumberedName("d", I);
}

constexpr const char* WideName = "wide";

void BuildTree() {
    AddNode(RootIno, RootIno, "", true, false);
    for (int i = 0; i < Server.Options.Dirs; ++i) {
        fuse_ino_t dir = FirstOrdinaryIno + 2 * fuse_ino_t(i);
        AddNode(dir, RootIno, OrdinaryName(i), true, false);
        AddNode(dir + 1, dir, "f", false, false);
    }
    if (!Server.Options.Stuck.empty()) {
        AddNode(StuckIno, RootIno, Server.Options.Stuck, true, false);
        AddNode(3, StuckIno, "x", true, true);
        AddNode(4, StuckIno, "y", true, true);
        AddNode(5, 3, "f", false, true);
        AddNode(6, 4, "f", false, true);
    }
    if (!Server.Options.Failing.empty()) {
        AddNode(FailingIno, RootIno, Server.Options.Failing, true, false);
        AddNode(FailingIno + 1, FailingIno, "a", true, false);
        AddNode(FailingIno + 2, FailingIno, "b", true, false);
        Server.Nodes[FailingIno].ListingError = Server.Options.FailingErrno;
    }
    if (Server.Options.Wide > 0) {
        // After the ordinary directories, three inodes an entry pair: w{k},
        // its file f, g{k}.
        const fuse_ino_t wide = FirstOrdinaryIno + 2 * fuse_ino_t(Server.Options.Dirs);
        AddNode(wide, RootIno, WideName, true, false);
        for (int k = 0; k < Server.Options.Wide; ++k) {
            const fuse_ino_t sub = wide + 1 + 3 * fuse_ino_t(k);
            AddNode(sub, wide, NumberedName("w", k), true, false);
            AddNode(sub + 1, sub, "f", false, false);
            AddNode(sub + 2, wide, NumberedName("g", k), false, false, off_t(k) + 1);
        }
    }
}

const TNode* Find(fuse_ino_t Ino) {
    auto it = Server.Nodes.find(Ino);
    return it == Server.Nodes.end() ? nullptr : &it->second;
}

// Whether listing the node (or looking up a name in it) waits.
bool ListingWaits(const TNode& Node) {
    return Node.Ino == StuckIno || Node.Below;
}

void FillStat(const TNode& Node, struct stat& St) {
    std::memset(&St, 0, sizeof St);
    St.st_ino = Node.Ino;
    St.st_uid = getuid();
    St.st_gid = getgid();
    St.st_blksize = BlockSize;
    St.st_blocks = BlockSize / 512;
    St.st_atime = St.st_mtime = St.st_ctime = Stamp;
    if (Node.Dir) {
        St.st_mode = S_IFDIR | 0555;
        St.st_size = BlockSize;
        St.st_nlink = 2;
        for (fuse_ino_t child : Node.Children)
            if (Find(child)->Dir) ++St.st_nlink;
    } else {
        St.st_mode = S_IFREG | 0444;
        St.st_size = Node.Size;
        St.st_nlink = 1;
    }
}

fuse_entry_param EntryOf(const TNode& Node) {
    fuse_entry_param entry;
    std::memset(&entry, 0, sizeof entry);
    entry.ino = Node.Ino;
    entry.generation = 1;
    FillStat(Node, entry.attr);
    // Nothing is cached: every call reaches the server, as the tests count
    // them.
    entry.attr_timeout = 0;
    entry.entry_timeout = 0;
    return entry;
}

void Log(const char* Op) {
    if (Server.LogFd < 0) return;
    std::string line = std::string("wait ") + Op + "\n";
    // One write of a file opened for appending: lines of threads that wait
    // together do not mix.
    ssize_t written = write(Server.LogFd, line.data(), line.size());
    (void)written;
}

// A number of /proc/PID/status ("Tgid", "PPid"); -1 when not there.
pid_t StatusField(pid_t Pid, const char* Name) {
    const std::string path = "/proc/" + std::to_string(Pid) + "/status";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return -1;
    const size_t length = std::strlen(Name);
    pid_t value = -1;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, Name, length) == 0 && line[length] == ':') {
            value = pid_t(std::strtol(line + length + 1, nullptr, 10));
            break;
        }
    }
    std::fclose(file);
    return value;
}

// Whether the call of thread Tid is one that waits: any call, or with
// --callers, the calls of that process and of its descendants.
bool FromCallers(pid_t Tid) {
    if (Server.Options.Callers <= 0) return true;
    pid_t pid = Tid;
    for (int depth = 0; pid > 0 && depth < 64; ++depth) {
        if (StatusField(pid, "Tgid") == Server.Options.Callers) return true;
        pid = StatusField(pid, "PPid");
    }
    return false;
}

void OnInterrupt(fuse_req_t, void* Data) {
    std::lock_guard<std::mutex> lock(Server.Lock);
    static_cast<TWaiter*>(Data)->Interrupted = true;
    Server.Wake.notify_all();
}

// Waits as the call Op must; false when the call was interrupted, and has
// been answered with EINTR.
bool Wait(fuse_req_t Req, const char* Op) {
    {
        std::lock_guard<std::mutex> lock(Server.Lock);
        if (Server.Released) return true;
    }
    if (!FromCallers(fuse_req_ctx(Req)->pid)) return true;
    Log(Op);
    const long delay = Server.Options.DelayMs;
    if (delay == 0) return true;
    TWaiter waiter;
    if (Server.Options.Interrupts) fuse_req_interrupt_func(Req, OnInterrupt, &waiter);
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(delay < 0 ? 0 : delay);
    bool interrupted = false;
    {
        std::unique_lock<std::mutex> lock(Server.Lock);
        // The end of the session is looked at now and then: the signal that
        // ends it cannot wake this thread.
        while (!Server.Released && !waiter.Interrupted && !fuse_session_exited(Server.Session)) {
            TClock::time_point until = TClock::now() + std::chrono::milliseconds(100);
            if (delay > 0) {
                if (TClock::now() >= deadline) break;
                until = std::min(until, deadline);
            }
            Server.Wake.wait_until(lock, until);
        }
        interrupted = waiter.Interrupted;
    }
    // Unregistered before the answer, so that no interrupt can reach the
    // waiter once it is gone (this waits for a callback under way).
    if (Server.Options.Interrupts) fuse_req_interrupt_func(Req, nullptr, nullptr);
    if (interrupted) {
        fuse_reply_err(Req, EINTR);
        return false;
    }
    return true;
}

void OpLookup(fuse_req_t Req, fuse_ino_t Parent, const char* Name) {
    const TNode* parent = Find(Parent);
    if (!parent || !parent->Dir) {
        fuse_reply_err(Req, parent ? ENOTDIR : ENOENT);
        return;
    }
    if (ListingWaits(*parent) && !Wait(Req, "lookup")) return;
    for (fuse_ino_t child : parent->Children) {
        const TNode& node = *Find(child);
        if (node.Name == Name) {
            fuse_entry_param entry = EntryOf(node);
            fuse_reply_entry(Req, &entry);
            return;
        }
    }
    fuse_reply_err(Req, ENOENT);
}

void OpForget(fuse_req_t Req, fuse_ino_t, uint64_t) {
    fuse_reply_none(Req);
}

void OpForgetMulti(fuse_req_t Req, size_t, fuse_forget_data*) {
    fuse_reply_none(Req);
}

void OpGetattr(fuse_req_t Req, fuse_ino_t Ino, fuse_file_info*) {
    const TNode* node = Find(Ino);
    if (!node) {
        fuse_reply_err(Req, ENOENT);
        return;
    }
    if (node->Below && !Wait(Req, "getattr")) return;
    struct stat st;
    FillStat(*node, st);
    fuse_reply_attr(Req, &st, 0);
}

void OpOpendir(fuse_req_t Req, fuse_ino_t Ino, fuse_file_info* Fi) {
    const TNode* node = Find(Ino);
    if (!node || !node->Dir) {
        fuse_reply_err(Req, node ? ENOTDIR : ENOENT);
        return;
    }
    if (ListingWaits(*node) && !Wait(Req, "opendir")) return;
    fuse_reply_open(Req, Fi);
}

// One page of the listing of Node from Offset ("." and ".." first), at most
// Size bytes; for a node whose listing fails, its first three entries, and
// its error after them.
// Entry I is ".", "..", then the children in their order.
void ReplyListing(fuse_req_t Req, const TNode& Node, size_t Size, off_t Offset, bool Plus) {
    if (Node.ListingError != 0 && Offset > 0) {
        fuse_reply_err(Req, Node.ListingError);
        return;
    }
    const size_t count =
        Node.ListingError != 0 ? std::min<size_t>(3, Node.Children.size() + 2) : Node.Children.size() + 2;
    const size_t most = Server.Options.EntriesPerRead > 0 ? size_t(Server.Options.EntriesPerRead) : count;
    std::vector<char> buffer(Size);
    size_t used = 0;
    size_t given = 0;
    for (size_t i = size_t(std::max<off_t>(Offset, 0)); i < count && given < most; ++i, ++given) {
        const TNode& node = i == 0 ? Node : i == 1 ? *Find(Node.Parent) : *Find(Node.Children[i - 2]);
        const char* name = i == 0 ? "." : i == 1 ? ".." : node.Name.c_str();
        const off_t next = off_t(i + 1);
        size_t length;
        if (Plus) {
            fuse_entry_param entry = EntryOf(node);
            length = fuse_add_direntry_plus(Req, buffer.data() + used, Size - used, name, &entry, next);
        } else {
            struct stat st;
            FillStat(node, st);
            // The type of a listed entry is what its mode says.
            if (Server.Options.UnknownTypes) st.st_mode = 0;
            length = fuse_add_direntry(Req, buffer.data() + used, Size - used, name, &st, next);
        }
        if (length > Size - used) break;
        used += length;
    }
    fuse_reply_buf(Req, buffer.data(), used);
}

void OpReaddir(fuse_req_t Req, fuse_ino_t Ino, size_t Size, off_t Offset, fuse_file_info*) {
    const TNode* node = Find(Ino);
    if (!node || !node->Dir) {
        fuse_reply_err(Req, node ? ENOTDIR : ENOENT);
        return;
    }
    if (ListingWaits(*node) && !Wait(Req, "readdir")) return;
    ReplyListing(Req, *node, Size, Offset, false);
}

void OpReaddirplus(fuse_req_t Req, fuse_ino_t Ino, size_t Size, off_t Offset, fuse_file_info*) {
    const TNode* node = Find(Ino);
    if (!node || !node->Dir) {
        fuse_reply_err(Req, node ? ENOTDIR : ENOENT);
        return;
    }
    if (ListingWaits(*node) && !Wait(Req, "readdirplus")) return;
    ReplyListing(Req, *node, Size, Offset, true);
}

void OpReleasedir(fuse_req_t Req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(Req, 0);
}

void OpOpen(fuse_req_t Req, fuse_ino_t Ino, fuse_file_info* Fi) {
    const TNode* node = Find(Ino);
    if (!node) {
        fuse_reply_err(Req, ENOENT);
        return;
    }
    if (node->Dir) {
        fuse_reply_err(Req, EISDIR);
        return;
    }
    if ((Fi->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(Req, EROFS);
        return;
    }
    if (node->Below && !Wait(Req, "open")) return;
    fuse_reply_open(Req, Fi);
}

void OpRead(fuse_req_t Req, fuse_ino_t Ino, size_t Size, off_t Offset, fuse_file_info*) {
    const TNode* node = Find(Ino);
    if (!node || node->Dir) {
        fuse_reply_err(Req, node ? EISDIR : ENOENT);
        return;
    }
    if (node->Below && !Wait(Req, "read")) return;
    const size_t length = Offset >= node->Size ? 0 : std::min<size_t>(Size, size_t(node->Size - Offset));
    std::vector<char> zeros(length, 0);
    fuse_reply_buf(Req, zeros.data(), length);
}

void OpRelease(fuse_req_t Req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(Req, 0);
}

void OpStatfs(fuse_req_t Req, fuse_ino_t) {
    if (Server.Options.StuckStatfs && !Wait(Req, "statfs")) return;
    struct statvfs st;
    std::memset(&st, 0, sizeof st);
    st.f_bsize = BlockSize;
    st.f_frsize = BlockSize;
    st.f_blocks = 1000;
    st.f_bfree = 600;
    st.f_bavail = 500;
    st.f_files = Server.Nodes.size();
    st.f_ffree = 0;
    st.f_favail = 0;
    st.f_namemax = 255;
    fuse_reply_statfs(Req, &st);
}

// Takes SIGUSR1, which all other threads block, and releases every wait.
void TakeReleases() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0 || sig != SIGUSR1) continue;
        std::lock_guard<std::mutex> lock(Server.Lock);
        Server.Released = true;
        Server.Wake.notify_all();
    }
}

// Whether the process Pid has ended, or is ending: its first thread gone
// while others are still held (as a thread of a killed test is, while it
// waits on a share that ignores interrupts).
bool Ending(pid_t Pid) {
    const std::string path = "/proc/" + std::to_string(Pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return true;
    char text[512];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* paren = std::strrchr(text, ')');
    return !paren || paren[1] != ' ' || paren[2] == 'Z' || paren[2] == 'X';
}

// The server never outlives the process that started it: once that process
// ends or is killed (by a test runner's timeout, say), every wait is
// released and the session ends and unmounts as on SIGTERM, so that a
// thread of it stuck in the share can return and the process can go.
void WatchParent(pid_t Parent) {
    while (getppid() == Parent && !Ending(Parent)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> lock(Server.Lock);
        Server.Released = true;
        Server.Wake.notify_all();
    }
    kill(getpid(), SIGTERM);
    // Should the session not end, the device is closed with the process,
    // which aborts the connection.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    _exit(1);
}

// Starts Body on a thread of its own that blocks the signals that end the
// session: they must reach the thread that runs the session loop (its
// workers block every signal).
template <typename TBody>
void StartBlockingEnds(TBody Body) {
    sigset_t ending, saved;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, &saved);
    std::thread(Body).detach();
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

[[noreturn]] void Usage(const char* Why) {
    std::fprintf(stderr,
                 "quorbit-stuckfs: %s\n"
                 "usage: quorbit-stuckfs MOUNTPOINT [--dirs N] [--stuck NAME] [--delay-ms D] [--stuck-statfs]\n"
                 "                       [--no-interrupts] [--callers PID] [--failing NAME ERRNO] [--wide W]\n"
                 "                       [--entries-per-read K] [--unknown-types] [--ready-fd FD]\n",
                 Why);
    std::exit(2);
}

long Number(const char* Text, long Least) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(Text, &end, 10);
    if (errno != 0 || end == Text || *end != '\0' || value < Least) Usage("bad number");
    return value;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage("missing value");
            return argv[++i];
        };
        if (arg == "--dirs")
            options.Dirs = int(Number(value(), 0));
        else if (arg == "--stuck") {
            options.Stuck = value();
            if (options.Stuck.empty()) Usage("the stuck directory needs a name");
        } else if (arg == "--delay-ms")
            options.DelayMs = Number(value(), -1);
        else if (arg == "--stuck-statfs")
            options.StuckStatfs = true;
        else if (arg == "--no-interrupts")
            options.Interrupts = false;
        else if (arg == "--callers")
            options.Callers = pid_t(Number(value(), 1));
        else if (arg == "--failing") {
            options.Failing = value();
            options.FailingErrno = int(Number(value(), 1));
        } else if (arg == "--wide")
            options.Wide = int(Number(value(), 0));
        else if (arg == "--entries-per-read")
            options.EntriesPerRead = int(Number(value(), 1));
        else if (arg == "--unknown-types")
            options.UnknownTypes = true;
        else if (arg == "--ready-fd")
            options.ReadyFd = int(Number(value(), 0));
        else if (!arg.empty() && arg[0] != '-' && options.MountPoint.empty())
            options.MountPoint = arg;
        else
            Usage(("unknown argument " + arg).c_str());
    }
    if (options.MountPoint.empty()) Usage("no mount point");
    bool taken = options.Stuck == "." || options.Stuck == ".." || options.Stuck.find('/') != std::string::npos ||
                 (options.Wide > 0 && options.Stuck == WideName);
    for (int i = 0; i < options.Dirs && !taken; ++i) taken = options.Stuck == OrdinaryName(i);
    if (taken) Usage("the stuck directory needs a name of its own");
    taken = options.Failing == "." || options.Failing == ".." || options.Failing.find('/') != std::string::npos ||
            (!options.Failing.empty() &&
             (options.Failing == options.Stuck || (options.Wide > 0 && options.Failing == WideName)));
    for (int i = 0; i < options.Dirs && !taken; ++i) taken = options.Failing == OrdinaryName(i);
    if (taken) Usage("the failing directory needs a name of its own");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Server.Options = ParseOptions(argc, argv);
    BuildTree();
    if (const char* log = std::getenv("STUCKFS_LOG"); log && *log) {
        Server.LogFd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (Server.LogFd < 0) std::perror("quorbit-stuckfs: STUCKFS_LOG");
    }

    // SIGUSR1 is blocked in every thread and taken by a thread of its own.
    const pid_t parent = getppid();
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    StartBlockingEnds(TakeReleases);

    fuse_lowlevel_ops ops;
    std::memset(&ops, 0, sizeof ops);
    ops.lookup = OpLookup;
    ops.forget = OpForget;
    ops.forget_multi = OpForgetMulti;
    ops.getattr = OpGetattr;
    ops.opendir = OpOpendir;
    ops.readdir = OpReaddir;
    ops.readdirplus = Server.Options.UnknownTypes ? nullptr : OpReaddirplus;
    ops.releasedir = OpReleasedir;
    ops.open = OpOpen;
    ops.read = OpRead;
    ops.release = OpRelease;
    ops.statfs = OpStatfs;

    // allow_other lets the tests' other users in; without user_allow_other a
    // user other than root is refused it, and mounts without.
    std::string mountOptions = "fsname=stuckfs,subtype=stuckfs,ro,default_permissions";
    fuse_session* session = nullptr;
    for (bool allowOther : {true, false}) {
        std::string options = mountOptions + (allowOther ? ",allow_other" : "");
        char* args[] = {argv[0], const_cast<char*>("-o"), options.data(), nullptr};
        fuse_args fargs = FUSE_ARGS_INIT(3, args);
        session = fuse_session_new(&fargs, &ops, sizeof ops, nullptr);
        if (!session) break;
        if (fuse_session_mount(session, Server.Options.MountPoint.c_str()) == 0) break;
        fuse_session_destroy(session);
        session = nullptr;
        if (getuid() == 0) break;
    }
    if (!session) {
        std::fprintf(stderr, "quorbit-stuckfs: cannot mount %s\n", Server.Options.MountPoint.c_str());
        return 1;
    }
    Server.Session = session;
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        return 1;
    }
    if (parent > 1) StartBlockingEnds([parent] { WatchParent(parent); });
    if (Server.Options.ReadyFd >= 0) {
        const char ready = 'r';
        ssize_t written = write(Server.Options.ReadyFd, &ready, 1);
        (void)written;
        close(Server.Options.ReadyFd);
    }

    fuse_loop_config* config = fuse_loop_cfg_create();
    // Each waiting call holds a thread of the loop: leave plenty for the
    // calls that answer at once.
    fuse_loop_cfg_set_max_threads(config, 1024);
    fuse_loop_cfg_set_idle_threads(config, 8);
    int result = fuse_session_loop_mt(session, config);
    fuse_loop_cfg_destroy(config);

    fuse_remove_signal_handlers(session);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return result == 0 ? 0 : 1;
}
