// The texts, colour and bar of one row of the result list. Pure functions, no
// Qt: the list builds every row through BuildRowTexts in one pass.
//
// Lengths here are counted in characters as platform/Strings.h counts them
// (a valid UTF-8 sequence, or a byte that starts none), and no text is ever
// cut inside a sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Types.h"

// The greatest lengths, in characters, of the parts of a row.
constexpr std::size_t RowPathChars = 255;      // path scanned for depth, last name, relative path
constexpr std::size_t RowIndentChars = 30;     // indentation
constexpr std::size_t RowSizeTextChars = 30;   // size text
constexpr std::size_t RowTreeLineChars = 40;   // the whole name-order text
constexpr std::size_t RowSizeFieldChars = 11;  // a size text of 10 characters or fewer is padded to this

// Number of "/" among the first 255 characters of Path.
int PathDepth(std::string_view Path);

// Width in spaces of the indentation of a row of depth Depth in a list whose
// first row has depth BaseDepth: two spaces for each level from BaseDepth on
// (Depth - BaseDepth + 1 levels), at most 30; none when Depth < BaseDepth.
std::size_t IndentWidth(int Depth, int BaseDepth);

// Size * 150 / Reference in double, rounded to nearest with exact halves to
// even, clamped to the int32 range; negative results stay negative. 0 when
// Reference is 0 or the quotient is not a number.
std::int32_t BarLengthOf(std::int64_t Size, double Reference);

// Assigns to Text the size as the list shows it, at most 30 characters, and
// returns its colour:
//   Size > 1,024,000           Size / 1024 / 1024 + " MB"   clRed
//   1024 < Size <= 1,024,000   Size / 1024 + " KB"          clNavy
//   Size <= 1024 (0, negative) Size + " Bytes"              clGreen
// The number goes through FloatToStrF(value, ffGeneral, 3, 2).
TColor SizeText(std::int64_t Size, std::string& Text);

// The characters after the last "/" of Path (all of Path when it has none),
// at most 255; empty when Path ends in "/".
std::string_view LastName(std::string_view Path);

// What every row of one listing shares: the selected directory (the root of
// the analysis), the depth of the list's first row and the reference that a
// full bar stands for.
class TRowContext {
public:
    TRowContext(std::string_view SelectedDir, int BaseDepth, double Reference);

    const std::string& SelectedDir() const { return FSelectedDir; }
    int BaseDepth() const { return FBaseDepth; }
    double Reference() const { return FReference; }

    // Path relative to the selected directory, at most 255 characters: the
    // rest of Path after the selected directory's characters and the "/" that
    // joins them (no extra "/" is skipped when SelectedDir ends in "/").
    // Empty when Path has no more characters than that.
    std::string_view RelativePath(std::string_view Path) const;

private:
    std::string FSelectedDir;
    std::size_t FSkipChars;  // characters of a path in front of its relative part
    bool FEndsWithSlash;
    int FBaseDepth;
    double FReference;
};

// Builds the row of the directory Path with size Size:
//   TreeLine  the first 40 characters of size text + fill + indentation +
//             lower-cased last name
//   SizeLine  size text + fill + "." for the selected directory itself
//             (Path equal byte for byte), else size text + fill + relative path
//   Color     the size text's colour
//   BarLength BarLengthOf(Size, Context.Reference())
// The fill is 11 minus the size text's length in spaces when the size text
// has at most 10 characters, else nothing. TreeLine and SizeLine are assigned,
// keeping their capacity, so a caller that reuses them allocates nothing for
// most rows.
void BuildRowTexts(const TRowContext& Context, std::string_view Path, std::int64_t Size, std::string& TreeLine,
                   std::string& SizeLine, TColor& Color, std::int32_t& BarLength);

// The same, with SizeLine in two parts: SizeHead, the size column, and the
// returned rest, "." or a part of Path.
std::string_view BuildRowParts(const TRowContext& Context, std::string_view Path, std::int64_t Size,
                               std::string& TreeLine, std::string& SizeHead, TColor& Color, std::int32_t& BarLength);
