#include "platform/CurrentDir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/Directory.h"
#include "platform/IoErrors.h"
#include "platform/Refusals.h"

namespace {

// The path of the last change, and whether the process is still to be moved
// there. This is all the state the current directory needs: every change
// names its whole path (as the walk's steps do), so nothing is remembered
// about the levels above it and no change depends on an earlier one.
struct TCurrentDir {
    std::string Path;
    bool Pending = false;
};

TCurrentDir& Current() {
    static TCurrentDir current;
    return current;
}

std::string SystemCurrentDir() {
    // glibc's getcwd with no buffer finds paths beyond PATH_MAX as well.
    std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    return path ? std::string(path.get()) : std::string();
}

bool Refused(const std::string& Path) {
    if (const int refused = FileServices::RefusalOf(TFileOp::ChangeDir, Path)) {
        errno = refused;
        return true;
    }
    return false;
}

}  // namespace

bool SetCurrentDir(const std::string& Path) {
    if (Path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (Refused(Path)) return false;
    TCurrentDir& current = Current();
    // A relative path starts from where the process is meant to be.
    if (Path.front() != '/') SettleCurrentDir();
    current.Pending = false;
    if (!ChangeDirectory(Path)) return false;
    if (Path.front() == '/')
        current.Path = Path;
    else if (!current.Path.empty())
        current.Path += (current.Path.back() == '/' ? "" : "/") + Path;
    else
        current.Path = SystemCurrentDir();
    return true;
}

bool SetCurrentDirKnown(const std::string& Path) {
    if (Path.empty() || Path.front() != '/') return SetCurrentDir(Path);
    if (Refused(Path)) return false;
    TCurrentDir& current = Current();
    current.Path = Path;
    current.Pending = true;
    return true;
}

void SettleCurrentDir() {
    TCurrentDir& current = Current();
    if (!current.Pending) return;
    current.Pending = false;
    const int saved = errno;
    ChangeDirectory(current.Path);
    errno = saved;
}

void ChDir(const std::string& Path) {
    if (!SetCurrentDir(Path)) throw EInOutError::FromErrno(errno);
}

std::string GetCurrentDir() {
    SettleCurrentDir();
    std::string path = SystemCurrentDir();
    return path.empty() ? Current().Path : path;
}

std::string CurrentDirPath() {
    const std::string& path = Current().Path;
    return path.empty() ? SystemCurrentDir() : path;
}
