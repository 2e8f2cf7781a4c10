// One analysis: the steps it takes, and what it reads with.
//
// The steps (the numbered comments of analysis/DiskUsage.cpp and
// analysis/Walk.cpp name them):
//
// DiskUsage (directory)
//   1. The size and free space of the current directory's volume, read once
//      and kept for step 9.
//   2. The list freed.
//   3. The first record, the directory itself (its path as given); where it
//      cannot be made, "Memory allocation error" and the run ends.
//   4. The gauge at 0; the progress label shown, its text left as it was.
//   5. The walk, GetDirectories (directory); where it gives false (the
//      directory cannot be made current, or a cancel), the run ends.
//   6. n, the count of the list; the progress label hidden; the gauge's
//      maximum 3 × n; "Reading:" cleared, "Computing disk space..." shown.
//   7. Three passes over entries 0 to n − 1, each entry ending with a
//      dispatch, a look at FCancelled (ResetOnCancel and the end on a
//      cancel) and the gauge set: pass 1 the own sizes (GetDirectorySize;
//      gauge i), pass 2 the descendant counts (GetSubDirectories with the
//      tally at 0; gauge n + i), pass 3 the subtree sizes, an entry's own
//      size and those of the SubDirCount entries behind it (gauge
//      2 × n + i + 1).
//   8. Any error in step 7 (pass 3 reading past the end of the list): "Bad
//      directory list - Disk Usage", and the run ends as it stands.
//   9. The disk labels from the figures of step 1.
//  10. The gauge at 0; "Reading:" hidden; "Computing disk space..." cleared.
//
// GetDirectories (path), one level
//   1. The path made current; where it cannot be, false, nothing shown.
//   2. A search of it for subdirectories.
//   3. The reading state shown, found or not: "Reading:" visible with its
//      text, the computing text empty.
//   4. Where the search found nothing, on to 6.
//   5. For every subdirectory the search yields, in order ("." and ".."
//      passed over): its record made and appended (FCurrent points at it),
//      a dispatch, and on a cancel ResetOnCancel and false; the progress
//      label shows its path; its own level walked (a cancel there ends every
//      level with false); its path made current again, and where it cannot
//      be, the level stops reading (see below).
//   6. The search closed, and true.
//
// The current directory at each dispatch is the one these changes leave:
// each level makes its directory current, and a child again after the
// child's subtree; pass 1 makes each entry's directory current; passes 2
// and 3 change nothing; a handler that changes it meanwhile is followed by
// the next change of the steps. A directory that cannot be made current
// changes nothing.
//
// Where the program departs from these steps, and why, is said where it
// does: a child that cannot be made current again ends nothing (its later
// siblings are read all the same); the counts of pass 2 come from the list
// the walk made instead of a second walk; every wait for the disk happens
// with the window dispatched (DiskCalls.h), so a cancel is also seen there;
// step 2 dispatches between slices of a list of millions (FreeDirList), the
// list already empty, and a cancel there is seen at the walk's first step.
//
// What a run reads with: the reader of the tree below the run's directory,
// the reader's node of every record the walk made, and the descendant
// counts. DiskUsage makes the run before the walk and the window holds it
// (TMainForm::FRun) until the run returns; a walk called outside a run makes
// one of its own.
//
// The reader reads every directory by descriptor, once, on worker threads;
// the GUI thread reads none. The walk takes each directory's subdirectories
// from it and pass 1 each directory's own size, and the changes of
// directory the steps make are SetCurrentDirKnown, which asks nothing of the
// disk. A directory the reader could not read, or whose path no longer leads
// to the directory it read, is read by its path as the steps read it, and so
// is everything below it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/DirData.h"
#include "analysis/Subtrees.h"
#include "platform/DirReadAhead.h"
#include "platform/PagesAhead.h"

// How many threads an analysis reads directories on, beside the GUI thread,
// which reads none itself. 0, the default, follows the cores the program may
// run on (one thread on one core, two per core on fewer than eight, one per
// core beyond).
void SetAnalysisThreads(int Threads);
// The number in force, at least 1.
int AnalysisThreads();
// How many it may grow to while the reads wait on a disk (see
// TDirReadAhead::TGrowth): more than the cores with the default, the
// number set otherwise.
int AnalysisThreadsWhileWaiting();

class TAnalysisRun {
public:
    using TNode = TDirReadAhead::TNode;

    // How the steps read a directory's own size by its path (the window's
    // GetDirectorySize), for the directories the reader did not read.
    using TSizeByPath = std::function<std::int64_t(const std::string& Path)>;

    // Starts reading the tree below Directory, unless it is not an absolute
    // path (its levels would then be found from wherever the walk has moved
    // the current directory to): then no node stands for any directory.
    TAnalysisRun(const std::string& Directory, TSizeByPath SizeByPath);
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
    // the directory lists them. Path is the level's path whenever they are
    // made and whenever they move on (the walk keeps one path, the deepest
    // level's): a part whose directory kept no descriptor for its
    // subdirectories gives the reader that path (TDirReadAhead::Adopt).
    class TSubdirs {
    public:
        TSubdirs(TAnalysisRun& Run, const TNode* Node, const std::string& Path);
        // Whether there is a subdirectory at hand: its name and node.
        bool Valid() const { return FIndex < FListing.Entries.size(); }
        std::string_view Name() const { return FListing.Name(FIndex); }
        const TNode* Node() const;
        void Next();

    private:
        void TakePart(const TNode* Part);
        TAnalysisRun& FRun;
        const std::string& FPath;
        const TNode* FPart = nullptr;
        TSubdirListing FListing;
        std::size_t FIndex = 0;
    };
    // The walk made the next record of the list for Node (null: none).
    void RecordMade(const TNode* Node) { PushBackAhead(FNodes, Node); }
    // How many directories the run can find at most, once its directory has
    // been read (0 when that is not known): what its list may make room for.
    std::size_t DirectoriesAtMost() const { return FDirectoriesAtMost; }
    // The walk is over: the reader reads on for pass 1, unbounded, and the
    // memory kept ready for more records and paths goes back.
    void EndWalk();

    // ---- the passes ----
    // What GetDirectorySize gives for entry Index of List, with its steps:
    // the entry's path made current (0 when it cannot be), a search there
    // that the file services refuse gives 0, otherwise the own size the
    // reader read. A directory it did not read is read by SizeByPath. Asked
    // for the entries in list order, it also makes pass 2's counts along
    // the way.
    std::int64_t OwnSize(const TDirList& List, int Index);
    // Stops the reader and lets it go; returns once no worker runs.
    void StopReading();
    // The threads the run reads on, those added while reads waited
    // included: as many as the reader has so far, and all it had once
    // reading has stopped; 1 for a run without a reader.
    int Threads() const;
    // The descendant counts of List, made once (pass 2 asks for them in list
    // order), and where the last look-up left off.
    const std::vector<std::int32_t>& Counts(const TDirList& List);
    std::size_t CountCursor = 0;
    // The running sums of the own sizes, taken along pass 2, for pass 3.
    TSubtreeSummer Sums;

private:
    // Whether Path, the run's directory or below it, leads there from the
    // run's directory by way of directories alone: a level read by its path
    // is read only then, so that a directory that became a symbolic link
    // during the run is never followed out of the tree. (Asked of the disk.)
    bool WithoutLinks(const std::string& Path) const;
    // Raises std::bad_alloc where the reader could not read a directory for
    // want of memory: the run ends as any run short of memory does.
    void CheckMemory() const;
    // Whether Path, entry Index's, still leads to the directory Node stands
    // for. Newest: the walk's entry, the last of the list so far.
    bool StillThere(std::size_t Index, std::string_view Path, const TNode* Node, bool Newest);

    std::string FDirectory;
    TSizeByPath FSizeByPath;
    std::string FPath;  // OwnSize's entry's path
    // Counts of TApplication::HandlerRuns: when the run began, and when the
    // walk looked up the entries from FFreshFrom on (it looks up every
    // entry once one has run, and makes them in list order, so one stretch
    // says which are known as of when).
    std::uint64_t FStartGen;
    std::uint64_t FFreshGen;
    std::size_t FFreshFrom = 0;
    std::unique_ptr<TDirReadAhead> FReader;
    int FThreadsRead = 1;  // the reader's workers when it stopped
    // The reader's node of every record of the list, in the list's order;
    // null for those it did not read.
    std::vector<const TNode*> FNodes;
    std::size_t FDirectoriesAtMost = 0;
    TDescendantCounter FCounter;
};

// The window holds a run while it lasts: Field points at Run, and is null
// again once the holder is gone.
class TRunHeld {
public:
    // ThreadsOfLastRun: where the run's Threads() goes when it ends.
    TRunHeld(TAnalysisRun*& Field, TAnalysisRun& Run, int& ThreadsOfLastRun)
        : FField(Field), FRun(Run), FThreadsOfLastRun(ThreadsOfLastRun) {
        FField = &Run;
    }
    ~TRunHeld() {
        FThreadsOfLastRun = FRun.Threads();
        FField = nullptr;
    }
    TRunHeld(const TRunHeld&) = delete;
    TRunHeld& operator=(const TRunHeld&) = delete;

private:
    TAnalysisRun*& FField;
    TAnalysisRun& FRun;
    int& FThreadsOfLastRun;
};
