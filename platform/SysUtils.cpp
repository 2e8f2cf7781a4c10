#include "platform/SysUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

// ---- errors -----------------------------------------------------------------

std::string EInOutError::MessageFor(int Code) {
    switch (Code) {
        case 2: return "File not found";
        case 3: return "Invalid filename";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 100: return "Read beyond end of file";
        case 101: return "Disk full";
        case 106: return "Invalid numeric input";
        default: return "I/O error " + std::to_string(Code);
    }
}

EInOutError::EInOutError(int Code) : Exception(MessageFor(Code)), ErrorCode(Code) {}

namespace {

// The run-time library's code for errno, or 0 when the errno has none.
int MappedIoCode(int Errno) {
    switch (Errno) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM: return 5;
        case ENOSPC: return 101;
        default: return 0;
    }
}

}  // namespace

int ErrnoToIoCode(int Errno) {
    int code = MappedIoCode(Errno);
    return code ? code : Errno;
}

EInOutError EInOutError::FromErrno(int Errno) {
    int code = MappedIoCode(Errno);
    // An unmapped errno keeps its own number, and its text must not borrow the
    // message of a run-time code that happens to share that number (EIO is 5).
    if (code) return EInOutError(code);
    return EInOutError(Errno, "I/O error " + std::to_string(Errno));
}

// ---- refusals -------------------------------------------------------------------

namespace {

struct TRefusal {
    TFileOp Op;
    std::string Path;
    int Errno;
};

std::vector<TRefusal>& Refusals() {
    static std::vector<TRefusal> refusals;
    return refusals;
}

int RefusalFor(TFileOp Op, std::string_view Path) {
    for (const TRefusal& r : Refusals())
        if (r.Op == Op && r.Path == Path) return r.Errno;
    return 0;
}

}  // namespace

void FileServices::Refuse(TFileOp Op, const std::string& Path, int Errno) {
    for (TRefusal& r : Refusals())
        if (r.Op == Op && r.Path == Path) {
            r.Errno = Errno;
            return;
        }
    Refusals().push_back({Op, Path, Errno});
}

void FileServices::ClearRefusals() { Refusals().clear(); }

// ---- current directory ----------------------------------------------------

namespace {

// The path last made current through SetCurrentDir, absolute, as it was given.
// A walk makes every directory current just before it lists it, so most
// changes go one level down from the last one; those are made relative to it,
// which costs the kernel one name instead of the whole path and reaches paths
// beyond PATH_MAX. This relies on nothing else changing the process's
// directory behind these functions' back.
struct TCurrentDir {
    std::string Path;
    bool Known = false;
};

TCurrentDir& Current() {
    static TCurrentDir current;
    return current;
}

bool IsAbsolute(std::string_view Path) { return !Path.empty() && Path.front() == '/'; }

// Where Path lies below Base, the part of Path after Base and its separator;
// npos otherwise.
std::size_t BelowOffset(std::string_view Base, std::string_view Path) {
    if (Base.empty() || Path.size() <= Base.size() || Path.compare(0, Base.size(), Base) != 0) return std::string::npos;
    if (Base.back() == '/') return Base.size();
    if (Path[Base.size()] != '/') return std::string::npos;
    return Base.size() + 1;
}

// chdir through a relative path of any length, in pieces that the kernel
// accepts; on failure the directory is put back where it was.
bool ChangeDirInSteps(std::string_view Relative) {
    if (Relative.size() < PATH_MAX) {
        std::string piece(Relative);
        return chdir(piece.c_str()) == 0;
    }
    int back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t pos = 0;
    bool ok = true;
    while (pos < Relative.size()) {
        std::size_t end = Relative.size();
        if (end - pos >= PATH_MAX) {
            end = Relative.rfind('/', pos + PATH_MAX - 1);
            if (end == std::string::npos || end <= pos) {
                errno = ENAMETOOLONG;
                ok = false;
                break;
            }
        }
        std::string piece(Relative.substr(pos, end - pos));
        if (!piece.empty() && chdir(piece.c_str()) != 0) {
            ok = false;
            break;
        }
        pos = end + 1;
    }
    if (!ok) {
        int saved = errno;
        if (back >= 0 && fchdir(back) != 0) Current().Known = false;
        if (back < 0) Current().Known = false;
        errno = saved;
    }
    if (back >= 0) close(back);
    return ok;
}

bool ChangeDir(const std::string& Path) {
    TCurrentDir& current = Current();
    if (current.Known) {
        std::size_t offset = BelowOffset(current.Path, Path);
        if (offset != std::string::npos) return ChangeDirInSteps(std::string_view(Path).substr(offset));
    }
    if (Path.size() < PATH_MAX) return chdir(Path.c_str()) == 0;
    if (!IsAbsolute(Path)) return ChangeDirInSteps(Path);
    // An absolute path beyond the limit: from the root, in steps.
    int back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool ok = chdir("/") == 0 && ChangeDirInSteps(std::string_view(Path).substr(1));
    if (!ok) {
        int saved = errno;
        if (back < 0 || fchdir(back) != 0) current.Known = false;
        errno = saved;
    }
    if (back >= 0) close(back);
    return ok;
}

// The current directory as the refusals name it.
std::string CurrentPathForRefusal() {
    const TCurrentDir& current = Current();
    return current.Known ? current.Path : GetCurrentDir();
}

}  // namespace

bool SetCurrentDir(const std::string& Path) {
    if (Path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!Refusals().empty()) {
        if (int refused = RefusalFor(TFileOp::ChangeDir, Path)) {
            errno = refused;
            return false;
        }
    }
    TCurrentDir& current = Current();
    if (!ChangeDir(Path)) return false;
    if (IsAbsolute(Path)) {
        current.Path = Path;
        current.Known = true;
    } else if (current.Known) {
        if (current.Path.back() != '/') current.Path += '/';
        current.Path += Path;
    }
    return true;
}

void ChDir(const std::string& Path) {
    if (!SetCurrentDir(Path)) throw EInOutError::FromErrno(errno);
}

std::string GetCurrentDir() {
    // glibc's getcwd with no buffer finds paths beyond PATH_MAX as well.
    std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    if (path) return path.get();
    const TCurrentDir& current = Current();
    return current.Known ? current.Path : std::string();
}

// ---- drives ------------------------------------------------------------------

namespace {

bool QueryVolume(struct statvfs& Info) {
    if (!Refusals().empty() && RefusalFor(TFileOp::DriveQuery, CurrentPathForRefusal())) return false;
    return statvfs(".", &Info) == 0;
}

}  // namespace

std::int64_t DiskSize(int Drive) {
    struct statvfs info;
    if (Drive != 0 || !QueryVolume(info)) return -1;
    return std::int64_t(info.f_blocks) * std::int64_t(info.f_frsize);
}

std::int64_t DiskFree(int Drive) {
    struct statvfs info;
    if (Drive != 0 || !QueryVolume(info)) return -1;
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

// ---- directory search -----------------------------------------------------

namespace {

constexpr int ExcludingAttrs = faHidden | faSysFile | faVolumeID | faDirectory;
constexpr int NoMoreFiles = 18;

struct TLinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

class TFd {
public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0) close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

struct TDirId {
    dev_t Dev;
    ino_t Ino;
    bool operator==(const TDirId&) const = default;
};

struct TDirIdHash {
    std::size_t operator()(const TDirId& Id) const {
        return std::hash<std::uint64_t>()(std::uint64_t(Id.Ino) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(Id.Dev));
    }
};

// The directories from the root down to the one searched last, to tell a
// directory that is the same as one of its ancestors (a bind mount looping
// back). A walk searches a directory right after its parent, so the chain
// moves one level at a time; only where it cannot (the first search, a jump
// elsewhere) is it found anew by going up through "..", which the kernel
// follows across mounts as a path would. Each level keeps only the length of
// its path: it is a prefix of the deepest level's path.
class TAncestry {
public:
    // Makes the chain end at the directory Self, open as Fd, whose path is
    // Path (null when the path is not known).
    void Enter(const std::string* Path, int Fd, TDirId Self) {
        if (!Path || !Follow(*Path)) Climb(Fd);
        FLevels.push_back({Path ? Path->size() : NoPath, Self});
        FIds.insert(Self);
        if (Path) FPath = *Path;
    }

    bool Contains(TDirId Id) const { return FIds.count(Id) != 0; }

private:
    static constexpr std::size_t NoPath = std::string::npos;
    struct TLevel {
        std::size_t PathLength;  // NoPath: found through ".." above the first level entered
        TDirId Id;
    };

    void Pop() {
        FIds.erase(FIds.find(FLevels.back().Id));
        FLevels.pop_back();
    }

    // Keeps the levels that are ancestors of Path; true when the deepest of
    // them is Path's parent.
    bool Follow(const std::string& Path) {
        std::size_t common = 0;
        const std::size_t limit = std::min(FPath.size(), Path.size());
        while (common < limit && FPath[common] == Path[common]) ++common;
        while (!FLevels.empty() && FLevels.back().PathLength != NoPath) {
            const std::size_t len = FLevels.back().PathLength;
            const bool ancestor = len < Path.size() && len <= common &&
                                  (Path[len] == '/' || (len > 0 && Path[len - 1] == '/'));
            if (ancestor) break;
            Pop();
        }
        if (FLevels.empty() || FLevels.back().PathLength == NoPath) return false;
        std::size_t nameStart = FLevels.back().PathLength;
        if (Path[nameStart] == '/') ++nameStart;
        const std::string_view name = std::string_view(Path).substr(nameStart);
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
    }

    void Climb(int Fd) {
        FLevels.clear();
        FIds.clear();
        std::vector<TDirId> above;
        struct stat level;
        if (fstat(Fd, &level) != 0) return;
        int current = -1;
        while (true) {
            int parent = openat(current >= 0 ? current : Fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0) break;
            struct stat up;
            const bool ok = fstat(parent, &up) == 0;
            if (current >= 0) close(current);
            current = parent;
            // The root is its own parent.
            if (!ok || (up.st_dev == level.st_dev && up.st_ino == level.st_ino)) break;
            above.push_back({up.st_dev, up.st_ino});
            level = up;
        }
        if (current >= 0) close(current);
        for (auto it = above.rbegin(); it != above.rend(); ++it) {
            FLevels.push_back({NoPath, *it});
            FIds.insert(*it);
        }
    }

    std::vector<TLevel> FLevels;
    std::unordered_multiset<TDirId, TDirIdHash> FIds;
    std::string FPath;
};

TAncestry& Ancestry() {
    static TAncestry ancestry;
    return ancestry;
}

bool MatchesAll(const std::string& Pattern) { return Pattern == "*.*" || Pattern == "*" || Pattern.empty(); }

bool IsDotName(const char* Name) { return Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0)); }

void Yield(TSearchRec& F) {
    TSearchEntry& e = F.FEntries[F.FNext++];
    F.Name = std::move(e.Name);
    F.Attr = e.Attr;
    F.Size = e.Size;
}

// The directory read's buffer: big enough for most directories in one call.
constexpr std::size_t DirBufferSize = 64 * 1024;

char* DirBuffer() {
    static std::unique_ptr<char[]> buffer(new char[DirBufferSize]);
    return buffer.get();
}

}  // namespace

int FindFirst(const std::string& Pattern, int Attr, TSearchRec& F) {
    FindClose(F);
    F.FExcludeAttr = ExcludingAttrs & ~Attr;
    if (!Refusals().empty()) {
        if (int refused = RefusalFor(TFileOp::ReadDir, CurrentPathForRefusal())) return refused;
    }
    TFd dir(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) return errno ? errno : NoMoreFiles;

    const bool wantDirs = (F.FExcludeAttr & faDirectory) == 0;
    // System directories matter only where the mask would pass over them.
    const bool classifyDirs = wantDirs && (F.FExcludeAttr & faSysFile) != 0;
    const bool readSizes = (F.FExcludeAttr & faSysFile) == 0;
    const bool matchAll = MatchesAll(Pattern);
    dev_t dirDev = 0;
    if (classifyDirs) {
        struct stat self;
        if (fstat(dir.Get(), &self) != 0) return errno;
        dirDev = self.st_dev;
        const TCurrentDir& current = Current();
        Ancestry().Enter(current.Known ? &current.Path : nullptr, dir.Get(), {self.st_dev, self.st_ino});
    }

    char* buffer = DirBuffer();
    while (true) {
        long got = syscall(SYS_getdents64, dir.Get(), buffer, DirBufferSize);
        if (got <= 0) break;
        for (long pos = 0; pos < got;) {
            auto* d = reinterpret_cast<TLinuxDirent64*>(buffer + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (!matchAll && fnmatch(Pattern.c_str(), name, 0) != 0) continue;
            int attr = 0;
            std::int64_t size = 0;
            if (IsDotName(name)) {
                attr = faDirectory;
            } else {
                unsigned char type = d->d_type;
                struct stat st;
                bool statted = false;
                if (type == DT_UNKNOWN) {
                    // Gone since the directory was read: not there any more.
                    if (fstatat(dir.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    statted = true;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
                }
                if (type == DT_DIR) {
                    attr = faDirectory;
                    if (classifyDirs) {
                        if (!statted && fstatat(dir.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                        if (st.st_dev != dirDev || Ancestry().Contains({st.st_dev, st.st_ino})) attr |= faSysFile;
                    }
                } else if (readSizes) {
                    if (!statted && fstatat(dir.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    size = st.st_size;
                }
            }
            if (attr & F.FExcludeAttr) continue;
            F.FEntries.push_back({std::string(name), attr, size});
        }
    }
    if (F.FEntries.empty()) return NoMoreFiles;
    Yield(F);
    return 0;
}

int FindNext(TSearchRec& F) {
    if (F.FNext >= F.FEntries.size()) return NoMoreFiles;
    Yield(F);
    return 0;
}

void FindClose(TSearchRec& F) {
    F.FEntries.clear();
    F.FEntries.shrink_to_fit();
    F.FNext = 0;
}
