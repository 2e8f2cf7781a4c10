// The test seam of the file services: a refusal stops its operation on its
// path alone, until the refusals are cleared.
#include <gtest/gtest.h>

#include <cerrno>

#include "SysUtilsFixture.h"
#include "platform/SysUtils.h"

TEST_F(SysUtilsTest, RefusalsStopEachOperationOnItsPathOnly) {
    Tree.Dir("a");
    Tree.Dir("b");
    Tree.File("a/f", 5);
    FileServices::Refuse(TFileOp::ChangeDir, Tree.Path("b"), EACCES);
    // Cleared first, so the EACCES checked below can't be left over from an earlier call.
    errno = 0;
    EXPECT_FALSE(SetCurrentDir(Tree.Path("b")));
    EXPECT_EQ(errno, EACCES);
    try {
        ChDir(Tree.Path("b"));
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 5);
    }
    // The search and drive queries below name no directory; they act on the current one, so "a"
    // must be current for its refusals to reach them.
    EXPECT_TRUE(SetCurrentDir(Tree.Path("a")));

    FileServices::Refuse(TFileOp::ReadDir, Tree.Path("a"), EIO);
    TSearchRec f;
    EXPECT_NE(FindFirst("*.*", faAnyFile, f), 0);
    FindClose(f);
    FileServices::Refuse(TFileOp::DriveQuery, Tree.Path("a"), EIO);
    EXPECT_EQ(DiskSize(0), -1);
    EXPECT_EQ(DiskFree(0), -1);
    // The refusal still stands, but goes by path: the root, on the same volume, gets its size.
    ASSERT_TRUE(SetCurrentDir(Tree.Root()));
    EXPECT_GT(DiskSize(0), 0);

    FileServices::ClearRefusals();
    EXPECT_TRUE(SetCurrentDir(Tree.Path("b")));
    ASSERT_TRUE(SetCurrentDir(Tree.Path("a")));
    // A search still refused would yield an empty map, so a count of 0.
    EXPECT_EQ(Search(faAnyFile).count("f"), 1u);
}
