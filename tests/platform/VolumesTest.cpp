// Which mounts are volumes and what each is called. The tables are real
// mount tables: this machine's, and those of typical desktops and containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/FileCtrl.h"
#include "platform/SysUtils.h"
#include "platform/Volumes.h"

namespace {

// ---- the tables ---------------------------------------------------------------------

// A build machine: a virtual disk, the kernel's own file systems, and a tiny
// read-only tmpfs a sandbox lays over a path.
const char* const BuildMachine = R"(22 28 0:21 / /proc rw,relatime - proc proc rw
23 28 0:22 / /sys rw,relatime - sysfs sysfs rw
24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=12331860k,nr_inodes=3082965,mode=755
26 24 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=24680696k
27 24 0:25 / /dev/pts rw,relatime - devpts devpts rw,mode=600,ptmxmode=000
28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard,no_prefetch_block_bitmaps,resv_strict,resuid=65534,resgid=65534
29 28 0:26 / /mnt/sandboxing/model_tools_env/v1/python ro,nosuid,nodev,relatime - tmpfs model_tools_unavailable ro,size=4k,mode=755
30 27 0:27 / /dev/pts rw,relatime - devpts devpts rw,mode=600,ptmxmode=000
31 26 0:28 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=24680696k
32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755
33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu
34 32 0:31 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct
41 32 0:38 / /sys/fs/cgroup/systemd rw,relatime - cgroup cgroup rw,name=systemd
42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw
)";

// A desktop: NVMe partitions, snaps, a session's folders under /run/user, a
// USB stick, a network share, an AppImage, a bind mount of a folder of /home
// and the firmware partition behind an automount.
const char* const Desktop = R"(24 29 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw
25 29 0:23 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw
26 29 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8104300k,nr_inodes=2026075,mode=755,inode64
27 26 0:24 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5,mode=620,ptmxmode=000
28 29 0:25 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1627588k,mode=755,inode64
29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro
30 24 0:6 / /sys/kernel/security rw,nosuid,nodev,noexec,relatime shared:8 - securityfs securityfs rw
31 26 0:26 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,inode64
32 28 0:27 / /run/lock rw,nosuid,nodev,noexec,relatime shared:6 - tmpfs tmpfs rw,size=5120k,inode64
33 24 0:28 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot
34 24 0:29 / /sys/fs/pstore rw,nosuid,nodev,noexec,relatime shared:10 - pstore pstore rw
35 24 0:30 / /sys/firmware/efi/efivars rw,nosuid,nodev,noexec,relatime shared:11 - efivarfs efivarfs rw
36 24 0:31 / /sys/fs/bpf rw,nosuid,nodev,noexec,relatime shared:12 - bpf bpf rw,mode=700
37 25 0:32 / /proc/sys/fs/binfmt_misc rw,relatime shared:14 - autofs systemd-1 rw,fd=29,pgrp=1,timeout=0,minproto=5,maxproto=5,direct,pipe_ino=17768
38 26 0:33 / /dev/hugepages rw,relatime shared:15 - hugetlbfs hugetlbfs rw,pagesize=2M
39 26 0:20 / /dev/mqueue rw,nosuid,nodev,noexec,relatime shared:16 - mqueue mqueue rw
40 24 0:7 / /sys/kernel/debug rw,nosuid,nodev,noexec,relatime shared:17 - debugfs debugfs rw
41 24 0:12 / /sys/kernel/tracing rw,nosuid,nodev,noexec,relatime shared:18 - tracefs tracefs rw
42 24 0:34 / /sys/fs/fuse/connections rw,nosuid,nodev,noexec,relatime shared:19 - fusectl fusectl rw
43 24 0:21 / /sys/kernel/config rw,nosuid,nodev,noexec,relatime shared:20 - configfs configfs rw
44 29 7:0 / /snap/bare/5 ro,nodev,relatime shared:21 - squashfs /dev/loop0 ro,errors=continue,threads=single
45 29 7:1 / /snap/core20/2015 ro,nodev,relatime shared:22 - squashfs /dev/loop1 ro,errors=continue,threads=single
46 29 7:2 / /snap/firefox/3358 ro,nodev,relatime shared:23 - squashfs /dev/loop2 ro,errors=continue,threads=single
58 29 0:38 / /boot/efi rw,relatime shared:30 - autofs systemd-1 rw,fd=52,pgrp=1,timeout=120,minproto=5,maxproto=5,direct,pipe_ino=21118
61 29 259:3 / /home rw,relatime shared:33 - ext4 /dev/nvme0n1p3 rw
62 28 0:45 / /run/user/1000 rw,nosuid,nodev,relatime shared:400 - tmpfs tmpfs rw,size=1627584k,nr_inodes=406896,mode=700,uid=1000,gid=1000,inode64
63 62 0:46 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:450 - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000,group_id=1000
64 62 0:47 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:470 - fuse.portal portal rw,user_id=1000,group_id=1000
65 28 0:25 /snapd/ns /run/snapd/ns rw,nosuid,nodev,noexec,relatime - tmpfs tmpfs rw,size=1627588k,mode=755,inode64
66 65 0:4 mnt:[4026532588] /run/snapd/ns/snapd-desktop-integration.mnt rw - nsfs nsfs rw
67 28 0:48 / /run/credentials/systemd-sysusers.service ro,nosuid,nodev,noexec,relatime shared:31 - ramfs none rw,mode=700
68 58 259:1 / /boot/efi rw,relatime shared:34 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077,codepage=437,iocharset=iso8859-1,shortname=mixed,errors=remount-ro
70 29 8:17 / /media/alice/KINGSTON rw,nosuid,nodev,relatime shared:500 - vfat /dev/sdb1 rw,uid=1000,gid=1000,fmask=0022,dmask=0022,codepage=437,iocharset=iso8859-1,shortname=mixed,showexec,utf8,flush,errors=remount-ro
71 29 0:55 / /mnt/nas rw,relatime shared:510 - nfs4 nas.local:/export/media rw,vers=4.2,rsize=1048576,wsize=1048576,namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec=sys,clientaddr=192.168.1.20,local_lock=none,addr=192.168.1.5
72 29 259:3 /alice/Pictures /srv/pictures rw,relatime shared:33 - ext4 /dev/nvme0n1p3 rw
73 29 0:56 / /tmp/.mount_ObsidixK3f2a ro,nosuid,nodev,relatime shared:520 - fuse.Obsidian-1.5.3.AppImage Obsidian-1.5.3.AppImage ro,user_id=1000,group_id=1000
74 61 0:57 / /home/alice/remote rw,nosuid,nodev,relatime shared:530 - fuse.sshfs alice@build.example.org:/home/alice rw,user_id=1000,group_id=1000
)";

// A btrfs desktop: the root and /home are subvolumes of one file system, the
// whole file system is mounted as well, /tmp is a tmpfs, an NTFS disk is
// mounted through FUSE under a name with a space, and a bind mount of a
// folder of /home.
const char* const BtrfsDesktop =
    R"(60 1 0:33 /root / rw,relatime shared:1 - btrfs /dev/nvme0n1p3 rw,seclabel,compress=zstd:1,ssd,discard=async,space_cache=v2,subvolid=257,subvol=/root
61 60 0:5 / /dev rw,nosuid shared:2 - devtmpfs devtmpfs rw,seclabel,size=4096k,nr_inodes=1990340,mode=755,inode64
62 60 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw
63 60 0:24 / /run rw,nosuid,nodev shared:13 - tmpfs tmpfs rw,seclabel,size=3188636k,nr_inodes=819200,mode=755,inode64
64 60 0:34 / /tmp rw,nosuid,nodev shared:41 - tmpfs tmpfs rw,seclabel,size=7971592k,nr_inodes=1048576,inode64
65 60 259:2 / /boot rw,relatime shared:46 - ext4 /dev/nvme0n1p2 rw,seclabel
66 65 259:1 / /boot/efi rw,relatime shared:48 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=winnt,errors=remount-ro
67 60 0:33 /home /home rw,relatime shared:50 - btrfs /dev/nvme0n1p3 rw,seclabel,compress=zstd:1,ssd,discard=async,space_cache=v2,subvolid=256,subvol=/home
68 60 0:33 / /mnt/pool rw,relatime shared:52 - btrfs /dev/nvme0n1p3 rw,seclabel,compress=zstd:1,ssd,discard=async,space_cache=v2,subvolid=5,subvol=/
69 60 0:33 /home/bob/music /srv/music rw,relatime shared:50 - btrfs /dev/nvme0n1p3 rw,seclabel,compress=zstd:1,ssd,discard=async,space_cache=v2,subvolid=256,subvol=/home
70 63 0:60 / /run/user/1000 rw,nosuid,nodev,relatime shared:700 - tmpfs tmpfs rw,seclabel,size=1594316k,nr_inodes=398579,mode=700,uid=1000,gid=1000,inode64
71 60 8:1 / /run/media/bob/My\040Passport rw,nosuid,nodev,relatime shared:720 - fuseblk /dev/sda1 rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096
)";

// Inside a container: an overlay root, the engine's file binds, a bind
// volume from the host, read-only tmpfs masks over the kernel's folders.
const char* const Container =
    R"(580 475 0:50 / / rw,relatime master:222 - overlay overlay rw,lowerdir=/var/lib/docker/overlay2/l/ABC:/var/lib/docker/overlay2/l/DEF,upperdir=/var/lib/docker/overlay2/5b1e/diff,workdir=/var/lib/docker/overlay2/5b1e/work
581 580 0:54 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw
582 580 0:55 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755,inode64
583 582 0:56 / /dev/pts rw,nosuid,noexec,relatime - devpts devpts rw,gid=5,mode=620,ptmxmode=666
584 580 0:57 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro
585 584 0:29 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw,nsdelegate,memory_recursiveprot
586 582 0:53 / /dev/mqueue rw,nosuid,nodev,noexec,relatime - mqueue mqueue rw
587 582 0:58 / /dev/shm rw,nosuid,nodev,noexec,relatime - tmpfs shm rw,size=65536k,inode64
588 580 254:1 /var/lib/docker/containers/9f3c2d/resolv.conf /etc/resolv.conf rw,relatime - ext4 /dev/vda1 rw,discard
589 580 254:1 /var/lib/docker/containers/9f3c2d/hostname /etc/hostname rw,relatime - ext4 /dev/vda1 rw,discard
590 580 254:1 /var/lib/docker/containers/9f3c2d/hosts /etc/hosts rw,relatime - ext4 /dev/vda1 rw,discard
591 580 254:1 /home/dev/project /work rw,relatime - ext4 /dev/vda1 rw,discard
592 580 254:1 /home/dev/cache /cache rw,relatime - ext4 /dev/vda1 rw,discard
476 581 0:54 /bus /proc/bus ro,nosuid,nodev,noexec,relatime - proc proc rw
484 581 0:59 / /proc/acpi ro,relatime - tmpfs tmpfs ro,inode64
485 581 0:55 /null /proc/kcore rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755,inode64
487 584 0:60 / /sys/firmware ro,relatime - tmpfs tmpfs ro,inode64
)";
// Mount points of the Container table that are files and not folders. The table itself does not
// tell the two apart: /etc/hosts and /work are both ext4 binds from device 254:1. The test below
// answers the folder question from this set, and the four points in it must not come out as
// volumes.
const std::set<std::string> ContainerFiles = {"/etc/resolv.conf", "/etc/hostname", "/etc/hosts", "/proc/kcore"};

// The host of such containers, with its engine's storage moved to /srv/docker.
const char* const ContainerHost = R"(25 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw,discard,errors=remount-ro
26 25 0:23 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw
27 25 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=402540k,mode=755,inode64
28 27 0:26 / /run/lock rw,nosuid,nodev,noexec,relatime shared:6 - tmpfs tmpfs rw,size=5120k,inode64
29 27 0:40 / /run/user/1000 rw,nosuid,nodev,relatime shared:300 - tmpfs tmpfs rw,size=402536k,nr_inodes=100634,mode=700,uid=1000,gid=1000,inode64
30 27 0:41 / /run/credentials/systemd-tmpfiles-setup.service ro,nosuid,nodev,noexec,relatime shared:310 - tmpfs tmpfs rw,size=1024k,nr_inodes=1024,mode=700,inode64,noswap
31 25 254:1 /srv/export /srv/nfs/export rw,relatime shared:1 - ext4 /dev/vda1 rw,discard,errors=remount-ro
32 25 0:50 / /srv/docker/overlay2/4e8f1c0a9d2b3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f/merged rw,relatime shared:400 - overlay overlay rw,lowerdir=/srv/docker/overlay2/l/Q3:/srv/docker/overlay2/l/Z7,upperdir=/srv/docker/overlay2/4e8f/diff,workdir=/srv/docker/overlay2/4e8f/work
33 25 0:58 / /srv/docker/containers/9f3c2d4e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeeff001/mounts/shm rw,nosuid,nodev,noexec,relatime shared:410 - tmpfs shm rw,size=65536k,inode64
34 27 0:4 net:[4026532321] /run/docker/netns/1f2e3d4c5b6a rw shared:420 - nsfs nsfs rw
35 25 0:61 / /var/lib/kubelet/pods/1a2b3c4d-5e6f-7a8b-9c0d-1e2f3a4b5c6d/volumes/kubernetes.io~projected/kube-api-access-x7k2p rw,relatime shared:430 - tmpfs tmpfs rw,size=3923304k,inode64
36 25 254:16 / /var/lib/docker rw,relatime shared:440 - ext4 /dev/vdb rw
)";

// A root that is not a mount of this name space's table (a chroot), stacked
// mounts (a tmpfs mounted twice over the same folder), and a squashfs image
// that someone mounted under /mnt.
const char* const Chroot = R"(40 39 0:70 / /proc rw,relatime - proc proc rw
41 39 0:71 / /mnt/scratch rw,relatime - tmpfs tmpfs rw,size=1024k
42 41 0:72 / /mnt/scratch rw,relatime - tmpfs tmpfs rw,size=2048k
43 39 7:3 / /mnt/image rw,relatime - ext4 /dev/loop3 rw
44 39 7:4 / /mnt/rescue ro,relatime - squashfs /dev/loop4 ro
)";

// Names that are not UTF-8 (Latin-1 "été"), very long, or hold a tab and a
// backslash.
const std::string LongName(200, 'x');
// The doubled backslashes put the four characters \011 and \134 into the table, the octal escapes
// that the kernel writes for a tab and a backslash, while \xE9 is a single raw byte. LongName has
// to be defined above this string, because objects at this scope are initialized in the order of
// their definitions.
const std::string OddNames =
    "50 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "51 50 8:17 / /media/u/\xE9t\xE9 rw - vfat /dev/sdb1 rw\n"
    "52 50 8:33 / /media/u/" +
    LongName +
    " rw - ext4 /dev/sdc1 rw\n"
    "53 50 8:49 / /mnt/a\\011b\\134c rw - ext4 /dev/sdd1 rw\n"
    "garbage line\n"
    "54 50 8:65 / relative rw - ext4 /dev/sde1 rw\n";

// Reduces the volumes to their mount points in the order given, so a comparison with an expected
// list checks the order as well as the choice.
std::vector<std::string> Roots(const std::vector<TVolume>& Volumes) {
    std::vector<std::string> roots;
    for (const TVolume& v : Volumes) roots.push_back(v.Root);
    return roots;
}

// Returns a pointer into the caller's vector, or nullptr if no volume has exactly this mount
// point. The vector must outlive the pointer, so callers keep the result of ChooseVolumes in a
// variable and do not pass a temporary.
const TVolume* Find(const std::vector<TVolume>& Volumes, const std::string& Root) {
    for (const TVolume& v : Volumes)
        if (v.Root == Root) return &v;
    return nullptr;
}

using TStrings = std::vector<std::string>;

// Runs each table through ParseMountInfo and ChooseVolumes and compares the mount points exactly.
// The chroot case expects "/" although its table has no such line, and /mnt/scratch once although
// two tmpfs are stacked there. The desktop's /boot/efi likewise has an autofs and a vfat line but
// is listed once. A squashfs under /snap is left out, yet the one at /mnt/rescue is kept, so the
// type alone does not decide.
TEST(Volumes, TheVolumesOfRealMountTables) {
    struct {
        const char* Name;
        std::string Table;
        // Mount points to be reported as files; an empty set means that each path asked about
        // counts as a folder.
        std::set<std::string> Files;
        // In byte order, as ChooseVolumes is to return them. For the odd names the long run of x
        // comes before the Latin-1 name because 0x78 is less than 0xE9 when bytes are compared as
        // unsigned.
        TStrings Expected;
    } cases[] = {
        {"build machine", BuildMachine, {}, {"/"}},
        {"desktop",
         Desktop,
         {},
         {"/", "/boot/efi", "/home", "/home/alice/remote", "/media/alice/KINGSTON", "/mnt/nas"}},
        {"btrfs desktop",
         BtrfsDesktop,
         {},
         {"/", "/boot", "/boot/efi", "/home", "/mnt/pool", "/run/media/bob/My Passport", "/tmp"}},
        {"container", Container, ContainerFiles, {"/", "/cache", "/work"}},
        {"container host", ContainerHost, {}, {"/", "/var/lib/docker"}},
        {"chroot", Chroot, {}, {"/", "/mnt/image", "/mnt/rescue", "/mnt/scratch"}},
        {"odd names", OddNames, {}, {"/", "/media/u/" + LongName, "/media/u/\xE9t\xE9", "/mnt/a\tb\\c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::set<std::string>& files = c.Files;
        // The callback stands in for a look at the disk: it answers false for the paths in Files
        // and true for others. This lets tables of other machines be tested here, where their
        // mount points need not exist.
        const std::vector<TVolume> volumes =
            ChooseVolumes(ParseMountInfo(c.Table), [&](const std::string& Path) { return files.count(Path) == 0; });
        EXPECT_EQ(Roots(volumes), c.Expected);
    }
}

// Checks the field Also, the further mount points at which a volume, or a folder of it, can be
// reached. Mounts belong together when they have the same device number and the root of one lies
// within the root of the other.
TEST(Volumes, ABindMountIsTheVolumeItLiesOn) {
    // Accepts each path, so no mount is dropped here for being a file.
    auto all = [](const std::string&) { return true; };
    const std::vector<TVolume> desktop = ChooseVolumes(ParseMountInfo(Desktop), all);
    ASSERT_NE(Find(desktop, "/home"), nullptr);
    // Both lines have device 259:3. /home shows its root "/", /srv/pictures shows /alice/Pictures,
    // which lies inside that, so the second is recorded under the first and is no volume of its
    // own.
    EXPECT_EQ(Find(desktop, "/home")->Also, TStrings{"/srv/pictures"});
    EXPECT_EQ(Find(desktop, "/")->Also, TStrings{});
    // Of the btrfs subvolumes, each is a volume; the bind of a folder of
    // /home is /home's.
    const std::vector<TVolume> btrfs = ChooseVolumes(ParseMountInfo(BtrfsDesktop), all);
    // The bind shows /home/bob/music of device 0:33. That path lies within the root /home, mounted
    // at /home, and also within the root "/", mounted at /mnt/pool. The closer of the two, /home,
    // has to get it.
    EXPECT_EQ(Find(btrfs, "/home")->Also, TStrings{"/srv/music"});
    // Although /mnt/pool shows the whole file system, it must not claim the subvolumes mounted at
    // "/" and /home, nor the bind that went to /home.
    EXPECT_EQ(Find(btrfs, "/mnt/pool")->Also, TStrings{});
    const std::vector<TVolume> host = ChooseVolumes(ParseMountInfo(ContainerHost), all);
    // /srv/nfs/export shows /srv/export of 254:1, the device of "/". /var/lib/docker is on 254:16
    // and so must not appear in this list.
    EXPECT_EQ(Find(host, "/")->Also, TStrings{"/srv/nfs/export"});
    // The same volume mounted twice, the second time first in the table: the
    // whole file system is the volume, a part of it is not a second one.
    const std::vector<TVolume> twice = ChooseVolumes(ParseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                                    "2 1 8:2 /data /mnt/data rw - ext4 /dev/sdb1 rw\n"
                                                                    "3 1 8:2 / /mnt/disk rw - ext4 /dev/sdb1 rw\n"
                                                                    "4 1 8:2 / /mnt/again rw - ext4 /dev/sdb1 rw\n"),
                                                     all);
    // /mnt/data comes first in the table but shows just /data of device 8:2, so it gives way to a
    // mount of the whole. Of the two whole mounts /mnt/disk is the one expected, though /mnt/again
    // would sort before it: the choice is not alphabetical.
    EXPECT_EQ(Roots(twice), (TStrings{"/", "/mnt/disk"}));
    // The table has /mnt/data before /mnt/again, so the expected order is the sorted one and not
    // that of the lines.
    EXPECT_EQ(Find(twice, "/mnt/disk")->Also, (TStrings{"/mnt/again", "/mnt/data"}));
}

// Checks the parser alone, before any choice of volumes: bytes that are not UTF-8 pass through
// unchanged, octal escapes are decoded, and each field lands in its own member.
TEST(Volumes, TheTableIsReadAsBytes) {
    const std::vector<TMountEntry> entries = ParseMountInfo(OddNames);
    // Six lines go in and four entries come out. The assertion stops the test on a wrong count,
    // since the indices up to 3 below would otherwise read past the end.
    ASSERT_EQ(entries.size(), 4u);  // the garbage line and the relative point are passed over
    EXPECT_EQ(entries[1].MountPoint, "/media/u/\xE9t\xE9");
    // Octal 011 is 9, the tab, and octal 134 is 64 + 24 + 4 = 92, the backslash. The decoded
    // backslash must not be taken as the start of another escape.
    EXPECT_EQ(entries[3].MountPoint, "/mnt/a\tb\\c");
    // The line starts "50 1 8:1": the mount's id, its parent's id, then the device's major and
    // minor numbers.
    EXPECT_EQ(entries[0].Id, 50);
    EXPECT_EQ(entries[0].ParentId, 1);
    EXPECT_EQ(entries[0].Major, 8u);
    EXPECT_EQ(entries[0].Minor, 1u);
    EXPECT_EQ(entries[0].FsType, "ext4");
    EXPECT_EQ(entries[0].Source, "/dev/sda1");
    // The optional fields before the dash do not shift the others.
    const std::vector<TMountEntry> desktop = ParseMountInfo(Desktop);
    // Searched by id and not by mount point, because /boot/efi is in the table twice: entry 58 is
    // the autofs, entry 68 the vfat mounted over it. Entry 68 carries the optional field shared:34
    // before the dash.
    auto efi = std::find_if(desktop.begin(), desktop.end(), [](const TMountEntry& e) { return e.Id == 68; });
    ASSERT_NE(efi, desktop.end());
    EXPECT_EQ(efi->FsType, "vfat");
    EXPECT_EQ(efi->Source, "/dev/nvme0n1p1");
    // These are the options of the mount, from before the dash. The longer list at the end of the
    // line, with fmask and codepage, belongs to the file system and must not be mixed in.
    EXPECT_EQ(efi->Options, "rw,relatime");
    // Here the escape is \040, octal for 32, the space. An undecoded name would not match the
    // folder on disk.
    EXPECT_EQ(ParseMountInfo(BtrfsDesktop).back().MountPoint, "/run/media/bob/My Passport");
}

TEST(Volumes, EachEntrySaysWhatItIs) {
    const std::vector<TDiskLabel> labels = {{8, 17, "/dev/sdb1", "KINGSTON"}, {0, 0, "/dev/nvme0n1p3", "fedora"}};
    struct {
        TVolume Volume;
        std::string Image;
        std::int64_t Size;
        std::string Caption;
    } cases[] = {
        {{"/", "/dev/nvme0n1p2", "ext4", 259, 2, {}},
         "",
         49LL * 1024 * 1024 * 1024 + 100LL * 1024 * 1024,
         "/  [/dev/nvme0n1p2]  49.1 GB"},
        {{"/media/alice/KINGSTON", "/dev/sdb1", "vfat", 8, 17, {}},
         "",
         15500000000LL,
         "/media/alice/KINGSTON  [KINGSTON]  14.4 GB"},
        {{"/tmp", "tmpfs", "tmpfs", 0, 34, {}}, "", 8LL << 30, "/tmp  [tmpfs]  8.00 GB"},
        {{"/mnt/ram", "none", "tmpfs", 0, 35, {}}, "", 512LL << 20, "/mnt/ram  [tmpfs]  512 MB"},
        {{"/mnt/nas", "nas.local:/export/media", "nfs4", 0, 55, {}}, "", -1, "/mnt/nas  [nas.local:/export/media]"},
        {{"/mnt/image", "/dev/loop3", "ext4", 7, 3, {}},
         "/srv/images/disk.img",
         100LL << 20,
         "/mnt/image  [disk.img]  100 MB"},
        {{"/mnt/tiny", "tmpfs", "tmpfs", 0, 36, {}}, "", 4096, "/mnt/tiny  [tmpfs]  4.00 KB"},
        {{"/mnt/big", "/dev/md0", "xfs", 9, 0, {}}, "", 1000LL << 30, "/mnt/big  [/dev/md0]  0.977 TB"},
        {{"/", "", "", 0, 0, {}}, "", 700, "/  700 Bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Caption);
        EXPECT_EQ(VolumeCaption(c.Volume, VolumeName(c.Volume, labels, c.Image), c.Size, '.'), c.Caption);
    }
}

// Fixes the answer of EmptyMeansNoData by kind of mount: true for tmpfs and for a source of
// "none", false for a disk, a FUSE remote and network shares. Apart from the disk, all cases have
// major number 0, so the device number cannot separate them; type and source have to.
TEST(Volumes, AnEmptyVolumeIsLeftOutOnlyWhereEmptyMeansNothingIsThere) {
    struct {
        TVolume Volume;
        bool NoData;
    } cases[] = {
        {{"/mnt/k", "none", "ipathfs", 0, 40, {}}, true},
        {{"/mnt/k", "tmpfs", "tmpfs", 0, 41, {}}, true},
        {{"/mnt/disk", "/dev/sdb1", "ext4", 8, 17, {}}, false},
        {{"/mnt/cloud", "remote:", "fuse.rclone", 0, 42, {}}, false},
        {{"/mnt/nas", "nas:/export", "nfs4", 0, 43, {}}, false},
        {{"/mnt/share", "//nas/public", "cifs", 0, 44, {}}, false},
    };
    // The type is printed on failure because the first two cases share the mount point /mnt/k.
    for (const auto& c : cases) EXPECT_EQ(EmptyMeansNoData(c.Volume), c.NoData) << c.Volume.FsType;
}

TEST(Volumes, LongAndForeignNamesAreShortenedInTheMiddleNeverInsideACharacter) {
    // The cut falls right after a two-byte character.
    std::string accented = "/media/u/";
    for (int i = 0; i < 10; ++i) accented += "\xC3\xA9";
    accented += std::string(40, 'z');
    struct {
        std::string Root;
        std::string Caption;
        std::string Source = "/dev/sdb1";
    } cases[] = {
        {"/media/u/\xE9t\xE9", "/media/u/\xE9t\xE9  [/dev/sdb1]"},
        {"/mnt/a\tb\nc\\d",
         "/mnt/a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\\d  [/dev/sdb1]"},
        {"/media/u/" + std::string(200, 'x'), "/media/u/x\xE2\x80\xA6" + std::string(21, 'x') + "  [/dev/sdb1]"},
        {accented, "/media/u/\xC3\xA9\xE2\x80\xA6" + std::string(21, 'z') + "  [/dev/sdb1]"},
        {"/mnt/x", "/mnt/x  [//serve\xE2\x80\xA6" + std::string(16, 'n') + "]", "//server/" + std::string(40, 'n')},
    };
    for (const auto& c : cases) {
        TVolume v{c.Root, c.Source, "vfat", 8, 17, {}};
        EXPECT_EQ(VolumeCaption(v, VolumeName(v, {}, ""), -1, '.'), c.Caption);
    }
}

// A mount table's fields keep every byte of a name: a space, a tab, a line
// break and a backslash come written as octal escapes, in any field that
// holds a name, and come out as the bytes they stand for, once (an escaped
// backslash before digits is a backslash and digits). A backslash that
// begins no escape stands as it is.
TEST(Volumes, EscapesInTheTableComeOutAsTheBytesTheyStandFor) {
    struct {
        const char* Line;
        const char* Root;
        const char* MountPoint;
        const char* Source;
    } cases[] = {
        {R"(60 1 8:17 / /run/media/alice/My\040Passport rw - fuseblk /dev/sdb1 rw)", "/",
         "/run/media/alice/My Passport", "/dev/sdb1"},
        {R"(61 1 8:18 / /mnt/a\011b\012c rw - ext4 /dev/sdb2 rw)", "/", "/mnt/a\tb\nc", "/dev/sdb2"},
        {R"(62 1 8:19 /home/u/My\040Files /srv/files rw - ext4 /dev/sdb3 rw)", "/home/u/My Files", "/srv/files",
         "/dev/sdb3"},
        {R"(63 1 0:70 / /mnt/share rw - cifs //nas/Public\040Files rw)", "/", "/mnt/share", "//nas/Public Files"},
        {R"(64 1 8:20 / /mnt/back\134040slash rw - ext4 /dev/sdb4 rw)", "/", "/mnt/back\\040slash", "/dev/sdb4"},
        {R"(65 1 8:21 / /mnt/end\040 rw - ext4 /dev/sdb5 rw)", "/", "/mnt/end ", "/dev/sdb5"},
        {R"(66 1 8:22 / /mnt/end\134 rw - ext4 /dev/sdb6 rw)", "/", "/mnt/end\\", "/dev/sdb6"},
        {R"(67 1 8:23 / /mnt/not\9escape\04 rw - ext4 /dev/sdb7 rw)", "/", "/mnt/not\\9escape\\04", "/dev/sdb7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        const std::vector<TMountEntry> entries = ParseMountInfo(c.Line);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Root, c.Root);
        EXPECT_EQ(entries[0].MountPoint, c.MountPoint);
        EXPECT_EQ(entries[0].Source, c.Source);
    }
}

// udev names a label's link with every byte but letters, digits, UTF-8
// sequences and a few signs written as "\x" and two hexadecimal digits.
TEST(Volumes, DiskLabelsAreTheirLinkNamesWithUdevsEscapesUndone) {
    const struct {
        const char* Name;
        const char* Label;
    } cases[] = {
        {"KINGSTON", "KINGSTON"},
        {R"(My\x20Passport)", "My Passport"},
        {R"(a\x2fb)", "a/b"},
        {R"(A\x2FB)", "A/B"},
        {R"(back\x5cslash)", "back\\slash"},
        {R"(\x5cx20)", "\\x20"},  // an escaped backslash, then "x20"
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {R"(tab\x09)", "tab\t"},
        {R"(end\x2)", "end\\x2"},
        {R"(not\xzz)", "not\\xzz"},
        {R"(\x20\x20)", "  "},
    };
    for (const auto& c : cases) EXPECT_EQ(DiskLabelOfLinkName(c.Name), c.Label) << c.Name;
}

// A laptop: automount points that nothing covers yet (an indirect map at
// /net and in a home folder, a direct one at /mnt/archive), one covered by
// the firmware partition, a share mounted below /net, and what the desktop
// mounted under /run/media: a USB stick and a disc whose labels hold spaces,
// a disk image, a phone through FUSE, and a disk whose mount point holds a
// backslash and a tab; and a folder of the root bound into the home folder.
const char* const Laptop = R"(20 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw
21 20 0:25 / /run rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,size=1627588k,mode=755
22 20 0:40 / /net rw,relatime shared:30 - autofs /etc/auto.net rw,fd=7,pgrp=1100,timeout=300,minproto=5,maxproto=5,indirect,pipe_ino=31190
23 20 0:41 / /mnt/archive rw,relatime shared:31 - autofs /etc/auto.direct rw,fd=13,pgrp=1100,timeout=300,minproto=5,maxproto=5,direct,pipe_ino=31191
24 20 0:42 / /boot/efi rw,relatime shared:32 - autofs systemd-1 rw,fd=52,pgrp=1,timeout=120,minproto=5,maxproto=5,direct,pipe_ino=21118
25 24 8:1 / /boot/efi rw,relatime shared:33 - vfat /dev/sda1 rw,fmask=0077,dmask=0077
26 22 0:50 / /net/nas/export rw,relatime shared:40 - nfs4 nas:/export rw,vers=4.2,addr=192.168.1.5
27 21 8:17 / /run/media/alice/My\040Stick rw,nosuid,nodev,relatime shared:50 - vfat /dev/sdb1 rw,uid=1000,gid=1000
28 21 11:0 / /run/media/alice/FOTOS\0402024 ro,nosuid,nodev,relatime shared:51 - iso9660 /dev/sr0 ro,uid=1000
29 21 7:0 / /run/media/alice/rescue rw,nosuid,nodev,relatime shared:52 - ext4 /dev/loop0 rw
30 21 0:60 / /run/media/alice/Pixel rw,nosuid,nodev,relatime shared:53 - fuse.jmtpfs jmtpfs rw,user_id=1000,group_id=1000
31 21 0:45 / /run/user/1000 rw,nosuid,nodev,relatime shared:400 - tmpfs tmpfs rw,size=1627584k,mode=700
32 20 0:61 / /home/alice/net rw,relatime shared:60 - autofs /etc/auto.home rw,fd=19,pgrp=1100,timeout=300,minproto=5,maxproto=5,indirect
33 21 8:33 / /run/media/alice/back\134slash\011tab rw,nosuid,nodev,relatime shared:54 - ext4 /dev/sdc1 rw
34 20 8:2 /srv/photos /home/alice/photos rw,relatime shared:1 - ext4 /dev/sda2 rw
)";

// What the drive box lists for the laptop, as its entries read: an automount
// point that nothing covers is no volume (its size would be asked of a
// mount that is not there, and the asking would mount it); what is mounted
// over or below one is. Removable media under /run/media are volumes, each
// named by its label as udev's link gives it, its image or its device.
TEST(Volumes, TheDriveBoxListsRemovableMediaAndWhatCoversAnAutomountPoint) {
    // The links of /dev/disk/by-label, each with the device it leads to.
    const struct {
        const char* Link;
        unsigned Major, Minor;
    } links[] = {{R"(My\x20Stick)", 8, 17}, {R"(FOTOS\x202024)", 11, 0}, {"SYSTEM", 8, 1}};
    std::vector<TDiskLabel> labels;
    for (const auto& l : links) labels.push_back({l.Major, l.Minor, "", DiskLabelOfLinkName(l.Link)});
    std::set<std::string> asked;
    const std::vector<TVolume> volumes = ChooseVolumes(ParseMountInfo(Laptop), [&](const std::string& Path) {
        asked.insert(Path);
        return true;
    });
    std::vector<std::string> entries;
    for (const TVolume& v : volumes) {
        const std::string image = v.Major == 7 && v.Minor == 0 ? "/home/alice/images/rescue.img" : "";
        const std::int64_t size = v.Root == "/run/media/alice/My Stick" ? 15500000000LL : -1;
        entries.push_back(VolumeCaption(v, VolumeName(v, labels, image), size, '.'));
    }
    EXPECT_EQ(entries,
              (TStrings{"/  [/dev/sda2]", "/boot/efi  [SYSTEM]", "/net/nas/export  [nas:/export]",
                        "/run/media/alice/FOTOS 2024  [FOTOS 2024]", "/run/media/alice/My Stick  [My Stick]  14.4 GB",
                        "/run/media/alice/Pixel  [jmtpfs]", "/run/media/alice/back\\slash\xEF\xBF\xBDtab  [/dev/sdc1]",
                        "/run/media/alice/rescue  [rescue.img]"}));
    // Of the mount points, only the bind's is looked at: looking at an
    // automount point would mount it.
    EXPECT_EQ(asked, std::set<std::string>{"/home/alice/photos"});
}

// ---- the system's own table ---------------------------------------------------------

// Sizes in the drive box: three significant digits in the largest unit that
// keeps the figure under 1000, at each step from one unit to the next.
TEST(Volumes, SizeTextsStepToTheNextUnitWhereThreeDigitsWouldRoundTo1000) {
    const struct {
        std::int64_t Bytes;
        const char* Text;
    } cases[] = {
        {0, "0 Bytes"},
        {999, "999 Bytes"},
        {1000, "0.977 KB"},
        {1023, "0.999 KB"},
        {1024, "1.00 KB"},
        {10234, "9.99 KB"},     // 9.994 KB
        {10235, "10.0 KB"},     // 9.995 KB
        {102348, "99.9 KB"},    // 99.949 KB
        {102349, "100 KB"},     // 99.950 KB
        {1023487, "999 KB"},    // 999.499 KB
        {1023488, "0.976 MB"},  // 999.5 KB
        {1048576, "1.00 MB"},
        {int64_t(252) << 30, "252 GB"},
        {(int64_t(1023) << 40) + (int64_t(1) << 39), "1.00 PB"},  // 1023.5 TB: 0.99951 PB
        {std::numeric_limits<std::int64_t>::max(), "8.00 EB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VolumeSizeText(c.Bytes, '.'), c.Text) << c.Bytes;
        // The same with the separator of another locale.
        std::string comma = c.Text;
        std::replace(comma.begin(), comma.end(), '.', ',');
        EXPECT_EQ(VolumeSizeText(c.Bytes, ','), comma) << c.Bytes;
    }
}

// Reads the mount table of the machine the test runs on, so it checks properties that hold on any
// system and no fixed list of volumes.
TEST(Volumes, TheSystemsVolumesHoldTheCurrentDirectoryAndTheRoot) {
    const std::vector<TDriveInfo> drives = TDriveComboBox::SystemDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_TRUE(std::any_of(drives.begin(), drives.end(), [](const TDriveInfo& d) { return d.Root == "/"; }));
    // DriveOf looks for the volume that holds a path; an empty answer would mean that the current
    // directory lies on none of those listed.
    EXPECT_FALSE(TDriveComboBox::DriveOf(GetCurrentDir(), drives).empty());
    for (const TDriveInfo& d : drives) {
        SCOPED_TRACE(d.Label);
        // Compares the start of the label with the start of the mount point, at most 12 bytes. For
        // "/" the first count is 1, and compare() cuts the second count down to the length of
        // Root, so short mount points work too.
        EXPECT_EQ(d.Label.compare(0, std::min<std::size_t>(d.Root.size(), 12), d.Root, 0, 12), 0);
        for (const char* pseudo : {"/proc", "/sys", "/dev", "/run"}) EXPECT_NE(d.Root, pseudo);
    }
}

}  // namespace
