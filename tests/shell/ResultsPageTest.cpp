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
    void SwitchToResults() { F().PageControl->UserSelect(F().TabSheet2); }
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

// The name order is the exchange pass's from the order the list is in: with
// two records of one path (a file system may list a name twice) those two
// keep the order the size order gave them, unlike the first name order.
TEST_F(ResultsPageTest, NameOrderAfterASizeOrderKeepsEqualPathsAsTheSizeOrderLeftThem) {
    struct {
        const char* Path;
        std::int64_t Size;
    } records[] = {{"/s", 8}, {"/s/a", 2}, {"/s/a", 3}, {"/s/b", 1}};
    for (const auto& r : records) {
        auto* d = new TDirData;
        d->Path = r.Path;
        d->OwnSize = d->TotalSize = r.Size;
        F().FDirList->Add(d);
    }
    F().FSelectedDir = "/s";
    auto sizes = [&] {
        std::vector<std::int64_t> s;
        for (int i = 0; i < F().FDirList->Count(); ++i) s.push_back(F().FDirList->Items(i)->TotalSize);
        return s;
    };
    SwitchToResults();
    EXPECT_EQ(sizes(), (std::vector<std::int64_t>{8, 2, 3, 1}));
    F().SortGroup->ClickItem(1);
    EXPECT_EQ(sizes(), (std::vector<std::int64_t>{8, 3, 2, 1}));
    F().SortGroup->ClickItem(0);
    EXPECT_EQ(sizes(), (std::vector<std::int64_t>{8, 3, 2, 1}));
}

// The records of a later run are put in their own name order, and their rows
// are their own, whatever the earlier run's were.
TEST_F(ResultsPageTest, ALaterRunsRecordsGetTheirOwnOrderAndRows) {
    AddRecords();
    SwitchToResults();
    F().SortGroup->ClickItem(1);
    F().PageControl->UserSelect(F().TabSheet1);
    // A run of another directory with as many directories.
    F().FreeDirList();
    for (const char* path : {"/t", "/t/z", "/t/y", "/t/x"}) {
        auto* d = new TDirData;
        d->Path = path;
        d->TotalSize = d->OwnSize = 1;
        F().FDirList->Add(d);
    }
    F().FSelectedDir = "/t";
    F().SortDirectoriesByName();
    F().FillDirSizeListBox();
    SwitchToResults();
    std::vector<std::string> paths, lines;
    for (int i = 0; i < F().FDirList->Count(); ++i) {
        paths.push_back(F().FDirList->Items(i)->Path.str());
        lines.push_back(std::string(F().DirSizeListBox->Item(i)));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/t", "/t/x", "/t/y", "/t/z"}));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"1 Bytes      t", "1 Bytes        x", "1 Bytes        y", "1 Bytes        z"}));
}

TEST_F(ResultsPageTest, SubDirectoryOptionWithoutRecordsOnlyRecordsTheState) {
    F().SubDirBox->SetChecked(false);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(F().FIncludeSubDirs);
}

}  // namespace
