// The macro of a help request read on its own: JumpID with its two
// arguments in either quoting, and every other text refused.
#include "platform/HelpMacro.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct TMacroCase {
    const char* Name;
    const char* Text;
    std::optional<std::pair<std::string, std::string>> Jump;  // the file, the context
};

class HelpMacroReads : public ::testing::TestWithParam<TMacroCase> {};

TEST_P(HelpMacroReads, AJumpOrNothing) {
    const TMacroCase& c = GetParam();
    const std::optional<TJumpId> jump = ReadJumpId(QString::fromUtf8(c.Text));
    ASSERT_EQ(jump.has_value(), c.Jump.has_value()) << c.Text;
    if (!jump) return;
    EXPECT_EQ(jump->File.toStdString(), c.Jump->first);
    EXPECT_EQ(jump->Context.toStdString(), c.Jump->second);
}

using TJump = std::pair<std::string, std::string>;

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

}  // namespace
