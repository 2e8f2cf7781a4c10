// quorbit-minreader: the yardstick for the reader. It makes only the system
// calls an analysis cannot do without, on N threads: every directory below
// PATH opened from its parent's descriptor, listed with getdents64, every
// entry stat'ed once (fstatat, links not followed); then it prints the
// seconds it took and the number of directories it read. Nothing is kept of
// what it reads, and it stays on PATH's volume as an analysis does.
//
// With --open-dirs, an entry its listing gives as a directory is not stat'ed:
// it is opened, and its descriptor fstat'ed for its volume, one path look-up
// fewer for each directory (what a reader that took a directory's identity
// and link count from its own descriptor could save).
//
// The queue is shared by all threads, last in first out (the tree is read
// nearly depth first, so that few directories hold a descriptor for their
// subdirectories at once). A directory's descriptor is closed once the last
// of its subdirectories has been opened.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const UsageText =
    "usage: quorbit-minreader [--threads N] [--open-dirs] PATH\n"
    "\n"
    "Reads every directory below PATH (open, getdents64, one fstatat an entry)\n"
    "on N threads (by default one per core), and prints the seconds it took\n"
    "and the number of directories read. With --open-dirs, a directory its\n"
    "listing names as one is opened and fstat'ed instead of fstatat'ed.\n";

// The directory whose subdirectories are still to be opened from it; the
// last of them to be opened closes it.
struct TParent {
    int Fd;
    std::atomic<int> Unopened;
    TParent(int Fd, int Count) : Fd(Fd), Unopened(Count) {}
    ~TParent() { close(Fd); }
};

struct TItem {
    std::shared_ptr<TParent> Parent;  // null for the root
    std::string Name;                 // the path for the root
};

struct TLinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

class TMinReader {
public:
    TMinReader(std::string Root, bool OpenDirs) : FOpenDirs(OpenDirs) { FQueue.push_back({nullptr, std::move(Root)}); }

    void Run(int Threads) {
        std::vector<std::thread> threads;
        for (int k = 0; k < Threads; ++k) threads.emplace_back([this] { Work(); });
        for (std::thread& thread : threads) thread.join();
    }
    long Directories() const { return FDirectories.load(); }
    long Failures() const { return FFailures.load(); }

private:
    void Work() {
        std::unique_ptr<char[]> buffer(new char[BufferSize]);
        std::vector<TItem> found;
        std::unique_lock<std::mutex> lock(FLock);
        while (true) {
            if (FQueue.empty()) {
                if (FBusy == 0) break;
                FWake.wait(lock);
                continue;
            }
            TItem item = std::move(FQueue.back());
            FQueue.pop_back();
            ++FBusy;
            lock.unlock();
            Read(item, buffer.get(), found);
            lock.lock();
            for (auto it = found.rbegin(); it != found.rend(); ++it) FQueue.push_back(std::move(*it));
            if (!found.empty()) FWake.notify_all();
            found.clear();
            if (--FBusy == 0 && FQueue.empty()) FWake.notify_all();
        }
    }

    void Read(TItem& Item, char* Buffer, std::vector<TItem>& Found) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int fd = Item.Parent ? openat(Item.Parent->Fd, Item.Name.c_str(), flags)
                                   : open(Item.Name.c_str(), flags & ~O_NOFOLLOW);
        // The parent's descriptor goes with the last item that holds it.
        Item.Parent.reset();
        if (fd < 0) {
            FFailures.fetch_add(1);
            return;
        }
        if (FDev == 0) {
            struct stat st;
            if (fstat(fd, &st) == 0) FDev = st.st_dev;
        } else if (FOpenDirs) {
            // Not stat'ed when it was listed: its volume is its descriptor's.
            struct stat st;
            if (fstat(fd, &st) != 0 || st.st_dev != FDev) {
                close(fd);
                return;
            }
        }
        FDirectories.fetch_add(1, std::memory_order_relaxed);
        std::vector<std::string> subdirs;
        long got;
        while ((got = syscall(SYS_getdents64, fd, Buffer, BufferSize)) > 0) {
            for (long pos = 0; pos < got;) {
                auto* d = reinterpret_cast<TLinuxDirent64*>(Buffer + pos);
                pos += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (FOpenDirs && d->d_type == DT_DIR) {
                    subdirs.emplace_back(name);
                    continue;
                }
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                const bool dir = d->d_type == DT_DIR || (d->d_type == DT_UNKNOWN && S_ISDIR(st.st_mode));
                if (dir && st.st_dev == FDev) subdirs.emplace_back(name);
            }
        }
        if (subdirs.empty()) {
            close(fd);
            return;
        }
        auto parent = std::make_shared<TParent>(fd, int(subdirs.size()));
        for (std::string& name : subdirs) Found.push_back({parent, std::move(name)});
    }

    static constexpr std::size_t BufferSize = 32 * 1024;
    std::mutex FLock;
    std::condition_variable FWake;
    std::vector<TItem> FQueue;  // the last one first
    int FBusy = 0;
    const bool FOpenDirs;
    dev_t FDev = 0;  // written by the root's reader before anything is queued
    std::atomic<long> FDirectories{0};
    std::atomic<long> FFailures{0};
};

}  // namespace

int main(int argc, char** argv) {
    int threads = int(std::thread::hardware_concurrency());
    std::string path;
    bool openDirs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (arg == "--open-dirs") {
            openDirs = true;
        } else if (arg == "--threads" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            threads = std::atoi(argv[++i]);
        } else if (path.empty() && !(arg.size() > 1 && arg[0] == '-')) {
            path = arg;
        } else {
            std::fputs(UsageText, stderr);
            return 2;
        }
    }
    if (path.empty() || threads < 1) {
        std::fputs(UsageText, stderr);
        return 2;
    }
    // A directory holds its descriptor until its subdirectories are open:
    // as many as the process may have, rather than a failure on a wide tree.
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    TMinReader reader(path, openDirs);
    const auto start = std::chrono::steady_clock::now();
    reader.Run(threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds     %10.3f\n", seconds);
    std::printf("directories %10ld\n", reader.Directories());
    std::printf("threads     %10d\n", threads);
    if (reader.Failures() > 0) std::printf("not opened  %10ld\n", reader.Failures());
    return 0;
}
