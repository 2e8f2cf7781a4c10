#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "analysis/Run.h"
#include "analysis/Subtrees.h"
#include "platform/DiskCalls.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

// A list this long takes a few milliseconds or more to order by name.
constexpr std::size_t NameOrderAheadFrom = 1 << 14;

}  // namespace

void TMainForm::DiskUsage(const std::string& Directory) {
    // The run waits for the disk as long as it takes, with the window
    // answering meanwhile, until it is cancelled (DiskCalls.h). A cancel in
    // such a wait is seen at the next step that looks at FCancelled.
    TDiskWaitScope waits([this] { return FCancelled; });
    // 1.
    const std::int64_t diskSize = DiskSize(0);
    const std::int64_t diskFree = DiskFree(0);
    // 2. A list of millions takes a while to go: the window is dispatched
    // meanwhile, as at every step of the run.
    FreeDirList(true);
    // 3.
    try {
        auto record = std::make_unique<TDirData>();
        FCurrent = record.get();
        record->Path = Directory;
        FDirList->Add(record.get());
        record.release();
    } catch (const std::exception&) {
        FCurrent = nullptr;
        MessageDlg("Memory allocation error", mtWarning);
        return;
    }
    // Memory that runs short anywhere in the run, on the GUI thread or on a
    // thread that reads for it, ends the run as the first record's does,
    // with nothing of it shown; the steps leave such a failure to the error
    // report, which would leave the window in its running state.
    try {
        // 4.
        DUGauge->SetProgress(0);
        DUProgressLabel->SetVisible(true);
        // 5. The reader reads the tree for the walk and for pass 1 meanwhile;
        // every way out of the run stops it.
        TAnalysisRun run(Directory, [this](const std::string& Path) { return GetDirectorySize(Path); });
        TRunHeld held(FRun, run, FThreadsOfLastRun);
        if (!GetDirectories(Directory)) return;
        run.EndWalk();

        // 6.
        const int n = FDirList->Count();
        DUProgressLabel->SetVisible(false);
        DUGauge->SetMaxValue(3 * std::int64_t(n));
        AnalysisLabel->SetCaption("");
        ComputeLabel->SetCaption("Computing disk space...");
        // 7. Every pass goes over the entries in list order, and at each
        // entry: FCurrent points at it, the pass does its work, a dispatch, a
        // cancel ends the run, and the gauge is set, at Gauge + i. False once
        // the run has ended.
        auto pass = [&](std::int64_t Gauge, auto&& Work) {
            for (int i = 0; i < n; ++i) {
                FCurrent = FDirList->Items(i);
                Work(i);
                Application->ProcessMessages();
                if (FCancelled) {
                    ResetOnCancel();
                    return false;
                }
                DUGauge->SetProgress(Gauge + i);
            }
            return true;
        };
        try {
            // Pass 1, the own sizes.
            if (!pass(0, [&](int i) { FCurrent->OwnSize = run.OwnSize(*FDirList, i); })) return;
            run.StopReading();
            // The name sort that follows the run orders the records by their
            // paths, which no pass changes: a list long enough to take a
            // while is ordered meanwhile, beside passes 2 and 3, once the
            // reader's memory has gone. The sort takes it (results/Sort.cpp).
            if (std::size_t(n) >= NameOrderAheadFrom) FNameOrderAhead.Start(*FDirList, unsigned(AnalysisThreads()));
            // Pass 2, the descendant counts.
            if (!pass(n, [&](int) {
                    FSubDirTally = 0;
                    FCurrent->SubDirCount = GetSubDirectories(FCurrent->Path);
                    // Pass 3's running sums are taken along the way, an entry
                    // a step, so that no sweep over the whole list holds up
                    // its first dispatch. (An own size that a handler changes
                    // once its entry is taken counts in pass 3 as it was.)
                    run.Sums.Take(std::as_const(*FDirList).Raw());
                }))
                return;
            // Pass 3, the subtree sizes.
            if (!pass(2 * std::int64_t(n) + 1, [&](int i) {
                    const int last = i + std::max<std::int32_t>(FCurrent->SubDirCount, 0);
                    // The subtree's last entry must be in the list; reading it
                    // raises the list's index error when it is not.
                    FDirList->Items(last);
                    // The sum over the subtree's run from the running sums of
                    // the own sizes; a sum beyond 64 bits stays at the largest.
                    FCurrent->TotalSize =
                        run.Sums.Sum(std::as_const(*FDirList).Raw(), std::size_t(i), FCurrent->SubDirCount);
                }))
                return;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // 8.
            MessageDlg("Bad directory list - Disk Usage", mtWarning);
            return;
        }

        // 9. These figures are the latest: a refresh asked before them that
        // answers late no longer shows its own.
        ++FDiskLabelsAsked;
        DiskSizeLabel->SetCaption(DiskLabelText(diskSize));
        DiskFreeLabel->SetCaption(DiskLabelText(diskFree));
        // 10.
        DUGauge->SetProgress(0);
        AnalysisLabel->SetVisible(false);
        ComputeLabel->SetCaption("");
    } catch (const std::bad_alloc&) {
        ResetOnCancel();
        AnalysisLabel->SetVisible(false);
        DUProgressLabel->SetVisible(false);
        FCurrent = nullptr;
        MessageDlg("Memory allocation error", mtWarning);
    }
}
