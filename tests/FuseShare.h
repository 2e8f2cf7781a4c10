// A share that stops answering, for the tests: quorbit-stuckfs (see
// tests/fuse/StuckFs.cpp for its tree and its options) mounted on a folder of
// the test's own while the object lives.
//
// Declare the object after the TTempTree that holds its mount point, so that
// the share is gone before the tree is removed. When the share is not
// mounted (no /dev/fuse, a mount refused), Mounted() is false and Why() says
// why, for GTEST_SKIP() << Share.Why().
//
// Only the calls of the test's process and of the processes it starts wait
// (the server's --callers, given the test's process unless Args name other
// callers): any other program answers at once, as do other tests that look
// at every mount while they run side by side.
//
// The object ends everything it started, whatever happened: Abort(), which
// the destructor calls, aborts the FUSE connection (so that every call
// waiting on the share returns with an error, even in a process that cannot
// be killed), kills the server and detaches the mount. A thread of the test
// stuck in the share must be joined after Abort(), not before. Should the
// test's process be killed instead (a runner's timeout), the server sees it,
// releases every wait and unmounts, so that the process can end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// Whether a mount of type Type (any type when empty) stands on Point, from
// /proc/self/mountinfo (which asks nothing of the mounted file systems).
bool MountedOn(const std::string& Point, const std::string& Type = "");

class TFuseShare {
public:
    // Starts the server on MountPoint (an existing empty folder) with the
    // options Args ("--stuck", "slow", "--delay-ms", "-1" ...), and waits up
    // to five seconds for the mount.
    explicit TFuseShare(const std::string& MountPoint, std::vector<std::string> Args);
    ~TFuseShare();
    TFuseShare(const TFuseShare&) = delete;
    TFuseShare& operator=(const TFuseShare&) = delete;

    bool Mounted() const { return FMounted; }
    // Why the share is not mounted ("" when it is).
    const std::string& Why() const { return FWhy; }
    const std::string& MountPoint() const { return FMountPoint; }
    // Path below the mount point ("" gives the mount point itself).
    std::string Path(const std::string& Relative) const;

    // Releases every wait of the server for good (SIGUSR1): waiting calls
    // answer, later calls do not wait.
    void Release();
    // Aborts the connection, kills the server and detaches the mount; the
    // share is gone for good. Idempotent.
    void Abort();

    // The calls that started to wait on the server, in their order, one
    // "wait OPNAME" each (OPNAME: lookup, getattr, opendir, readdir,
    // readdirplus, open, read, statfs).
    std::vector<std::string> Waits() const;
    // Whether at least Count calls have started to wait, looked at until
    // they have or TimeoutMs has gone by.
    bool AwaitWaits(std::size_t Count, int TimeoutMs = 5000) const;

private:
    void Fail(const std::string& Why);

    std::string FMountPoint;
    std::string FWhy;
    // A folder of the fixture's own in /tmp: the server's log and its
    // standard error.
    std::string FScratch;
    pid_t FPid = -1;
    // The number of the FUSE connection, from the mount's device; -1 until
    // the mount is seen.
    int FConnection = -1;
    bool FMounted = false;
    bool FAborted = false;
};
