// The help file's format read on its own: each kind of line made the HTML the
// help window shows, and a file that breaks the format refused with the line
// that breaks it.
#include "platform/HelpFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Header = "QUORBIT-HELP 1\n";

// Expected values are plain UTF-8 strings, compared after converting the parser's QStrings, so
// that a mismatch prints readably.
struct TTopicSeen {
    std::string Context, Title, Html;
};

// Name becomes the suffix of the generated test's name, so it must be unique within the table and
// hold only characters valid in an identifier.
struct TReadCase {
    const char* Name;
    std::string Text;
    std::string Title;
    std::vector<TTopicSeen> Topics;
};

class HelpFormatReads : public ::testing::TestWithParam<TReadCase> {};

TEST_P(HelpFormatReads, EveryTopicAsTheWindowShowsIt) {
    const TReadCase& c = GetParam();
    THelpFile file;
    QString error;
    // Stops the test on a refusal, since the comparisons below would say nothing about the cause;
    // the parser's own message is printed instead.
    ASSERT_TRUE(ParseHelpFile(QString::fromStdString(c.Text), file, error)) << error.toStdString();
    EXPECT_EQ(file.Title.toStdString(), c.Title);
    // Must be an ASSERT: the loop indexes both lists by the expected count and would run past the
    // end of a shorter result.
    ASSERT_EQ(file.Topics.size(), c.Topics.size());
    for (std::size_t i = 0; i < c.Topics.size(); ++i) {
        EXPECT_EQ(file.Topics[i].Context.toStdString(), c.Topics[i].Context) << i;
        EXPECT_EQ(file.Topics[i].Title.toStdString(), c.Topics[i].Title) << i;
        EXPECT_EQ(file.Topics[i].Html.toStdString(), c.Topics[i].Html) << i;
    }
}

// Without .title the file is called Help, and a topic without a title takes its context. A link
// splits at its last bar: { x | y |  b } has the text " x | y " and the trimmed context b, which
// finds topic B in any case; its text is not formatted, so *b* stays as typed. A number starts an
// item only with a space after its dot, so "3.no number" continues item y. A preformatted line
// loses one space after its bar and keeps the others. Bold left open ends with its paragraph,
// while an open brace is an error.
INSTANTIATE_TEST_SUITE_P(
    Lines, HelpFormatReads,
    ::testing::Values(
        TReadCase{"OneTopicWithoutText", Header + ".topic A\n", "Help", {{"A", "A", "<h1>A</h1>"}}},
        TReadCase{"TitlesOfTheFileAndOfATopic",
                  Header + ".title  My <Help> \n.topic Intro_1.2   An intro & more\n",
                  "My <Help>",
                  {{"Intro_1.2", "An intro & more", "<h1>An intro &amp; more</h1>"}}},
        TReadCase{"ParagraphsJoinTheirLines",
                  Header + ".topic A\nLine one\n  line two  \n\n\nNext\n",
                  "Help",
                  {{"A", "A", "<h1>A</h1>\n<p>Line one line two</p>\n<p>Next</p>"}}},
        TReadCase{"ACommentDoesNotEndAParagraph",
                  Header + "# before\n.topic A\none\n# between\ntwo\n",
                  "Help",
                  {{"A", "A", "<h1>A</h1>\n<p>one two</p>"}}},
        TReadCase{"TextIsEscaped",
                  Header + ".topic A\n<b>&amp; \"q\" <img src=x>\n",
                  "Help",
                  {{"A", "A", "<h1>A</h1>\n<p>&lt;b&gt;&amp;amp; &quot;q&quot; &lt;img src=x&gt;</p>"}}},
        TReadCase{"BoldClosesAtTheEndOfItsParagraph",
                  Header + ".topic A\n*a* b *c\nd\n\n*e\n",
                  "Help",
                  {{"A", "A", "<h1>A</h1>\n<p><b>a</b> b <b>c d</b></p>\n<p><b>e</b></p>"}}},
        TReadCase{"ABackslashMakesTheNextCharacterPlain",
                  Header + ".topic A\n\\*not\\* \\{x\\} \\\\ end\\\n",
                  "Help",
                  {{"A", "A", "<h1>A</h1>\n<p>*not* {x} \\ end\\</p>"}}},
        TReadCase{"Colours",
                  Header + ".topic A\n{red:r} {navy:n\\}} {green:<g>}\n",
                  "Help",
                  {{"A", "A",
                    "<h1>A</h1>\n<p><span style=\"color:#ff0000\">r</span> <span style=\"color:#000080\">n}</span> "
                    "<span style=\"color:#008000\">&lt;g&gt;</span></p>"}}},
        TReadCase{
            "LinksLeadForwardAndBack",
            Header + ".topic A\nSee {the *b*|B} and { x | y |  b }.\n.topic B\nBack to {A|a}.\n",
            "Help",
            {{"A", "A", "<h1>A</h1>\n<p>See <a href=\"topic:B\">the *b*</a> and <a href=\"topic:b\"> x | y </a>.</p>"},
             {"B", "B", "<h1>B</h1>\n<p>Back to <a href=\"topic:a\">A</a>.</p>"}}},
        TReadCase{"ListsAndTheirItems",
                  Header + ".topic A\n- one\n  two\n- three\n1. x\n22.   y\n3.no number\n",
                  "Help",
                  {{"A", "A",
                    "<h1>A</h1>\n<ul>\n<li>one two</li>\n<li>three</li>\n</ul>\n<ol>\n<li>x</li>\n<li>y 3.no "
                    "number</li>\n</ol>"}}},
        TReadCase{"ABlankLineEndsAList",
                  Header + ".topic A\n- one\n\n- two\n",
                  "Help",
                  {{"A", "A", "<h1>A</h1>\n<ul>\n<li>one</li>\n</ul>\n<ul>\n<li>two</li>\n</ul>"}}},
        TReadCase{"AHeadingEndsAList",
                  Header + ".topic A\n- a\n== Head *b*\ntext\n",
                  "Help",
                  {{"A", "A", "<h1>A</h1>\n<ul>\n<li>a</li>\n</ul>\n<h2>Head <b>b</b></h2>\n<p>text</p>"}}},
        TReadCase{"PreformattedLinesKeepTheirSpaces",
                  Header + ".topic A\n| a  b\n|c\n|\n|   d {red:r}  \nafter\n",
                  "Help",
                  {{"A", "A",
                    "<h1>A</h1>\n<pre>a  b\nc\n\n  d <span style=\"color:#ff0000\">r</span>\n</pre>\n<p>after</p>"}}},
        TReadCase{"ATopicEndsTheBlockBeforeIt",
                  Header + ".topic A\n| pre\n.topic B\n- item\n",
                  "Help",
                  {{"A", "A", "<h1>A</h1>\n<pre>pre\n</pre>"}, {"B", "B", "<h1>B</h1>\n<ul>\n<li>item</li>\n</ul>"}}},
        TReadCase{"WindowsLineEndsAndTrailingSpace",
                  "QUORBIT-HELP 1 \t\r\n.topic A  Title\t\r\ntext \r\n",
                  "Help",
                  {{"A", "Title", "<h1>Title</h1>\n<p>text</p>"}}}),
    [](const ::testing::TestParamInfo<TReadCase>& Info) { return std::string(Info.param.Name); });

// Error is the whole message including its line number, so changing the wording or the counting in
// the parser means changing these rows.
struct TRefusedCase {
    const char* Name;
    std::string Text;
    std::string Error;
};

class HelpFormatRefuses : public ::testing::TestWithParam<TRefusedCase> {};

// The file is filled beforehand because an empty one could not show whether a refused text had
// overwritten or cleared it. This matters most for rows that break only after a valid topic, where
// the parser has already gathered something.
TEST_P(HelpFormatRefuses, SayingWhereAndLeavingTheFileAsItWas) {
    const TRefusedCase& c = GetParam();
    THelpFile file;
    file.Title = QStringLiteral("Kept");
    file.Topics.push_back({QStringLiteral("K"), QStringLiteral("Kept topic"), QStringLiteral("<h1>Kept</h1>")});
    QString error;
    EXPECT_FALSE(ParseHelpFile(QString::fromStdString(c.Text), file, error));
    EXPECT_EQ(error.toStdString(), c.Error);
    EXPECT_EQ(file.Title.toStdString(), "Kept");
    ASSERT_EQ(file.Topics.size(), 1u);
    EXPECT_EQ(file.Topics[0].Html.toStdString(), "<h1>Kept</h1>");
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, HelpFormatRefuses,
    ::testing::Values(
        TRefusedCase{"Empty", "", "line 1: not a Quorbit help file"},
        TRefusedCase{"AnotherVersion", "QUORBIT-HELP 2\n.topic A\n", "line 1: not a Quorbit help file"},
        TRefusedCase{"Html", "<html><body>Hi</body></html>\n", "line 1: not a Quorbit help file"},
        TRefusedCase{"HeaderOnly", Header, "line 2: no topic"},
        TRefusedCase{"CommentsOnly", Header + "# one\n# two\n", "line 4: no topic"},
        TRefusedCase{"TextBeforeTheFirstTopic", Header + ".title T\nStray.\n.topic A\n",
                     "line 3: text before the first topic"},
        TRefusedCase{"AnItemBeforeTheFirstTopic", Header + "- item\n.topic A\n", "line 2: text before the first topic"},
        TRefusedCase{"TitleAfterTheFirstTopic", Header + ".topic A\n.title Late\n",
                     "line 3: .title after the first topic"},
        TRefusedCase{"TopicWithoutContext", Header + ".topic\n", "line 2: a topic needs a context string"},
        TRefusedCase{"TopicRunIntoItsContext", Header + ".topicA\n", "line 2: a topic needs a context string"},
        TRefusedCase{"SecondTopicInOtherCase", Header + ".topic Abc\n.topic aBC Again\n",
                     "line 3: a second topic 'aBC'"},
        TRefusedCase{"OpenBrace", Header + ".topic A\ntext\n\nAn {open brace\n", "line 5: a '{' without its '}'"},
        TRefusedCase{"EscapedClosingBrace", Header + ".topic A\n{red:x\\}\n", "line 3: a '{' without its '}'"},
        TRefusedCase{"OpenBraceInAContinuation", Header + ".topic A\n- item\n  more {\n",
                     "line 4: a '{' without its '}'"},
        TRefusedCase{"OpenBraceInAHeading", Header + ".topic A\n== {x\n", "line 3: a '{' without its '}'"},
        TRefusedCase{"PlainBraces", Header + ".topic A\n{plain words}\n",
                     "line 3: '{plain words}' is neither a colour nor a link"},
        TRefusedCase{"UnknownColour", Header + ".topic A\n| {blue:x}\n",
                     "line 3: '{blue:x}' is neither a colour nor a link"},
        TRefusedCase{"LinkWithoutText", Header + ".topic A\n{|A}\n", "line 3: '{|A}' is neither a colour nor a link"},
        TRefusedCase{"LinkWithoutContext", Header + ".topic A\n{a|}\n",
                     "line 3: '{a|}' is neither a colour nor a link"},
        TRefusedCase{"LinkToNoContextString", Header + ".topic A\n{a|b c}\n", "line 3: 'b c' is not a context string"},
        TRefusedCase{"LinkToNoTopic", Header + ".topic A\ntext\n{x|Z}\n.topic B\n",
                     "line 4: a link to 'Z', which is no topic of the file"},
        TRefusedCase{"FirstOfTwoLinksToNoTopic", Header + ".topic A\n{x|Y}\n{x|Z} {x|A}\n",
                     "line 3: a link to 'Y', which is no topic of the file"},
        TRefusedCase{"ABrokenLineAfterALinkToNoTopic", Header + ".topic A\n{x|Z}\n\n{oops\n",
                     "line 5: a '{' without its '}'"}),
    [](const ::testing::TestParamInfo<TRefusedCase>& Info) { return std::string(Info.param.Name); });

// Find gives the topic's index in file order, or -1. The whole context has to match: Results is
// only the beginning of Results.Page and finds nothing, and neither does a null string.
TEST(HelpFormat, FindsATopicByItsContextInAnyCase) {
    THelpFile file;
    QString error;
    ASSERT_TRUE(ParseHelpFile(QString::fromStdString(Header + ".topic Contents\n.topic Results.Page\n"), file, error));
    EXPECT_EQ(file.Find(QStringLiteral("Contents")), 0);
    EXPECT_EQ(file.Find(QStringLiteral("results.PAGE")), 1);
    EXPECT_EQ(file.Find(QStringLiteral("Results")), -1);
    EXPECT_EQ(file.Find(QString()), -1);
}

}  // namespace
