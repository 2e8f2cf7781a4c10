// The drive box and the directory list, and the window's handlers for them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QTest>

#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "Fixtures.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

// Each SetUp fills this table before it makes the window, and FakeDrives hands out a copy of it.
std::vector<TDriveInfo> fakeDrives;
std::vector<TDriveInfo> FakeDrives() {
    return fakeDrives;
}

// Two "volumes" (folders of a temporary tree standing for mount points) and
// the window started inside the first.
class ChoosersTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.Dir("vol1/data/sub");
        tree.Dir("vol1/other");
        tree.Dir("vol2/top");
        fakeDrives = {{tree.Path("vol1"), "vol1"}, {tree.Path("vol2"), "vol2"}, {tree.Path("vol3"), "vol3"}};
        // The fake list and the current directory must both be in place before the window is made,
        // because its starting drive and directory come from them.
        TDriveComboBox::ListDrives = &FakeDrives;
        ASSERT_TRUE(SetCurrentDir(tree.Path("vol1/data")));
        form = std::make_unique<TMainFormFixture>();
    }
    void TearDown() override {
        // The window goes first, while the fake list is still installed. ListDrives is static and
        // outlives the test, so the system's list has to be put back for the tests that follow.
        form.reset();
        TDriveComboBox::ListDrives = &TDriveComboBox::SystemDrives;
    }
    TTempTree tree;
    std::unique_ptr<TMainFormFixture> form;
};

TEST_F(ChoosersTest, DriveBoxStartsOnTheDriveOfTheCurrentDirectory) {
    // The first star reaches the fixture that the pointer owns, the second the form inside that
    // fixture.
    TMainForm& f = **form;
    EXPECT_EQ(f.DriveBox->Drive(), tree.Path("vol1"));
    EXPECT_EQ(f.DUListBox->Directory(), tree.Path("vol1/data"));
    // Its first fill raises OnChange once, which changes nothing but the labels.
    f.DiskSizeLabel->SetCaption("old");
    int changes = 0;
    // The counter takes the place of the window's handler for the directory list, so zero means
    // that filling the drive box opened no directory. The size label losing its "old" text shows
    // that the box's own event did run.
    f.DUListBox->OnChange = [&](TObject*) { ++changes; };
    f.DriveBox->FillList();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.DUListBox->Directory(), tree.Path("vol1/data"));
    EXPECT_EQ(f.DiskSizeLabel->Caption(), TMainForm::DiskLabelText(DiskSize(0)));
}

TEST_F(ChoosersTest, PickingAnotherDriveOpensItsRoot) {
    TMainForm& f = **form;
    std::string selected = f.FSelectedDir;
    // The label may already show the right figure, so it gets a text that only a real refresh can
    // replace.
    f.DiskSizeLabel->SetCaption("old");
    f.DriveBox->UserSelect(tree.Path("vol2"));
    EXPECT_EQ(f.DUListBox->Directory(), tree.Path("vol2"));
    EXPECT_EQ(GetCurrentDir(), tree.Path("vol2"));
    EXPECT_EQ(f.DirNameLabel->Caption(), tree.Path("vol2"));
    EXPECT_EQ(f.DiskSizeLabel->Caption(), TMainForm::DiskLabelText(DiskSize(0)));
    EXPECT_EQ(f.FSelectedDir, selected);
}

TEST_F(ChoosersTest, PickingTheSelectedDriveRaisesNothing) {
    TMainForm& f = **form;
    int changes = 0;
    f.DriveBox->OnChange = [&](TObject*) { ++changes; };
    f.DiskSizeLabel->SetCaption("old");
    f.DriveBox->UserSelect(tree.Path("vol1"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.DiskSizeLabel->Caption(), "old");
}

TEST_F(ChoosersTest, DriveThatCannotBeEnteredIsReportedAndChangesNothing) {
    TMainForm& f = **form;
    TMessageRecorder messages;
    f.DiskSizeLabel->SetCaption("size");
    f.DiskFreeLabel->SetCaption("free");
    // vol3 does not exist: no medium in the drive.
    Dispatch([&] { f.DriveBox->UserSelect(tree.Path("vol3")); });
    // The checks below index the first message, so the test has to stop here if none was recorded.
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "Quorbit");
    EXPECT_EQ(messages.Messages[0].Text, "File not found.");
    EXPECT_EQ(messages.Messages[0].Type, mtError);
    // The box keeps showing the failed pick, while the directory list, the process's directory and
    // the labels stay with vol1/data.
    EXPECT_EQ(f.DriveBox->Drive(), tree.Path("vol3"));
    EXPECT_EQ(f.DUListBox->Directory(), tree.Path("vol1/data"));
    EXPECT_EQ(GetCurrentDir(), tree.Path("vol1/data"));
    EXPECT_EQ(f.DirNameLabel->Caption(), tree.Path("vol1/data"));
    EXPECT_EQ(f.DiskSizeLabel->Caption(), "size");
    EXPECT_EQ(f.DiskFreeLabel->Caption(), "free");
}

TEST_F(ChoosersTest, DirectoryListRaisesOnChangeOnlyForANewDirectory) {
    TMainForm& f = **form;
    const std::string other = tree.Path("vol1/other");
    std::vector<std::string> seen;
    f.DUListBox->OnChange = [&](TObject*) {
        // Raised once the directory is current and the items are rebuilt.
        const auto& items = f.DUListBox->ItemPaths();
        bool listed = std::find(items.begin(), items.end(), f.DUListBox->Directory()) != items.end();
        // One string records both conditions at the moment of the event, and comparing the whole
        // vector later also proves that the event came exactly once.
        seen.push_back(GetCurrentDir() + (listed ? " listed" : " missing"));
    };
    f.DUListBox->SetDirectory(tree.Path("vol1/data"));
    EXPECT_TRUE(seen.empty());
    f.DUListBox->SetDirectory(other);
    EXPECT_EQ(seen, std::vector<std::string>{other + " listed"});
    EXPECT_EQ(f.DUListBox->Directory(), other);
}

TEST_F(ChoosersTest, OpeningADirectoryChangesTheDirectoryLabelOnly) {
    TMainForm& f = **form;
    f.DiskSizeLabel->SetCaption("size");
    // OpenItem takes a row, so the path is first looked up among the items; -1 means it is not
    // listed and stops the test before the call.
    int index = -1;
    const auto& items = f.DUListBox->ItemPaths();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == tree.Path("vol1/data/sub")) index = int(i);
    ASSERT_GE(index, 0);
    f.DUListBox->OpenItem(index);
    EXPECT_EQ(f.DirNameLabel->Caption(), tree.Path("vol1/data/sub"));
    EXPECT_EQ(GetCurrentDir(), tree.Path("vol1/data/sub"));
    EXPECT_EQ(f.DiskSizeLabel->Caption(), "size");
    EXPECT_NE(f.FSelectedDir, tree.Path("vol1/data/sub"));
    // Its ancestors and itself come first, the root first of all.
    EXPECT_EQ(f.DUListBox->ItemPaths().front(), "/");
}

TEST_F(ChoosersTest, RefusedDirectoryRaisesTheIoErrorByCode) {
    TMainForm& f = **form;
    // Errors with a text of their own give that text, and EACCES and EPERM share one. The others
    // give their number, so EIO, which is 5, reads "I/O error 5". There is no full stop here, as
    // the exception is caught before it reaches the message box.
    struct {
        int Errno;
        const char* Message;
    } cases[] = {{ENOENT, "File not found"},     {ENOTDIR, "Invalid filename"}, {EMFILE, "Too many open files"},
                 {EACCES, "File access denied"}, {EPERM, "File access denied"}, {ENOSPC, "Disk full"},
                 {ENOMEDIUM, "I/O error 123"},   {EIO, "I/O error 5"}};
    for (const auto& c : cases) {
        // The path is the same in each round, so the previous refusal is dropped first and only
        // this round's error code can apply.
        FileServices::ClearRefusals();
        FileServices::Refuse(TFileOp::ChangeDir, tree.Path("vol1/other"), c.Errno);
        int changes = 0;
        f.DUListBox->OnChange = [&](TObject*) { ++changes; };
        try {
            f.DUListBox->SetDirectory(tree.Path("vol1/other"));
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_EQ(changes, 0);
        // A refused change must leave vol1/data open, which also gives the next round the same
        // starting point.
        EXPECT_EQ(f.DUListBox->Directory(), tree.Path("vol1/data"));
        EXPECT_EQ(GetCurrentDir(), tree.Path("vol1/data"));
    }
}

TEST(ErrorReport, HandlerErrorIsShownWithAFullStopAndTheProgramGoesOn) {
    TMessageRecorder messages;
    // This test makes no window, so it sets the title that the message box's caption is checked
    // against.
    Application->Title = "Quorbit";
    bool after = false;
    // The error must end inside this Dispatch: if it escaped, the second one would never run and
    // "after" would stay false.
    Dispatch([] { throw EInOutError(21); });
    Dispatch([&] { after = true; });
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "Quorbit");
    EXPECT_EQ(messages.Messages[0].Text, "I/O error 21.");
    EXPECT_EQ(messages.Messages[0].Type, mtError);
    EXPECT_TRUE(after);
}

}  // namespace

namespace {

// Typing a directory's first letters in the directory list selects it, as
// in any list; the items are indented in the drawing, one step a level,
// while their texts are the names alone.
TEST_F(ChoosersTest, TypingANamesFirstLettersSelectsItAndTheIndentIsDrawn) {
    // These folders are made after the window has listed vol1/data, so the list is sent to vol1
    // and back to be built again with them.
    tree.Dir("vol1/data/alpha");
    tree.Dir("vol1/data/beta");
    tree.Dir("vol1/data/bravo");
    (*form)->DUListBox->SetDirectory(tree.Path("vol1"));
    (*form)->DUListBox->SetDirectory(tree.Path("vol1/data"));
    (*form)->Show();
    auto* list = static_cast<QListWidget*>((*form)->DUListBox->Widget());
    list->setFocus();
    QApplication::processEvents();
    const int open = list->currentRow();
    ASSERT_GE(open, 0);
    EXPECT_EQ(list->item(open)->text(), "data");
    struct TCase {
        const char* Typed;
        const char* Selected;
    };
    // "b" alone would fit beta too, so "br" shows that the letters are taken together. Without the
    // pause, the next "a" would extend the search to "bra", which still fits bravo.
    for (const TCase& c : {TCase{"br", "bravo"}, TCase{"a", "alpha"}, TCase{"sub", "sub"}}) {
        SCOPED_TRACE(c.Typed);
        // A pause between searches, as between two words a person types.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(list, c.Typed);
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text().toStdString(), c.Selected);
    }
    // Selecting is not opening: the open directory stays.
    EXPECT_EQ((*form)->DUListBox->Directory(), tree.Path("vol1/data"));
    // The drawing: each level's name starts further right than its parent's.
    const QImage img = list->viewport()->grab().toImage();
    // Scans a row's columns from the left and returns the first x with a dark pixel, or -1 if
    // there is none. The grabbed image can be larger than the viewport on a scaled screen, so
    // positions are converted: at a scale of 2, x = 10 reads column 20.
    auto inkStart = [&](int Row) {
        const QRect r = list->visualItemRect(list->item(Row));
        for (int x = r.left(); x < r.right(); ++x)
            for (int y = r.top(); y < r.bottom(); ++y)
                if (qGray(img.pixel(x * img.width() / list->viewport()->width(),
                                    y * img.height() / list->viewport()->height())) < 100)
                    return x;
        return -1;
    };
    // Starting at -1 makes even the first row fail if no ink is found in it.
    int last = -1;
    // Rows 0 to open are the ancestors and the open directory, each one level deeper, and open + 1
    // is its first subdirectory. Later rows are siblings at the same indent, so the comparison
    // would not hold for them.
    for (int row = 0; row <= open + 1; ++row) {
        // A selected row has a highlight behind it that could pass for ink.
        if (list->item(row)->isSelected()) continue;
        const int start = inkStart(row);
        EXPECT_GT(start, last) << list->item(row)->text().toStdString();
        last = start;
        // The indent must not come from spaces in the text, which would also get in the way of
        // typing to select.
        EXPECT_EQ(list->item(row)->text().trimmed(), list->item(row)->text());
    }
}

}  // namespace
