#include "platform/DirSearch.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/CurrentDir.h"
#include "platform/Directory.h"
#include "platform/DiskCalls.h"
#include "platform/Refusals.h"

namespace {

constexpr int ExcludingAttrs = faHidden | faSysFile | faVolumeID | faDirectory;

// What a search needs of each entry, by its mask.
struct TSearchPlan {
    const char* Pattern = nullptr;  // null: every name
    bool ClassifyDirs = false;      // system directories must be told apart
    bool ReadSizes = false;
    std::vector<TDirId> Listed;  // the directory and its ancestors, for ClassifyDirs
};

void Yield(TSearchRec& F) {
    const TSearchEntry& e = F.FEntries[F.FNext++];
    F.Name.assign(F.FNames.data() + e.NameOffset);
    F.Attr = e.Attr;
    F.Size = e.Size;
}

// The attribute bits and size of one entry of the directory open as Dir;
// false when it went before it could be looked at.
bool Classify(int Dir, const TLinuxDirent64& D, const TSearchPlan& Plan, int& Attr, std::int64_t& Size) {
    Attr = 0;
    Size = 0;
    if (IsDotName(D.d_name)) {
        Attr = faDirectory;
        return true;
    }
    struct stat st;
    bool statted = false;
    unsigned char type = D.d_type;
    if (type == DT_UNKNOWN) {
        if (fstatat(Dir, D.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        statted = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
        Attr = faDirectory;
        if (!Plan.ClassifyDirs) return true;
        if (!statted && fstatat(Dir, D.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (IsSystemDirectory(Plan.Listed, {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)})) Attr |= faSysFile;
        return true;
    }
    if (Plan.ReadSizes) {
        if (!statted && fstatat(Dir, D.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        Size = st.st_size;
    }
    return true;
}

// Reads every entry of Dir that the plan and the mask let through into F,
// and how the listing ended into F.FEnd; 0, or the errno that leaves the
// search without entries.
int ReadEntries(int Dir, const TSearchPlan& Plan, TSearchRec& F) {
    int error = 0;
    const int listed = ListDirectory(Dir, IsOrdinaryVolume(Dir), [&](const TLinuxDirent64& d) {
        if (error != 0) return;
        if (Plan.Pattern && fnmatch(Plan.Pattern, d.d_name, 0) != 0) return;
        int attr;
        std::int64_t size;
        if (!Classify(Dir, d, Plan, attr, size) || (attr & F.FExcludeAttr)) return;
        const std::size_t length = std::strlen(d.d_name) + 1;
        if (F.FNames.size() + length > UINT32_MAX) {
            error = ENOMEM;
            return;
        }
        F.FEntries.push_back({size, std::uint32_t(F.FNames.size()), attr});
        F.FNames.append(d.d_name, length);
    });
    // A read that failed part way ends the search after the entries read
    // before it, with its error rather than as the directory's end.
    F.FEnd = listed != 0 ? listed : NoMoreFiles;
    return error;
}

// Reads the search of the directory Path into F, on a disk thread: 0, or an
// errno.
int ReadSearch(const std::string& Path, const std::string& Pattern, TSearchRec& F) {
    const TFd dir = OpenDirectory(Path, O_RDONLY);
    if (!dir.Valid()) return errno ? errno : EIO;
    TSearchPlan plan;
    if (!(Pattern == "*.*" || Pattern == "*" || Pattern.empty())) plan.Pattern = Pattern.c_str();
    // System directories matter only where the mask would pass over them.
    plan.ClassifyDirs = (F.FExcludeAttr & faDirectory) == 0 && (F.FExcludeAttr & faSysFile) != 0;
    plan.ReadSizes = (F.FExcludeAttr & faSysFile) == 0;
    if (plan.ClassifyDirs) {
        plan.Listed = DirectoryAndAncestors(dir.Get());
        if (plan.Listed.empty()) return errno ? errno : EIO;
    }
    return ReadEntries(dir.Get(), plan, F);
}

}  // namespace

int FindFirst(const std::string& Pattern, int Attr, TSearchRec& F) {
    FindClose(F);
    F.FExcludeAttr = ExcludingAttrs & ~Attr;
    if (const int refused = FileServices::RefusalOf(TFileOp::ReadDir, CurrentDirPath())) return refused;
    // Read on a disk thread into a record of its own, which a search the
    // disk did not answer leaves behind.
    auto found = std::make_shared<TSearchRec>();
    found->FExcludeAttr = F.FExcludeAttr;
    const std::optional<int> error =
        AskDisk<int>([found, path = GetCurrentDir(), Pattern] { return ReadSearch(path, Pattern, *found); });
    if (!error) return NoAnswerErrno;
    if (*error != 0) return *error;
    F.FEntries = std::move(found->FEntries);
    F.FNames = std::move(found->FNames);
    F.FEnd = found->FEnd;
    if (F.FEntries.empty()) return F.FEnd;
    Yield(F);
    return 0;
}

int FindNext(TSearchRec& F) {
    if (F.FNext >= F.FEntries.size()) return F.FEnd;
    Yield(F);
    return 0;
}

void FindClose(TSearchRec& F) {
    std::vector<TSearchEntry>().swap(F.FEntries);
    std::string().swap(F.FNames);
    F.FNext = 0;
    F.FEnd = NoMoreFiles;
}
