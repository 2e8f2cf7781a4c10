#include "platform/CurrentDir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/Directory.h"
#include "platform/DiskCalls.h"
#include "platform/IoErrors.h"
#include "platform/Refusals.h"

namespace {

std::string ProcessCurrentDir() {
    // glibc's getcwd with no buffer finds paths beyond PATH_MAX as well.
    std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    return path ? std::string(path.get()) : std::string("/");
}

// The path of the last change as it was named, and as the system reported
// it once made. Every change names its whole path (a relative one is joined
// to the current one first), so nothing else is remembered.
struct TCurrentDir {
    std::string Named;
    // The reported path, where it is not the named one (a change the
    // caller knows, which every pass makes for every directory, copies the
    // path once).
    bool ReportedIsNamed = false;
    std::string Reported;
    const std::string& ReportedPath() const { return ReportedIsNamed ? Named : Reported; }
};

TCurrentDir& Current() {
    static TCurrentDir current{ProcessCurrentDir(), false, ProcessCurrentDir()};
    return current;
}

bool Refused(std::string_view Path) {
    if (const int refused = FileServices::RefusalOf(TFileOp::ChangeDir, Path)) {
        errno = refused;
        return true;
    }
    return false;
}

std::string Joined(const std::string& Base, const std::string& Relative) {
    return Base + (Base.back() == '/' ? "" : "/") + Relative;
}

struct TChange {
    int Error = 0;
    std::string Reported;
};

}  // namespace

bool SetCurrentDir(const std::string& Path) {
    return SetCurrentDirWith(Path, {});
}

bool SetCurrentDirWith(const std::string& Path, std::function<void(const std::string& Reported)> AlsoThere) {
    if (Path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (Refused(Path)) return false;
    TCurrentDir& current = Current();
    const std::string absolute = Path.front() == '/' ? Path : Joined(current.ReportedPath(), Path);
    // Tried on a disk thread, whose current directory is its own.
    const std::optional<TChange> change = AskDisk<TChange>([absolute, also = std::move(AlsoThere)] {
        TChange made;
        if (!ChangeDirectory(absolute)) {
            made.Error = errno ? errno : ENOENT;
            return made;
        }
        made.Reported = ProcessCurrentDir();
        if (also) also(made.Reported);
        return made;
    });
    if (!change) {
        errno = NoAnswerErrno;
        return false;
    }
    if (change->Error != 0) {
        errno = change->Error;
        return false;
    }
    current.Named = Path.front() == '/' ? Path : Joined(current.Named, Path);
    current.Reported = change->Reported;
    current.ReportedIsNamed = false;
    return true;
}

bool SetCurrentDirKnown(std::string_view Path) {
    if (Path.empty() || Path.front() != '/') return SetCurrentDir(std::string(Path));
    if (Refused(Path)) return false;
    TCurrentDir& current = Current();
    current.Named.assign(Path);
    current.ReportedIsNamed = true;
    return true;
}

void ChDir(const std::string& Path) {
    if (!SetCurrentDir(Path)) throw EInOutError::FromErrno(errno);
}

std::string GetCurrentDir() {
    return Current().ReportedPath();
}

std::string CurrentDirPath() {
    return Current().Named;
}

void LeaveProcessCurrentDir() {
    (void)Current();
    // "/" is always there: nothing waits on a disk to get there.
    if (chdir("/") != 0) return;
}
