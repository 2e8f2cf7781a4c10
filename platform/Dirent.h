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

// The volumes whose directories keep the usual link counts and whose
// directory read fills the buffer as far as the directory goes: ext2/3/4,
// xfs, tmpfs, ramfs (by the f_type of statfs).
inline bool IsOrdinaryVolume(unsigned long FsType) {
    switch (FsType) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
            return true;
        default: return false;
    }
}
