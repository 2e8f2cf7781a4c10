// The directory search over the current directory.
//
// FindFirst reads the whole directory into the search record and closes its
// descriptor before it returns, so an open search holds no descriptor and
// keeps listing the directory it started in, wherever the current directory
// goes meanwhile.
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
// there is none (then no search stays open).
int FindFirst(const std::string& Pattern, int Attr, TSearchRec& F);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);
