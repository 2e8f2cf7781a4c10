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
