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
    // Most tree lines are 40 ASCII characters.
    DirSizeListBox->ReserveItems(items.size(), items.size() * 40);
    TRowContext context(FSelectedDir, PathDepth(items[0]->Path), reference);
    std::string treeLine, sizeHead;
    for (TDirData* r : items) {
        FCurrent = r;
        FBarArea = 150;
        std::int64_t size = FIncludeSubDirs ? r->TotalSize : r->OwnSize;
        const std::string_view rest =
            BuildRowParts(context, r->Path, size, treeLine, sizeHead, r->Color, r->BarLength);
        if (rest.data() >= r->Path.data() && rest.data() <= r->Path.data() + r->Path.size())
            r->SizeLine.SetRelative(sizeHead, std::size_t(rest.data() - r->Path.data()), rest.size());
        else
            r->SizeLine.SetSelf(sizeHead);
        r->TreeLine = treeLine;
        DirSizeListBox->Add(r->TreeLine.view());
    }
}
