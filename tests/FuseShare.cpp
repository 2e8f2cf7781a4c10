#include "FuseShare.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef QUORBIT_STUCKFS
#error "QUORBIT_STUCKFS must name the quorbit-stuckfs binary"
#endif

namespace {

using TClock = std::chrono::steady_clock;

const char* const ConnectionsDir = "/sys/fs/fuse/connections";

// A field of /proc/self/mountinfo as it stands for a path (spaces, tabs,
// newlines and backslashes written as \ and three octal digits).
std::string Unescaped(const std::string& Field) {
    std::string path;
    for (size_t i = 0; i < Field.size(); ++i) {
        if (Field[i] == '\\' && i + 3 < Field.size()) {
            int value = 0;
            bool octal = true;
            for (size_t j = 1; j <= 3; ++j) {
                char c = Field[i + j];
                if (c < '0' || c > '7') octal = false;
                value = value * 8 + (c - '0');
            }
            if (octal) {
                path += char(value);
                i += 3;
                continue;
            }
        }
        path += Field[i];
    }
    return path;
}

}  // namespace

bool MountedOn(const std::string& Point, const std::string& Type) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (Unescaped(point) != Point) continue;
        // Optional fields, then "-", then the type.
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        if (Type.empty() || type == Type) return true;
    }
    return false;
}

namespace {

// The connections of the FUSE control file system are where a connection is
// aborted; a system started by systemd has them mounted, a container may
// not. Mounted once, as root, and left for the rest of the system as a boot
// would have left it.
void EnsureConnections() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (geteuid() != 0 || MountedOn(ConnectionsDir, "fusectl")) return;
        mount("fusectl", ConnectionsDir, "fusectl", 0, nullptr);
    });
}

std::string Trimmed(std::string Text) {
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
    return Text;
}

std::string FileText(const std::string& Path, size_t Most) {
    std::ifstream in(Path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > Most) text.resize(Most);
    return Trimmed(text);
}

// The descriptor the server is told to write its ready byte to.
constexpr int ReadyFd = 3;

}  // namespace

TFuseShare::TFuseShare(const std::string& MountPoint, std::vector<std::string> Args) : FMountPoint(MountPoint) {
    if (access("/dev/fuse", F_OK) != 0) {
        FWhy = "/dev/fuse is missing";
        FAborted = true;
        return;
    }
    // The path as /proc/self/mountinfo gives it.
    if (char* real = realpath(MountPoint.c_str(), nullptr)) {
        FMountPoint = real;
        std::free(real);
    }
    struct stat under;
    if (stat(FMountPoint.c_str(), &under) != 0 || !S_ISDIR(under.st_mode)) {
        FWhy = "no folder " + FMountPoint + " to mount on";
        FAborted = true;
        return;
    }
    EnsureConnections();

    char scratch[] = "/tmp/quorbit-stuckfs-XXXXXX";
    if (!mkdtemp(scratch)) {
        FWhy = std::string("no scratch folder: ") + std::strerror(errno);
        FAborted = true;
        return;
    }
    FScratch = scratch;
    const std::string log = FScratch + "/waits";
    const std::string errors = FScratch + "/stderr";

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        FWhy = std::string("no pipe: ") + std::strerror(errno);
        FAborted = true;
        return;
    }
    // Kept clear of the numbers the child's descriptors are given.
    if (ready[1] <= ReadyFd) {
        int moved = fcntl(ready[1], F_DUPFD_CLOEXEC, ReadyFd + 1);
        close(ready[1]);
        ready[1] = moved;
    }

    std::vector<std::string> args;
    args.push_back(QUORBIT_STUCKFS);
    args.push_back(FMountPoint);
    // Only the test and the processes it starts are held up: other programs
    // that look at every mount (the tests run side by side) are not.
    if (std::find(Args.begin(), Args.end(), "--callers") == Args.end()) {
        args.push_back("--callers");
        args.push_back(std::to_string(getpid()));
    }
    for (std::string& arg : Args) args.push_back(std::move(arg));
    args.push_back("--ready-fd");
    args.push_back(std::to_string(ReadyFd));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A clean environment: the log, and a path for the mount helper a user
    // other than root mounts with.
    std::string logVariable = "STUCKFS_LOG=" + log;
    std::string pathVariable = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* envp[] = {logVariable.data(), pathVariable.data(), nullptr};

    // Standard input from /dev/null, its output and errors to a file of the
    // fixture's, the ready pipe, and none of the test's other descriptors.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_adddup2(&actions, ready[1], ReadyFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, ReadyFd + 1);
    // Signals as a new program has them, whatever the test blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        FWhy = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        FAborted = true;
        return;
    }
    FPid = pid;

    // The ready byte, or the end of the pipe when the server gives up.
    const TClock::time_point deadline = TClock::now() + std::chrono::seconds(5);
    char byte = 0;
    ssize_t got = -1;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0) break;
        pollfd wait = {ready[0], POLLIN, 0};
        int polled = poll(&wait, 1, int(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        got = read(ready[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    close(ready[0]);
    if (got != 1) {
        std::string told = FileText(errors, 1000);
        if (got == 0) {
            int status = 0;
            while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
            FPid = -1;
            if (told.empty())
                told = WIFEXITED(status) ? "the server ended with status " + std::to_string(WEXITSTATUS(status))
                                         : "the server was killed";
            Fail("mount refused: " + told);
        } else {
            Fail("the server did not mount within 5 s" + (told.empty() ? "" : ": " + told));
        }
        return;
    }

    // The connection's number, from the mount's root: taken now, as later a
    // stat may hang.
    struct stat root;
    if (stat(FMountPoint.c_str(), &root) != 0) {
        Fail(std::string("the mount does not answer: ") + std::strerror(errno));
        return;
    }
    if (root.st_dev == under.st_dev) {
        Fail("the mount is not in place");
        return;
    }
    FConnection = int(minor(root.st_dev));
    FMounted = true;
}

TFuseShare::~TFuseShare() {
    Abort();
    if (!FScratch.empty()) {
        unlink((FScratch + "/waits").c_str());
        unlink((FScratch + "/stderr").c_str());
        rmdir(FScratch.c_str());
    }
}

std::string TFuseShare::Path(const std::string& Relative) const {
    return Relative.empty() ? FMountPoint : FMountPoint + "/" + Relative;
}

void TFuseShare::Fail(const std::string& Why) {
    FWhy = Why;
    Abort();
}

void TFuseShare::Release() {
    if (FPid > 0 && !FAborted) kill(FPid, SIGUSR1);
}

void TFuseShare::Abort() {
    if (FAborted) return;
    FAborted = true;
    FMounted = false;
    // Every call waiting on the connection returns (ECONNABORTED) and later
    // ones fail (ENOTCONN), whatever the server does.
    if (FConnection >= 0) {
        const std::string abort = std::string(ConnectionsDir) + "/" + std::to_string(FConnection) + "/abort";
        int fd = open(abort.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t written = write(fd, "1", 1);
            (void)written;
            close(fd);
        }
    }
    // The server's end of the device closed aborts the connection too.
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        int status = 0;
        while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
    }
    // Detached only while the share stands there, so that nothing else
    // mounted on the folder is taken away.
    for (int tries = 0; tries < 8 && MountedOn(FMountPoint, "fuse.stuckfs"); ++tries)
        if (umount2(FMountPoint.c_str(), MNT_DETACH) != 0) break;
}

std::vector<std::string> TFuseShare::Waits() const {
    std::vector<std::string> lines;
    if (FScratch.empty()) return lines;
    std::ifstream in(FScratch + "/waits");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool TFuseShare::AwaitWaits(std::size_t Count, int TimeoutMs) const {
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        if (Waits().size() >= Count) return true;
        if (TClock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
