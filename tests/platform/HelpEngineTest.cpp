// The help engine: finding and reading the help file, showing its topics in
// the help window, following links inside the file only, and answering 0 when
// it cannot open the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextList>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Fixtures.h"
#include "platform/Forms.h"
#include "platform/Help.h"

namespace {

// A Contents request opens the given file and shows its first topic. A Command request runs a
// macro on the file that is already open, so the tests send Contents before it.
constexpr int Contents = TApplication::HELP_CONTENTS;
constexpr int Command = TApplication::HELP_COMMAND;

// Searches anew on each call, so that no test keeps a pointer of its own. Hidden top-level widgets
// are listed too, so a window that TearDown has hidden is still found. The result is null while no
// such window exists.
QWidget* HelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("QuorbitHelpWindow")) return w;
    return nullptr;
}

// Null without a window. Title and Text then give an empty string, so a missing window shows as a
// failed comparison.
QTextBrowser* Browser() {
    return HelpWindow() ? HelpWindow()->findChild<QTextBrowser*>() : nullptr;
}

std::string Title() {
    return HelpWindow() ? HelpWindow()->windowTitle().toStdString() : std::string();
}

// Plain text drops the formatting, so fonts, colours and lists have to be checked on the
// document's blocks instead.
std::string Text() {
    return Browser() ? Browser()->toPlainText().toStdString() : std::string();
}

// Runs of white space become one space, so that texts compare across line
// breaks.
std::string Squeezed(const std::string& Text) {
    // simplified() also trims both ends. A text that spans lines must be squeezed on both sides of
    // a comparison.
    return QString::fromStdString(Text).simplified().toStdString();
}

// Needs an existing help window, so call it only after a request has shown one. The '&' that marks
// the shortcut key is taken out of a copy of the caption, so "&Back" matches "Back" and the button
// stays as it is.
QPushButton* Button(const char* Caption) {
    for (QPushButton* b : HelpWindow()->findChildren<QPushButton*>())
        if (b->text().remove(u'&') == QString::fromLatin1(Caption)) return b;
    return nullptr;
}

// Jump("Second") gives JumpID("","Second"). The empty first argument names no file, which leaves
// the open one.
std::string Jump(const std::string& Topic) {
    return "JumpID(\"\",\"" + Topic + "\")";
}

// The help window and the file the engine has open outlive a test; only the window is hidden
// afterwards. A test must therefore make its own first request and not rely on what an earlier one
// left.
class HelpEngine : public ::testing::Test {
protected:
    void TearDown() override {
        if (QWidget* w = HelpWindow()) w->hide();
    }

    // A help file of the test's own, by its absolute path.
    std::string Write(const std::string& Name, const std::string& Content) {
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // file before a request reads it. An existing file of that name is overwritten.
        std::string path = FTree.Path(Name);
        std::ofstream(path) << Content;
        return path;
    }

    // gtest builds a new fixture for each test, so this member is made anew each time as well.
    TTempTree FTree;
};

// One sample of each kind of markup, in two topics that link to each other. The tests compare
// exact words from it, so a change here has to be carried into their expected texts.
const char* const sampleFile =
    "QUORBIT-HELP 1\n"
    "# a comment, not shown\n"
    ".title Sample Help\n"
    ".topic First The first topic\n"
    "Plain <b>tags</b> & <img src=\"x.png\"> stay text, *this is bold*, \\*this is not\\*.\n"
    "A line that continues the paragraph.\n"
    "\n"
    "== A heading\n"
    "- one {red:red} item\n"
    "  continued\n"
    "- {go on|Second}\n"
    "1. step one\n"
    "2. step two\n"
    "| 1.19 MB      data\n"
    "|   spaced\n"
    ".topic Second The second topic\n"
    "Back to {the first|First}.\n";

TEST_F(HelpEngine, ShowsTheContentsTopicAndJumpsToATopic) {
    std::string path = Write("sample.hlp", sampleFile);
    // An assertion that ends the test, since the lines below use the window without a check for
    // null.
    ASSERT_NE(HelpEngineRequest(nullptr, path, Contents, ""), 0);
    ASSERT_TRUE(HelpWindow());
    EXPECT_TRUE(HelpWindow()->isVisible());
    EXPECT_EQ(Title(), "The first topic - Sample Help");
    std::string text = Text();
    EXPECT_NE(text.find("The first topic"), std::string::npos);
    EXPECT_EQ(text.find("a comment"), std::string::npos);
    // Tags stay as typed, a pair of stars turns into bold, a star after a backslash stays a star,
    // and two adjoining lines join into one paragraph with a space.
    EXPECT_NE(Squeezed(text).find("Plain <b>tags</b> & <img src=\"x.png\"> stay text, this is bold, *this is not*. "
                                  "A line that continues the paragraph."),
              std::string::npos)
        << text;

    ASSERT_NE(HelpEngineRequest(nullptr, path, Command, Jump("Second")), 0);
    EXPECT_EQ(Title(), "The second topic - Sample Help");
    EXPECT_NE(Text().find("Back to the first."), std::string::npos);
    // The new topic replaces the old text; it is not added below it.
    EXPECT_EQ(Text().find("Plain"), std::string::npos);
}

TEST_F(HelpEngine, RendersItsMarkupAndNothingElse) {
    std::string path = Write("sample.hlp", sampleFile);
    ASSERT_NE(HelpEngineRequest(nullptr, path, Contents, ""), 0);
    QTextDocument* doc = Browser()->document();
    // toHtml() escapes the tag typed in the sample to "&lt;img", so "<img" would appear only if an
    // image had really been inserted.
    EXPECT_FALSE(doc->toHtml().contains(QStringLiteral("<img")));

    // Each flag starts false, so a piece of markup that is missing from the document fails just
    // like one with the wrong format.
    bool sawBold = false, sawRed = false, sawBullet = false, sawNumber = false, sawPre = false, sawHeading = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QString blockText = block.text();
        if (blockText == QStringLiteral("A heading")) sawHeading = block.blockFormat().headingLevel() == 2;
        // A block that belongs to no list gives null here. The item's text is its fragments
        // joined, with the indented line "  continued" added after a space.
        if (QTextList* list = block.textList()) {
            if (list->format().style() == QTextListFormat::ListDisc &&
                blockText.startsWith(QStringLiteral("one red item continued")))
                sawBullet = true;
            if (list->format().style() == QTextListFormat::ListDecimal && blockText == QStringLiteral("step two"))
                sawNumber = true;
        }
        // The bar and one space after it are dropped: "|   spaced" has three spaces and must keep
        // two.
        if (blockText == QStringLiteral("  spaced")) sawPre = block.blockFormat().nonBreakableLines();
        // A fragment is a run of text with one character format, so the bold and the red words
        // each stand alone. The words between escaped stars share theirs with the plain text
        // around them, hence contains() below.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            if (f.text() == QStringLiteral("this is bold")) sawBold = f.charFormat().fontWeight() >= QFont::Bold;
            if (f.text() == QStringLiteral("red")) sawRed = f.charFormat().foreground().color() == QColor(255, 0, 0);
            if (f.text().contains(QStringLiteral("this is not"))) {
                EXPECT_LT(f.charFormat().fontWeight(), QFont::Bold);
            }
        }
    }
    EXPECT_TRUE(sawBold);
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawBullet);
    EXPECT_TRUE(sawNumber);
    EXPECT_TRUE(sawPre);
    EXPECT_TRUE(sawHeading);
}

TEST_F(HelpEngine, FollowsOnlyLinksToTopicsOfTheFile) {
    std::string path = Write("sample.hlp", sampleFile);
    ASSERT_NE(HelpEngineRequest(nullptr, path, Contents, ""), 0);
    QTextBrowser* browser = Browser();
    // With openLinks off, the browser does not navigate by itself. It only emits anchorClicked,
    // and the engine decides what to do.
    EXPECT_FALSE(browser->openLinks());
    EXPECT_FALSE(browser->openExternalLinks());
    EXPECT_TRUE(browser->isReadOnly());

    // The link in the text names the topic by its context string.
    QString href;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == QStringLiteral("go on")) href = it.fragment().charFormat().anchorHref();
    EXPECT_EQ(href.toStdString(), "topic:Second");

    // Emitting the signal stands in for a click, which allows addresses that the text does not
    // hold. The last two name a real topic but lack the "topic:" prefix, and "topic:Nowhere" has
    // the prefix but no topic.
    for (const char* foreign : {"https://example.com/", "file:///etc/passwd", "topic:Nowhere", "Second", "#Second"}) {
        emit browser->anchorClicked(QUrl(QString::fromLatin1(foreign)));
        EXPECT_EQ(Title(), "The first topic - Sample Help") << foreign;
    }
    // Refused links must leave no step in the history either.
    EXPECT_FALSE(Button("Back")->isEnabled());
    emit browser->anchorClicked(QUrl(href));
    EXPECT_EQ(Title(), "The second topic - Sample Help");
    ASSERT_TRUE(Button("Back")->isEnabled());
    Button("Back")->click();
    EXPECT_EQ(Title(), "The first topic - Sample Help");
    // Going back used up the only step, so the button is disabled again.
    EXPECT_FALSE(Button("Back")->isEnabled());
    emit browser->anchorClicked(QUrl(href));
    Button("Contents")->click();
    EXPECT_EQ(Title(), "The first topic - Sample Help");
}

TEST_F(HelpEngine, TakesOnlyItsOwnMacroForTheFileThatIsOpen) {
    std::string path = Write("sample.hlp", sampleFile);
    std::string other = Write("other.hlp", sampleFile);
    // The accepted rows show that letter case and spaces around the arguments do not matter, that
    // a backquote and an apostrophe also work as quotes, and that a file name may be given if it
    // is that of the open file. The row for other.hlp is refused although that file exists and has
    // the topic, because it is not the open one.
    struct {
        std::string File, Data;
        int Command;
        bool Accepted;
    } cases[] = {
        {path, Jump("Second"), Command, true},
        {path, "jumpid ( \"\" , \"second\" )", Command, true},
        {path, "JumpID(\"sample.hlp\",\"Second\")", Command, true},
        {path, "JumpID(`',`Second')", Command, true},
        {path, "JumpID(\"other.hlp\",\"Second\")", Command, false},
        {path, Jump("Missing"), Command, false},
        {path, "JumpID(\"\",\"Second\"", Command, false},
        {path, "JumpID(\"\",\"Second\") trailing", Command, false},
        {path, "JumpID(\"Second\")", Command, false},
        {path, "ExecProgram(\"sh\",0)", Command, false},
        {path, "", Command, false},
        {other, Jump("Second"), Command, false},
        {path, Jump("Second"), 1, false},
        {path, Jump("Second"), 2, false},
    };
    for (const auto& c : cases) {
        // Returns to the first topic before each row, so the title shows whether this row's macro
        // moved the window.
        ASSERT_NE(HelpEngineRequest(nullptr, path, Contents, ""), 0);
        int result = HelpEngineRequest(nullptr, c.File, c.Command, c.Data);
        // Any nonzero answer counts as success, so only zero or not zero is compared.
        EXPECT_EQ(result != 0, c.Accepted) << c.Data << " " << c.Command;
        EXPECT_EQ(Title(), c.Accepted ? "The second topic - Sample Help" : "The first topic - Sample Help") << c.Data;
    }
}

TEST_F(HelpEngine, AnswersZeroAndSaysSoWhenTheFileCannotBeOpened) {
    ASSERT_EQ(HelpEngineRequest(nullptr, "no-such-file.hlp", Contents, ""), 0);
    ASSERT_TRUE(HelpWindow());
    EXPECT_TRUE(HelpWindow()->isVisible());
    std::string text = Squeezed(Text());
    EXPECT_NE(text.find("Help is not available"), std::string::npos) << text;
    EXPECT_NE(text.find("\"no-such-file.hlp\" could not be found"), std::string::npos) << text;
    // The message also names the directory of the running program.
    EXPECT_NE(text.find(QCoreApplication::applicationDirPath().toStdString()), std::string::npos) << text;
    // Nothing is open, so no macro runs.
    EXPECT_EQ(HelpEngineRequest(nullptr, "no-such-file.hlp", Command, Jump("Contents")), 0);
    EXPECT_FALSE(Button("Contents")->isEnabled());

    // A file that was open is closed by a failed request.
    std::string path = Write("sample.hlp", sampleFile);
    ASSERT_NE(HelpEngineRequest(nullptr, path, Contents, ""), 0);
    ASSERT_EQ(HelpEngineRequest(nullptr, FTree.Path("gone.hlp"), Contents, ""), 0);
    // The file still exists, but a macro request does not open it again after the failed request
    // has closed it.
    EXPECT_EQ(HelpEngineRequest(nullptr, path, Command, Jump("Second")), 0);
    EXPECT_EQ(HelpEngineRequest(nullptr, "", Contents, ""), 0);
}

TEST_F(HelpEngine, NeverLooksInTheCurrentDirectory) {
    Write("here-only.hlp", sampleFile);
    char buf[4096];
    // The current directory belongs to the whole process, so it is kept here and restored before
    // the results are checked.
    std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
    ASSERT_EQ(chdir(FTree.Root().c_str()), 0);
    int result = HelpEngineRequest(nullptr, "here-only.hlp", Contents, "");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(result, 0);
    // The message must not mention the current directory as a place that was searched.
    EXPECT_EQ(Squeezed(Text()).find(FTree.Root()), std::string::npos);
}

TEST_F(HelpEngine, RefusesADamagedFileAndTellsWhere) {
    const std::string good = "QUORBIT-HELP 1\n.topic A Title\nText.\n";
    struct {
        const char* What;
        std::string Content;
        const char* Says;
    } cases[] = {
        {"no header", ".topic A Title\nText.\n", "line 1: not a Quorbit help file"},
        {"html file", "<html><body>Hi</body></html>\n", "line 1: not a Quorbit help file"},
        {"empty", "", "line 1: not a Quorbit help file"},
        {"no topic", "QUORBIT-HELP 1\n# nothing\n", "no topic"},
        {"text first", "QUORBIT-HELP 1\nStray text.\n.topic A T\n", "line 2: text before the first topic"},
        {"second topic", good + ".topic a Again\n", "line 4: a second topic 'a'"},
        {"bad context", "QUORBIT-HELP 1\n.topic\n", "line 2: a topic needs a context string"},
        {"unknown link", good + "See {this|Nowhere}.\n", "line 4: a link to 'Nowhere'"},
        {"open brace", good + "\n\nAn {open brace\n", "line 6: a '{' without its '}'"},
        {"odd braces", good + "{plain words}\n", "line 4: '{plain words}' is neither a colour nor a link"},
        {"title late", good + ".title Late\n", "line 4: .title after the first topic"},
    };
    for (const auto& c : cases) {
        // Each row overwrites the same path, so the engine has to read the file again for every
        // request.
        std::string path = Write("bad.hlp", c.Content);
        EXPECT_EQ(HelpEngineRequest(nullptr, path, Contents, ""), 0) << c.What;
        std::string text = Squeezed(Text());
        EXPECT_NE(text.find("is damaged"), std::string::npos) << c.What << ": " << text;
        EXPECT_NE(text.find(c.Says), std::string::npos) << c.What << ": " << text;
    }
    // The base text opens on its own, so the rows built on it are refused for what they add.
    std::string path = Write("good.hlp", good);
    EXPECT_NE(HelpEngineRequest(nullptr, path, Contents, ""), 0);
}

TEST_F(HelpEngine, KeepsOneWindow) {
    std::string path = Write("sample.hlp", sampleFile);
    // The answers are not checked here. What matters is that a success, a failure, a second
    // opening and a jump all use the same window.
    HelpEngineRequest(nullptr, path, Contents, "");
    HelpEngineRequest(nullptr, "no-such-file.hlp", Contents, "");
    HelpEngineRequest(nullptr, path, Contents, "");
    HelpEngineRequest(nullptr, path, Command, Jump("Second"));
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("QuorbitHelpWindow")) ++windows;
    EXPECT_EQ(windows, 1);
}

// Records whether a modal window holds the help window.
class TBlockWatch : public QObject {
public:
    bool Blocked = false;

protected:
    // Qt sends these two events to a window when a modal one starts and stops blocking its input.
    // Returning false lets the events go on to the help window.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowBlocked) Blocked = true;
        if (e->type() == QEvent::WindowUnblocked) Blocked = false;
        return false;
    }
};

TEST_F(HelpEngine, AModalWindowDoesNotHoldTheHelpWindowItOpened) {
    std::string path = Write("sample.hlp", sampleFile);
    ASSERT_NE(HelpEngineRequest(nullptr, path, Contents, ""), 0);
    TBlockWatch watch;
    HelpWindow()->installEventFilter(&watch);

    TForm dialog;
    dialog.SetClientSize(200, 100);
    // Both start at the value that fails the checks below, in case the timer's function never
    // runs.
    bool blockedBefore = false, blockedAfter = true;
    // A zero timer fires once an event loop runs, here the one inside ShowModal, so the requests
    // are made while the dialog is modal. Close() then lets ShowModal return.
    QTimer::singleShot(0, [&] {
        blockedBefore = watch.Blocked;
        HelpEngineRequest(nullptr, path, Contents, "");
        HelpEngineRequest(nullptr, path, Command, Jump("Second"));
        blockedAfter = watch.Blocked;
        dialog.Close();
    });
    // Closes the dialog after five seconds if the function above has not, so that a failure cannot
    // hang the test run.
    QTimer guard;
    guard.callOnTimeout([&] { dialog.Close(); });
    guard.start(5000);
    dialog.ShowModal();
    EXPECT_TRUE(blockedBefore);
    EXPECT_FALSE(blockedAfter);
    EXPECT_FALSE(watch.Blocked);
    EXPECT_TRUE(HelpWindow()->isVisible());
    // The help window outlives this test and the watch does not, so the filter is taken off first.
    HelpWindow()->removeEventFilter(&watch);
}

// The help file that ships with the program, found next to the test program.
TEST_F(HelpEngine, ShipsTheThreeTopicsOfTheProgram) {
    struct {
        const char* Topic;
        const char* Title;
        std::vector<const char*> Phrases;
    } topics[] = {
        {"Contents",
         "Using Quorbit - Quorbit Help",
         {"drive box", "directory list", "Disk Usage", "Cancel", "Escape", "gauge", "three passes", "Results"}},
        {"Results",
         "The Results page - Quorbit Help",
         {"By Name", "By Size", "largest first", "Selected Directory Size", "Disk Size", "Include sub-directory sizes",
          "MB", "KB", "Bytes", "red", "navy", "green", "begin with a dot", "Other file systems are not entered"}},
        {"LicenseAgreement",
         "License Agreement - Quorbit Help",
         {"MIT License", "Copyright 2026 The Quorbit authors", "Permission is hereby granted"}},
    };
    for (const auto& t : topics) {
        // Given by bare name, unlike the files of the other tests. Opening it again for each row
        // also brings the title back to the first topic before the jump.
        ASSERT_NE(HelpEngineRequest(nullptr, "quorbit.hlp", Contents, ""), 0);
        EXPECT_EQ(Title(), "Using Quorbit - Quorbit Help");
        ASSERT_NE(HelpEngineRequest(nullptr, "quorbit.hlp", Command, Jump(t.Topic)), 0) << t.Topic;
        EXPECT_EQ(Title(), t.Title);
        std::string text = Squeezed(Text());
        for (const char* phrase : t.Phrases)
            EXPECT_NE(text.find(phrase), std::string::npos) << t.Topic << ": " << phrase;
    }

    // The licence topic holds the LICENSE file word for word.
    std::filesystem::path license = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "LICENSE";
    std::ifstream in(license);
    ASSERT_TRUE(in) << license;
    std::stringstream content;
    content << in.rdbuf();
    // Relies on LicenseAgreement being the last row above, since its topic is still showing. Both
    // texts are squeezed because their lines may break at different places.
    EXPECT_NE(Squeezed(Text()).find(Squeezed(content.str())), std::string::npos);

    // Every unit's name shows in its colour in the Results topic.
    ASSERT_NE(HelpEngineRequest(nullptr, "quorbit.hlp", Command, Jump("Results")), 0);
    // Keyed by the text of a coloured fragment. emplace() keeps the first colour found for a text
    // and ignores later ones.
    std::map<QString, QColor> colours;
    for (QTextBlock block = Browser()->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush))
                colours.emplace(it.fragment().text(), it.fragment().charFormat().foreground().color());
    // A unit that never appears as a coloured fragment of its own gets an invalid QColor from
    // operator[], which differs from the expected one and fails the check.
    EXPECT_EQ(colours[QStringLiteral("MB")], QColor(255, 0, 0));
    EXPECT_EQ(colours[QStringLiteral("KB")], QColor(0, 0, 128));
    EXPECT_EQ(colours[QStringLiteral("Bytes")], QColor(0, 128, 0));
}

}  // namespace
