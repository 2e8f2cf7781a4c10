/*
 * Pins the byte-level behaviour of the UTF-8 helpers, the lower-casing functions and the bounded
 * string TShortString. The sequence length at an index comes first, because the later expectations
 * rest on its rule: a well-formed sequence counts as one character, and a byte that starts none
 * counts as one by itself. Counting, prefix cutting, lower-casing and the character limit of
 * TShortString are then checked against that rule on valid, broken and truncated input. Two
 * parameterised suites feed tables of cases to one test body, while the string tests also cover
 * copying, self-assignment and construction in dirty memory.
 */
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

struct TSeqCase {
    const char* Name;
    // Held as std::string so that a text can contain a zero byte. The Nul case gives its length
    // explicitly, since a bare literal would end at that byte and leave an empty text.
    std::string Text;
    std::size_t Expected;
};

class Utf8SeqLenTest : public ::testing::TestWithParam<TSeqCase> {};

TEST_P(Utf8SeqLenTest, LengthOfSequenceAtStart) {
    EXPECT_EQ(Utf8SeqLen(GetParam().Text, 0), GetParam().Expected);
}

// Cases sit on both sides of a limit. E0 A0 80 is U+0800, the lowest three-byte character, and
// gives 3; E0 9F BF would decode to U+07FF, which fits in two bytes, so it gives 1. Literals are
// split before a letter such as A because a hex escape would otherwise take it in as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Utf8SeqLenTest,
    ::testing::Values(
        TSeqCase{"Ascii", "A", 1}, TSeqCase{"Nul", std::string("\0", 1), 1}, TSeqCase{"TwoByteLowest", "\xC2\x80", 2},
        TSeqCase{"TwoByteHighest", "\xDF\xBF", 2}, TSeqCase{"OverlongTwoC0", "\xC0\xAF", 1},
        TSeqCase{"OverlongTwoC1", "\xC1\xBF", 1}, TSeqCase{"ThreeByteLowest", "\xE0\xA0\x80", 3},
        TSeqCase{"OverlongThree", "\xE0\x9F\xBF", 1}, TSeqCase{"BelowSurrogates", "\xED\x9F\xBF", 3},
        TSeqCase{"SurrogateLow", "\xED\xA0\x80", 1}, TSeqCase{"SurrogateHigh", "\xED\xBF\xBF", 1},
        TSeqCase{"AboveSurrogates", "\xEE\x80\x80", 3}, TSeqCase{"ThreeByteHighest", "\xEF\xBF\xBF", 3},
        TSeqCase{"FourByteLowest", "\xF0\x90\x80\x80", 4}, TSeqCase{"OverlongFour", "\xF0\x8F\xBF\xBF", 1},
        TSeqCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", 4}, TSeqCase{"AboveHighest", "\xF4\x90\x80\x80", 1},
        TSeqCase{"LeadF5", "\xF5\x80\x80\x80", 1}, TSeqCase{"LeadFF", "\xFF", 1},
        TSeqCase{"StrayContinuation", "\x80\x80", 1}, TSeqCase{"TruncatedTwoAtEnd", "\xC3", 1},
        TSeqCase{"TruncatedThreeAtEnd", "\xE2\x82", 1}, TSeqCase{"TruncatedFourAtEnd", "\xF0\x9F\x98", 1},
        TSeqCase{"ThreeBrokenByAscii",
                 "\xE2\x82"
                 "A",
                 1},
        TSeqCase{"FourBrokenByLead", "\xF0\x9F\x98\xF0", 1}, TSeqCase{"TwoFollowedBySlash", "\xC3/", 1}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

TEST(Utf8SeqLen, CountsFromTheGivenIndexAndGivesZeroPastTheEnd) {
    // The letter is at index 0, the three-byte character at 1 to 3 and the four-byte one at 4 to
    // 7, so the size is 8.
    const std::string text = "a\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(Utf8SeqLen(text, 1), 3u);
    EXPECT_EQ(Utf8SeqLen(text, 2), 1u);  // inside a sequence: a stray continuation byte
    EXPECT_EQ(Utf8SeqLen(text, 4), 4u);
    // Zero marks the end of the text, which keeps it distinct from the 1 given for an invalid
    // byte.
    EXPECT_EQ(Utf8SeqLen(text, text.size()), 0u);
    // A sequence that would run past the view's end is not complete.
    EXPECT_EQ(Utf8SeqLen(std::string_view(text).substr(0, 3), 1), 1u);
}

TEST(Utf8Length, CountsSequencesAndLoneBytes) {
    EXPECT_EQ(Utf8Length(""), 0u);
    EXPECT_EQ(Utf8Length("abc"), 3u);
    EXPECT_EQ(Utf8Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(Utf8Length("\xE2\x82"), 2u);  // truncated: two lone bytes
    EXPECT_EQ(Utf8Length("\xF0\x9F\x98"
                         "A"),
              4u);                              // three lone bytes and a letter
    EXPECT_EQ(Utf8Length("\xED\xA0\x80"), 3u);  // surrogate: three lone bytes
    EXPECT_EQ(Utf8Length(std::string("a\0b", 3)), 3u);
}

TEST(Utf8PrefixBytes, NeverCutsASequence) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // Indexed by the number of characters asked for. The characters take 1, 2, 3 and 4 bytes, so
    // the cuts fall at 1, 3, 6 and 10, and asking for 5 or 6 still gives the whole 10 bytes.
    const std::size_t expected[] = {0, 1, 3, 6, 10, 10, 10};
    for (std::size_t n = 0; n < std::size(expected); ++n)
        EXPECT_EQ(Utf8PrefixBytes(text, n), expected[n]) << "n = " << n;
    EXPECT_EQ(Utf8PrefixBytes("\xFF\xFE\xC3", 2), 2u);
    // The count is in characters, not bytes: one character here returns two bytes.
    EXPECT_EQ(Utf8Left("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
    EXPECT_EQ(Utf8Left("", 5), "");
}

struct TLowerCase {
    const char* Name;
    std::string Text;
    std::string Expected;
};

class AnsiLowerCaseTest : public ::testing::TestWithParam<TLowerCase> {};

TEST_P(AnsiLowerCaseTest, LowersWithoutChangingLengths) {
    const std::string lowered = AnsiLowerCase(GetParam().Text);
    EXPECT_EQ(lowered, GetParam().Expected);
    EXPECT_EQ(Utf8Length(lowered), Utf8Length(GetParam().Text));

    // The prefix has a capital letter, so the check fails if the function replaces the destination
    // or lowers what was already there.
    std::string appended = "Keep:";
    AppendLowerCase(GetParam().Text, appended);
    EXPECT_EQ(appended, "Keep:" + GetParam().Expected);
}

// The ASCII case includes @, [, ` and {, the direct neighbours of the letter ranges. Greek omega
// moves from CE A9 to CF 89, so the lead byte may change as long as the length does not. The
// Kelvin sign stays because its lower case is the one-byte k, against three bytes here. C1 81
// would decode to A if overlong forms were accepted.
INSTANTIATE_TEST_SUITE_P(
    Letters, AnsiLowerCaseTest,
    ::testing::Values(TLowerCase{"Empty", "", ""}, TLowerCase{"Ascii", "Hello World@[`{Z", "hello world@[`{z"},
                      TLowerCase{"Latin1", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x80", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA0"},
                      TLowerCase{"AlreadyLower", "\xC3\xA4\xC3\x9F", "\xC3\xA4\xC3\x9F"},
                      TLowerCase{"Greek", "\xCE\x91\xCE\xA9", "\xCE\xB1\xCF\x89"},
                      TLowerCase{"Cyrillic", "\xD0\x96\xD0\xAF\xD0\x81", "\xD0\xB6\xD1\x8F\xD1\x91"},
                      TLowerCase{"FullwidthThreeBytes", "\xEF\xBC\xA1", "\xEF\xBD\x81"},
                      TLowerCase{"DeseretFourBytes", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
                      // Lower cases of another encoded length stay as they are.
                      TLowerCase{"DottedCapitalI", "\xC4\xB0", "\xC4\xB0"},
                      TLowerCase{"KelvinSign", "\xE2\x84\xAA", "\xE2\x84\xAA"},
                      TLowerCase{"OhmSign", "\xE2\x84\xA6", "\xE2\x84\xA6"},
                      TLowerCase{"CapitalSharpS", "\xE1\xBA\x9E", "\xE1\xBA\x9E"},
                      // Invalid bytes are kept, and never decoded as if they were letters.
                      TLowerCase{"OverlongCapitalA", "\xC1\x81", "\xC1\x81"},
                      TLowerCase{"SurrogateBytes", "\xED\xA0\x80", "\xED\xA0\x80"},
                      TLowerCase{"LoneBytesBetweenLetters",
                                 "A\xFF"
                                 "B\x80"
                                 "C",
                                 "a\xFF"
                                 "b\x80"
                                 "c"},
                      TLowerCase{"TruncatedLeadBeforeLetter",
                                 "\xC3"
                                 "A",
                                 "\xC3"
                                 "a"},
                      TLowerCase{"TruncatedAtEnd", "\xC3\x84\xC3", "\xC3\xA4\xC3"},
                      TLowerCase{"Mixed", "Caf\xC3\x89-\xD0\x96\xFFX.TXT", "caf\xC3\xA9-\xD0\xB6\xFFx.txt"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

TEST(ShortString, KeepsWholeCharactersUpToItsLimit) {
    // The limit of 3 counts characters, so five bytes are kept: two letters and a three-byte sign.
    TShortString<3> text(
        "ab\xE2\x82\xAC"
        "d");
    EXPECT_EQ(text, "ab\xE2\x82\xAC");
    // Two whole characters and one lone lead byte fill the limit, giving 9 bytes; the last two
    // continuation bytes are dropped.
    text = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98";
    EXPECT_EQ(text.str(), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0");  // the third character is a lone byte
    text = "x";
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(TShortString<0>("abc").empty());
}

}  // namespace

TEST(ShortString, LongMultiByteTextsAndCopies) {
    // 45 two-byte letters: 40 of them (80 bytes) are kept, held off the object.
    std::string cyrillic;
    for (int i = 0; i < 45; ++i) cyrillic += "\xD0\xB6";
    TShortString<40> text(cyrillic);
    EXPECT_EQ(text.size(), 80u);
    EXPECT_EQ(Utf8Length(text.view()), 40u);
    TShortString<40> copy(text);
    EXPECT_EQ(copy.view(), text.view());
    // A copy must have its own buffer, or changing or destroying one string would affect the
    // other.
    EXPECT_NE(copy.data(), text.data());
    // From long to short and back, and from a part of itself.
    copy = std::string_view("plain");
    EXPECT_EQ(copy.view(), "plain");
    copy = text;
    EXPECT_EQ(copy.view(), text.view());
    // The source view points into the string being assigned, so its bytes must be read before that
    // storage is overwritten or released. Dropping one two-byte letter leaves 78 of 80 bytes.
    copy = copy.view().substr(2);
    EXPECT_EQ(copy.size(), 78u);
    std::string ascii(40, 'a');
    TShortString<40> inlineText(ascii + "bcd");
    EXPECT_EQ(inlineText.view(), ascii);
    // The terminator follows the 40 kept bytes even when the limit is reached exactly.
    EXPECT_EQ(inlineText.data()[40], '\0');
}

TEST(ShortString, MadeInUsedMemoryIsEmpty) {
    // Records come from the heap, whose bytes hold anything.
    alignas(TShortString<40>) unsigned char storage[sizeof(TShortString<40>)];
    // With every byte set, a member that the constructor forgets to initialise shows up as a wrong
    // length or pointer instead of passing as zero.
    std::memset(storage, 0xFF, sizeof storage);
    auto* text = new (storage) TShortString<40>();
    EXPECT_TRUE(text->empty());
    EXPECT_EQ(text->view(), "");
    *text = std::string_view("abc");
    EXPECT_EQ(text->view(), "abc");
    // An object made by placement new is not destroyed with its storage array, so the destructor
    // has to be called by hand.
    text->~TShortString<40>();
}
