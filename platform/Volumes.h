// The volumes of the system: which mounts are the volumes a person means by a
// disk or a partition, and what each is called. (Notice of mounts and
// unmounts is TMountWatcher's, MountWatcher.h.)
//
// The mount table is the kernel's /proc/self/mountinfo, read as bytes: mount
// points, roots and sources keep whatever bytes they have (not UTF-8, very
// long), with the table's octal escapes undone. Nothing here includes Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One line of the mount table.
struct TMountEntry {
    int Id = 0;
    int ParentId = 0;
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Root;        // the directory of its file system that is mounted here
    std::string MountPoint;  // where it is mounted
    std::string Options;     // of this mount ("ro", "rw", ...)
    std::string FsType;      // with its subtype: "fuse.sshfs"
    std::string Source;      // the device, the share, or a word ("tmpfs", "none")
    std::string SuperOptions;
};

// The lines of a mount table in their order; malformed lines are passed over.
std::vector<TMountEntry> ParseMountInfo(std::string_view Text);

// A volume of the drive box.
struct TVolume {
    std::string Root;  // its mount point
    std::string Source;
    std::string FsType;
    unsigned Major = 0;
    unsigned Minor = 0;
    // Further mount points of this same volume (bind mounts of it), which are
    // not volumes of their own: a path below one of them lies on this volume.
    std::vector<std::string> Also;
};

// The volumes a person means, in the order of their mount points (bytewise):
//  - The root "/" is always one, whatever it is (an overlay in a container).
//  - Left out, as pseudo and virtual file systems that hold no one's data:
//    the kernel's own (proc, sysfs, cgroup, devtmpfs, devpts, mqueue, the
//    debug, trace, security, bpf, config and firmware variable files),
//    autofs placeholders (the volume mounted over one is listed in its own
//    right), name spaces, the other layers of overlays (an overlay other than
//    the root is a container engine's or a live system's image).
//  - Left out, as images of packaged applications: squashfs, unless mounted
//    under /media or /mnt by someone (snaps mount theirs under /snap), and
//    AppImages' /tmp/.mount_* points.
//  - Left out: whatever is mounted below a folder named by a container's id
//    (64 hexadecimal digits), where container engines keep their mounts.
//  - Left out, for a mount without a device of its own (not "/dev/..."):
//    the system's areas /dev, /proc, /sys, /run (but /run/media), /var/run,
//    /var/lock, /var/lib, /snap and /var/snap, and whatever lies below them:
//    run-time scratch space, user session and credential folders, the
//    storage of container engines and snaps.
//  - Left out: a tmpfs or ramfs mounted read-only (a mask that a sandbox or a
//    container engine lays over a path: it holds nothing anyone can store).
//  - Left out: a mount covered by another mounted over the same point, and
//    one whose mount point is not a directory (a single file bound into a
//    container). MountPointIsDirectory is asked only for mounts of a part of
//    a file system (whose root is not "/"), so a network volume that does
//    not answer is not asked.
//  - A bind mount of a volume already listed is that volume, not a second
//    one: mounts of the same device and the same file system (for btrfs, the
//    same subvolume) whose root lies at or below the root of one already
//    taken are added to its Also. The one taken first is the root "/", then
//    the one with the shortest root (the whole file system rather than a
//    part of it), then the one mounted first.
// Everything else is listed: block devices (also through FUSE, such as
// NTFS), loop-mounted images, network shares, a tmpfs at /tmp or one a user
// mounted where they keep their things.
std::vector<TVolume> ChooseVolumes(const std::vector<TMountEntry>& Mounts,
                                   const std::function<bool(const std::string&)>& MountPointIsDirectory);

// Whether a size of no blocks means that the volume holds no data (one of
// the kernel's own file systems that the rule does not know by name): not
// for a device, a FUSE file system or a network share, which may not know
// their size.
bool EmptyMeansNoData(const TVolume& Volume);

// What the drive box shows for a volume: its mount point, then in brackets
// its label, or for a loop device its image file, or its device or share, or
// for a file system without a device its type, then its size when known
// (Size < 0: unknown). A mount point longer than 32 characters, or a name
// longer than 24, is shortened in the middle with an ellipsis, never inside
// a UTF-8 sequence; bytes that are not UTF-8 are kept as they are, control
// characters (a tab, a line break) become replacement characters. The size
// is VolumeSizeText's.
std::string VolumeCaption(const TVolume& Volume, const std::string& Name, std::int64_t Size, char DecimalSeparator);

// The name shown for a volume: its label, image file, device, share or type.
// Labels maps device numbers to labels (see ReadDiskLabels).
struct TDiskLabel {
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Device;  // the device file the label names, links resolved
    std::string Label;
};
std::string VolumeName(const TVolume& Volume, const std::vector<TDiskLabel>& Labels, const std::string& LoopImage);

// The label a name of /dev/disk/by-label stands for: udev writes every byte
// of a label but letters, digits, UTF-8 sequences and a few signs as "\x"
// and two hexadecimal digits ("My\x20Disk" for "My Disk", "\x5c" for a
// backslash); anything else stands as it is.
std::string DiskLabelOfLinkName(std::string_view Name);

// A byte count in the largest binary unit that keeps it under 1000, with
// three significant digits and DecimalSeparator: "465 GB", "49.1 GB",
// "4.00 KB", "0.977 KB", "512 Bytes" with ".".
std::string VolumeSizeText(std::int64_t Bytes, char DecimalSeparator);

// ---- the system ---------------------------------------------------------------------

namespace Volumes {
// The mount table of the program's own mount name space.
constexpr const char* MountTable = "/proc/self/mountinfo";
// How many times the table has been read, by any thread, since the program
// started: the table is the process's, and so is its count (tests: nothing
// reads it idly).
extern std::atomic<std::uint64_t> TableReads;
// The system's mount table, parsed; empty when it cannot be read. These
// calls keep nothing of their own but that count: any thread may make them.
std::vector<TMountEntry> ReadMountTable();
// The labels of /dev/disk/by-label.
std::vector<TDiskLabel> ReadDiskLabels();
// For a loop device, the name of its backing file ("" when none).
std::string LoopImageOf(unsigned Major, unsigned Minor);
}  // namespace Volumes
