/*
 * Turns statvfs block counts into byte figures for a volume; the current directory's query goes
 * through AskDisk, so the GUI thread never sits in the call itself.
 */
#include "platform/Drives.h"

#include <fcntl.h>
#include <sys/statvfs.h>

#include <climits>

#include "platform/CurrentDir.h"
#include "platform/Directory.h"
#include "platform/DiskCalls.h"
#include "platform/Refusals.h"

TVolumeFigures VolumeFiguresOf(const std::string& Path) {
    struct statvfs info;
    int got = -1;
    // PATH_MAX counts the terminating null, so a path of exactly that size is already too long for
    // statvfs and is queried through a descriptor.
    if (Path.size() < PATH_MAX) {
        got = statvfs(Path.c_str(), &info);
    } else {
        const TFd dir = OpenDirectory(Path, O_PATH);
        if (dir.Valid()) got = fstatvfs(dir.Get(), &info);
    }
    // Still -1 when the directory could not be opened, so that failure also gives the -1 defaults.
    if (got != 0) return {};
    // Counts are in units of f_frsize, not f_bsize: 1000 blocks of 4096 give 4096000 bytes.
    // f_bavail leaves out blocks reserved for root.
    return {std::int64_t(info.f_blocks) * std::int64_t(info.f_frsize),
            std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize), std::uint64_t(info.f_blocks)};
}

TVolumeFigures CurrentVolumeFigures() {
    if (FileServices::RefusalOf(TFileOp::DriveQuery, CurrentDirPath())) return {};
    // Asked on a disk thread: a share that does not answer gives no figures.
    const std::optional<TVolumeFigures> figures =
        AskDisk<TVolumeFigures>([path = GetCurrentDir()] { return VolumeFiguresOf(path); });
    return figures ? *figures : TVolumeFigures{};
}

std::int64_t DiskSize(int Drive) {
    return Drive == 0 ? CurrentVolumeFigures().Size : -1;
}

std::int64_t DiskFree(int Drive) {
    return Drive == 0 ? CurrentVolumeFigures().Free : -1;
}
