#include "Fixtures.h"

#include "platform/CurrentDir.h"
#include "platform/Directory.h"
#include "platform/DiskCalls.h"
#include "platform/FileCtrl.h"
#include "platform/NeverDestroyed.h"
#include "platform/SysUtils.h"
#include "platform/Volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The folders of the tests' trees that live now, in the form the mount table
// gives (real paths).
struct TTestFolders {
    std::mutex Lock;
    std::vector<std::string> Roots;
};

TTestFolders& TestFolders() {
    static TNeverDestroyed<TTestFolders> folders;  // a tree may outlive the tests' statics
    return *folders;
}

// The mounts of the system's table that are the tests' own (the rule of
// KeepDriveBoxesToTestVolumes).
std::vector<TMountEntry> TestVolumes() {
    std::vector<std::string> folders;
    {
        TTestFolders& known = TestFolders();
        const std::lock_guard<std::mutex> hold(known.Lock);
        folders = known.Roots;
    }
    const std::string cwd = GetCurrentDir();
    std::vector<TMountEntry> own;
    for (TMountEntry& m : Volumes::ReadMountTable()) {
        const bool holdsCwd = LiesAtOrBelow(m.MountPoint, cwd);
        const bool test = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
            return LiesAtOrBelow(f, m.MountPoint) || LiesAtOrBelow(m.MountPoint, f);
        });
        if (holdsCwd || test) own.push_back(std::move(m));
    }
    return own;
}

}  // namespace

void KeepDriveBoxesToTestVolumes() {
    TDriveComboBox::ReadMounts = &TestVolumes;
}

TTempTree::TTempTree() {
    std::string templ = (fs::temp_directory_path() / "quorbit-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    // The walk compares paths byte for byte: use the real path.
    FRoot = fs::canonical(templ).string();
    TTestFolders& known = TestFolders();
    const std::lock_guard<std::mutex> hold(known.Lock);
    known.Roots.push_back(FRoot);
}

TTempTree::~TTempTree() {
    {
        TTestFolders& known = TestFolders();
        const std::lock_guard<std::mutex> hold(known.Lock);
        known.Roots.erase(std::find(known.Roots.begin(), known.Roots.end(), FRoot));
    }
    std::error_code ec;
    // Give back every permission first, so that a tree with closed
    // directories can be removed.
    for (auto it = fs::recursive_directory_iterator(FRoot, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(FRoot, ec);
}

std::string TTempTree::Path(const std::string& Relative) const {
    return Relative.empty() ? FRoot : FRoot + "/" + Relative;
}

std::string TTempTree::Dir(const std::string& Relative) {
    std::string p = Path(Relative);
    fs::create_directories(p);
    return p;
}

std::string TTempTree::File(const std::string& Relative, std::int64_t Size) {
    std::string p = Path(Relative);
    fs::create_directories(fs::path(p).parent_path());
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    if (ftruncate(fd, Size) != 0) {
        close(fd);
        throw std::runtime_error("cannot size " + p);
    }
    close(fd);
    return p;
}

std::string TTempTree::Symlink(const std::string& Relative, const std::string& Target) {
    std::string p = Path(Relative);
    fs::create_directories(fs::path(p).parent_path());
    if (symlink(Target.c_str(), p.c_str()) != 0) throw std::runtime_error("cannot link " + p);
    return p;
}

TMessageRecorder::TMessageRecorder() {
    // The hook holds this object's address, and the destructor sets it to null rather than to an
    // earlier hook: keep one recorder alive at a time.
    Application->MessageHook = [this](const TMessageRecord& m) { Messages.push_back(m); };
}

TMessageRecorder::~TMessageRecorder() {
    Application->MessageHook = nullptr;
}

bool RunningAsRoot() {
    return geteuid() == 0;
}

long long HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and missing from uordblks; hblkhd adds them.
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

namespace {

// The mount points strictly below Folder whose mount does not itself lie on
// one below Folder, in the order of the table.
std::vector<std::string> OutermostMountsBelow(const std::string& Folder) {
    const std::vector<TMountEntry> table = Volumes::ReadMountTable();
    std::vector<std::string> points;
    for (const TMountEntry& m : table) {
        if (!LiesBelow(Folder, m.MountPoint)) continue;
        auto parent =
            std::find_if(table.begin(), table.end(), [&](const TMountEntry& p) { return p.Id == m.ParentId; });
        if (parent == table.end() || !LiesBelow(Folder, parent->MountPoint)) points.push_back(m.MountPoint);
    }
    return points;
}

}  // namespace

bool OwnMountNamespace() {
    if (!RunningAsRoot() || unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // The new table starts as a copy of the one left, with the mounts that
    // other tests (of this process or any other) hold in their temporary
    // folders. A copy goes from this table too when its owner removes the
    // directory it is mounted on, whenever that is: they are detached here,
    // where nothing else sees it, so that only the test changes its table.
    // Detaching the outermost ones takes those on them along; a point where
    // several are stacked is detached until none is left there.
    const std::string temporary = fs::canonical(fs::temp_directory_path()).string();
    for (const std::string& point : OutermostMountsBelow(temporary))
        while (umount2(point.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0) {
        }
    const std::vector<std::string> left = OutermostMountsBelow(temporary);
    if (!left.empty()) throw std::runtime_error("cannot detach " + left.front() + " from the test's mount name space");
    // Threads started before the move see the mounts it left.
    EndIdleDiskThreads();
    return true;
}

namespace {

int EntriesOf(const char* Folder) {
    int n = 0;
    if (DIR* d = opendir(Folder)) {
        // For /proc/self/fd the descriptor opendir holds is counted too, one extra on each call,
        // which cancels out in differences.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

int OpenDescriptors() {
    return EntriesOf("/proc/self/fd");
}

// By size, a holds 2100 bytes (100 + 2000), d 3000 and the root 5110 with f0; a/c and d/e stay
// empty.
void BuildRunTree(TTempTree& Tree) {
    Tree.File("a/f1", 100);
    Tree.File("a/b/f2", 2000);
    Tree.Dir("a/c");
    Tree.File("d/f3", 3000);
    Tree.Dir("d/e");
    Tree.File("f0", 10);
}

int ThreadsNow() {
    return EntriesOf("/proc/self/task");
}

int SettledThreads(int Expected) {
    int now = ThreadsNow();
    // 200 tries of 10 ms make the two seconds. A count below Expected is waited on as well.
    for (int tries = 0; tries < 200 && now != Expected; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = ThreadsNow();
    }
    return now;
}

namespace {

// Whether the calling thread shares the mount name space of the process that
// started the test program (the machine's, under ctest or a shell).
bool InStartersMountNamespace() {
    struct stat own, starter;
    const std::string starters = "/proc/" + std::to_string(getppid()) + "/ns/mnt";
    return stat("/proc/thread-self/ns/mnt", &own) == 0 && stat(starters.c_str(), &starter) == 0 &&
           own.st_dev == starter.st_dev && own.st_ino == starter.st_ino;
}

}  // namespace

TMounts::~TMounts() {
    for (auto it = FPoints.rbegin(); it != FPoints.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
}

bool TMounts::Mount(const std::string& Source, const std::string& Target, const char* Type, unsigned long Flags) {
    if (!RunningAsRoot()) return false;
    if (InStartersMountNamespace())
        throw std::logic_error("a test mounts in a mount name space of its own: OwnMountNamespace() first");
    if (mount(Source.c_str(), Target.c_str(), Type, Flags, nullptr) != 0) return false;
    FPoints.push_back(Target);
    return true;
}

TDescriptorLimit::TDescriptorLimit(unsigned long Limit) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    FSaved = limit.rlim_cur;
    // A limit already low enough is left alone yet counts as held: with Limit 64, a soft limit of
    // 32 stays 32, while 1024 becomes 64.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= Limit) {
        FHeld = true;
        return;
    }
    limit.rlim_cur = Limit;
    FHeld = setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TDescriptorLimit::~TDescriptorLimit() {
    struct rlimit limit;
    // Read again so that only the soft value is put back and the hard limit stays as it now is.
    if (!FHeld || getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = FSaved;
    setrlimit(RLIMIT_NOFILE, &limit);
}

#include "shell/Main.h"

TMainFormFixture::TMainFormFixture() {
    char buf[4096];
    FCwd = getcwd(buf, sizeof buf) ? buf : "/";
    FForm = std::make_unique<TMainForm>();
    // Set before DoCreate, so that code run from there can already reach the window through the
    // global.
    MainForm = FForm.get();
    FForm->DoCreate();
}

TMainFormFixture::~TMainFormFixture() {
    MainForm = nullptr;
    FForm.reset();
    FileServices::ClearRefusals();
    // Going on in a wrong directory would mislead later tests, and a destructor cannot report it
    // by throwing.
    if (!SetCurrentDir(FCwd)) std::abort();
}
