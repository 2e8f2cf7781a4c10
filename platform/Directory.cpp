#include "platform/Directory.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

void TFd::Reset(int Fd) {
    if (FFd >= 0) close(FFd);
    FFd = Fd;
}

namespace {

// The longest record a directory read gives.
constexpr std::size_t MaxDirentSize = sizeof(TLinuxDirent64) + NAME_MAX + 8;

// The pieces of a path too long for one call: each shorter than PATH_MAX,
// cut at a separator. False (errno ENAMETOOLONG) when a single name is longer.
bool SplitLongPath(std::string_view Path, std::vector<std::string>& Pieces) {
    std::size_t pos = 0;
    while (pos < Path.size()) {
        while (pos < Path.size() && Path[pos] == '/') ++pos;
        if (pos == Path.size()) break;
        std::size_t end = Path.size();
        if (end - pos >= PATH_MAX) {
            end = Path.rfind('/', pos + PATH_MAX - 1);
            if (end == std::string_view::npos || end <= pos) {
                errno = ENAMETOOLONG;
                return false;
            }
        }
        Pieces.emplace_back(Path.substr(pos, end - pos));
        pos = end;
    }
    return true;
}

}  // namespace

int OpenAgainWhenShort(const std::function<int()>& Open) {
    const auto until = std::chrono::steady_clock::now() + DescriptorWait;
    auto pause = std::chrono::microseconds(100);
    int fd = -1;
    do {
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
        fd = Open();
    } while (fd < 0 && (errno == EMFILE || errno == ENFILE) && std::chrono::steady_clock::now() < until);
    return fd;
}

long long DescriptorsToSpare() {
    struct rlimit files;
    const long long allowed =
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? (long long)files.rlim_cur : 1024;
    TFd list(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!list.Valid()) return errno == EMFILE || errno == ENFILE ? 0 : allowed;
    long long open = -1;  // the descriptor that lists them is not counted
    if (ListDirectory(list.Get(), false, [&](const TLinuxDirent64& d) { open += !IsDotName(d.d_name); }) != 0)
        return allowed;
    return std::max(allowed - open, 0LL);
}

namespace {

// A handle on a thread rather than on its process (Linux 6.9).
constexpr unsigned PidfdThread = O_EXCL;

}  // namespace

bool ThreadsCanPullDescriptors() {
    static const bool can = [] {
        const TFd self(int(syscall(SYS_pidfd_open, pid_t(gettid()), PidfdThread)));
        if (!self.Valid()) return false;
        return PullDescriptor(self.Get(), self.Get()).Valid();
    }();
    return can;
}

bool TakeOwnDescriptorTable(int Keep) {
    if (Keep < 3) return false;
    // Unshared and closed in one call: the new table is a copy of the
    // descriptors below the range alone.
    if (syscall(SYS_close_range, unsigned(Keep) + 1, ~0U, CLOSE_RANGE_UNSHARE) != 0) return false;
    // The copies of the process's other descriptors would keep what they
    // stand for open as long as the thread runs (a pipe's end, a share's
    // connection): closing them here closes nothing of the process's.
    if (Keep > 3) syscall(SYS_close_range, 3U, unsigned(Keep) - 1, 0U);
    return true;
}

TFd ThreadHandle(pid_t Tid) {
    if (Tid == 0) return TFd(WhenDescriptorsAllow([] { return int(syscall(SYS_pidfd_open, getpid(), 0U)); }));
    return TFd(WhenDescriptorsAllow([&] { return int(syscall(SYS_pidfd_open, Tid, PidfdThread)); }));
}

TFd PullDescriptor(int Handle, int Fd) {
    return TFd(WhenDescriptorsAllow([&] { return int(syscall(SYS_pidfd_getfd, Handle, Fd, 0U)); }));
}

TFd OpenDirectory(const std::string& Path, int Flags) {
    Flags |= O_DIRECTORY | O_CLOEXEC;
    if (Path.empty()) {
        errno = ENOENT;
        return TFd();
    }
    if (Path.size() < PATH_MAX) return TFd(WhenDescriptorsAllow([&] { return open(Path.c_str(), Flags); }));
    std::vector<std::string> pieces;
    if (!SplitLongPath(Path, pieces)) return TFd();
    TFd dir(
        WhenDescriptorsAllow([&] { return open(Path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    for (std::size_t k = 0; k < pieces.size() && dir.Valid(); ++k) {
        const bool last = k + 1 == pieces.size();
        const int flags = last ? Flags : O_PATH | O_DIRECTORY | O_CLOEXEC;
        dir = TFd(WhenDescriptorsAllow([&] { return openat(dir.Get(), pieces[k].c_str(), flags); }));
    }
    return dir;
}

TFd OpenBelowWithoutLinks(int Dir, std::string_view Relative, int Flags) {
    Flags |= O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (Relative.empty()) return TFd(WhenDescriptorsAllow([&] { return openat(Dir, ".", Flags); }));
    // No way up, even one that would come back down.
    for (std::size_t pos = 0; pos <= Relative.size();) {
        std::size_t end = Relative.find('/', pos);
        if (end == std::string_view::npos) end = Relative.size();
        if (Relative.substr(pos, end - pos) == "..") {
            errno = EXDEV;
            return TFd();
        }
        pos = end + 1;
    }
    // In one call where the kernel takes it; some systems refuse the call
    // (older kernels, filters of containers), and some paths are too long.
    if (Relative.size() < PATH_MAX) {
        const std::string path(Relative);
        open_how how{};
        how.flags = std::uint64_t(Flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const int fd =
            WhenDescriptorsAllow([&] { return int(syscall(SYS_openat2, Dir, path.c_str(), &how, sizeof how)); });
        if (fd >= 0) return TFd(fd);
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG) return TFd();
    }
    // Otherwise a name at a time, none of them followed where it is a link.
    TFd at(WhenDescriptorsAllow([&] { return openat(Dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    std::size_t pos = 0;
    while (at.Valid() && pos < Relative.size()) {
        std::size_t end = Relative.find('/', pos);
        if (end == std::string_view::npos) end = Relative.size();
        const std::string name(Relative.substr(pos, end - pos));
        pos = end + 1;
        if (name.empty()) continue;
        const bool last = pos >= Relative.size();
        const int flags = last ? Flags : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        at = TFd(WhenDescriptorsAllow([&] { return openat(at.Get(), name.c_str(), flags); }));
    }
    return at;
}

bool ChangeDirectory(const std::string& Path) {
    if (Path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (Path.size() < PATH_MAX) return chdir(Path.c_str()) == 0;
    // fchdir checks the right to enter the directory, as chdir does.
    const TFd dir = OpenDirectory(Path, O_PATH);
    return dir.Valid() && fchdir(dir.Get()) == 0;
}

std::vector<TDirId> DirectoryAndAncestors(int Fd) {
    std::vector<TDirId> ids;
    struct stat st;
    if (fstat(Fd, &st) != 0) return ids;
    ids.push_back({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)});
    TFd level;
    while (true) {
        TFd parent(WhenDescriptorsAllow(
            [&] { return openat(level.Valid() ? level.Get() : Fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
        if (!parent.Valid() || fstat(parent.Get(), &st) != 0) break;
        const TDirId above{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
        // The root is its own parent.
        if (above == ids.back()) break;
        ids.push_back(above);
        level = std::move(parent);
    }
    return ids;
}

bool IsOrdinaryVolume(int Fd) {
    struct statfs info;
    if (fstatfs(Fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
            return true;
        default:
            return false;
    }
}

std::uint64_t InodesInUse(int Fd) {
    struct statfs info;
    if (fstatfs(Fd, &info) != 0) return 0;
    return info.f_files > info.f_ffree ? std::uint64_t(info.f_files - info.f_ffree) : 0;
}

long ReadDirBlock(int Fd, char* Buffer, bool OrdinaryVolume, bool& EndKnown, std::size_t Size) {
    const long got = syscall(SYS_getdents64, Fd, Buffer, Size);
    // Such a volume fills the buffer as far as the directory goes: a read that
    // left room for the longest record has reached the end.
    EndKnown = got <= 0 || (OrdinaryVolume && std::size_t(got) + MaxDirentSize <= Size);
    return got;
}
