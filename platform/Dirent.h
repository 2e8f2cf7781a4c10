// Internal to the platform layer: the record getdents64 fills, read
// directly so that a directory is listed in large blocks without libc's
// per-entry work.
#pragma once

#include <sys/types.h>

struct TLinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};
