// The macro of a help request read on its own: JumpID with its two
// arguments in either quoting, and every other text refused; and the macro
// the application makes, read back.
#include "platform/HelpMacro.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks ReadJumpId on handwritten macros, then MakeJumpId together with ReadJumpId on made ones.
// Each row holds the text and the file and context expected from it, or nullopt where the reader
// must refuse. The second test also pins the exact text made, so that a mistake in the writer
// cannot be hidden by a matching one in the reader.
struct TMacroCase {
    const char* Name;
    const char* Text;
    std::optional<std::pair<std::string, std::string>> Jump;  // the file, the context
};

class HelpMacroReads : public ::testing::TestWithParam<TMacroCase> {};

TEST_P(HelpMacroReads, AJumpOrNothing) {
    const TMacroCase& c = GetParam();
    const std::optional<TJumpId> jump = ReadJumpId(QString::fromUtf8(c.Text));
    // Both sides must agree on whether there is a jump before either optional is dereferenced; a
    // refusal expected and received ends the test here.
    ASSERT_EQ(jump.has_value(), c.Jump.has_value()) << c.Text;
    if (!jump) return;
    EXPECT_EQ(jump->File.toStdString(), c.Jump->first);
    EXPECT_EQ(jump->Context.toStdString(), c.Jump->second);
}

using TJump = std::pair<std::string, std::string>;

// A double quote is closed by a double quote and a backtick by an apostrophe; the other quote
// characters are plain inside, so `f"g' reads as f"g. A backslash makes the next character plain
// in both forms: `c\'d\\' reads as c'd\. Space is skipped between the parts but kept within the
// quotes. The macro must be the entire text, so anything but space after the closing parenthesis
// refuses it.
INSTANTIATE_TEST_SUITE_P(
    Texts, HelpMacroReads,
    ::testing::Values(TMacroCase{"AsTheApplicationWritesIt", "JumpID(\"\",\"Contents\")", TJump{"", "Contents"}},
                      TMacroCase{"NameInAnyCase", "jUMPid(\"\",\"Results\")", TJump{"", "Results"}},
                      TMacroCase{"SpaceBetweenEveryPart", " \tJumpID ( \"a.hlp\" ,\t\"B\" ) \n", TJump{"a.hlp", "B"}},
                      TMacroCase{"SpaceInsideAnArgumentKept", "JumpID(\" a \",\" b \")", TJump{" a ", " b "}},
                      TMacroCase{"BacktickQuotes", "JumpID(`',`Second')", TJump{"", "Second"}},
                      TMacroCase{"QuotesMixed", "JumpID(`f\"g',\"it's\")", TJump{"f\"g", "it's"}},
                      TMacroCase{"BackslashMakesTheNextPlain", "JumpID(\"a\\\"b\",`c\\'d\\\\')",
                                 TJump{"a\"b", "c'd\\"}},
                      TMacroCase{"ArgumentNotClosed", "JumpID(\"\",\"Second)", std::nullopt},
                      TMacroCase{"BacktickClosedByDoubleQuote", "JumpID(`\",`x\")", std::nullopt},
                      TMacroCase{"ParenthesisNotClosed", "JumpID(\"\",\"Second\"", std::nullopt},
                      TMacroCase{"TextAfterTheMacro", "JumpID(\"\",\"Second\") trailing", std::nullopt},
                      TMacroCase{"TwoMacros", "JumpID(\"\",\"A\");JumpID(\"\",\"B\")", std::nullopt},
                      TMacroCase{"OneArgument", "JumpID(\"Second\")", std::nullopt},
                      TMacroCase{"ThreeArguments", "JumpID(\"\",\"A\",\"B\")", std::nullopt},
                      TMacroCase{"NoArguments", "JumpID()", std::nullopt},
                      TMacroCase{"TrailingComma", "JumpID(\"\",\"A\",)", std::nullopt},
                      TMacroCase{"ArgumentWithoutQuotes", "JumpID(\"\",Second)", std::nullopt},
                      TMacroCase{"AnotherMacro", "ExecProgram(\"sh\",\"0\")", std::nullopt},
                      TMacroCase{"ANameThatBeginsAlike", "JumpIDs(\"\",\"A\")", std::nullopt},
                      TMacroCase{"NoName", "(\"\",\"A\")", std::nullopt}, TMacroCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<TMacroCase>& Info) { return std::string(Info.param.Name); });

// What the help request makes, and what the engine reads of it: the file and
// the context as they were, while the text fits in the limit.
TEST(HelpMacroMade, ReadsBackAsItWasGivenWhileItFits) {
    const std::string open = "JumpID(\"\",\"";
    // The opening takes 11 characters and the closing 2, so this context is MacroLimit - 13 long
    // and the finished macro is exactly MacroLimit.
    const std::string fits(MacroLimit - open.size() - 2, 'x');  // the closing "\")" after it
    // The same with a file name: everything but the context takes 18 characters, so naming a file
    // shortens the longest context that fits.
    const std::string beside(MacroLimit - std::string("JumpID(\"a.hlp\",\"\")").size(), 'y');
    const struct {
        const char* Name;
        std::string File, Context;
        std::string Text;
        std::optional<TJump> Reads;
    } cases[] = {
        {"Topic", "", "Results", "JumpID(\"\",\"Results\")", TJump{"", "Results"}},
        {"DottedTopic", "", "Part_2.a", "JumpID(\"\",\"Part_2.a\")", TJump{"", "Part_2.a"}},
        {"File", "a.hlp", "Second", "JumpID(\"a.hlp\",\"Second\")", TJump{"a.hlp", "Second"}},
        {"EmptyTopic", "", "", "JumpID(\"\",\"\")", TJump{"", ""}},
        {"LongestThatFits", "", fits, open + fits + "\")", TJump{"", fits}},
        {"LongestBesideAFile", "a.hlp", beside, "JumpID(\"a.hlp\",\"" + beside + "\")", TJump{"a.hlp", beside}},
        // One byte more, and the ')' is cut: no macro.
        {"OneTooLong", "", fits + "x", open + fits + "x\"", std::nullopt},
        {"CutInTheTopic", "", std::string(300, 'x'), open + std::string(MacroLimit - open.size(), 'x'), std::nullopt},
        // Nothing is escaped: the quote ends the argument early, and the
        // backslash makes the next character plain.
        {"Quote", "", "it\"s", "JumpID(\"\",\"it\"s\")", std::nullopt},
        {"Backslash", "", "a\\b", "JumpID(\"\",\"a\\b\")", TJump{"", "ab"}},
        {"BackslashLast", "", "a\\", "JumpID(\"\",\"a\\\")", std::nullopt},
    };
    // MakeJumpId cuts at MacroLimit without reporting it, so a cut shows only in the text and in
    // the reader's refusal. One x too many drops just the closing parenthesis; 300 of them leave
    // MacroLimit - 11 and lose the closing quote as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string text = MakeJumpId(c.File, c.Context);
        EXPECT_EQ(text, c.Text);
        EXPECT_LE(text.size(), MacroLimit);
        const std::optional<TJumpId> jump = ReadJumpId(QString::fromUtf8(text));
        ASSERT_EQ(jump.has_value(), c.Reads.has_value());
        // Rows expected to be unreadable end here, having had their text and length checked.
        if (!jump) continue;
        EXPECT_EQ(jump->File.toStdString(), c.Reads->first);
        EXPECT_EQ(jump->Context.toStdString(), c.Reads->second);
    }
}

}  // namespace
