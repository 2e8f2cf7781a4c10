// The directory layer under the file services and the reader threads: how a
// directory is opened, changed to, read, and tested against the walk's rule,
// written once. Nothing here uses Qt; nothing here keeps state.
//
// Descriptors are held by TFd everywhere. Paths of any length are reached in
// pieces the kernel accepts, from "/" for an absolute path and from the
// current directory otherwise.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A descriptor, closed when the holder goes.
class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& Other) noexcept : FFd(Other.Release()) {}
    TFd& operator=(TFd&& Other) noexcept {
        if (this != &Other) Reset(Other.Release());
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset(int Fd = -1);

private:
    int FFd = -1;
};

// Makes Open (a call that gives a new descriptor, or -1 with errno) again
// while the process has no descriptor to spare (EMFILE, ENFILE), for at most
// DescriptorWait: the program's other threads give theirs back within
// moments, and a directory is not to go unread for want of one meanwhile.
// Its last result.
constexpr std::chrono::milliseconds DescriptorWait{1000};
int OpenAgainWhenShort(const std::function<int()>& Open);
template <class TOpen>
int WhenDescriptorsAllow(const TOpen& Open) {
    const int fd = Open();
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    return OpenAgainWhenShort(Open);
}

// The descriptors the process may still open: its limit (RLIMIT_NOFILE, 1024
// where there is none) less those open now, as /proc/self/fd lists them (the
// limit alone where they cannot be listed; none where not even the listing can
// be opened for want of a descriptor).
long long DescriptorsToSpare();

// ---- descriptor tables of threads ---------------------------------------------
//
// Every descriptor a thread opens or closes in the process's one table takes
// that table's lock, which all the threads of the process share: a dozen
// threads that each open and close a directory every few microseconds spend
// more time waiting for it than reading (a warm tree of a million
// directories on 12 threads: a third of their time). A thread may read with
// a table of its own instead, where no other thread takes the lock; a
// descriptor of its table is then its own alone, and another thread uses it
// only by way of a duplicate taken from that table into its own.

// Whether one thread can take a duplicate of a descriptor from another
// thread's table on this system (a handle on a thread of the process, and
// the call that takes one through it; the system may lack either, or refuse
// them). Found once.
bool ThreadsCanPullDescriptors();
// Gives the calling thread a descriptor table of its own, holding only the
// standard three and Keep, each with its number: every other descriptor of
// the process is not the thread's from then on. False, and nothing changed,
// where the system will not.
bool TakeOwnDescriptorTable(int Keep);
// A handle on the thread Tid of this process, for PullDescriptor; Tid 0
// stands for the process's first thread, and with it for the table the
// process's threads share. Not valid where there is none.
TFd ThreadHandle(pid_t Tid);
// A duplicate in the calling thread's table, close-on-exec, of descriptor Fd
// of the table of the thread Handle stands for; it shares its position.
// Not valid (errno says why) where it cannot be had.
TFd PullDescriptor(int Handle, int Fd);

// Opens the directory Path (absolute, or relative to the current directory)
// of any length, with Flags (O_DIRECTORY and O_CLOEXEC are added). errno tells
// why when the result is not valid.
TFd OpenDirectory(const std::string& Path, int Flags);

// Opens Relative (names joined by "/"; none of them ".." or a symbolic link,
// the last included) below the directory open as Dir, with Flags (O_DIRECTORY,
// O_NOFOLLOW and O_CLOEXEC are added): a directory that is Dir's or below it
// by way of directories alone. Not valid where the path leads anywhere else
// (errno ELOOP or ENOTDIR at a link or at what is no directory, EXDEV at
// ".."). Any length is taken.
TFd OpenBelowWithoutLinks(int Dir, std::string_view Relative, int Flags);

// chdir(Path) for a Path of any length: on failure, errno says why and the
// current directory is where it was.
bool ChangeDirectory(const std::string& Path);

// A directory's identity.
struct TDirId {
    std::uint64_t Dev = 0;
    std::uint64_t Ino = 0;
    bool operator==(const TDirId&) const = default;
};

// The directory open as Fd and every directory above it, as ".." leads up to
// the root (".." crosses mounts as a path would); Fd's own identity first.
std::vector<TDirId> DirectoryAndAncestors(int Fd);

// The walk's rule for a subdirectory: it is a system directory, passed over,
// when it lies on another volume than the directory that lists it (a mount
// point) or is that directory or one of its ancestors (a bind mount that
// loops). Listed is the listing directory and its ancestors, as
// DirectoryAndAncestors gives them.
inline bool IsSystemDirectory(const std::vector<TDirId>& Listed, TDirId Sub) {
    if (Listed.empty() || Sub.Dev != Listed.front().Dev) return true;
    for (const TDirId& id : Listed)
        if (id == Sub) return true;
    return false;
}

// Whether the volume of Fd keeps the usual link counts (a directory's count
// is 2 plus its subdirectories) and fills a directory read as far as the
// directory goes: ext2/3/4, xfs, tmpfs, ramfs.
bool IsOrdinaryVolume(int Fd);
// The inodes in use on the volume of Fd (files, directories and the rest):
// how many directories it can hold at most. 0 where the volume does not
// count its inodes.
std::uint64_t InodesInUse(int Fd);

// ---- reading a directory ------------------------------------------------------

// The record getdents64 fills, read directly so that a directory is listed in
// large blocks without libc's per-entry work.
struct TLinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A directory read's buffer: big enough for most directories in one call.
constexpr std::size_t DirBufferSize = 64 * 1024;

// Whether Name is "." or "..", which every directory lists.
inline bool IsDotName(const char* Name) {
    return Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0));
}

// Reads Fd's next block of entries into Buffer (Size bytes, at most
// DirBufferSize). Gives the bytes read, 0 at the end, -1 on an error.
// EndKnown is set when, on an ordinary volume, the block was short enough to
// say that the directory is at its end (no second read is needed to find
// out).
long ReadDirBlock(int Fd, char* Buffer, bool OrdinaryVolume, bool& EndKnown, std::size_t Size = DirBufferSize);

// Calls Visit(entry) for every record of a block ReadDirBlock gave.
template <class TVisit>
void ForEachDirent(char* Buffer, long Bytes, TVisit&& Visit) {
    for (long pos = 0; pos < Bytes;) {
        auto* d = reinterpret_cast<TLinuxDirent64*>(Buffer + pos);
        pos += d->d_reclen;
        Visit(*d);
    }
}

// Calls Visit(entry) for every entry of the directory open as Fd, "." and ".."
// included, from where its reading stands to its end, read in blocks into a
// buffer of the call's own. OrdinaryVolume, IsOrdinaryVolume(Fd) as the
// caller knows it, lets a short block end the listing (ReadDirBlock); false
// reads on until a read gives nothing, and asks nothing of the volume (whose
// size query may hang where its directories answer). Gives 0 once the
// directory has been read to its end; otherwise the errno of the read that
// failed, after the entries before it were visited.
template <class TVisit>
int ListDirectory(int Fd, bool OrdinaryVolume, TVisit&& Visit) {
    const std::unique_ptr<char[]> buffer(new char[DirBufferSize]);
    for (bool end = false; !end;) {
        const long got = ReadDirBlock(Fd, buffer.get(), OrdinaryVolume, end);
        if (got < 0) return errno != 0 ? errno : EIO;
        ForEachDirent(buffer.get(), got, Visit);
    }
    return 0;
}

// ---- names ------------------------------------------------------------------

// Whether Path lies below Ancestor, at any depth, whole names compared byte
// for byte: "/a/b" lies below "/a", "/a/" and "/", "/ab" does not. A path
// does not lie below itself, and nothing lies below "".
inline bool LiesBelow(std::string_view Ancestor, std::string_view Path) {
    if (Ancestor.empty() || Path.size() <= Ancestor.size()) return false;
    if (Ancestor.back() != '/' && Path[Ancestor.size()] != '/') return false;
    return Path.compare(0, Ancestor.size(), Ancestor) == 0;
}

// Whether Path is Ancestor or lies below it.
inline bool LiesAtOrBelow(std::string_view Ancestor, std::string_view Path) {
    return Path == Ancestor || LiesBelow(Ancestor, Path);
}

// The index of the first of Count names, looked for from Cursor on and then
// from the beginning, for which NameAt(k) equals Name; Count when there is
// none. Cursor is left after the one found, so that names asked for in their
// order are found at once.
template <class TNameAt>
std::size_t FindNameFrom(std::size_t Count, std::size_t& Cursor, std::string_view Name, TNameAt&& NameAt) {
    for (std::size_t step = 0; step < Count; ++step) {
        const std::size_t k = (Cursor + step) % Count;
        // A name asked for in its own place is the very text found there:
        // no need to compare it byte by byte.
        const std::string_view at = NameAt(k);
        if ((at.data() == Name.data() && at.size() == Name.size()) || at == Name) {
            Cursor = k + 1;
            return k;
        }
    }
    return Count;
}

// ---- sizes ------------------------------------------------------------------

// Byte counts add up without overflow: a sum beyond the largest 64-bit count
// stays at the largest (no volume holds that much; only sparse files can
// claim it).
inline std::int64_t AddSizes(std::int64_t A, std::int64_t B) {
    std::int64_t sum;
    if (!__builtin_add_overflow(A, B, &sum)) return sum;
    return B > 0 ? INT64_MAX : INT64_MIN;
}
