// The figures of the current directory's volume.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdint>

#include "SysUtilsFixture.h"
#include "platform/SysUtils.h"

TEST_F(SysUtilsTest, DriveFiguresAreThe64BitVolumeFigures) {
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    struct statvfs info;
    ASSERT_EQ(statvfs(".", &info), 0);
    EXPECT_EQ(DiskSize(0), std::int64_t(info.f_blocks) * std::int64_t(info.f_frsize));
    // Free space moves with the rest of the system; it stays within the size.
    EXPECT_GE(DiskFree(0), 0);
    EXPECT_LE(DiskFree(0), DiskSize(0));
    EXPECT_EQ(DiskSize(3), -1);
    EXPECT_EQ(DiskFree(1), -1);
}
