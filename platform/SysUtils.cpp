#include "platform/SysUtils.h"
#include "platform/Dirent.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

// ---- errors -----------------------------------------------------------------

std::string EInOutError::MessageFor(int Code) {
    switch (Code) {
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Read beyond end of file";
        case 101:
            return "Disk full";
        case 106:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(Code);
    }
}

EInOutError::EInOutError(int Code) : Exception(MessageFor(Code)), ErrorCode(Code) {}

namespace {

// The run-time library's code for errno, or 0 when the errno has none.
int MappedIoCode(int Errno) {
    switch (Errno) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
            return 5;
        case ENOSPC:
            return 101;
        default:
            return 0;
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

void FileServices::ClearRefusals() {
    Refusals().clear();
}

int FileServices::RefusalOf(TFileOp Op, const std::string& Path) {
    return Refusals().empty() ? 0 : RefusalFor(Op, Path);
}

// ---- the current directory as a trail of levels ---------------------------

namespace {

struct TDirId {
    dev_t Dev = 0;
    ino_t Ino = 0;
    bool operator==(const TDirId&) const = default;
};

struct TDirIdHash {
    std::size_t operator()(const TDirId& Id) const {
        return std::hash<std::uint64_t>()(std::uint64_t(Id.Ino) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(Id.Dev));
    }
};

// A subdirectory as the last listing of its parent found it; its name lies in
// the parent level's ChildNames.
struct TChild {
    std::uint32_t NameOffset = 0;
    std::uint16_t NameLength = 0;
    bool HasStat = false;
    ino_t DirentIno = 0;  // as the listing gave it: a mount point's differs from its root's
    TDirId Id;
    nlink_t Links = 0;
};

// What a volume is known to do, by its type.
enum TVolumeKind : signed char {
    vkUnknown = -1,
    vkOther = 0,
    // A directory's link count is 2 plus its subdirectories, and a directory
    // read fills the buffer as far as the directory goes, so a read that
    // leaves room for more has reached the end.
    vkOrdinary = 1,
};

// One directory of the current directory's path.
struct TLevel {
    std::size_t PathLength = 0;  // its path: the trail's path cut to this length
    // Entered from the level above through a real subdirectory that level's
    // last listing found, so ".." leads back to the level above.
    bool Physical = false;
    bool HasStat = false;  // Links as the listing above found them
    bool HasId = false;
    TDirId Id;
    nlink_t Links = 0;
    ino_t DirentIno = 0;                // for a physical level: its inode as the listing above gave it
    TVolumeKind Kind = vkUnknown;       // of its volume
    TVolumeKind AboveKind = vkUnknown;  // of the level above's volume, its own unless it is a mount point
    std::vector<TChild> Children;       // the subdirectories of its last listing, in order
    std::string ChildNames;
    std::size_t Cursor = 0;  // where the next look-up of a child starts
};

bool IsAbsolute(std::string_view Path) {
    return !Path.empty() && Path.front() == '/';
}

// chdir through a relative path of any length, in pieces that the kernel
// accepts; on failure the directory is put back where it was. False with
// Lost set when it could not be put back.
bool ChangeDirInSteps(std::string_view Relative, bool& Lost) {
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
    if (!ok && pos > 0) {
        int saved = errno;
        if (back < 0 || fchdir(back) != 0) Lost = true;
        errno = saved;
    }
    if (back >= 0) close(back);
    return ok;
}

bool ChangeDirAbsolute(const std::string& Path, bool& Lost) {
    if (Path.size() < PATH_MAX) return chdir(Path.c_str()) == 0;
    if (!IsAbsolute(Path)) return ChangeDirInSteps(Path, Lost);
    // An absolute path beyond the limit: from the root, in steps.
    int back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool ok = chdir("/") == 0 && ChangeDirInSteps(std::string_view(Path).substr(1), Lost);
    if (!ok) {
        int saved = errno;
        if (back < 0 || fchdir(back) != 0) Lost = true;
        errno = saved;
    }
    if (back >= 0) close(back);
    return ok;
}

// The current directory as the path last made current through these functions,
// one level per name. A walk makes every directory current just before it
// lists it and visits a directory's children in the order the listing gave
// them, so nearly every change is one level down, or up a few levels and one
// down. Those changes are made relative to the current directory ("name",
// "../../name"), which costs the kernel a name or two instead of the whole
// path and reaches paths beyond PATH_MAX. Going up through ".." is taken only
// over levels that were entered through a real subdirectory of the level
// above (a symbolic link's ".." leads elsewhere); other changes use the whole
// path. This relies on nothing else changing the process's directory behind
// these functions' back; after a pause the trail is checked against the
// directory the process is in.
class TTrail {
public:
    bool Known() const { return !FLevels.empty(); }
    const std::string& Path() const { return FPath; }
    TLevel* Top() { return FLevels.empty() ? nullptr : &FLevels.back(); }

    // Listed: Path's last name is known to be a real subdirectory of the
    // directory above it.
    bool Change(const std::string& Path, bool Listed = false) {
        CheckAfterPause();
        bool lost = false;
        const TNear near = Known() && IsAbsolute(Path) ? ChangeNear(Path, lost, Listed) : TNear::NotNear;
        const bool ok = near == TNear::Moved || (near == TNear::NotNear && ChangeFar(Path, lost));
        if (lost) Forget();
        return ok;
    }

    void Forget() {
        FLevels.clear();
        FPath.clear();
        ForgetAncestors();
    }

    // The current directory is Path, reached by its whole path.
    void Reset(const std::string& Path) {
        Forget();
        FPath = Path;
        TLevel base;
        base.PathLength = Path.size();
        Push(std::move(base));
    }

    // After a pause, makes sure the current directory is still the trail's
    // last level, in case something moved it behind these functions' back;
    // a trail that no longer holds is forgotten. Within a walk the calls come
    // microseconds apart and cost one clock read.
    void CheckAfterPause() {
        const auto now = std::chrono::steady_clock::now();
        const bool paused = now - FLastUse > std::chrono::milliseconds(20);
        FLastUse = now;
        if (!paused || !Known()) return;
        struct stat here;
        if (stat(".", &here) != 0) {
            Forget();
            return;
        }
        const TDirId id{here.st_dev, here.st_ino};
        TLevel& top = FLevels.back();
        if (top.HasId) {
            if (!(top.Id == id)) Forget();
            return;
        }
        struct stat there;
        if (FPath.size() < PATH_MAX && stat(FPath.c_str(), &there) == 0 && there.st_dev == here.st_dev &&
            there.st_ino == here.st_ino)
            SetTopId(id);
        else
            Forget();
    }

    void SetTopId(TDirId Id) {
        TLevel& top = FLevels.back();
        const bool noted = FAboveKnown && FLevels.size() - 1 > FAboveDepth;
        if (noted) Note(top, false);
        top.Id = Id;
        top.HasId = true;
        if (noted) Note(top, true);
    }

    // Makes the current directory (open as Fd, identity Self) and all its
    // ancestors known, for IsSelfOrAncestor. They are found once, going up
    // through "..", which the kernel follows across mounts as a path would,
    // to the root, which is its own parent; a level entered later through a
    // real subdirectory adds its own identity, as the listing above found it.
    void LearnAncestors(int Fd, TDirId Self) {
        if (FAboveKnown && FUnsure == 0 && !FLevels.empty()) return;
        ForgetAncestors();
        FAbove.insert(Self);
        TDirId level = Self;
        int current = -1;
        while (true) {
            int parent = openat(current >= 0 ? current : Fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0) break;
            struct stat up;
            const bool ok = fstat(parent, &up) == 0;
            if (current >= 0) close(current);
            current = parent;
            const TDirId above{up.st_dev, up.st_ino};
            if (!ok || above == level) break;
            FAbove.insert(above);
            level = above;
        }
        if (current >= 0) close(current);
        if (FLevels.empty()) return;
        FAboveKnown = true;
        FAboveDepth = FLevels.size() - 1;
    }

    bool IsSelfOrAncestor(TDirId Id) const { return FAbove.count(Id) != 0 || FIds.count(Id) != 0; }

private:
    enum class TNear { NotNear, Moved, Failed };

    void Push(TLevel Level) {
        FLevels.push_back(std::move(Level));
        if (FAboveKnown) Note(FLevels.back(), true);
    }

    void Pop() {
        if (FAboveKnown) {
            // Below the level the ancestors were found from, they no longer hold.
            if (FLevels.size() - 1 <= FAboveDepth)
                ForgetAncestors();
            else
                Note(FLevels.back(), false);
        }
        FLevels.pop_back();
    }

    // A level below the one the ancestors were found from: a sure ancestor of
    // what lies below it when entered through a real subdirectory with its
    // identity known.
    void Note(const TLevel& Level, bool Add) {
        if (Level.Physical && Level.HasId) {
            if (Add)
                FIds.insert(Level.Id);
            else
                FIds.erase(FIds.find(Level.Id));
        } else {
            if (Add)
                ++FUnsure;
            else
                --FUnsure;
        }
    }

    void ForgetAncestors() {
        FAbove.clear();
        FIds.clear();
        FAboveKnown = false;
        FAboveDepth = 0;
        FUnsure = 0;
    }

    // The child Name of Level's last listing, looked for from its cursor on.
    static const TChild* FindChild(TLevel& Level, std::string_view Name) {
        const std::size_t n = Level.Children.size();
        for (std::size_t step = 0; step < n; ++step) {
            std::size_t k = (Level.Cursor + step) % n;
            const TChild& child = Level.Children[k];
            if (std::string_view(Level.ChildNames).substr(child.NameOffset, child.NameLength) == Name) {
                Level.Cursor = k + 1;
                return &Level.Children[k];
            }
        }
        return nullptr;
    }

    // A change relative to the current directory, where Path lies below one
    // of its levels and the way up to that level is sure.
    TNear ChangeNear(const std::string& Path, bool& Lost, bool Listed) {
        // The deepest level that is Path or one of its ancestors, up through
        // levels that ".." leaves the way they were entered.
        std::size_t k = FLevels.size();
        while (k-- > 0) {
            const std::size_t len = FLevels[k].PathLength;
            if (len <= Path.size() && (len == Path.size() || Path[len] == '/' || (len > 0 && Path[len - 1] == '/')) &&
                std::memcmp(Path.data(), FPath.data(), len) == 0)
                break;
            if (!FLevels[k].Physical) return TNear::NotNear;
        }
        std::size_t start = FLevels[k].PathLength;
        while (start < Path.size() && Path[start] == '/') ++start;
        const std::size_t up = FLevels.size() - 1 - k;
        // The same directory again: its whole path tells whether it is still
        // there.
        if (up == 0 && start == Path.size()) return TNear::NotNear;
        std::string relative;
        relative.reserve(3 * up + Path.size() - start);
        for (std::size_t i = 0; i < up; ++i) relative += "../";
        relative.append(Path, start, std::string::npos);
        if (relative.back() == '/') relative.pop_back();
        // One directory down from level k: when the last listing there does
        // not hold it (none was made there), the caller may know from a
        // listing of its own that it is a real subdirectory, which ".." leads
        // back from.
        std::string_view last = std::string_view(Path).substr(start);
        while (!last.empty() && last.back() == '/') last.remove_suffix(1);
        const bool single = !last.empty() && last.find('/') == std::string_view::npos && last != "." && last != "..";
        const TChild listed;  // known to be one, and nothing more
        const TChild* singleChild = nullptr;
        if (single) {
            singleChild = FindChild(FLevels[k], last);
            if (!singleChild && Listed) singleChild = &listed;
        }
        if (!ChangeDirInSteps(relative, Lost)) return TNear::Failed;
        while (FLevels.size() > k + 1) Pop();
        FPath.assign(Path);
        for (std::size_t pos = start; pos < Path.size();) {
            std::size_t end = Path.find('/', pos);
            if (end == std::string::npos) end = Path.size();
            if (end > pos) {
                const std::string_view name = std::string_view(Path).substr(pos, end - pos);
                TLevel level;
                level.PathLength = end;
                if (name != "." && name != "..") {
                    const TLevel& above = FLevels.back();
                    if (const TChild* child = single ? singleChild : FindChild(FLevels.back(), name)) {
                        level.Physical = true;
                        level.DirentIno = child->DirentIno;
                        level.AboveKind = above.Kind;
                        if (child->HasStat) {
                            level.HasStat = level.HasId = true;
                            level.Id = child->Id;
                            level.Links = child->Links;
                            if (above.HasId && above.Id.Dev == child->Id.Dev) level.Kind = above.Kind;
                        }
                    }
                }
                Push(std::move(level));
            }
            pos = end + 1;
        }
        return TNear::Moved;
    }

    bool ChangeFar(const std::string& Path, bool& Lost) {
        if (!ChangeDirAbsolute(Path, Lost)) return false;
        if (IsAbsolute(Path)) {
            Reset(Path);
        } else if (Known()) {
            std::string joined = FPath;
            if (joined.back() != '/') joined += '/';
            Reset(joined + Path);
        } else {
            Forget();
        }
        return true;
    }

    std::string FPath;
    std::vector<TLevel> FLevels;
    // The current directory's ancestors: FAbove as found through ".." from
    // level FAboveDepth (itself included), FIds those of the sure levels below
    // it, FUnsure how many levels below it are not sure.
    std::unordered_set<TDirId, TDirIdHash> FAbove;
    std::unordered_multiset<TDirId, TDirIdHash> FIds;
    bool FAboveKnown = false;
    std::size_t FAboveDepth = 0;
    std::size_t FUnsure = 0;
    std::chrono::steady_clock::time_point FLastUse{};
};

TTrail& Trail() {
    static TTrail trail;
    return trail;
}

std::string SystemCurrentDir() {
    // glibc's getcwd with no buffer finds paths beyond PATH_MAX as well.
    std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    return path ? std::string(path.get()) : std::string();
}

// The current directory as the refusals name it.
std::string CurrentPathForRefusal() {
    return Trail().Known() ? Trail().Path() : SystemCurrentDir();
}

}  // namespace

namespace {

bool ChangeCurrentDir(const std::string& Path, bool Listed) {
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
    return Trail().Change(Path, Listed);
}

}  // namespace

bool SetCurrentDir(const std::string& Path) { return ChangeCurrentDir(Path, false); }

bool SetCurrentDirListed(const std::string& Path) { return ChangeCurrentDir(Path, true); }

void ChDir(const std::string& Path) {
    if (!SetCurrentDir(Path)) throw EInOutError::FromErrno(errno);
}

std::string GetCurrentDir() {
    std::string path = SystemCurrentDir();
    if (path.empty() && Trail().Known()) return Trail().Path();
    return path;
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

bool MatchesAll(const std::string& Pattern) {
    return Pattern == "*.*" || Pattern == "*" || Pattern.empty();
}

// The kind of the current directory's volume.
TVolumeKind VolumeKindHere() {
    struct statfs info;
    if (statfs(".", &info) != 0) return vkOther;
    return IsOrdinaryVolume(static_cast<unsigned long>(info.f_type)) ? vkOrdinary : vkOther;
}

template <class TContainer>
void GrowFor(TContainer& Container, std::size_t More) {
    const std::size_t needed = Container.size() + More;
    if (needed > Container.capacity()) Container.reserve(std::max(needed, 2 * Container.capacity()));
}

void Yield(TSearchRec& F) {
    const TSearchEntry& e = F.FEntries[F.FNext++];
    F.Name.assign(F.FNames.data() + e.NameOffset);
    F.Attr = e.Attr;
    F.Size = e.Size;
}

char* DirBuffer() {
    static std::unique_ptr<char[]> buffer(new char[DirBufferSize]);
    return buffer.get();
}

TListingSource* GListingSource = nullptr;

// A search of the subdirectories alone, answered from a listing read
// elsewhere: the entries, and the level's table of subdirectories, are those
// its own read would have made.
int TakeListing(TSearchRec& F, TLevel& Level, const TSubdirListing& Listing) {
    const TVolumeKind kind = Listing.OrdinaryVolume ? vkOrdinary : vkOther;
    Level.Kind = kind;
    const std::size_t n = Listing.Entries.size();
    F.FEntries.reserve(n);
    F.FNames.reserve(Listing.Names.size() + n);
    std::vector<TChild> children;
    children.reserve(n);
    for (const TSubdirListing::TEntry& e : Listing.Entries) {
        int attr = faDirectory;
        if (e.Links == 2 && kind == vkOrdinary) attr |= faNoSubdirectories;
        F.FEntries.push_back({0, std::uint32_t(F.FNames.size()), attr});
        F.FNames.append(Listing.Names, e.NameOffset, e.NameLength);
        F.FNames.push_back('\0');
        TChild child;
        child.NameOffset = e.NameOffset;
        child.NameLength = e.NameLength;
        child.HasStat = true;
        child.DirentIno = ino_t(e.Ino);
        child.Id = {dev_t(Listing.Dev), ino_t(e.Ino)};
        child.Links = nlink_t(e.Links);
        children.push_back(child);
    }
    Level.Children = std::move(children);
    Level.ChildNames = Listing.Names;
    Level.Cursor = 0;
    if (F.FEntries.empty()) return NoMoreFiles;
    Yield(F);
    return 0;
}

}  // namespace

void FileServices::SetListingSource(TListingSource* Source) { GListingSource = Source; }

TListingSource* FileServices::ListingSource() { return GListingSource; }

int FindFirst(const std::string& Pattern, int Attr, TSearchRec& F) {
    FindClose(F);
    F.FExcludeAttr = ExcludingAttrs & ~Attr;
    if (!Refusals().empty()) {
        if (int refused = RefusalFor(TFileOp::ReadDir, CurrentPathForRefusal())) return refused;
    }
    TTrail& trail = Trail();
    trail.CheckAfterPause();
    if (!trail.Known()) {
        std::string cwd = SystemCurrentDir();
        if (IsAbsolute(cwd)) trail.Reset(cwd);
    }
    TLevel* level = trail.Top();
    const bool matchAll = MatchesAll(Pattern);
    const bool dirsOnly = (Attr & faDirectoriesOnly) != 0;
    const bool wantDirs = (F.FExcludeAttr & faDirectory) == 0;
    // System directories matter only where the mask would pass over them.
    const bool classifyDirs = wantDirs && (F.FExcludeAttr & faSysFile) != 0;
    const bool readSizes = (F.FExcludeAttr & faSysFile) == 0;

    // Two links: no subdirectory, as the parent's listing found it a moment
    // ago; nothing to read for a search that wants directories alone.
    if (dirsOnly && level && level->HasStat && level->Links == 2) {
        if (level->Kind == vkUnknown) level->Kind = VolumeKindHere();
        if (level->Kind == vkOrdinary) {
            level->Children.clear();
            level->ChildNames.clear();
            level->Cursor = 0;
            return NoMoreFiles;
        }
    }

    if (dirsOnly && classifyDirs && matchAll && level && GListingSource && IsAbsolute(trail.Path())) {
        if (const TSubdirListing* listing = GListingSource->ListSubdirectories(trail.Path()))
            return TakeListing(F, *level, *listing);
    }

    TFd dir(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) return errno ? errno : NoMoreFiles;
    dev_t dirDev = 0;
    if (classifyDirs) {
        TDirId selfId;
        if (level && level->HasId) {
            selfId = level->Id;
        } else {
            struct stat self;
            if (fstat(dir.Get(), &self) != 0) return errno;
            selfId = {self.st_dev, self.st_ino};
            if (level) trail.SetTopId(selfId);
        }
        dirDev = selfId.Dev;
        trail.LearnAncestors(dir.Get(), selfId);
    }

    std::vector<TChild> children;
    std::string childNames;
    char* buffer = DirBuffer();
    TVolumeKind kind = level ? level->Kind : vkUnknown;
    while (true) {
        long got = syscall(SYS_getdents64, dir.Get(), buffer, DirBufferSize);
        if (got <= 0) break;
        if (!dirsOnly) {
            // Room for this read's entries at once, growing as a vector would.
            std::size_t names = 0, nameBytes = 0;
            for (long pos = 0; pos < got;) {
                const auto* d = reinterpret_cast<const TLinuxDirent64*>(buffer + pos);
                ++names;
                nameBytes += d->d_reclen - offsetof(TLinuxDirent64, d_name);
                pos += d->d_reclen;
            }
            GrowFor(F.FEntries, names);
            GrowFor(F.FNames, nameBytes);
        }
        for (long pos = 0; pos < got;) {
            auto* d = reinterpret_cast<TLinuxDirent64*>(buffer + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (kind == vkUnknown && name[0] == '.' && name[1] == 0) {
                // Not a mount point (its inode is the one the level above
                // listed): on the volume of the level above.
                if (level && level->Physical && level->AboveKind != vkUnknown && level->DirentIno == d->d_ino)
                    kind = level->AboveKind;
                else
                    kind = VolumeKindHere();
                if (level) level->Kind = kind;
            }
            if (!matchAll && fnmatch(Pattern.c_str(), name, 0) != 0) continue;
            int attr = 0;
            std::int64_t size = 0;
            if (IsDotName(name)) {
                if (dirsOnly) continue;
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
                    TChild child;
                    child.DirentIno = d->d_ino;
                    if (classifyDirs) {
                        if (!statted && fstatat(dir.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                        const TDirId id{st.st_dev, st.st_ino};
                        if (st.st_dev != dirDev || trail.IsSelfOrAncestor(id))
                            attr |= faSysFile;
                        else if (dirsOnly && st.st_nlink == 2 && kind == vkOrdinary)
                            attr |= faNoSubdirectories;
                        child.HasStat = true;
                        child.Id = id;
                        child.Links = st.st_nlink;
                    }
                    if (childNames.size() <= UINT32_MAX - NAME_MAX - 1) {
                        const std::size_t length = std::strlen(name);
                        child.NameOffset = std::uint32_t(childNames.size());
                        child.NameLength = std::uint16_t(length);
                        childNames.append(name, length);
                        children.push_back(child);
                    }
                } else if (dirsOnly) {
                    continue;
                } else if (readSizes) {
                    if (!statted && fstatat(dir.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    size = st.st_size;
                }
            }
            if (attr & F.FExcludeAttr) continue;
            const std::size_t length = std::strlen(name) + 1;
            if (F.FNames.size() + length > UINT32_MAX) {
                FindClose(F);
                return ENOMEM;
            }
            F.FEntries.push_back({size, std::uint32_t(F.FNames.size()), attr});
            F.FNames.append(name, length);
        }
        if (kind == vkOrdinary && ReadReachedEnd(got)) break;
    }
    if (level) {
        // A subdirectory the table lacks (a pattern passed over it) is only
        // entered through its whole path.
        level->Children = std::move(children);
        level->ChildNames = std::move(childNames);
        level->Cursor = 0;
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
    std::vector<TSearchEntry>().swap(F.FEntries);
    std::string().swap(F.FNames);
    F.FNext = 0;
}
