// The record of one directory and the list that holds them.
//
// TDirList holds pointers only; the main window owns every record through it
// and disposes of them in TMainForm::FreeDirList alone.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/PathText.h"
#include "platform/PagesAhead.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"
#include "platform/Types.h"

// The row text of the size order: the size column, held here, followed by
// "." or by the directory's path relative to the selected directory, held as
// its place in the record's Path, so that a million rows copy no path.
class TSizeLine {
public:
    static constexpr std::size_t HeadBytes = 12;
    // Head, then Path's bytes from Offset on, Bytes of them.
    void SetRelative(std::string_view Head, std::size_t Offset, std::size_t Bytes) {
        SetHead(Head);
        FOffset = std::uint32_t(Offset);
        FBytes = std::uint16_t(Bytes);
        FSelf = false;
    }
    // Head, then ".".
    void SetSelf(std::string_view Head) {
        SetHead(Head);
        FOffset = 0;
        FBytes = 0;
        FSelf = true;
    }
    std::string Text(std::string_view Path) const {
        std::string text(FHead, FHeadLen);
        if (FSelf)
            text += '.';
        else if (FOffset < Path.size())
            text.append(Path.substr(FOffset, FBytes));
        return text;
    }

private:
    // The size column is a number, a unit and spaces: ASCII, 12 bytes at the
    // most for any size ("1.01E3 Bytes"), the shorter ones padded to 11.
    void SetHead(std::string_view Head) {
        FHeadLen = std::uint8_t(std::min(Head.size(), HeadBytes));
        Head.copy(FHead, FHeadLen);
    }
    char FHead[HeadBytes] = {};
    std::uint8_t FHeadLen = 0;
    bool FSelf = false;
    std::uint16_t FBytes = 0;
    std::uint32_t FOffset = 0;
};

// Records are made and disposed of on the GUI thread alone. There is one for
// every directory, a million on a large disk, so they come from slabs of
// their own (DirData.cpp): a record then takes its own bytes and not the 16
// more that a heap block of its size would.
struct TDirData {
    // A slab holds this many records; it is taken when a record needs one
    // and no slot is free, and every slab goes back once no record is left.
    // (Small enough for the heap proper: a block the heap maps on its own is
    // unmapped on its own when it goes, at a cost on every core.)
    static constexpr std::size_t RecordsPerSlab = 512;
    // Once there are SlabsAheadFrom slabs (32,768 records), an eighth as
    // many more, up to SlabsAhead, are kept ready, their pages in place, on a
    // thread of their own (platform/PagesAhead.h); a smaller list takes none. (A tree
    // whose own entries fill the system's memory makes the writer of a new
    // page wait well before half a million.)
    static constexpr std::size_t SlabsAheadFrom = 64;
    static constexpr std::size_t SlabsAhead = 64;
    // Whether the next record made would need a slab that the thread is
    // still making ready; WaitForRoom waits up to For meanwhile.
    static bool RoomComing();
    static void WaitForRoom(std::chrono::milliseconds For);
    // The slabs made ready go back, and none is made ready until a record
    // needs a slab again: for when no records are made for a while.
    static void LetRoomAheadGo();
    static void* operator new(std::size_t Bytes);
    static void operator delete(void* Record, std::size_t Bytes) noexcept;
    // Disposes of every record there is, in the order they lie in their
    // slabs, when Count is how many there are and none has been disposed of
    // since the last of an earlier lot; false, with nothing done, otherwise.
    // (A list of a million records disposed of in its own order waits for
    // memory at every record.) Between, when given, is called after each
    // DisposalSlice records but the last: none of those left is to be
    // reached meanwhile, and a record made then is one of a new lot.
    static constexpr std::size_t DisposalSlice = std::size_t(1) << 18;
    static bool DisposeOfAll(std::size_t Count, const std::function<void()>& Between = {});

    TPathText Path;      // full path, bytes as the file system gives them
    TSizeLine SizeLine;  // row text in size order (SizeLineText gives it)
    std::int32_t SubDirCount = 0;
    std::int64_t OwnSize = 0;
    std::int64_t TotalSize = 0;
    TShortString<40> TreeLine;  // row text in name order
    TColor Color = 0;
    std::int32_t BarLength = 0;

    std::string SizeLineText() const { return SizeLine.Text(Path); }
};
// Every byte of a record counts a million times over: its fields leave no
// gap between them.
static_assert(sizeof(TDirData) == 112, "a record takes 112 bytes");

// The bytes of one slab of records: what the pool of DirData.cpp takes from
// the heap at a time, and the block the thread that makes slabs ready makes.
constexpr std::size_t RecordSlabBytes = TDirData::RecordsPerSlab * sizeof(TDirData);

// Asks for every byte of Record ahead of writing it, for a sweep over the
// list in name order, where the records lie all over their slabs.
inline void PrefetchRecord(const TDirData* Record) {
    const char* bytes = reinterpret_cast<const char*>(Record);
    for (std::size_t at = 0; at < sizeof(TDirData); at += 64) __builtin_prefetch(bytes + at, 1);
}

// The list's index error.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// Each change of the list's records (Add, Clear, anything done through the
// mutable Raw) gives the list a new Generation, so that what was worked out
// from one set of records is known to belong to it; putting the same records
// in another order (Exchange, Order) keeps it. Every one of these, a new
// order included, gives it a new Arrangement: what was worked out from the
// records where they stood belongs to that.
class TDirList {
public:
    int Count() const { return int(FItems.size()); }
    void Add(TDirData* Item) {
        // A list of millions fills its room a page at a time (see
        // platform/PagesAhead.h).
        PushBackAhead(FItems, Item);
        ++FGeneration;
        ++FArrangement;
    }
    // Room for up to Bound entries, made at once for a list of millions
    // (ReserveAhead); changes no entry.
    void MakeRoom(std::size_t Bound) { ReserveAhead(FItems, Bound); }
    // Entry Index; outside 0 <= Index < Count raises EListError.
    TDirData* Items(int Index) const {
        if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
        return FItems[std::size_t(Index)];
    }
    TDirData* operator[](int Index) const { return Items(Index); }
    void Exchange(int A, int B);
    void Clear() {
        FItems.clear();
        ++FGeneration;
        ++FArrangement;
    }
    std::uint64_t Generation() const { return FGeneration; }
    std::uint64_t Arrangement() const { return FArrangement; }
    // Direct access for the sweeps that visit every entry in order.
    const std::vector<TDirData*>& Raw() const { return FItems; }
    // The same, for any change.
    std::vector<TDirData*>& Raw() {
        ++FGeneration;
        ++FArrangement;
        return FItems;
    }
    // The same, for a change that leaves the same records in another order.
    std::vector<TDirData*>& Order() {
        ++FArrangement;
        return FItems;
    }

private:
    [[noreturn]] static void RaiseIndexError(int Index);
    std::vector<TDirData*> FItems;
    std::uint64_t FGeneration = 0;
    std::uint64_t FArrangement = 0;
};
