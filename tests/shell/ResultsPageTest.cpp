// The Results page controls: which sorts and rebuilds each change makes.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "shell/Main.h"

namespace {

class ResultsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        F().FTrace = [this](const char* m) { calls.push_back(m); };
        F().TabSheet2->SetTabVisible(true);
    }
    TMainForm& F() { return *form; }
    void AddRecords() {
        // Sizes 1, 2, 2, 3 under /s, in an order that is neither by name nor by size.
        const char* paths[] = {"/s", "/s/b", "/s/a", "/s/c"};
        std::int64_t sizes[] = {8, 2, 2, 3};
        for (int i = 0; i < 4; ++i) {
            auto* d = new TDirData;
            d->Path = paths[i];
            d->OwnSize = sizes[i] - (i == 0 ? 7 : 0);
            d->TotalSize = sizes[i];
            F().FDirList->Add(d);
        }
        F().FSelectedDir = "/s";
    }
    void SwitchToResults() {
        F().PageControl->UserSelect(F().TabSheet2);
    }
    TMainFormFixture form;
    std::vector<std::string> calls;
};

const std::string byName = "SortDirectoriesByName", bySize = "SortDirectoriesBySize", rebuild = "FillDirSizeListBox";

TEST_F(ResultsPageTest, SwitchWithFirstChoicesRebuildsOnceInNameOrder) {
    AddRecords();
    SwitchToResults();
    EXPECT_EQ(calls, (std::vector<std::string>{byName, rebuild}));
    EXPECT_EQ(F().FDirList->Items(1)->Path, "/s/a");
    EXPECT_EQ(F().DirSizeListBox->Count(), 4);
}

TEST_F(ResultsPageTest, SwitchFromEveryOtherChoiceRebuildsFourTimesWithRecords) {
    AddRecords();
    F().SpaceGroup->SetItemIndex(1);
    F().SortGroup->SetItemIndex(1);
    F().SubDirBox->SetChecked(false);
    EXPECT_FALSE(F().FIncludeSubDirs);
    EXPECT_FALSE(F().FSortByName);
    calls.clear();
    SwitchToResults();
    EXPECT_EQ(calls, (std::vector<std::string>{rebuild, byName, rebuild, byName, rebuild, byName, rebuild}));
    EXPECT_TRUE(F().FSortByName);
    EXPECT_TRUE(F().FIncludeSubDirs);
    EXPECT_EQ(F().SpaceGroup->ItemIndex(), 0);
    EXPECT_EQ(F().SortGroup->ItemIndex(), 0);
    EXPECT_TRUE(F().SubDirBox->Checked());
}

TEST_F(ResultsPageTest, SwitchFromEveryOtherChoiceRebuildsThreeTimesWithoutRecords) {
    F().SpaceGroup->SetItemIndex(1);
    F().SortGroup->SetItemIndex(1);
    F().SubDirBox->SetChecked(false);
    calls.clear();
    SwitchToResults();
    EXPECT_EQ(calls, (std::vector<std::string>{rebuild, byName, rebuild, byName, rebuild}));
    EXPECT_EQ(F().DirSizeListBox->Count(), 0);
    EXPECT_EQ(F().CurrentDirLabel->Caption(), F().FSelectedDir);
}

TEST_F(ResultsPageTest, SortAndSubDirectoryOptionsResortAndRebuildOnce) {
    AddRecords();
    SwitchToResults();
    calls.clear();
    F().SortGroup->ClickItem(0);  // already selected
    EXPECT_TRUE(calls.empty());
    F().SortGroup->ClickItem(1);
    EXPECT_EQ(calls, (std::vector<std::string>{bySize, rebuild}));
    // Equal sizes come in the exchange order: the second 2 before the first.
    EXPECT_EQ(F().FDirList->Items(0)->Path, "/s");
    EXPECT_EQ(F().FDirList->Items(1)->Path, "/s/c");
    calls.clear();
    F().SubDirBox->SetChecked(false);  // own sizes: 1, 2, 2, 3
    EXPECT_EQ(calls, (std::vector<std::string>{bySize, rebuild}));
    EXPECT_EQ(F().FDirList->Items(0)->Path, "/s/c");
    EXPECT_EQ(F().FDirList->Items(3)->Path, "/s");
    calls.clear();
    F().SpaceGroup->ClickItem(1);
    EXPECT_EQ(calls, (std::vector<std::string>{rebuild}));
    // Leaving for the Analyze page changes nothing; coming back resets.
    calls.clear();
    F().PageControl->UserSelect(F().TabSheet1);
    EXPECT_TRUE(calls.empty());
    SwitchToResults();
    EXPECT_EQ(F().SortGroup->ItemIndex(), 0);
    EXPECT_EQ(F().FDirList->Items(1)->Path, "/s/a");
}

TEST_F(ResultsPageTest, SubDirectoryOptionWithoutRecordsOnlyRecordsTheState) {
    F().SubDirBox->SetChecked(false);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(F().FIncludeSubDirs);
}

}  // namespace
