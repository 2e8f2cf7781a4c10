/*
 * Turns the kernel's mount table into a sorted list of volumes and writes the name, size and
 * caption of each. ReadMountTable fetches the text and ParseMountInfo makes entries of it;
 * ChooseVolumes then drops what is hidden or no volume, and folds further mounts of one file
 * system into the volume already taken. VolumeName works from labels such as ReadDiskLabels
 * gathers, from a loop image's path such as LoopImageOf gives, or from the table's own words.
 * VolumeCaption puts path, name and size on one line.
 */
#include "platform/Volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/Directory.h"
#include "platform/Strings.h"

// ---- the mount table ------------------------------------------------------------------

namespace {

// The table writes a space, a tab, a newline and a backslash in a name as an
// octal escape ("\040"); every other byte stands as it is.
std::string Unescape(std::string_view Field) {
    std::string out;
    out.reserve(Field.size());
    for (std::size_t i = 0; i < Field.size(); ++i) {
        // The first digit stops at 3 so that the value fits in one byte. "\040" gives 0 * 64 + 4 *
        // 8 + 0 = 32, a space. A backslash without three such digits after it is copied as it
        // stands.
        if (Field[i] == '\\' && i + 3 < Field.size() && Field[i + 1] >= '0' && Field[i + 1] <= '3' &&
            Field[i + 2] >= '0' && Field[i + 2] <= '7' && Field[i + 3] >= '0' && Field[i + 3] <= '7') {
            out += char((Field[i + 1] - '0') * 64 + (Field[i + 2] - '0') * 8 + (Field[i + 3] - '0'));
            i += 3;
        } else {
            out += Field[i];
        }
    }
    return out;
}

// The fields are views into Line, so its text must outlive them. A run of spaces counts as one
// separator, and no field comes out empty.
std::vector<std::string_view> SplitFields(std::string_view Line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < Line.size()) {
        while (pos < Line.size() && Line[pos] == ' ') ++pos;
        if (pos >= Line.size()) break;
        std::size_t end = Line.find(' ', pos);
        if (end == std::string_view::npos) end = Line.size();
        fields.push_back(Line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

bool ParseNumber(std::string_view Text, unsigned& Value) {
    // Nine digits reach at most 999999999, which fits both unsigned and the int that ParseLine
    // casts the ids to. When a later character is refused, Value already holds the digits before
    // it.
    if (Text.empty() || Text.size() > 9) return false;
    Value = 0;
    for (char c : Text) {
        if (c < '0' || c > '9') return false;
        Value = Value * 10 + unsigned(c - '0');
    }
    return true;
}

bool ParseLine(std::string_view Line, TMountEntry& Entry) {
    const std::vector<std::string_view> f = SplitFields(Line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    auto dash = std::find(f.begin() + std::min<std::size_t>(f.size(), 6), f.end(), std::string_view("-"));
    // Six fixed fields, the dash, the type and the source make nine; the super-options may be
    // absent. The dash is looked for from the seventh field on, past however many optional fields
    // there are, so a mount point that is itself "-" is not taken for it.
    if (f.size() < 9 || dash == f.end() || f.end() - dash < 3) return false;
    unsigned id, parent;
    if (!ParseNumber(f[0], id) || !ParseNumber(f[1], parent)) return false;
    const std::size_t colon = f[2].find(':');
    if (colon == std::string_view::npos || !ParseNumber(f[2].substr(0, colon), Entry.Major) ||
        !ParseNumber(f[2].substr(colon + 1), Entry.Minor))
        return false;
    Entry.Id = int(id);
    Entry.ParentId = int(parent);
    // Names are unescaped after the line is split. Done before, a mount point with a space in it
    // would fall into two fields and shift those behind it.
    Entry.Root = Unescape(f[3]);
    Entry.MountPoint = Unescape(f[4]);
    Entry.Options = std::string(f[5]);
    Entry.FsType = Unescape(dash[1]);
    Entry.Source = Unescape(dash[2]);
    Entry.SuperOptions = dash + 3 < f.end() ? std::string(dash[3]) : std::string();
    return !Entry.MountPoint.empty() && Entry.MountPoint[0] == '/';
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(std::string_view Text) {
    std::vector<TMountEntry> entries;
    std::size_t pos = 0;
    while (pos < Text.size()) {
        std::size_t end = Text.find('\n', pos);
        if (end == std::string_view::npos) end = Text.size();
        TMountEntry entry;
        // A line that cannot be read is dropped with its half-filled entry, and the rest still
        // count. The table's order is kept, since ChooseVolumes settles ties by it.
        if (ParseLine(Text.substr(pos, end - pos), entry)) entries.push_back(std::move(entry));
        pos = end + 1;
    }
    return entries;
}

// ---- the rule -------------------------------------------------------------------------

namespace {

bool HasOption(std::string_view Options, std::string_view Option) {
    std::size_t pos = 0;
    while (pos <= Options.size()) {
        std::size_t end = Options.find(',', pos);
        if (end == std::string_view::npos) end = Options.size();
        // Whole options are compared, so "ro" is not found inside "errors=remount-ro".
        if (Options.substr(pos, end - pos) == Option) return true;
        pos = end + 1;
    }
    return false;
}

std::string OptionValue(std::string_view Options, std::string_view Name) {
    std::size_t pos = 0;
    while (pos <= Options.size()) {
        std::size_t end = Options.find(',', pos);
        if (end == std::string_view::npos) end = Options.size();
        std::string_view option = Options.substr(pos, end - pos);
        // The "=" must follow the name directly. For "rw,subvolid=256,subvol=/@" and the name
        // "subvol", the second option has an "i" there and is passed over; the third gives "/@".
        if (option.size() > Name.size() && option.compare(0, Name.size(), Name) == 0 && option[Name.size()] == '=')
            return std::string(option.substr(Name.size() + 1));
        pos = end + 1;
    }
    return {};
}

// The kernel's own file systems, name spaces and placeholders.
bool IsPseudoType(std::string_view Type) {
    static constexpr std::string_view types[] = {
        "proc",       "sysfs",       "cgroup",          "cgroup2", "devtmpfs",   "devpts", "mqueue",
        "debugfs",    "tracefs",     "securityfs",      "pstore",  "efivarfs",   "bpf",    "configfs",
        "fusectl",    "hugetlbfs",   "binfmt_misc",     "autofs",  "rpc_pipefs", "nfsd",   "nsfs",
        "selinuxfs",  "smackfs",     "apparmorfs",      "devfs",   "usbfs",      "xenfs",  "ocfs2_dlmfs",
        "fuse.lxcfs", "fuse.portal", "fuse.gvfsd-fuse", "rootfs"};
    return std::find(std::begin(types), std::end(types), Type) != std::end(types);
}

// A layered file system shows folders of others merged, so it is left out as a volume. One mounted
// at "/" stays, because ChooseVolumes does not put the root through IsLeftOut.
bool IsLayerType(std::string_view Type) {
    return Type == "overlay" || Type == "aufs" || Type == "fuse.fuse-overlayfs";
}

bool IsUserMountArea(std::string_view Path) {
    return LiesAtOrBelow("/media", Path) || LiesAtOrBelow("/mnt", Path) || LiesAtOrBelow("/run/media", Path);
}

bool IsApplicationImage(const TMountEntry& Mount) {
    // An image of these types below /media, /mnt or /run/media is kept, as one mounted for the
    // user. The second test goes by the path alone, whatever the type.
    const std::string_view type = Mount.FsType;
    if ((type == "squashfs" || type == "fuse.squashfuse" || type == "fuse.snapfuse") &&
        !IsUserMountArea(Mount.MountPoint))
        return true;
    return LiesAtOrBelow("/tmp", Mount.MountPoint) && Mount.MountPoint.find("/.mount_") != std::string::npos;
}

bool IsSystemArea(std::string_view Path) {
    static constexpr std::string_view areas[] = {"/dev",      "/proc",    "/sys",  "/run",     "/var/run",
                                                 "/var/lock", "/var/lib", "/snap", "/var/snap"};
    // Asked before the loop, because /run/media lies below /run and would be caught there.
    if (LiesAtOrBelow("/run/media", Path)) return false;
    for (std::string_view area : areas)
        if (LiesAtOrBelow(area, Path)) return true;
    return false;
}

// Container engines keep each container's mounts in a folder named by its
// id, 64 hexadecimal digits (wherever their storage lies).
bool IsInContainerStore(std::string_view Path) {
    std::size_t pos = 0;
    while (pos < Path.size()) {
        std::size_t end = Path.find('/', pos);
        if (end == std::string_view::npos) end = Path.size();
        std::string_view name = Path.substr(pos, end - pos);
        // The name must be exactly 64 digits, with the letters in lower case. Any folder along the
        // path will do, so mounts deeper inside the container's folder are found too.
        if (name.size() == 64 && std::all_of(name.begin(), name.end(),
                                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            return true;
        pos = end + 1;
    }
    return false;
}

// Whether a mount's source is a device file: a volume of a disk (or of a
// file system over one, such as btrfs or NTFS through FUSE).
bool HasDevice(std::string_view Source) {
    return Source.substr(0, 5) == "/dev/";
}

bool IsMemoryType(std::string_view Type) {
    return Type == "tmpfs" || Type == "ramfs";
}

// Whether the rule leaves a mount out whatever else is mounted.
bool IsLeftOut(const TMountEntry& Mount) {
    if (IsPseudoType(Mount.FsType) || IsLayerType(Mount.FsType)) return true;
    if (IsApplicationImage(Mount) || IsInContainerStore(Mount.MountPoint)) return true;
    // A device keeps its mount even in a system area: ext4 from /dev/sdb1 on /var/lib/data stays,
    // while a tmpfs on /run/lock goes.
    if (!HasDevice(Mount.Source) && IsSystemArea(Mount.MountPoint)) return true;
    if (IsMemoryType(Mount.FsType) && HasOption(Mount.Options, "ro")) return true;
    return false;
}

}  // namespace

std::vector<TVolume> ChooseVolumes(const std::vector<TMountEntry>& Mounts,
                                   const std::function<bool(const std::string&)>& MountPointIsDirectory) {
    // A mount with another mounted on top of it at the same point is out of sight.
    // (A machine that runs containers has thousands of mounts: by the ids.)
    std::unordered_map<int, std::size_t> byId;
    // Should an id come twice, emplace keeps the first entry.
    for (std::size_t i = 0; i < Mounts.size(); ++i) byId.emplace(Mounts[i].Id, i);
    std::vector<bool> covered(Mounts.size(), false);
    for (const TMountEntry& m : Mounts) {
        auto parent = byId.find(m.ParentId);
        // A mount that names itself as its parent must not cover itself. The index comes from the
        // address of m, so the loop has to go by reference and not by copy.
        if (parent != byId.end() && parent->second != std::size_t(&m - Mounts.data()) &&
            Mounts[parent->second].MountPoint == m.MountPoint)
            covered[parent->second] = true;
    }

    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < Mounts.size(); ++i) {
        const TMountEntry& m = Mounts[i];
        if (covered[i]) continue;
        // The root is a candidate whatever its type or source; being covered by another mount at
        // "/" is the one thing that drops it here.
        if (m.MountPoint != "/") {
            if (IsLeftOut(m)) continue;
            // A Root other than "/" means that part of a file system is mounted, which may be a
            // single file. Only these are put to the callback, and with an empty callback they all
            // pass.
            if (m.Root != "/" && MountPointIsDirectory && !MountPointIsDirectory(m.MountPoint)) continue;
        }
        candidates.push_back(i);
    }
    // The root first, then whole file systems before parts of them, then the
    // order of mounting.
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        const bool rootA = Mounts[a].MountPoint == "/", rootB = Mounts[b].MountPoint == "/";
        if (rootA != rootB) return rootA;
        // The shorter Root goes first because the folding below looks for a taken mount whose Root
        // contains the new one. With "/data" ahead of "/", the part and the whole would become two
        // volumes.
        return Mounts[a].Root.size() < Mounts[b].Root.size();
    });

    std::vector<TVolume> volumes;
    std::vector<const TMountEntry*> taken;
    std::vector<std::string> subvolumes;
    for (std::size_t i : candidates) {
        const TMountEntry& m = Mounts[i];
        // Subvolumes of one btrfs can share a device number. Without the name, one whose Root is
        // "/@home" would pass for a mere folder of a mount whose Root is "/".
        const std::string subvolume = m.FsType == "btrfs" ? OptionValue(m.SuperOptions, "subvol") : std::string();
        bool same = false;
        for (std::size_t k = 0; k < taken.size() && !same; ++k) {
            if (taken[k]->Major == m.Major && taken[k]->Minor == m.Minor && subvolumes[k] == subvolume &&
                LiesAtOrBelow(taken[k]->Root, m.Root)) {
                // The mount is another way into volume k, so its path goes into Also, unless it is
                // there already or is the volume's own Root.
                if (std::find(volumes[k].Also.begin(), volumes[k].Also.end(), m.MountPoint) == volumes[k].Also.end() &&
                    m.MountPoint != volumes[k].Root)
                    volumes[k].Also.push_back(m.MountPoint);
                same = true;
            }
        }
        if (same) continue;
        // The same point listed twice (two roots stacked): the top one only.
        if (std::any_of(volumes.begin(), volumes.end(), [&](const TVolume& v) { return v.Root == m.MountPoint; }))
            continue;
        // volumes, taken and subvolumes grow together and are matched by the index k, so volumes
        // may be sorted only after this loop.
        volumes.push_back({m.MountPoint, m.Source, m.FsType, m.Major, m.Minor, {}});
        taken.push_back(&m);
        subvolumes.push_back(subvolume);
    }
    if (std::none_of(volumes.begin(), volumes.end(), [](const TVolume& v) { return v.Root == "/"; }))
        volumes.push_back({"/", "", "", 0, 0, {}});
    std::sort(volumes.begin(), volumes.end(), [](const TVolume& a, const TVolume& b) { return a.Root < b.Root; });
    return volumes;
}

bool EmptyMeansNoData(const TVolume& Volume) {
    static constexpr std::string_view network[] = {"nfs",  "nfs4",     "cifs",      "smb3", "smbfs", "9p",
                                                   "ceph", "virtiofs", "glusterfs", "afs",  "ncpfs", "vboxsf"};
    const std::string_view type = Volume.FsType;
    // A tmpfs ends in true; a device file, a type starting with "fuse" (fuseblk and fuse.sshfs
    // included) and the network types listed give false.
    if (HasDevice(Volume.Source) || type.substr(0, 4) == "fuse") return false;
    return std::find(std::begin(network), std::end(network), type) == std::end(network);
}

// ---- what a volume is called ----------------------------------------------------------

namespace {

// At most Max characters of Text, the middle given up for an ellipsis.
std::string ShortenMiddle(const std::string& Text, std::size_t Max) {
    const std::size_t length = Utf8Length(Text);
    if (length <= Max) return Text;
    // The tail gets about twice the head, as the end of a path tells more. Max 32 gives 10
    // characters, the ellipsis and 21 more; Max 24 gives 7, one and 16. Max must be at least 1, or
    // Max - 1 wraps round.
    const std::size_t head = (Max - 1) / 3;
    const std::size_t tail = Max - 1 - head;
    return Text.substr(0, Utf8PrefixBytes(Text, head)) + "\xE2\x80\xA6" +
           Text.substr(Utf8PrefixBytes(Text, length - tail));
}

std::string BaseName(const std::string& Path) {
    // Slashes at the end are skipped first, so "/a/b/" gives "b". For "/" alone the result is
    // empty.
    std::size_t end = Path.size();
    while (end > 1 && Path[end - 1] == '/') --end;
    std::size_t slash = Path.rfind('/', end - 1);
    return slash == std::string::npos ? Path.substr(0, end) : Path.substr(slash + 1, end - slash - 1);
}

std::string ResolvedPath(const std::string& Path) {
    char buffer[PATH_MAX];
    return realpath(Path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace

std::string VolumeName(const TVolume& Volume, const std::vector<TDiskLabel>& Labels, const std::string& LoopImage) {
    // A device's label is found by its number; a btrfs or a FUSE volume has a
    // number of its own, so by the device file the table names.
    if (HasDevice(Volume.Source)) {
        for (const TDiskLabel& l : Labels)
            if (l.Major == Volume.Major && l.Minor == Volume.Minor && Volume.Major != 0) return l.Label;
        // The source may be a link to the device, so it is resolved as ReadDiskLabels resolves its
        // links, and the two paths can be compared. An empty path means that resolving failed and
        // must not match a label whose own path is empty.
        const std::string device = ResolvedPath(Volume.Source);
        for (const TDiskLabel& l : Labels)
            if (!device.empty() && l.Device == device) return l.Label;
    }
    if (!LoopImage.empty()) return BaseName(LoopImage);
    // A network share is called by its source. A source of "none", or one that repeats the type as
    // tmpfs often does, says nothing more, so the type is used.
    if (!Volume.Source.empty() && Volume.Source != "none" && Volume.Source != Volume.FsType) return Volume.Source;
    return Volume.FsType;
}

std::string DiskLabelOfLinkName(std::string_view Name) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string label;
    label.reserve(Name.size());
    for (std::size_t i = 0; i < Name.size(); ++i) {
        // The link's name holds some characters as "\x" and two hexadecimal digits: "MY\x20DISK"
        // becomes "MY DISK". Each escape is one byte, so a UTF-8 character may take several.
        // Anything else after a backslash is copied unchanged.
        if (Name[i] == '\\' && i + 3 < Name.size() && Name[i + 1] == 'x' && digit(Name[i + 2]) >= 0 &&
            digit(Name[i + 3]) >= 0) {
            label += char(digit(Name[i + 2]) * 16 + digit(Name[i + 3]));
            i += 3;
        } else {
            label += Name[i];
        }
    }
    return label;
}

std::string VolumeSizeText(std::int64_t Bytes, char DecimalSeparator) {
    static const char* const units[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    if (Bytes < 1000) return std::to_string(Bytes) + " Bytes";
    double value = double(Bytes);
    std::size_t unit = 0;
    // 999.5 and above would be written 1000: the next unit then.
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        // The step is 1024 although the switch comes at 999.5: 1000 bytes become 0.9766 and are
        // written "0.977 KB", 1536 bytes "1.50 KB".
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Three significant digits: from 999.5 of one unit up to 1024 of it,
    // the next unit's figure starts with "0.".
    const int decimals = value >= 99.95 ? 0 : value >= 9.995 ? 1 : value >= 0.9995 ? 2 : 3;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out(text);
    for (char& c : out)
        if (c == '.') c = DecimalSeparator;
    return out + " " + units[unit];
}

std::string VolumeCaption(const TVolume& Volume, const std::string& Name, std::int64_t Size, char DecimalSeparator) {
    // Short enough that the box, 325 pixels wide, still shows the size.
    std::string caption = ShortenMiddle(Volume.Root, 32);
    // Path and name are shortened apart, before the size is added, so a long name never pushes out
    // the size. A negative Size means that it is not known, and none is written.
    if (!Name.empty()) caption += "  [" + ShortenMiddle(Name, 24) + "]";
    if (Size >= 0) caption += "  " + VolumeSizeText(Size, DecimalSeparator);
    // A tab or a line break in a name would break the entry's one line.
    std::string shown;
    for (char c : caption) {
        // The cast matters where char is signed: bytes of a UTF-8 character from 0x80 up would be
        // negative there, count as below 0x20 and be replaced one by one.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            shown += "\xEF\xBF\xBD";
        else
            shown += c;
    }
    return shown;
}

// ---- the system -----------------------------------------------------------------------

std::atomic<std::uint64_t> Volumes::TableReads{0};

std::vector<TMountEntry> Volumes::ReadMountTable() {
    // Counted before the file is opened, so failed reads count too. Relaxed order is enough, as no
    // other data is published through the counter.
    TableReads.fetch_add(1, std::memory_order_relaxed);
    std::string text;
    const TFd fd(open(MountTable, O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return {};
    char buffer[65536];
    while (true) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        // A read broken off by a signal is tried again. Any other error ends the loop as the end
        // of the file does, and what was read so far is parsed.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, std::size_t(n));
    }
    return ParseMountInfo(text);
}

std::vector<TDiskLabel> Volumes::ReadDiskLabels() {
    std::vector<TDiskLabel> labels;
    const std::string folder = "/dev/disk/by-label";
    const TFd dir = OpenDirectory(folder, O_RDONLY);
    if (!dir.Valid()) return labels;
    ListDirectory(dir.Get(), false, [&](const TLinuxDirent64& e) {
        if (e.d_name[0] == '.') return;
        const std::string link = folder + "/" + e.d_name;
        struct stat st;
        // stat follows the link, so st_rdev is the number of the disk's device and not of the
        // link. A link that leads nowhere, or to something other than a block device, is passed
        // over.
        if (stat(link.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return;
        labels.push_back({major(st.st_rdev), minor(st.st_rdev), ResolvedPath(link), DiskLabelOfLinkName(e.d_name)});
    });
    return labels;
}

std::string Volumes::LoopImageOf(unsigned Major, unsigned Minor) {
    const std::string path =
        "/sys/dev/block/" + std::to_string(Major) + ":" + std::to_string(Minor) + "/loop/backing_file";
    const TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Without a backing file to open, as for a device that is no loop device, the result is empty
    // and VolumeName goes on to the source.
    if (!fd.Valid()) return {};
    char buffer[PATH_MAX + 1];
    const ssize_t n = read(fd.Get(), buffer, PATH_MAX);
    if (n <= 0) return {};
    std::string file(buffer, std::size_t(n));
    while (!file.empty() && file.back() == '\n') file.pop_back();
    return file;
}
