// Internal to the platform layer: the record getdents64 fills, read
// directly so that a directory is listed in large blocks without libc's
// per-entry work.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>

struct TLinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A directory read's buffer: big enough for most directories in one call.
constexpr std::size_t DirBufferSize = 64 * 1024;
// The longest record a directory read gives.
constexpr std::size_t MaxDirentSize = sizeof(TLinuxDirent64) + NAME_MAX + 8;

// On a volume whose directory read fills the buffer as far as the directory
// goes: whether a read of Got bytes, which left room for the longest record,
// reached the end (no second read needed to find it).
inline bool ReadReachedEnd(long Got) { return std::size_t(Got) + MaxDirentSize <= DirBufferSize; }

inline bool IsDotName(const char* Name) { return Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0)); }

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
