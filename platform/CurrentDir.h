// The process's current directory.
//
// SetCurrentDir is chdir. SetCurrentDirKnown is the same change for a
// directory that the caller has just read by descriptor and knows can be
// entered: it is made at once as far as anyone can tell, and the system call
// itself waits until something can see the difference (SettleCurrentDir).
// Those moments are: a dispatch of window messages (a handler may look),
// GetCurrentDir, a search or a drive query (they use "."), any other change,
// and the end of an analysis. An analysis walks a million directories between
// two dispatches; only the last one made current before a dispatch matters.
#pragma once

#include <string>

// Makes Path the process's current directory; false (errno set) when the
// system refuses. Paths of any length are reached.
bool SetCurrentDir(const std::string& Path);

// SetCurrentDir for an absolute Path the caller has just read by descriptor:
// refused as SetCurrentDir would be by the test seam, otherwise true, with the
// change made when it can be seen. Should the directory have gone by then,
// the process stays where it was.
bool SetCurrentDirKnown(const std::string& Path);

// Makes a change that SetCurrentDirKnown put off.
void SettleCurrentDir();

// Like SetCurrentDir, but raises EInOutError with the system's code.
void ChDir(const std::string& Path);

// The process's current directory as a full path: "/" at the root, no
// separator at the end elsewhere.
std::string GetCurrentDir();

// The current directory as the program last named it (the path given to the
// last change, joined to the one before for a relative one); the system's
// when none was made. What the test seam compares paths with.
std::string CurrentDirPath();
