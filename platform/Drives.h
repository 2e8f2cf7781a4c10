// Drives and volumes: the figures of the volume that holds the current
// directory.
#pragma once

#include <cstdint>

// Size and free space in bytes of the volume that holds the current directory
// (Drive 0), from statvfs in 64 bits; -1 when it cannot be queried.
std::int64_t DiskSize(int Drive);
std::int64_t DiskFree(int Drive);
