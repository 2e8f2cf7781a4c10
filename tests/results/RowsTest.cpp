// The rows as the window builds them: every record's fields and the list
// box's items, after the name sort of a run.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "shell/Main.h"

namespace {

// One record of a test, used from two sides: Load feeds Path, Own and Total to the form, and Check
// compares the remaining fields with what the form built. Check never reads Own or Total, so a
// table meant only for it can leave them 0.
struct TRecordRow {
    const char* Path;
    std::int64_t Own, Total;
    const char* TreeLine;  // '.' for a space
    const char* SizeLine;
    TColor Color;
    std::int32_t BarLength;
};

// Turns each '~' into a space, which keeps runs of padding countable in the tables. A '.' stays as
// it is: it is the name SizeLine shows for the selected directory.
std::string Spaced(const char* Text) {
    std::string s = Text;
    for (char& c : s)
        if (c == '~') c = ' ';
    return s;
}

class RowsTest : public ::testing::Test {
protected:
    void Load(const std::string& Selected, const std::vector<TRecordRow>& Rows) {
        form->FreeDirList();
        // Added in reverse: the name sort must put them back.
        for (auto it = Rows.rbegin(); it != Rows.rend(); ++it) {
            auto* d = new TDirData;
            d->Path = it->Path;
            d->OwnSize = it->Own;
            d->TotalSize = it->Total;
            form->FDirList->Add(d);
        }
        form->FSelectedDir = Selected;
        // Sorting has to come before filling, because Check pairs record i with row i and with
        // list box item i.
        form->SortDirectoriesByName();
        form->FillDirSizeListBox();
    }
    void Check(const std::vector<TRecordRow>& Rows) {
        // A wrong count ends Check here, before the loop could ask for a row that does not exist.
        ASSERT_EQ(form->FDirList->Count(), int(Rows.size()));
        ASSERT_EQ(form->DirSizeListBox->Count(), int(Rows.size()));
        for (std::size_t i = 0; i < Rows.size(); ++i) {
            // As the window reads a row: drawn, read aloud or dumped.
            const TDirData* r = form->Row(int(i));
            SCOPED_TRACE(Rows[i].Path);
            EXPECT_EQ(r->Path, Rows[i].Path);
            EXPECT_EQ(r->TreeLine.view(), Spaced(Rows[i].TreeLine));
            EXPECT_EQ(r->SizeLineText(), Spaced(Rows[i].SizeLine));
            EXPECT_EQ(r->Color, Rows[i].Color);
            EXPECT_EQ(r->BarLength, Rows[i].BarLength);
            EXPECT_EQ(form->DirSizeListBox->Item(int(i)), r->TreeLine.view());
        }
        EXPECT_EQ(form->FBarArea, 150);
        EXPECT_EQ(form->CurrentDirLabel->Caption(), form->FSelectedDir);
    }
    TMainFormFixture form;
};

// Bars are scaled to 150 for the selected directory's total: "/DATA/Reports" gives 1203000 * 150 /
// 1251079 = 144.2, so 144, and the 3000 bytes of "Old" give 0.36, so 0.
TEST_F(RowsTest, WorkedRowsInNameOrder) {
    const std::vector<TRecordRow> rows = {
        {"/DATA", 2000, 1251079, "1.19~MB~~~~~~data", "1.19~MB~~~~.", clRed, 150},
        {"/DATA/Empty", 0, 0, "0~Bytes~~~~~~~~empty", "0~Bytes~~~~Empty", clGreen, 0},
        {"/DATA/Reports", 1200000, 1203000, "1.15~MB~~~~~~~~reports", "1.15~MB~~~~Reports", clRed, 144},
        {"/DATA/Reports/Old", 3000, 3000, "2.93~KB~~~~~~~~~~old", "2.93~KB~~~~Reports/Old", clNavy, 0},
        {"/DATA/Src", 45056, 45056, "44~KB~~~~~~~~~~src", "44~KB~~~~~~Src", clNavy, 5},
        {"/DATA/Tiny", 1023, 1023, "1.02E3~Bytes~~~~tiny", "1.02E3~BytesTiny", clGreen, 0},
    };
    Load("/DATA", rows);
    EXPECT_EQ(form->FReferenceSize, 1251079);
    Check(rows);
}

// "/usr" comes to 2990 * 150 / 3000 = 149.5 and is expected as a full 150, so bars are rounded,
// not cut off.
TEST_F(RowsTest, TheRootAsSelectedDirectory) {
    const std::vector<TRecordRow> rows = {
        {"/", 10, 3000, "2.93~KB~~~~~~", "2.93~KB~~~~.", clNavy, 150},
        {"/usr", 1990, 2990, "2.92~KB~~~~~~usr", "2.92~KB~~~~usr", clNavy, 150},
        {"/usr/Lib", 1000, 1000, "1E3~Bytes~~~~~~lib", "1E3~Bytes~~usr/Lib", clGreen, 50},
    };
    Load("/", rows);
    Check(rows);
}

TEST_F(RowsTest, OwnSizesInSizeOrder) {
    Load("/DATA", {{"/DATA", 2000, 1251079, "", "", 0, 0},
                   {"/DATA/Reports", 1200000, 1203000, "", "", 0, 0},
                   {"/DATA/Reports/Old", 3000, 3000, "", "", 0, 0}});
    // Cleared before the sort so that own sizes decide the order: 1200000, 3000, 2000. By totals
    // "/DATA" would come first. The bars still measure against the total of "/DATA": 1200000 * 150
    // / 1251079 = 143.9, so 144.
    form->FIncludeSubDirs = false;
    form->SortDirectoriesBySize();
    form->FillDirSizeListBox();
    // The first row sets the base depth; a shallower row gets no indentation.
    Check({{"/DATA/Reports", 0, 0, "1.14~MB~~~~~~reports", "1.14~MB~~~~Reports", clRed, 144},
           {"/DATA/Reports/Old", 0, 0, "2.93~KB~~~~~~~~old", "2.93~KB~~~~Reports/Old", clNavy, 0},
           {"/DATA", 0, 0, "1.95~KB~~~~data", "1.95~KB~~~~.", clNavy, 0}});
}

TEST_F(RowsTest, EmptyListSetsTheCaptionAndEmptiesTheBox) {
    form->DirSizeListBox->Add("old");
    // An arbitrary value that must survive: with no rows, the fill leaves the bar area alone.
    form->FBarArea = 7;
    form->FSelectedDir = "/x";
    form->FillDirSizeListBox();
    EXPECT_EQ(form->DirSizeListBox->Count(), 0);
    EXPECT_EQ(form->CurrentDirLabel->Caption(), "/x");
    EXPECT_EQ(form->FBarArea, 7);
}

TEST_F(RowsTest, ListBoxThatRefusesALineStopsTheRebuildThere) {
    Load("/DATA", {{"/DATA", 2000, 3000, "", "", 0, 0}, {"/DATA/a", 1000, 1000, "", "", 0, 0}});
    // Set only after Load has put both rows in. The count of 1 below therefore shows that the
    // rebuild emptied the box and added one row before the second was refused.
    form->DirSizeListBox->MaxItems = 1;
    EXPECT_THROW(form->FillDirSizeListBox(), Exception);
    EXPECT_EQ(form->DirSizeListBox->Count(), 1);
    form->DirSizeListBox->MaxItems = std::size_t(-1);
}

}  // namespace
