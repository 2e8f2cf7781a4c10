// The rows of the results list, rebuilt from the records in one pass.
#include <algorithm>
#include <string>

#include "results/RowText.h"
#include "shell/Main.h"

namespace {

constexpr std::size_t RowsAhead = 8;

void PrefetchPath(std::string_view Path) {
    // Up to the 255 characters a row looks at.
    const std::size_t bytes = std::min<std::size_t>(Path.size(), 4 * 255);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(Path.data() + at);
}

}  // namespace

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
    for (std::size_t k = 0; k < items.size(); ++k) {
        // In name order the records and their paths lie all over their slabs
        // and blocks: each row would wait for memory in turn, so the rows a
        // little ahead are asked for while this one is built.
        if (k + 2 * RowsAhead < items.size()) PrefetchRecord(items[k + 2 * RowsAhead]);
        if (k + RowsAhead < items.size()) PrefetchPath(items[k + RowsAhead]->Path);
        TDirData* r = items[k];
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
