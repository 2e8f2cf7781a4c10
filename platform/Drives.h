// Drives and volumes: the figures of the volume that holds the current
// directory.
#pragma once

#include <cstdint>
#include <string>

// Size and free space in bytes of a volume, from statvfs in 64 bits; -1 when
// it cannot be queried.
struct TVolumeFigures {
    std::int64_t Size = -1;
    std::int64_t Free = -1;
    std::uint64_t Blocks = 0;
};

// Size and free space in bytes of the volume that holds the current directory
// (Drive 0); -1 when it cannot be queried or does not answer in time (see
// DiskCalls.h: asked as a disk call).
std::int64_t DiskSize(int Drive);
std::int64_t DiskFree(int Drive);
// Both figures of the current directory's volume from one query.
TVolumeFigures CurrentVolumeFigures();

// The query itself, made where it may wait: the figures of the volume of
// Path (of any length); -1 for both when it cannot be queried.
TVolumeFigures VolumeFiguresOf(const std::string& Path);
