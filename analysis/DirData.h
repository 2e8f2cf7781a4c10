// The record of one directory and the list that holds them.
//
// TDirList holds pointers only; the main window owns every record through it
// and disposes of them in TMainForm::FreeDirList alone.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"

struct TDirData {
    std::string Path;        // full path, bytes as the file system gives them
    std::string SizeLine;    // row text in size order
    std::int64_t OwnSize = 0;
    std::int64_t TotalSize = 0;
    std::int32_t SubDirCount = 0;
    TShortString<40> TreeLine;  // row text in name order
    TColor Color = 0;
    std::int32_t BarLength = 0;
};

// The list's index error.
class EListError : public Exception {
public:
    using Exception::Exception;
};

class TDirList {
public:
    int Count() const { return int(FItems.size()); }
    void Add(TDirData* Item) { FItems.push_back(Item); }
    // Entry Index; outside 0 <= Index < Count raises EListError.
    TDirData* Items(int Index) const {
        if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
        return FItems[std::size_t(Index)];
    }
    TDirData* operator[](int Index) const { return Items(Index); }
    void Exchange(int A, int B);
    void Clear() { FItems.clear(); }
    // Direct access for the sweeps that visit every entry in order.
    std::vector<TDirData*>& Raw() { return FItems; }
    const std::vector<TDirData*>& Raw() const { return FItems; }

private:
    [[noreturn]] static void RaiseIndexError(int Index);
    std::vector<TDirData*> FItems;
};
