// The main window: its controls, the analysis and the listing.
//
// TMainForm holds all state of the program. The analysis (analysis/) and the
// listing (results/) are methods of this one window object; their definitions
// live in those folders, one file per concern.
//
// Ownership: the window owns every TDirData record through FDirList; records
// are disposed of only in FreeDirList.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/DirData.h"
#include "platform/Accessible.h"
#include "platform/ComCtrls.h"
#include "platform/Drives.h"
#include "platform/FileCtrl.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "results/OrderAhead.h"
#include "results/RowsOnDemand.h"

class TAnalysisRun;

class TMainForm : public TForm {
public:
    TMainForm();
    ~TMainForm() override;

    // Controls, by name.
    TBitBtn* CloseBtn;
    TBitBtn* HelpBtn;
    TPageControl* PageControl;
    TBitBtn* VersionBtn;
    TTabSheet* TabSheet1;
    TLabel* Label1;
    TLabel* DirNameLabel;
    TLabel* Label3;
    TLabel* DiskSizeLabel;
    TLabel* Label8;
    TLabel* DiskFreeLabel;
    TLabel* DUProgressLabel;
    TLabel* AnalysisLabel;
    TLabel* ComputeLabel;
    TDriveComboBox* DriveBox;
    TDirectoryListBox* DUListBox;
    TBitBtn* CancelBtn;
    TBitBtn* DiskUsageBtn;
    TPanel* Panel1;
    TGauge* DUGauge;
    TTabSheet* TabSheet2;
    TLabel* CurrentDirLabel;
    TListBox* DirSizeListBox;
    TRadioGroup* SpaceGroup;
    TCheckBox* SubDirBox;
    TRadioGroup* SortGroup;

    // Event handlers.
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    // A close during a run stops the run as Cancel does and closes the
    // window once the run has returned, so the records stay with the run.
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void CloseBtnClick(TObject* Sender);
    void DriveBoxChange(TObject* Sender);
    void DUListBoxChange(TObject* Sender);
    void DiskUsageBtnClick(TObject* Sender);
    void CancelBtnClick(TObject* Sender);
    void PageControlChange(TObject* Sender);
    void SortGroupClick(TObject* Sender);
    void SpaceGroupClick(TObject* Sender);
    void SubDirBoxClick(TObject* Sender);
    void HelpBtnClick(TObject* Sender);
    void VersionBtnClick(TObject* Sender);
    void ListDrawItem(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State);

    // The records (analysis/DirList.cpp). DispatchMeanwhile: a run's, which
    // dispatches between slices of a very long list.
    void FreeDirList(bool DispatchMeanwhile = false);
    // The walk (analysis/Walk.cpp).
    bool GetDirectories(const std::string& Path);
    // Whether the run was cancelled inside a wait for the disk of the walk;
    // the progress display and the list are then reset as for a cancel.
    bool CancelSeenInWait();
    std::int32_t GetSubDirectories(std::string_view Path);
    std::int64_t GetDirectorySize(const std::string& Path);
    void ResetOnCancel();
    // The run (analysis/DiskUsage.cpp).
    void DiskUsage(const std::string& Directory);
    // The orders (results/Sort.cpp).
    void SortDirectoriesByName();
    void SortDirectoriesBySize();
    // The rows (results/Rows.cpp).
    void FillDirSizeListBox();
    // Record Index of the list with its row's fields as the last rebuild
    // makes them (built now when still owed). Raises the list's index error
    // outside the list.
    TDirData* Row(int Index);
    // A row as assistive technology reads it (results/RowName.cpp).
    TAccessibleItem DirSizeListBoxItem(int Index);

    // The text of the disk figures: a byte count in megabytes and " MB".
    static std::string DiskLabelText(std::int64_t Bytes);
    // The disk-label refresh: the figures of the current directory's volume,
    // shown when known (see Main.cpp).
    void RefreshDiskLabels();
    void ShowDiskLabels(const TVolumeFigures& Figures);
    void ShowDiskLabels(const std::array<std::string, 2>& Texts);

    // Private fields, in their declared order (public for the tests).
    TDirData* FCurrent = nullptr;
    std::unique_ptr<TDirList> FDirList;
    bool FCancelled = false;
    bool FIncludeSubDirs = false;
    bool FSortByName = false;
    std::int32_t FBarArea = 0;
    std::int32_t FSubDirTally = 0;
    std::string FSelectedDir;
    std::int64_t FReferenceSize = 0;
    std::string FStartDir;

    // The rows the last rebuild still owes (results/RowsOnDemand.h).
    TRowsOnDemand FRows;
    // The name order of the list's records of generation FNameOrderOf, kept
    // when no two of their paths are equal (results/Sort.cpp); 0: none.
    std::vector<TDirData*> FNameOrder;
    std::uint64_t FNameOrderOf = 0;
    // The same, worked out beside a run's last two passes for the name sort
    // that follows the run (analysis/DiskUsage.cpp); FreeDirList waits for
    // it before any record goes.
    TOrderAhead FNameOrderAhead;

    // Test seam: told the name of each sort and rebuild as it starts.
    std::function<void(const char* Method)> FTrace;

    // What the analysis under way reads with (analysis/Run.h): made and
    // owned by DiskUsage, held here while it runs, null otherwise.
    TAnalysisRun* FRun = nullptr;
    // The threads the last run that ended read on (TAnalysisRun::Threads),
    // those added as reads waited included; 1 before any.
    int FThreadsOfLastRun = 1;

    // The disk-label refreshes asked for (a late answer shows only the
    // latest's); a token that a late answer finds expired once the window
    // has gone.
    std::uint64_t FDiskLabelsAsked = 0;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);

    // Whether an analysis is under way, and whether a close waits for its end.
    bool FRunning = false;
    bool FCloseAfterRun = false;

private:
    void CreateComponents();
};

extern TMainForm* MainForm;
