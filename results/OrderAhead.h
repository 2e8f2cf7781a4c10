// The name order of a list of records, worked out on threads of its own
// while the window goes on with something else, and taken when it is wanted.
//
// Start copies the list's entries, and its thread reads the records' paths
// where they lie: the records must stay, with their paths as they are, until
// Wait or Take has returned or the object has gone; whoever disposes of
// records waits first. Everything is for the window's thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/DirData.h"

class TOrderAhead {
public:
    TOrderAhead() = default;
    ~TOrderAhead() { Wait(); }
    TOrderAhead(const TOrderAhead&) = delete;
    TOrderAhead& operator=(const TOrderAhead&) = delete;

    // Starts working out the name order (ExchangeOrderByName) of the
    // records of List as they stand, on up to Threads threads; one started
    // before and not taken is waited for and dropped first. Nothing is
    // started where no thread or no memory can be had.
    void Start(const TDirList& List, unsigned Threads);
    // Waits for the order being worked out, without dispatching; it stays
    // to be taken.
    void Wait();
    // Waits for it with the window drawn meanwhile (WorkAside), and gives
    // it up: Sorted the records of List in name order, put in it beside the
    // window too. False, Sorted left as
    // it is, where none was started, where List's records no longer stand
    // where they stood (another Arrangement), where it could not be worked
    // out, and where two paths were equal.
    bool Take(const TDirList& List, std::vector<TDirData*>& Sorted);

private:
    std::thread FThread;
    bool FStarted = false;
    std::uint64_t FArrangement = 0;
    // Written on the thread, read once it has been joined.
    bool FDone = false;
    std::vector<std::uint32_t> FOrder;
};
