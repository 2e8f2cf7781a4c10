// What one analysis reads with: the reader of the tree below the run's
// directory, the reader's node of every record the walk made, and the
// descendant counts. DiskUsage makes it before the walk and the window holds
// it (TMainForm::FRun) until the run returns; nothing else lends the file
// services or the walk anything.
//
// The reader reads every directory by descriptor, once: on the GUI thread
// alone, or with workers beside it. The walk takes each directory's
// subdirectories from it, pass 1 each directory's own size, and the changes
// of directory that the steps make are made as the file services'
// SetCurrentDirKnown, which moves the process only when something can see it.
// A directory the reader could not read is read by the file services as the
// steps read it, and so is everything below it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/DirData.h"
#include "analysis/Subtrees.h"
#include "platform/DirReadAhead.h"

class TMainForm;

// How many threads an analysis reads directories on, beside the GUI thread,
// which reads none itself. 0, the default, follows the cores the program may
// run on (one thread on one core, two per core on fewer than eight, one per
// core beyond).
void SetAnalysisThreads(int Threads);
// The number in force, at least 1.
int AnalysisThreads();
// The threads the last run read on; 1 before any.
int ThreadsOfLastRun();

class TAnalysisRun {
public:
    using TNode = TDirReadAhead::TNode;

    // Starts reading the tree below Directory, unless it is not an absolute
    // path (its levels would then be found from wherever the walk has moved
    // the current directory to): then no node stands for any directory.
    explicit TAnalysisRun(const std::string& Directory);
    ~TAnalysisRun();
    TAnalysisRun(const TAnalysisRun&) = delete;
    TAnalysisRun& operator=(const TAnalysisRun&) = delete;

    // The node of the run's directory, for the walk's first level; null
    // for any other path.
    const TNode* RootFor(const std::string& Path) const;

    // ---- the walk ----
    // Makes Path current, as SetCurrentDir does, for a level whose node is
    // Node. A node that the reader could not read becomes null: the level is
    // then read by the file services.
    bool EnterLevel(const std::string& Path, const TNode*& Node);
    // Makes Path current again after its level (the steps' second change);
    // its result counts for nothing.
    void EnterAgain(const std::string& Path, const TNode* Node);
    // The subdirectories of a level with a node, part by part, in the order
    // the directory lists them.
    class TSubdirs {
    public:
        TSubdirs(TAnalysisRun& Run, const TNode* Node);
        // Whether there is a subdirectory at hand: its name and node.
        bool Valid() const { return FIndex < FListing.Entries.size(); }
        std::string_view Name() const { return FListing.Name(FIndex); }
        const TNode* Node() const;
        void Next();

    private:
        void TakePart(const TNode* Part);
        TAnalysisRun& FRun;
        const TNode* FPart = nullptr;
        TSubdirListing FListing;
        std::size_t FIndex = 0;
    };
    // The walk made the next record of the list for Node (null: none).
    void RecordMade(const TNode* Node) { FNodes.push_back(Node); }
    // The walk is over: the reader reads on for pass 1, unbounded.
    void EndWalk();

    // ---- the passes ----
    // What Form.GetDirectorySize gives for entry Index of the list, with its
    // steps: the entry's path made current (0 when it cannot be), a search
    // there that the file services refuse gives 0, otherwise the own size
    // the reader read. A directory it did not read is read by
    // Form.GetDirectorySize. Asked for the entries in list order, it also
    // makes pass 2's counts along the way.
    std::int64_t OwnSize(TMainForm& Form, int Index);
    // Stops the reader and lets it go; returns once no worker runs.
    void StopReading();
    // The descendant counts of List, made once (pass 2 asks for them in list
    // order), and where the last look-up left off.
    const std::vector<std::int32_t>& Counts(const TDirList& List);
    std::size_t CountCursor = 0;
    // The running sums of the own sizes, taken along pass 2, for pass 3.
    TSubtreeSummer Sums;

private:
    // Whether Path still leads to the directory Node stands for.
    bool StillThere(const std::string& Path, const TNode* Node) const;

    std::string FDirectory;
    std::string FPath;  // OwnSize's entry's path
    // The handlers run before the run began (TApplication::HandlerRuns).
    std::uint64_t FHandlerRuns;
    std::unique_ptr<TDirReadAhead> FReader;
    // The reader's node of every record of the list, in the list's order;
    // null for those it did not read.
    std::vector<const TNode*> FNodes;
    TDescendantCounter FCounter;
};
