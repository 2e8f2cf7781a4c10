// Pass 1 of a run, read ahead: the own sizes of the run's directories are read
// on worker threads while the walk and pass 1 go through their steps on the
// GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DirReadAhead.h"

class TMainForm;

// How many threads an analysis reads directories on: the GUI thread and the
// workers beside it. 0, the default, follows the cores the program may run
// on; 1 reads on the GUI thread alone, with no other thread.
void SetAnalysisThreads(int Threads);
// The number in force, at least 1.
int AnalysisThreads();
// The threads the last run read on (the GUI thread included); 1 before any.
int ThreadsOfLastRun();

// Made by a run before its walk, gone before the run returns. While it lives
// and is not stopped, workers read the tree below the run's directory; they
// never touch the process's current directory, the list or any control.
class TOwnSizes {
public:
    // Starts the workers, unless the analysis runs on one thread or
    // Directory is not an absolute path; then Active() is false.
    explicit TOwnSizes(const std::string& Directory);
    ~TOwnSizes();
    TOwnSizes(const TOwnSizes&) = delete;
    TOwnSizes& operator=(const TOwnSizes&) = delete;

    bool Active() const { return FReader != nullptr; }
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
        std::size_t PathLength;
        const TDirReadAhead::TNode* Node;
        std::uint32_t Cursor;
    };
    const TDirReadAhead::TNode* Find(const std::string& Path);

    std::string FRoot;
    std::unique_ptr<TDirReadAhead> FReader;
    // The nodes of the path last asked for, one per level, below the root.
    std::vector<TLevel> FLevels;
    std::string FPath;
};
