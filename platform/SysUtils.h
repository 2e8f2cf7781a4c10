// The run-time library's file, drive and error services, over POSIX.
//
// Paths are byte strings exactly as the file system gives them, with "/" as
// the separator. Nothing here includes Qt.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Base of every error the program raises; its message is what the error
// report shows (followed by a full stop).
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

// The I/O error: carries the run-time library's error code. Codes 2, 3, 4, 5,
// 100, 101 and 106 have their own messages; any other code reads "I/O error N".
class EInOutError : public Exception {
public:
    explicit EInOutError(int Code);
    EInOutError(int Code, const std::string& Message) : Exception(Message), ErrorCode(Code) {}
    // From a failed system call: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
    // EACCES/EPERM 5, ENOSPC 101; any other errno N gives "I/O error N".
    static EInOutError FromErrno(int Errno);
    static std::string MessageFor(int Code);
    int ErrorCode;
};

// The run-time library's code for an errno (the errno itself when unmapped).
int ErrnoToIoCode(int Errno);

// The decimal separator of number texts: the first character of the system
// locale's, "." when it cannot be read. Read by the application object at
// start-up and whenever the system announces a change of its regional settings.
extern char DecimalSeparator;

// ---- current directory ----------------------------------------------------

// Makes Path the process's current directory; false when the system refuses.
// Paths longer than the system's limit are reached in steps, relative to the
// current directory where possible.
bool SetCurrentDir(const std::string& Path);

// SetCurrentDir for a Path whose last name a listing made elsewhere found to
// be a real subdirectory of the directory above it (not a symbolic link):
// the way back up through it is then known without a look of its own.
bool SetCurrentDirListed(const std::string& Path);

// Like SetCurrentDir, but raises EInOutError with the system's code.
void ChDir(const std::string& Path);

// The process's current directory as a full path: "/" at the root, no
// separator at the end elsewhere.
std::string GetCurrentDir();

// ---- drives ----------------------------------------------------------------

// Size and free space in bytes of the volume that holds the current directory
// (Drive 0) ; -1 when it cannot be queried. 64-bit.
std::int64_t DiskSize(int Drive);
std::int64_t DiskFree(int Drive);

// ---- directory search -----------------------------------------------------

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;
// Not an attribute but a wish of the search: directories alone are wanted.
// The search yields only subdirectories ("." and ".." left out, files too),
// and it need not read a directory that, by the link count its parent's
// listing found, holds none.
constexpr int faDirectoriesOnly = 0x100;
// Reported by such a search on a directory that, by its link count, holds no
// subdirectory (on volumes whose link counts tell).
constexpr int faNoSubdirectories = 0x200;

// An entry a search holds; its name lies in the search's FNames.
struct TSearchEntry {
    std::int64_t Size = 0;
    std::uint32_t NameOffset = 0;
    int Attr = 0;
};

// One search over a directory. FindFirst reads the whole directory and closes
// its descriptor before it returns, so an open search holds no descriptor and
// keeps listing the directory it started in.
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
// directory is a system directory when it lies on another file system than
// the directory searched or is the same directory as one of its ancestors. A
// symbolic link is never a directory. Sizes of files are read only for a
// search whose mask lets system entries through (a search with mask
// faDirectory alone needs only the directory bit and reports files with size
// 0). Returns 0 and fills F with the first entry, or a non-zero value when
// there is none (then no search stays open).
int FindFirst(const std::string& Pattern, int Attr, TSearchRec& F);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

// ---- listings read elsewhere -------------------------------------------------

// The subdirectories of one directory as a reader elsewhere found them: every
// subdirectory on the directory's own volume that is not the directory itself
// or one of its ancestors, in the order the directory lists them, with the
// inode number and link count its lstat gave.
struct TSubdirListing {
    struct TEntry {
        std::uint32_t NameOffset = 0;  // in Names, which holds them without separators
        std::uint16_t NameLength = 0;
        std::uint64_t Ino = 0;
        std::uint64_t Links = 0;
    };
    std::vector<TEntry> Entries;
    std::string Names;
    std::uint64_t Dev = 0;        // the volume of the directory and of every entry
    bool OrdinaryVolume = false;  // whether link counts tell (see IsOrdinaryVolume)
};

// A source of such listings, read ahead of the program. A search that wants
// the subdirectories alone, of every name, system directories passed over
// (mask faDirectory | faDirectoriesOnly), takes the listing of the current
// directory from the source when it has one, after the refusals are checked;
// the search is then the same as one that read the directory itself.
class TListingSource {
public:
    // The subdirectories of Path, the current directory as a full path,
    // valid until the source is asked again; null when it cannot stand for
    // it.
    virtual const TSubdirListing* ListSubdirectories(const std::string& Path) = 0;

protected:
    ~TListingSource() = default;
};

namespace FileServices {
// The source searches consult from now on; null for none. The caller keeps it
// alive until it is replaced.
void SetListingSource(TListingSource* Source);
TListingSource* ListingSource();
}  // namespace FileServices

// ---- test seam ----------------------------------------------------------------

// The file services can be told to refuse an operation on a path with an errno,
// as a real file system would (CI runs as root, where permissions don't stop a
// read). Paths are compared byte for byte with the path the operation
// concerns: the target of a change of directory, the current directory for a
// search, the current directory for a drive query.
enum class TFileOp { ChangeDir, ReadDir, DriveQuery };
namespace FileServices {
void Refuse(TFileOp Op, const std::string& Path, int Errno);
void ClearRefusals();
// The errno an operation on Path is refused with, 0 when it is not.
int RefusalOf(TFileOp Op, const std::string& Path);
}  // namespace FileServices
