// The run-time library's file, drive and error services, over POSIX: one
// header for the program, one file per concern behind it.
//
// Paths are byte strings exactly as the file system gives them, with "/" as
// the separator. Nothing here includes Qt.
#pragma once

#include "platform/CurrentDir.h"
#include "platform/DirSearch.h"
#include "platform/Drives.h"
#include "platform/IoErrors.h"
#include "platform/Refusals.h"

// The decimal separator of number texts: the first character of the system
// locale's, "." when it cannot be read. Read by the application object at
// start-up and whenever the system announces a change of its regional settings.
extern char DecimalSeparator;
