#include <algorithm>
#include <memory>
#include <vector>

#include "analysis/ReadAhead.h"
#include "analysis/Subtrees.h"
#include "analysis/Walk.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

void TMainForm::DiskUsage(const std::string& Directory) {
    const std::int64_t diskSize = DiskSize(0);
    const std::int64_t diskFree = DiskFree(0);
    FreeDirList();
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
    DUGauge->SetProgress(0);
    DUProgressLabel->SetVisible(true);
    // The workers list the directories for the walk and read pass 1's own
    // sizes meanwhile; every way out of the run stops them.
    TReadAhead readAhead(Directory);
    if (!GetDirectories(Directory)) return;
    readAhead.EndWalk();

    const int n = FDirList->Count();
    DUProgressLabel->SetVisible(false);
    DUGauge->SetMaxValue(3 * std::int64_t(n));
    AnalysisLabel->SetCaption("");
    ComputeLabel->SetCaption("Computing disk space...");
    try {
        for (int i = 0; i < n; ++i) {
            FCurrent = FDirList->Items(i);
            FCurrent->OwnSize =
                readAhead.Active() ? readAhead.OwnSize(*this, FCurrent->Path) : GetDirectorySize(FCurrent->Path);
            Application->ProcessMessages();
            if (FCancelled) {
                readAhead.Stop();
                ResetOnCancel();
                return;
            }
            DUGauge->SetProgress(i);
        }
        readAhead.Stop();
        {
            // The counts come from the list the walk made, in one sweep, so
            // they agree with it whatever happened to the disk since.
            TSubDirCountScope counts(*FDirList);
            for (int i = 0; i < n; ++i) {
                FCurrent = FDirList->Items(i);
                FSubDirTally = 0;
                FCurrent->SubDirCount = GetSubDirectories(FCurrent->Path);
                Application->ProcessMessages();
                if (FCancelled) {
                    ResetOnCancel();
                    return;
                }
                DUGauge->SetProgress(std::int64_t(n) + i);
            }
        }
        const std::vector<std::int64_t> prefix = OwnSizePrefixSums(FDirList->Raw());
        for (int i = 0; i < n; ++i) {
            FCurrent = FDirList->Items(i);
            const int last = i + std::max<std::int32_t>(FCurrent->SubDirCount, 0);
            // The subtree's last entry must be in the list; reading it raises
            // the list's index error when it is not.
            FDirList->Items(last);
            FCurrent->TotalSize = prefix.at(std::size_t(last) + 1) - prefix.at(std::size_t(i));
            Application->ProcessMessages();
            if (FCancelled) {
                ResetOnCancel();
                return;
            }
            DUGauge->SetProgress(2 * std::int64_t(n) + i + 1);
        }
    } catch (...) {
        readAhead.Stop();
        MessageDlg("Bad directory list - Disk Usage", mtWarning);
        return;
    }

    DiskSizeLabel->SetCaption(DiskLabelText(diskSize));
    DiskFreeLabel->SetCaption(DiskLabelText(diskFree));
    DUGauge->SetProgress(0);
    AnalysisLabel->SetVisible(false);
    ComputeLabel->SetCaption("");
}
