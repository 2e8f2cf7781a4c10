// A run read ahead: the directories of the run are listed, and their own sizes
// read, on worker threads while the walk and pass 1 go through their steps on
// the GUI thread. The walk's searches take the workers' listings through the
// file services; pass 1 takes the own sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DirReadAhead.h"

class TMainForm;

// How many threads an analysis reads directories on: the GUI thread and the
// workers beside it. 0, the default, follows the cores the program may run
// on (one thread on one core, two per core on fewer than eight, one per core
// beyond); 1 reads on the GUI thread alone, with no other thread.
void SetAnalysisThreads(int Threads);
// The number in force, at least 1.
int AnalysisThreads();
// The threads the last run read on (the GUI thread included); 1 before any.
int ThreadsOfLastRun();

// Made by a run before its walk, gone before the run returns. While it lives
// and is not stopped, workers read the tree below the run's directory; they
// never touch the process's current directory, the list or any control.
class TReadAhead : private TListingSource {
public:
    // Starts the workers, unless the analysis runs on one thread or
    // Directory is not an absolute path; then Active() is false. The walk's
    // searches take the workers' listings from now on.
    explicit TReadAhead(const std::string& Directory);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    bool Active() const { return FReader != nullptr; }
    // The walk is over: searches list directories themselves again, and the
    // workers read on for pass 1.
    void EndWalk();
    // Stops the workers and returns once none runs; Active() is then false.
    void Stop();

    // What Form.GetDirectorySize(Path) gives, with its steps: Path is made
    // the current directory (0 when it cannot be), a search there that the
    // file services refuse gives 0, and otherwise the own size as the workers
    // read it. A directory they could not stand for is read here by
    // Form.GetDirectorySize. Fastest when asked for the records in list order.
    std::int64_t OwnSize(TMainForm& Form, const std::string& Path);

private:
    struct TLevel {
        TLevel(std::size_t Length, const TDirReadAhead::TNode* At) : PathLength(Length), Node(At) {}
        std::size_t PathLength;
        const TDirReadAhead::TNode* Node;
        std::uint32_t Cursor = 0;
        // In the walk: the listing the walk's search took, whose names find
        // the subdirectories exactly.
        TSubdirListing Listing;
    };
    const TSubdirListing* ListSubdirectories(const std::string& Path) override;
    const TDirReadAhead::TNode* Find(const std::string& Path);
    const TDirReadAhead::TNode* ChildOf(TLevel& Above, std::string_view Name);
    void Uninstall();

    std::string FRoot;
    std::unique_ptr<TDirReadAhead> FReader;
    bool FWalking = false;
    // The nodes of the path last asked for, one per level, below the root.
    std::vector<TLevel> FLevels;
    std::string FPath;
};
