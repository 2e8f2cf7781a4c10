// The I/O error: its messages by code, and the codes of the system's errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/IoErrors.h"

TEST(IoErrorTest, MessagesByCode) {
    const std::vector<std::pair<int, std::string>> cases = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {1, "I/O error 1"},
        {6, "I/O error 6"},
        {103, "I/O error 103"},
        {40, "I/O error 40"},
    };
    for (const auto& [code, text] : cases) {
        EInOutError e(code);
        EXPECT_EQ(e.ErrorCode, code);
        EXPECT_EQ(e.Message(), text) << code;
        EXPECT_EQ(EInOutError::MessageFor(code), text) << code;
    }
}

TEST(IoErrorTest, FromErrnoMapsTheRunTimeCodesAndKeepsOtherNumbers) {
    struct TCase {
        int Errno;
        int Code;
        const char* Text;
    };
    // Unmapped errno values that share a number with a run-time code keep the
    // plain text: EIO is 5 but no access error, ENETUNREACH is 101 but no full
    // disk.
    const std::vector<TCase> cases = {
        {ENOENT, 2, "File not found"},      {ENOTDIR, 3, "Invalid filename"},  {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"}, {EACCES, 5, "File access denied"}, {EPERM, 5, "File access denied"},
        {ENOSPC, 101, "Disk full"},         {EIO, 5, "I/O error 5"},           {ESRCH, 3, "I/O error 3"},
        {EINTR, 4, "I/O error 4"},          {ENETDOWN, 100, "I/O error 100"},  {ENETUNREACH, 101, "I/O error 101"},
        {EISCONN, 106, "I/O error 106"},    {ELOOP, ELOOP, "I/O error 40"},    {ENAMETOOLONG, 36, "I/O error 36"},
    };
    for (const TCase& c : cases) {
        EInOutError e = EInOutError::FromErrno(c.Errno);
        EXPECT_EQ(e.ErrorCode, c.Code) << c.Errno;
        EXPECT_EQ(e.Message(), c.Text) << c.Errno;
        EXPECT_EQ(ErrnoToIoCode(c.Errno), c.Code) << c.Errno;
    }
}
