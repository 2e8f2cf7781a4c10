// The directory search over a share whose directory fails part way through
// its listing: the entries read before the failure, then the failure's error,
// never the end of the directory; and a run over it as before.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "FuseShare.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

using TNames = std::vector<std::string>;

// The names a search of the current directory yields, and what it ended with.
struct TSearched {
    TNames Names;
    int End = 0;
};

TSearched SearchHere(int Mask) {
    TSearched searched;
    TSearchRec f;
    int result = FindFirst("*.*", Mask, f);
    while (result == 0) {
        searched.Names.push_back(f.Name);
        result = FindNext(f);
    }
    FindClose(f);
    searched.End = result;
    return searched;
}

// Keeps the process's directory where it was, off the share.
class DirSearchOnAShare : public ::testing::Test {
protected:
    void SetUp() override { FStart = GetCurrentDir(); }
    void TearDown() override { SetCurrentDir(FStart); }
    std::string FStart;
};

TEST_F(DirSearchOnAShare, AListingThatFailsEndsWithItsErrorNotAsTheDirectorysEnd) {
    // EXDEV is the number the run-time library gives "no more files"; EIO an
    // ordinary error.
    for (int error : {EXDEV, EIO}) {
        SCOPED_TRACE(error);
        TTempTree tree;
        TFuseShare share(tree.Dir("mnt"), {"--dirs", "1", "--failing", "bad", std::to_string(error)});
        if (!share.Mounted()) GTEST_SKIP() << share.Why();
        for (int mask : {faDirectory, faAnyFile}) {
            SCOPED_TRACE(mask);
            ASSERT_TRUE(SetCurrentDir(share.Path("bad")));
            const TSearched bad = SearchHere(mask);
            EXPECT_EQ(bad.Names, (TNames{".", "..", "a"}));
            EXPECT_EQ(bad.End, error);
            EXPECT_NE(bad.End, NoMoreFiles);
            // A directory of the same share read to its end.
            ASSERT_TRUE(SetCurrentDir(share.Path("d0")));
            const TSearched good = SearchHere(mask);
            EXPECT_EQ(good.Names, (TNames{".", "..", "f"}));
            EXPECT_EQ(good.End, NoMoreFiles);
        }
        ASSERT_TRUE(SetCurrentDir(FStart));
    }
}

// What the user sees of such a directory: the subdirectories read before the
// failure are analysed, the rest of the directory is not, and nothing is
// reported.
TEST_F(DirSearchOnAShare, ARunListsWhatTheFailingDirectoryGaveBeforeItFailed) {
    TTempTree tree;
    TFuseShare share(tree.Dir("mnt"), {"--dirs", "1", "--failing", "bad", std::to_string(EXDEV)});
    if (!share.Mounted()) GTEST_SKIP() << share.Why();
    TMessageRecorder messages;
    TMainFormFixture form;
    form->DiskUsage(share.MountPoint());
    TNames paths;
    for (int i = 0; i < form->FDirList->Count(); ++i)
        paths.push_back(std::string(form->FDirList->Items(i)->Path.view()));
    EXPECT_EQ(paths, (TNames{share.MountPoint(), share.Path("d0"), share.Path("bad"), share.Path("bad/a")}));
    EXPECT_EQ(form->FDirList->Items(0)->TotalSize, 1000);
    EXPECT_TRUE(messages.Messages.empty());
    form->FreeDirList();
}

}  // namespace
