#include "platform/Drives.h"

#include <sys/statvfs.h>

#include "platform/CurrentDir.h"
#include "platform/Refusals.h"

namespace {

bool QueryVolume(struct statvfs& Info) {
    if (FileServices::RefusalOf(TFileOp::DriveQuery, CurrentDirPath())) return false;
    SettleCurrentDir();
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
