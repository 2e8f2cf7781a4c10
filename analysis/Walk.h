// What the run shares with the walk beyond TMainForm's own methods.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/DirData.h"

// While one lives, TMainForm::GetSubDirectories answers from counts made in a
// single sweep over List when the scope was made, instead of counting each
// entry's subtree anew. Pass 2 of a run holds one; scopes do not nest.
class TSubDirCountScope {
public:
    explicit TSubDirCountScope(const TDirList& List);
    ~TSubDirCountScope();
    TSubDirCountScope(const TSubDirCountScope&) = delete;
    TSubDirCountScope& operator=(const TSubDirCountScope&) = delete;

    // The scope in force, or null.
    static TSubDirCountScope* Active();
    const TDirList* List() const { return FList; }
    const std::vector<std::int32_t>& Counts() const { return FCounts; }
    // Where the next look-up starts: the entry after the last one found, so
    // that look-ups in list order find their entry at once.
    std::size_t Cursor = 0;

private:
    const TDirList* FList;
    std::vector<std::int32_t> FCounts;
    TSubDirCountScope* FOuter;
};
