// Errors and their codes: the base of every error the program raises, and the
// I/O error with the run-time library's codes.
#pragma once

#include <stdexcept>
#include <string>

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
