// The program's current directory.
//
// The program keeps its current directory itself, as a path, and leaves the
// process's alone (the entry moves it once to "/"): a volume whose directory
// the list shows can still be unmounted, since the program holds none busy,
// and a change of directory onto a share that hangs is a disk call like any
// other (DiskCalls.h), never a wait of the GUI thread. A change is tried on
// a disk thread exactly as the system makes it (chdir on a thread with a
// current directory of its own) and refused as the system refuses it; what
// the system then reports as the current directory is what GetCurrentDir
// gives. Everything that reads the current directory reads this one: the
// directory list, the searches, the drive figures, the run's end.
//
// SetCurrentDirWith is a change that reads more of the new directory on the
// same disk thread, and is made only once all of it has answered.
//
// SetCurrentDirKnown is the same change for a directory the caller has just
// read by descriptor and so knows can be entered: nothing is asked of the
// disk.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The errno of a change, search or query that the disk did not answer in
// time: the error of a volume that has gone.
constexpr int NoAnswerErrno = 19;  // ENODEV

// Makes Path (absolute, or relative to the current directory) the current
// directory; false, with errno set, when the system refuses or the disk does
// not answer. Paths of any length are reached.
bool SetCurrentDir(const std::string& Path);

// SetCurrentDir that also runs AlsoThere on the disk thread, with the
// directory as the system reports it, once the change has succeeded there;
// the change is made only when AlsoThere has returned in time. AlsoThere
// must own what it touches.
bool SetCurrentDirWith(const std::string& Path, std::function<void(const std::string& Reported)> AlsoThere);

// SetCurrentDir for an absolute Path the caller has just read by descriptor:
// refused as SetCurrentDir would be by the test seam, otherwise true.
bool SetCurrentDirKnown(std::string_view Path);

// Like SetCurrentDir, but raises EInOutError with the system's code.
void ChDir(const std::string& Path);

// The current directory as a full path, as the system reports it right after
// the change: "/" at the root, no separator at the end elsewhere.
std::string GetCurrentDir();

// The current directory as the program last named it (the path given to the
// last change, joined to the one before for a relative one). What the test
// seam compares paths with.
std::string CurrentDirPath();

// Takes the process's current directory as the program's, then moves the
// process to "/", which holds no volume that anyone would unmount.
void LeaveProcessCurrentDir();
