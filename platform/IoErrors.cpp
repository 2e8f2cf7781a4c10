#include "platform/IoErrors.h"

#include <cerrno>

std::string EInOutError::MessageFor(int Code) {
    switch (Code) {
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Read beyond end of file";
        case 101:
            return "Disk full";
        case 106:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(Code);
    }
}

EInOutError::EInOutError(int Code) : Exception(MessageFor(Code)), ErrorCode(Code) {}

namespace {

// The run-time library's code for errno, or 0 when the errno has none.
int MappedIoCode(int Errno) {
    switch (Errno) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
            return 5;
        case ENOSPC:
            return 101;
        default:
            return 0;
    }
}

}  // namespace

int ErrnoToIoCode(int Errno) {
    const int code = MappedIoCode(Errno);
    return code ? code : Errno;
}

EInOutError EInOutError::FromErrno(int Errno) {
    const int code = MappedIoCode(Errno);
    // An unmapped errno keeps its own number, and its text must not borrow the
    // message of a run-time code that happens to share that number (EIO is 5).
    if (code) return EInOutError(code);
    return EInOutError(Errno, "I/O error " + std::to_string(Errno));
}
