// Fixtures: small trees built in a temporary folder, and the main window made
// as the program makes it, with message boxes recorded instead of shown and a
// hook on a run's dispatches.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Forms.h"

// A temporary folder, removed with everything below it when the object goes.
class TTempTree {
public:
    TTempTree();
    ~TTempTree();
    TTempTree(const TTempTree&) = delete;
    TTempTree& operator=(const TTempTree&) = delete;

    const std::string& Root() const { return FRoot; }
    // Path below the root ("" gives the root itself).
    std::string Path(const std::string& Relative) const;
    // Makes a directory (and its parents).
    std::string Dir(const std::string& Relative);
    // Makes a file of Size bytes (sparse: a hole of that size).
    std::string File(const std::string& Relative, std::int64_t Size);
    std::string Symlink(const std::string& Relative, const std::string& Target);

private:
    std::string FRoot;
};

// The drive boxes of the tests see the tests' own volumes alone: the mounts
// of the system's table that lie at or below a test's folder (a TTempTree
// while it lives), and those at or above one of them or the current
// directory (the volumes that hold them, "/" among them). A volume the
// machine has mounted elsewhere (a share that stops answering, say) is never
// asked anything, and what the machine has mounted changes no test's drive
// box. Every test program sets this up before its tests run; a test may
// still replace the drive list itself (TDriveComboBox::ListDrives).
void KeepDriveBoxesToTestVolumes();

// The tree the window's run tests analyse: five directories below the root
// (six records), a, a/b, a/c, d and d/e, and a file in most of them.
void BuildRunTree(TTempTree& Tree);

// Records message boxes and error reports while it lives.
class TMessageRecorder {
public:
    TMessageRecorder();
    ~TMessageRecorder();
    std::vector<TMessageRecord> Messages;
};

// Runs Body at every dispatch of the run while it lives; Calls counts them.
class TDispatchHook {
public:
    explicit TDispatchHook(std::function<void(int Call)> Body = {}) : FBody(std::move(Body)) {
        Application->ProcessMessagesHook = [this] {
            ++Calls;
            if (FBody) FBody(Calls);
        };
    }
    ~TDispatchHook() { Application->ProcessMessagesHook = nullptr; }
    TDispatchHook(const TDispatchHook&) = delete;
    TDispatchHook& operator=(const TDispatchHook&) = delete;
    int Calls = 0;

private:
    std::function<void(int)> FBody;
};

// Sizes of the big sparse files the trees hold.
constexpr std::int64_t GiB = std::int64_t(1) << 30;

// Prefix followed by the number N ("d" and 3 give "d3").
inline std::string Numbered(const char* Prefix, int N) {
    std::string text(Prefix);
    text += std::to_string(N);
    return text;
}

// Whether the tests run as root (where permissions don't stop a read).
bool RunningAsRoot();

// Bytes the process holds on the heap (a sanitizer's heap tells nothing).
long long HeapInUse();

// Moves the test to a mount name space of its own, so that what it mounts
// goes with it and what other tests mount meanwhile does not reach it; the
// mounts that other tests hold below the temporary folder are left behind,
// so that their going does not reach it either: nothing but the test changes
// its table. The program's disk threads are started again there. False when
// the system does not allow it; throws when a mount cannot be left behind.
bool OwnMountNamespace();

// How many descriptors the process holds open, and how many threads it runs
// (the entries of /proc/self/fd and /proc/self/task); only differences count.
int OpenDescriptors();
int ThreadsNow();
// The threads of this process once their count has come down to Expected,
// or after two seconds: a thread joined a moment ago may still be listed for
// a while.
int SettledThreads(int Expected);

// A flag one thread raises and another waits for, woken as it is raised,
// with a bound, so that a failure cannot hang the run.
class TFlag {
public:
    void Raise() {
        std::lock_guard<std::mutex> lock(FLock);
        FRaised = true;
        FWake.notify_all();
    }
    // Whether it is raised, or is within For.
    bool WaitFor(std::chrono::milliseconds For) {
        std::unique_lock<std::mutex> lock(FLock);
        return FWake.wait_for(lock, For, [this] { return FRaised; });
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FRaised = false;
};

// Something that takes until its gate opens to go (or five seconds, so that
// a failure cannot hang the run): for what is let go on a thread of its own.
// The gate tells whether it has gone, and on which thread.
struct TGoGate {
    TFlag Open;
    std::atomic<bool> Gone{false};
    // Set before Gone: read once HasGone is true.
    std::thread::id GoneOn;
    void Release() { Open.Raise(); }
    bool HasGone() const { return Gone.load(); }
};
struct TSlowToGo {
    std::shared_ptr<TGoGate> Gate = std::make_shared<TGoGate>();
    TSlowToGo() = default;
    TSlowToGo(TSlowToGo&&) = default;
    ~TSlowToGo() {
        if (!Gate) return;
        Gate->Open.WaitFor(std::chrono::seconds(5));
        Gate->GoneOn = std::this_thread::get_id();
        Gate->Gone.store(true);
    }
};

// Mounts a test makes, undone (detached, the last first) when the object
// goes: declare it after the trees it mounts into. A test mounts in a mount
// name space of its own (OwnMountNamespace first), so that no other process
// of the machine sees its mounts come and go.
class TMounts {
public:
    TMounts() = default;
    ~TMounts();
    TMounts(const TMounts&) = delete;
    TMounts& operator=(const TMounts&) = delete;
    // mount(2) as root; false when it is refused (or the tests do not run
    // as root). Throws std::logic_error when the test has not moved to a
    // mount name space of its own.
    bool Mount(const std::string& Source, const std::string& Target, const char* Type, unsigned long Flags = 0);

private:
    std::vector<std::string> FPoints;
};

// The process's soft limit of open descriptors held to at most Limit while
// the object lives, then put back.
class TDescriptorLimit {
public:
    explicit TDescriptorLimit(unsigned long Limit);
    ~TDescriptorLimit();
    TDescriptorLimit(const TDescriptorLimit&) = delete;
    TDescriptorLimit& operator=(const TDescriptorLimit&) = delete;
    bool Held() const { return FHeld; }

private:
    unsigned long FSaved = 0;
    bool FHeld = false;
};

class TMainForm;

// The main window made as the program makes it (controls, then OnCreate),
// with the process's current directory put back when it goes.
class TMainFormFixture {
public:
    TMainFormFixture();
    ~TMainFormFixture();
    TMainForm* operator->() const { return FForm.get(); }
    TMainForm& operator*() const { return *FForm; }
    TMainForm* Get() const { return FForm.get(); }

private:
    std::unique_ptr<TMainForm> FForm;
    std::string FCwd;
};
