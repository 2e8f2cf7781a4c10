// Where a help file is found and how much of it is read, on a tree of folders
// the test builds.
#include "platform/HelpFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Fixtures.h"

namespace {

// Runs the help file lookup and the reader against a temporary tree rebuilt for each test. The
// lookup answers with a path, empty when nothing was found, and with the folders it tried in
// order, so the tests check both where it ended and how it got there. The reader answers with a
// bool and fills a caller's string, which is checked after success and after failure alike.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

std::vector<std::string> Std(const std::vector<QString>& Texts) {
    std::vector<std::string> texts;
    for (const QString& t : Texts) texts.push_back(t.toStdString());
    return texts;
}

class HelpFiles : public ::testing::Test {
protected:
    // The same names are spread so that order matters: q.hlp is missing from the first folder but
    // present in the next two, and dir.hlp is a directory in the first and a file only in the
    // third.
    void SetUp() override {
        FTree.Dir("first");
        FTree.File("second/q.hlp", 10);
        FTree.File("third/q.hlp", 10);
        FTree.Dir("first/dir.hlp");
        FTree.File("third/dir.hlp", 10);
        FFolders = {Q(FTree.Path("first")), Q(FTree.Path("second")), Q(FTree.Path("third"))};
    }

    TTempTree FTree;
    std::vector<QString> FFolders;
};

// The search stops at the first hit: q.hlp is also in third, yet Tried ends with second. A miss
// lists all three folders, and an empty name tries none.
TEST_F(HelpFiles, ANameIsLookedForInEachFolderInTurn) {
    struct {
        const char* Name;
        std::string Path;
        std::vector<std::string> Tried;
    } cases[] = {
        {"q.hlp", FTree.Path("second/q.hlp"), {FTree.Path("first"), FTree.Path("second")}},
        {"missing.hlp", "", {FTree.Path("first"), FTree.Path("second"), FTree.Path("third")}},
        // A folder of that name is no help file.
        {"dir.hlp", FTree.Path("third/dir.hlp"), {FTree.Path("first"), FTree.Path("second"), FTree.Path("third")}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        const THelpLookup found = FindHelpFile(QString::fromLatin1(c.Name), FFolders);
        EXPECT_EQ(found.Path.toStdString(), c.Path) << c.Name;
        EXPECT_EQ(Std(found.Tried), c.Tried) << c.Name;
    }
}

TEST_F(HelpFiles, AnAbsoluteNameIsLookedForOnlyWhereItSays) {
    const std::string elsewhere = FTree.File("elsewhere/q.hlp", 10);
    THelpLookup found = FindHelpFile(Q(elsewhere), FFolders);
    EXPECT_EQ(found.Path.toStdString(), elsewhere);
    EXPECT_EQ(Std(found.Tried), std::vector<std::string>{FTree.Path("elsewhere")});

    // Second and third both hold a q.hlp, so an empty path here shows that an absolute name never
    // falls back to the folder list.
    found = FindHelpFile(Q(FTree.Path("first/q.hlp")), FFolders);
    EXPECT_TRUE(found.Path.isEmpty());
    EXPECT_EQ(Std(found.Tried), std::vector<std::string>{FTree.Path("first")});

    found = FindHelpFile(Q(FTree.Path("first/dir.hlp")), FFolders);
    EXPECT_TRUE(found.Path.isEmpty());
}

TEST_F(HelpFiles, ReadsTheTextUpToItsLargestSize) {
    const std::string path = FTree.Path("text.hlp");
    // The lone byte FF is not valid UTF-8; it must come out as U+FFFD rather than make the read
    // fail.
    std::ofstream(path) << "QUORBIT-HELP 1\n\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xFF.\n";
    QString text;
    ASSERT_TRUE(ReadHelpText(Q(path), text));
    EXPECT_EQ(text, QStringLiteral("QUORBIT-HELP 1\n\u00e9t\u00e9 \u2014 \ufffd.\n"));

    // The limit is inclusive: a file of exactly MaxHelpFileSize bytes is read whole, one byte more
    // is refused.
    EXPECT_TRUE(ReadHelpText(Q(FTree.File("largest.hlp", MaxHelpFileSize)), text));
    EXPECT_EQ(text.size(), MaxHelpFileSize);
    // The marker shows that a failed read leaves the caller's string alone, whether the file is
    // too large, missing or a folder.
    text = QStringLiteral("kept");
    EXPECT_FALSE(ReadHelpText(Q(FTree.File("larger.hlp", MaxHelpFileSize + 1)), text));
    EXPECT_FALSE(ReadHelpText(Q(FTree.Path("missing.hlp")), text));
    EXPECT_FALSE(ReadHelpText(Q(FTree.Path("first")), text));
    EXPECT_EQ(text, QStringLiteral("kept"));
}

}  // namespace
