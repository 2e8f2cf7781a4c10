// The directory search over the current directory.
//
// FindFirst reads the whole directory into the search record and closes its
// descriptor before it returns, so an open search holds no descriptor and
// keeps listing the directory it started in, wherever the current directory
// goes meanwhile.
//
// Searches are made on the GUI thread (the directory is read on a disk
// thread, DiskCalls.h). Each search record holds everything of its search,
// so searches are independent of one another: any number may be open at
// once, and one may start while another is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

// What FindFirst and FindNext give once the directory has no more entries:
// below every errno, so that a search whose reading failed never reads as a
// directory that came to its end.
constexpr int NoMoreFiles = -1;

// An entry a search holds; its name lies in the search's FNames.
struct TSearchEntry {
    std::int64_t Size = 0;
    std::uint32_t NameOffset = 0;
    int Attr = 0;
};

struct TSearchRec {
    std::string Name;
    int Attr = 0;
    std::int64_t Size = 0;  // the entry's own st_size; 0 for a directory

    // internal
    std::vector<TSearchEntry> FEntries;
    std::string FNames;  // the entries' names, each followed by a NUL
    std::size_t FNext = 0;
    int FExcludeAttr = 0;
    // What FindNext gives after the last entry: NoMoreFiles, or the errno of
    // a read of the directory that failed after those entries.
    int FEnd = NoMoreFiles;
};

// Searches the current directory. Pattern "*.*" (or "*") matches every name.
// Attr: an entry that carries any of faHidden, faSysFile, faVolumeID and
// faDirectory that Attr lacks is passed over. On Linux no entry is hidden; a
// directory is a system directory by the walk's rule (IsSystemDirectory: on
// another volume, or the directory searched or one of its ancestors). A
// symbolic link is never a directory. Sizes of files are read only for a
// search whose mask lets system entries through (a search with mask
// faDirectory alone needs only the directory bit and reports files with size
// 0). Returns 0 and fills F with the first entry, or a non-zero value when
// there is none (then no search stays open): NoMoreFiles when the directory
// holds no entry the mask lets through, otherwise the errno that stopped the
// search (a refusal of the file services, a directory that cannot be opened
// or read, NoAnswerErrno for a disk that did not answer).
int FindFirst(const std::string& Pattern, int Attr, TSearchRec& F);
// 0 and the next entry in F; after the last one, NoMoreFiles, or the errno of
// a read that failed further on in the directory (its entries before the
// failure are yielded first).
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);
