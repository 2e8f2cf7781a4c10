// The main window: its layout, start-up and closing, the drive and directory
// choosers, the analysis run and the Results page controls.
#include "shell/Main.h"

#include <chrono>
#include <new>

#include "platform/DiskCalls.h"
#include "platform/SysUtils.h"
#include "results/FloatFormat.h"
#include "shell/Glyphs.h"
#include "shell/about.h"

TMainForm* MainForm = nullptr;

namespace {
TFont MakeFont(const char* Name, int Height, bool Bold, TColor Color) {
    return TFont{Name, Height, Bold, Color};
}

template <class T>
T* Place(T* Control, const char* Name, int Left, int Top, int Width, int Height) {
    Control->Name = Name;
    Control->SetBounds(Left, Top, Width, Height);
    return Control;
}

TLabel* FixedLabel(TLabel* Label, const char* Caption) {
    Label->SetAutoSize(false);
    Label->SetCaption(Caption);
    return Label;
}
}  // namespace

TMainForm::TMainForm() {
    CreateComponents();
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnCloseQuery = [this](TObject* s, bool& c) { FormCloseQuery(s, c); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

TMainForm::~TMainForm() {
    // A window that never closed still gives back its records.
    if (FDirList) FreeDirList();
}

void TMainForm::CreateComponents() {
    Name = "MainForm";
    // Not scaled: every size is used in screen pixels.
    SetOuterSize(640, 421);
    SetPosition(poScreenCenter);
    SetFont(MakeFont("MS Sans Serif", -13, false, clWindowText));
    SetIcon(ProgramIcon32());

    const TFont bigButton = MakeFont("MS Sans Serif", -15, false, clBlack);
    const TFont navyBold = MakeFont("MS Sans Serif", -13, true, clNavy);

    CloseBtn = Place(Make<TBitBtn>(this), "CloseBtn", 382, 352, 113, 32);
    CloseBtn->SetFont(bigButton);
    CloseBtn->SetCaption("Close");
    CloseBtn->SetTabOrder(0);
    CloseBtn->ModalResult = mrOk;
    CloseBtn->SetGlyph(CloseGlyph());
    CloseBtn->SetMargin(2);
    CloseBtn->SetSpacing(-1);
    CloseBtn->OnClick = [this](TObject* s) { CloseBtnClick(s); };

    HelpBtn = Place(Make<TBitBtn>(this), "HelpBtn", 506, 352, 113, 32);
    HelpBtn->SetFont(bigButton);
    HelpBtn->SetCaption("Help");
    HelpBtn->SetTabOrder(1);
    HelpBtn->SetKind(bkHelp);
    HelpBtn->SetMargin(2);
    HelpBtn->SetSpacing(-1);
    HelpBtn->OnClick = [this](TObject* s) { HelpBtnClick(s); };

    PageControl = Place(Make<TPageControl>(this), "PageControl", 3, 11, 623, 337);
    PageControl->SetTabOrder(2);
    PageControl->OnChange = [this](TObject* s) { PageControlChange(s); };

    VersionBtn = Place(Make<TBitBtn>(this), "VersionBtn", 7, 354, 113, 32);
    VersionBtn->SetCaption("Version");
    VersionBtn->SetTabOrder(3);
    VersionBtn->SetGlyph(VersionGlyph());
    VersionBtn->OnClick = [this](TObject* s) { VersionBtnClick(s); };

    // The Analyze page.
    TabSheet1 = Make<TTabSheet>(PageControl);
    TabSheet1->Name = "TabSheet1";

    Label1 = FixedLabel(Place(Make<TLabel>(TabSheet1), "Label1", 7, 9, 175, 21), "Selected Directory:");
    DirNameLabel = Place(Make<TLabel>(TabSheet1), "DirNameLabel", 7, 29, 603, 25);
    DirNameLabel->SetFont(navyBold);
    FixedLabel(DirNameLabel, "Directory");
    Label3 = FixedLabel(Place(Make<TLabel>(TabSheet1), "Label3", 344, 59, 67, 23), "Disk Size:");
    DiskSizeLabel = FixedLabel(Place(Make<TLabel>(TabSheet1), "DiskSizeLabel", 427, 59, 48, 22), "");
    Label8 = FixedLabel(Place(Make<TLabel>(TabSheet1), "Label8", 344, 82, 77, 24), "Disk Free:");
    DiskFreeLabel = FixedLabel(Place(Make<TLabel>(TabSheet1), "DiskFreeLabel", 427, 82, 52, 22), "");
    // Laid out for figures below 2 GB: a larger volume's figure ("2.58E5 MB")
    // is longer, and a figure cut short would read as another one.
    DiskSizeLabel->SetWidenForText(true);
    DiskFreeLabel->SetWidenForText(true);
    DUProgressLabel = FixedLabel(Place(Make<TLabel>(TabSheet1), "DUProgressLabel", 79, 244, 521, 23), "(Directories)");
    DUProgressLabel->SetColor(clBtnFace);
    DUProgressLabel->SetTransparent(false);
    AnalysisLabel = FixedLabel(Place(Make<TLabel>(TabSheet1), "AnalysisLabel", 6, 244, 69, 22), "Reading:");
    AnalysisLabel->SetVisible(false);
    ComputeLabel = FixedLabel(Place(Make<TLabel>(TabSheet1), "ComputeLabel", 350, 273, 246, 28), "");

    DriveBox = Place(Make<TDriveComboBox>(TabSheet1), "DriveBox", 7, 61, 325, 22);
    DriveBox->SetColor(clWhite);
    DriveBox->SetTabOrder(0);
    DriveBox->OnChange = [this](TObject* s) { DriveBoxChange(s); };
    // The pages are read by their tabs' names; the control itself, which
    // takes the focus, by what it holds.
    SetAccessibleName(PageControl, "Pages");
    SetAccessibleComboName(DriveBox, "Drive");

    DUListBox = Place(Make<TDirectoryListBox>(TabSheet1), "DUListBox", 7, 92, 327, 143);
    DUListBox->SetColor(clWhite);
    DUListBox->SetTabOrder(1);
    DUListBox->SetItemHeight(16);
    DUListBox->OnChange = [this](TObject* s) { DUListBoxChange(s); };
    SetAccessibleName(DUListBox, "Directory");

    CancelBtn = Place(Make<TBitBtn>(TabSheet1), "CancelBtn", 344, 147, 113, 32);
    CancelBtn->SetCaption("Cancel");
    CancelBtn->SetTabOrder(2);
    CancelBtn->SetKind(bkCancel);
    CancelBtn->SetEnabled(false);
    CancelButton = CancelBtn;
    CancelBtn->OnClick = [this](TObject* s) { CancelBtnClick(s); };

    DiskUsageBtn = Place(Make<TBitBtn>(TabSheet1), "DiskUsageBtn", 344, 108, 113, 32);
    DiskUsageBtn->SetCaption("Disk Usage");
    DiskUsageBtn->SetTabOrder(3);
    DiskUsageBtn->SetGlyph(DiskUsageGlyph());
    DiskUsageBtn->OnClick = [this](TObject* s) { DiskUsageBtnClick(s); };

    Panel1 = Place(Make<TPanel>(TabSheet1), "Panel1", 6, 270, 330, 27);
    Panel1->SetCaption("Panel1");
    Panel1->SetTabOrder(4);
    Panel1->SetBevels(TPanel::bvLowered, TPanel::bvNone, 2, true);

    DUGauge = Place(Make<TGauge>(Panel1), "DUGauge", 2, 2, 322, 19);
    DUGauge->SetFont(MakeFont("MS Sans Serif", -13, true, clBlack));
    DUGauge->SetForeColor(clNavy);
    DUGauge->SetBackColor(clWhite);
    DUGauge->SetColor(clBtnFace);
    DUGauge->SetMinValue(0);
    DUGauge->SetMaxValue(100);
    DUGauge->SetProgress(0);
    SetAccessibleName(DUGauge, "Progress");

    // The Results page.
    TabSheet2 = Make<TTabSheet>(PageControl);
    TabSheet2->Name = "TabSheet2";

    CurrentDirLabel = Place(Make<TLabel>(TabSheet2), "CurrentDirLabel", 8, 86, 593, 21);
    CurrentDirLabel->SetFont(navyBold);
    FixedLabel(CurrentDirLabel, "CurrentDirLabel");

    DirSizeListBox = Place(Make<TListBox>(TabSheet2), "DirSizeListBox", 8, 114, 598, 187);
    DirSizeListBox->SetFont(MakeFont("Courier New", -13, true, clBlack));
    DirSizeListBox->SetColor(clWhite);
    DirSizeListBox->SetTabOrder(0);
    DirSizeListBox->SetItemHeight(16);
    DirSizeListBox->OnDrawItem = [this](TWinControl* c, int i, TRect r, TOwnerDrawState s) {
        ListDrawItem(c, i, r, s);
    };
    SetAccessibleName(DirSizeListBox, "Directory sizes");
    SetAccessibleItems(DirSizeListBox, [this](int i) { return DirSizeListBoxItem(i); });

    SpaceGroup = Place(Make<TRadioGroup>(TabSheet2), "SpaceGroup", 8, 5, 239, 73);
    SpaceGroup->SetCaption("Graph percent of:");
    SpaceGroup->SetItems({"Selected Directory Size", "Disk Size"});
    SpaceGroup->SetTabOrder(1);
    SpaceGroup->SetItemIndex(0);
    SpaceGroup->OnClick = [this](TObject* s) { SpaceGroupClick(s); };

    SubDirBox = Place(Make<TCheckBox>(TabSheet2), "SubDirBox", 384, 52, 209, 24);
    SubDirBox->SetCaption("Include sub-directory sizes");
    SubDirBox->SetTabOrder(2);
    SubDirBox->SetChecked(true);
    SubDirBox->OnClick = [this](TObject* s) { SubDirBoxClick(s); };

    SortGroup = Place(Make<TRadioGroup>(TabSheet2), "SortGroup", 257, 4, 110, 73);
    SortGroup->SetCaption("Sort");
    SortGroup->SetItems({"By Name", "By Size"});
    SortGroup->SetTabOrder(3);
    SortGroup->SetItemIndex(0);
    SortGroup->OnClick = [this](TObject* s) { SortGroupClick(s); };

    PageControl->SetActivePage(TabSheet1);
}

// ---- start-up and closing --------------------------------------------------------

void TMainForm::FormCreate(TObject*) {
    FDirList = std::make_unique<TDirList>();
    FIncludeSubDirs = true;
    FCancelled = false;
    FSortByName = true;
    FStartDir = GetCurrentDir();
    SetCaption("Quorbit");
    Application->Title = "Quorbit";
    DUProgressLabel->SetVisible(false);
    DUGauge->SetMinValue(0);
    DUGauge->SetProgress(0);
    PageControl->SetActivePage(TabSheet1);
    TabSheet2->SetTabVisible(false);
    TabSheet1->SetCaption("Analyze");
    TabSheet2->SetCaption("Results");
    DirNameLabel->SetCaption(DUListBox->Directory());
    FSelectedDir = DUListBox->Directory();
    RefreshDiskLabels();
}

void TMainForm::FormClose(TObject*, TCloseAction& Action) {
    FreeDirList();
    FDirList.reset();
    Action = caFree;
}

void TMainForm::FormCloseQuery(TObject* Sender, bool& CanClose) {
    if (!FRunning) return;
    CanClose = false;
    if (FCloseAfterRun) return;
    FCloseAfterRun = true;
    CancelBtnClick(Sender);
}

void TMainForm::CloseBtnClick(TObject*) {
    Close();
}

// ---- the drive and directory choosers -------------------------------------------

std::string TMainForm::DiskLabelText(std::int64_t Bytes) {
    double megabytes = double(Bytes) * (1.0 / 1024) * (1.0 / 1024);
    return FloatToStrF(megabytes, ffGeneral, 3, 2) + " MB";
}

void TMainForm::RefreshDiskLabels() {
    // Both figures come from one query of the volume, made on a disk thread:
    // a volume that answers within a moment shows them at once, one that
    // hangs once it answers (the latest refresh wins), and meanwhile the
    // labels stay empty rather than name another volume's figures.
    const std::uint64_t asked = ++FDiskLabelsAsked;
    if (FileServices::RefusalOf(TFileOp::DriveQuery, CurrentDirPath())) {
        ShowDiskLabels(TVolumeFigures{});
        return;
    }
    auto figures = std::make_shared<TVolumeFigures>();
    const bool known = CallDiskSoon([figures, path = GetCurrentDir()] { *figures = VolumeFiguresOf(path); },
                                    std::chrono::steady_clock::now() + std::chrono::milliseconds(50),
                                    [figures, asked, alive = std::weak_ptr<int>(FAlive), this] {
                                        if (!alive.expired() && asked == FDiskLabelsAsked) ShowDiskLabels(*figures);
                                    });
    if (known)
        ShowDiskLabels(*figures);
    else
        ShowDiskLabels({"", ""});
}

void TMainForm::ShowDiskLabels(const TVolumeFigures& Figures) {
    ShowDiskLabels({DiskLabelText(Figures.Size), DiskLabelText(Figures.Free)});
}

void TMainForm::ShowDiskLabels(const std::array<std::string, 2>& Texts) {
    DiskSizeLabel->SetCaption(Texts[0]);
    DiskFreeLabel->SetCaption(Texts[1]);
}

void TMainForm::DriveBoxChange(TObject*) {
    DUListBox->SetDrive(DriveBox->Drive());
    RefreshDiskLabels();
}

void TMainForm::DUListBoxChange(TObject*) {
    DirNameLabel->SetCaption(DUListBox->Directory());
    // A directory on another volume: the drive box shows that volume, picked
    // as the user would pick it, so DriveBoxChange shows its disk figures and
    // picking the volume left behind takes the user back to it.
    DriveBox->UserSelect(DUListBox->Drive());
}

// ---- the analysis run --------------------------------------------------------------

void TMainForm::DiskUsageBtnClick(TObject*) {
    DirNameLabel->SetCaption(DUListBox->Directory());
    DiskUsageBtn->SetEnabled(false);
    CancelBtn->SetEnabled(true);
    FCancelled = false;
    TabSheet2->SetTabVisible(false);
    Screen->SetCursor(crHourGlass);
    CloseBtn->SetEnabled(false);
    FSelectedDir = DUListBox->Directory();
    {
        // However the run and the steps after it end, a close asked for
        // during the run follows once this handler has returned.
        struct TRunScope {
            TMainForm* F;
            ~TRunScope() {
                F->FRunning = false;
                if (F->FCloseAfterRun) {
                    F->FCloseAfterRun = false;
                    Application->Post([f = F] { f->Close(); });
                }
            }
        };
        FRunning = true;
        TRunScope scope{this};
        // Read once: the list may open another directory during the run.
        const std::string directory = DUListBox->Directory();
        DiskUsage(directory);
    }
    CancelBtn->SetEnabled(false);
    DiskUsageBtn->SetEnabled(true);
    if (FDirList->Count() > 0) {
        try {
            SortDirectoriesByName();
            FillDirSizeListBox();
        } catch (const std::bad_alloc&) {
            // Short of memory for the order or the rows: no result rather
            // than part of one, and the window idle as after a run that
            // ran short.
            FreeDirList();
            DirSizeListBox->Clear();
            MessageDlg("Memory allocation error", mtWarning);
        }
    }
    TabSheet2->SetTabVisible(true);
    Screen->SetCursor(crDefault);
    CloseBtn->SetEnabled(true);
    ChDir(FStartDir);
}

void TMainForm::CancelBtnClick(TObject*) {
    FCancelled = true;
    Screen->SetCursor(crDefault);
    CloseBtn->SetEnabled(true);
    TabSheet2->SetTabVisible(false);
    ChDir(FStartDir);
}

// ---- the Results page controls ---------------------------------------------------

void TMainForm::PageControlChange(TObject* Sender) {
    if (PageControl->ActivePage() != TabSheet2) return;
    SpaceGroup->SetItemIndex(0);
    SortGroup->SetItemIndex(0);
    SubDirBox->SetChecked(true);
    SortGroupClick(Sender);
}

void TMainForm::SortGroupClick(TObject*) {
    if (SortGroup->ItemIndex() == 0) {
        FSortByName = true;
        SortDirectoriesByName();
    } else {
        FSortByName = false;
        SortDirectoriesBySize();
    }
    FillDirSizeListBox();
}

void TMainForm::SpaceGroupClick(TObject*) {
    FillDirSizeListBox();
}

void TMainForm::SubDirBoxClick(TObject* Sender) {
    FIncludeSubDirs = SubDirBox->Checked();
    if (FDirList->Count() > 0) SortGroupClick(Sender);
}

// ---- help and the version box ---------------------------------------------------

void TMainForm::HelpBtnClick(TObject*) {
    Application->HelpJump(PageControl->ActivePage() == TabSheet1 ? "Contents" : "Results");
}

void TMainForm::VersionBtnClick(TObject*) {
    AboutBox->ShowModal();
}
