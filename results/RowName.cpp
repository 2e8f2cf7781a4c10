// The rows of the result list as assistive technology reads them.
#include "results/RowName.h"

#include <algorithm>
#include <cmath>

#include "platform/Strings.h"
#include "results/RowText.h"
#include "shell/Main.h"

int BarShare(std::int32_t BarLength, std::int32_t BarArea) {
    if (BarArea <= 0 || BarLength <= 0) return 0;
    const std::int32_t shown = std::min(BarLength, BarArea);
    return int(std::lround(100.0 * shown / BarArea));
}

std::string RowSpokenName(std::string_view Shown, std::string_view SizeText, std::size_t Indent, std::string_view Path,
                          int Share) {
    const std::size_t column = std::max(Utf8Length(SizeText), RowSizeFieldChars);
    std::string_view name = Shown.substr(Utf8PrefixBytes(Shown, column + Indent));
    if (name.empty()) name = Path;
    std::string spoken(name);
    spoken += ", ";
    spoken += SizeText;
    spoken += ", ";
    spoken += std::to_string(Share);
    spoken += " %";
    return spoken;
}

TAccessibleItem TMainForm::DirSizeListBoxItem(int Index) {
    // Rows left from an earlier run show nothing once the list is emptied.
    if (Index < 0 || Index >= FDirList->Count()) return {};
    const TDirData* r = Row(Index);
    std::string sizeText;
    SizeText(FIncludeSubDirs ? r->TotalSize : r->OwnSize, sizeText);
    std::string shown;
    std::size_t indent = 0;
    if (FSortByName) {
        shown = r->TreeLine.str();
        // The indentation as the rows were built: from the first row's depth,
        // and no further than the 40 characters of the line.
        const std::size_t column = std::max(Utf8Length(sizeText), RowSizeFieldChars);
        indent = std::min(IndentWidth(PathDepth(r->Path), PathDepth(FDirList->Items(0)->Path)),
                          RowTreeLineChars - std::min(column, RowTreeLineChars));
    } else {
        shown = r->SizeLineText();
    }
    return {RowSpokenName(shown, sizeText, indent, r->Path, BarShare(r->BarLength, FBarArea)), r->Path.str()};
}
