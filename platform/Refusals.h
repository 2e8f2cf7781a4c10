// The test seam of the file services: an operation on a path can be refused
// with an errno, as a real file system would refuse it (the tests run as root
// in CI, where permissions don't stop a read).
//
// Paths are compared byte for byte with the path the operation concerns: the
// target of a change of directory, the current directory for a search and for
// a drive query. Every operation that the seam names asks it, whichever way
// the program reaches the directory.
#pragma once

#include <string>
#include <string_view>

enum class TFileOp { ChangeDir, ReadDir, DriveQuery };

namespace FileServices {
void Refuse(TFileOp Op, const std::string& Path, int Errno);
void ClearRefusals();
// The errno an operation on Path is refused with, 0 when it is not.
int RefusalOf(TFileOp Op, std::string_view Path);
}  // namespace FileServices
