// Calls that may wait on a disk, made where the window keeps answering.
//
// A disk, a network share or a FUSE volume can stop answering for minutes,
// and a thread that waits on a FUSE request cannot even be killed. So every
// file-system call that the GUI thread needs (a change of directory, a
// directory read, a stat, a size query of a volume) is handed to a disk
// thread, and the GUI thread waits for the answer with the window's events
// dispatched meanwhile, never inside the call. How it waits depends on who
// asks:
//
//  - A handler (the default): painting, timers and the window manager's
//    requests are dispatched, the user's input waits in the queue, and after
//    DiskAnswerBound the call counts as unanswered. Its late answer is
//    dropped: it changes nothing behind the user's back.
//  - An analysis, inside a TDiskWaitScope: every event is dispatched (Cancel,
//    the close box, picks in the lists), the wait lasts as long as the disk
//    takes, and it ends unanswered as soon as the scope's Abandon says so.
//    A handler that runs inside such a wait waits as a handler again.
//
// Disk threads are a small pool. Each has a current directory of its own
// (the process's is never moved), so that a change of directory can be tried
// there exactly as the system would make it. A call that does not answer
// keeps its thread; the next call gets another, up to MaxDiskThreads, beyond
// which a call waits for one of them to come back. Everything a call
// touches must be its own (captured by value or shared): an unanswered call
// goes on alone, after its asker has gone.
//
// Everything here but the disk threads themselves is for the GUI thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// How long a handler waits for a disk before it counts the call as
// unanswered: a volume that answers at all answers well within it.
constexpr std::chrono::milliseconds DiskAnswerBound{3000};
// How many disk threads there may be at once, and the name each bears.
constexpr int MaxDiskThreads = 32;
constexpr const char* DiskThreadName = "quorbit-disk";

// Runs Call on a disk thread and waits for it as the asker waits (above).
// True once Call has returned; false when it did not answer in time, was
// abandoned, or no thread could be started. A Call that runs out of memory
// (std::bad_alloc) raises std::bad_alloc here.
bool CallDisk(std::function<void()> Call);

// CallDisk for a call with a result; empty when it did not answer.
template <class R>
std::optional<R> AskDisk(std::function<R()> Call) {
    auto result = std::make_shared<std::optional<R>>();
    if (!CallDisk([result, call = std::move(Call)] { *result = call(); })) return std::nullopt;
    return std::move(*result);
}

// For a figure shown when known: runs Call on a disk thread and waits for it
// until Deadline, without dispatching (a volume that answers does so in
// microseconds). True when it answered by then; otherwise Late runs on the
// GUI thread, through the dispatch (not counted as a handler run), once Call
// has returned (never, when it never does, or no thread could be started).
bool CallDiskSoon(std::function<void()> Call, std::chrono::steady_clock::time_point Deadline,
                  std::function<void()> Late);

// While it lives, the GUI thread's disk waits are an analysis's: unbounded,
// every event dispatched, given up once Abandon gives true (it is asked after
// each dispatch).
class TDiskWaitScope {
public:
    explicit TDiskWaitScope(std::function<bool()> Abandon);
    ~TDiskWaitScope();
    TDiskWaitScope(const TDiskWaitScope&) = delete;
    TDiskWaitScope& operator=(const TDiskWaitScope&) = delete;

    // The scope in force; null when the GUI thread waits as a handler.
    static TDiskWaitScope* Current();
    // Whether Abandon has said so.
    bool Abandoned();

private:
    std::function<bool()> FAbandon;
    TDiskWaitScope* FOuter;
};

// While it lives, the GUI thread waits as a handler, whatever scope is in
// force outside it (the dispatch makes one around every handler).
class THandlerWaits {
public:
    THandlerWaits();
    ~THandlerWaits();
    THandlerWaits(const THandlerWaits&) = delete;
    THandlerWaits& operator=(const THandlerWaits&) = delete;

private:
    TDiskWaitScope* FOuter;
};

// One step of a wait that the GUI thread makes for a disk, of another kind
// than CallDisk's (the analysis's reader): dispatches the window's events as
// the asker's wait does. False when the wait is to be given up: the scope
// in force was abandoned. (A handler's waits of this kind are not bounded:
// none is made outside an analysis.)
bool DiskWaitStep();

// What the dispatch of a disk wait does: set by the application object.
// UserInput: whether the user's input is dispatched too.
void SetDiskWaitPump(void (*Pump)(bool UserInput));

// How many disk threads are held by calls that have not answered, and how
// many other threads (an analysis's readers let go while they still waited
// on a disk) are still out; the program's end does not wait for them.
int ThreadsLeftOnDisk();
void CountThreadLeftOnDisk(int Delta);

// Test seam: how many calls CallDisk has been given so far, a measure of
// what a run asks of the disk threads.
unsigned long DiskCallsMade();

// Test seam: the disk threads that wait for calls end before this returns,
// and one busy with a call ends after it; the next calls get new threads,
// which see the mounts of the thread that asks then (a test that moves to
// a mount name space of its own).
void EndIdleDiskThreads();
