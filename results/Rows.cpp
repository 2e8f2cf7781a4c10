// The rows of the results list: what every row is built against, fixed at
// each rebuild, and each record's row built when it is first read.
#include <algorithm>
#include <string>
#include <utility>

#include "results/RowText.h"
#include "shell/Main.h"

namespace {

// The fields of Record's row against Context.
void BuildRow(const TRowContext& Context, bool IncludeSubDirs, TDirData* Record) {
    std::string treeLine, sizeHead;
    const std::int64_t size = IncludeSubDirs ? Record->TotalSize : Record->OwnSize;
    const std::string_view rest =
        BuildRowParts(Context, Record->Path, size, treeLine, sizeHead, Record->Color, Record->BarLength);
    if (rest.data() >= Record->Path.data() && rest.data() <= Record->Path.data() + Record->Path.size())
        Record->SizeLine.SetRelative(sizeHead, std::size_t(rest.data() - Record->Path.data()), rest.size());
    else
        Record->SizeLine.SetSelf(sizeHead);
    Record->TreeLine = treeLine;
}

}  // namespace

void TMainForm::FillDirSizeListBox() {
    if (FTrace) FTrace("FillDirSizeListBox");
    // 1. and 2.
    CurrentDirLabel->SetCaption(FSelectedDir);
    DirSizeListBox->Clear();
    FRows.Stop();
    // 3.
    const double reference = SpaceGroup->ItemIndex() == 1 ? double(DiskSize(0)) : double(FReferenceSize);
    const auto& items = std::as_const(*FDirList).Raw();
    if (items.empty()) return;
    // 4. to 11. for every record, in list order. The base depth, the bar
    // area and the size chosen are the same for every row; each row's
    // fields are built when the row is first read (Row), against what holds
    // now, and the list box asks for an item's text when it reads it.
    FRows.Start(TRowContext(FSelectedDir, PathDepth(items[0]->Path), reference), FIncludeSubDirs, items.size());
    FBarArea = 150;
    if (items.size() > DirSizeListBox->MaxItems) {
        // The list box cannot take every row: rows are built and appended in
        // turn up to the one it refuses, which keeps its new fields; the
        // records after it keep the fields they had.
        try {
            for (std::size_t k = 0; k < items.size(); ++k) {
                FCurrent = Row(int(k));
                DirSizeListBox->Add(FCurrent->TreeLine.view());
            }
        } catch (...) {
            FRows.Stop();
            throw;
        }
    }
    DirSizeListBox->SetItemSource(int(items.size()), [this](int Index) {
        // Nothing is shown of a list that a new run has emptied.
        return Index < FDirList->Count() ? Row(Index)->TreeLine.view() : std::string_view();
    });
    FCurrent = items.back();
}

TDirData* TMainForm::Row(int Index) {
    TDirData* record = FDirList->Items(Index);
    if (FRows.Owed(std::size_t(Index))) {
        BuildRow(FRows.Context(), FRows.IncludeSubDirs(), record);
        FRows.Built(std::size_t(Index));
    }
    return record;
}
