// The rows of the results list, rebuilt from the records in one pass.
#include "results/RowText.h"
#include "shell/Main.h"

void TMainForm::FillDirSizeListBox() {
    if (FTrace) FTrace("FillDirSizeListBox");
    CurrentDirLabel->SetCaption(FSelectedDir);
    DirSizeListBox->Clear();
    const double reference = SpaceGroup->ItemIndex() == 1 ? double(DiskSize(0)) : double(FReferenceSize);
    const auto& items = FDirList->Raw();
    if (items.empty()) return;
    DirSizeListBox->ReserveItems(items.size(), items.size() * 32);
    TRowContext context(FSelectedDir, PathDepth(items[0]->Path), reference);
    std::string treeLine;
    for (TDirData* r : items) {
        FCurrent = r;
        FBarArea = 150;
        std::int64_t size = FIncludeSubDirs ? r->TotalSize : r->OwnSize;
        BuildRowTexts(context, r->Path, size, treeLine, r->SizeLine, r->Color, r->BarLength);
        r->TreeLine = treeLine;
        DirSizeListBox->Add(r->TreeLine.str());
    }
}
