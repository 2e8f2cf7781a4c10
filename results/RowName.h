// What a screen reader reads for a row of the result list: the row's name and
// size as the row shows them and the share its bar shows, for example
// "reports, 1.15 MB, 96 %". Pure functions, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The share of a bar area BarArea pixels wide that a bar of BarLength pixels
// fills as the row draws it, in whole percent rounded to nearest: a bar longer
// than the area ends at its edge (100), one of 0 pixels or less shows nothing
// (0). 0 when the area has no width.
int BarShare(std::int32_t BarLength, std::int32_t BarArea);

// The spoken name of a row whose text is Shown (its TreeLine or SizeLine).
// Shown begins with SizeText and the fill that brings it to 11 characters,
// then Indent characters of indentation, then the name as the row shows it:
// "name, size text, share %". Where the row shows no name (the root of a
// volume in name order), Path stands in for it.
std::string RowSpokenName(std::string_view Shown, std::string_view SizeText, std::size_t Indent, std::string_view Path,
                          int Share);
