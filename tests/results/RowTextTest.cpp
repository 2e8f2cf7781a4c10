/*
 * Checks the text, colour and bar of a result row. BuildRowTexts takes a TRowContext, a path and a
 * size and fills two lines that start with the same size column, padded to 11 characters: the tree
 * line adds indentation and the lower-cased last name, the size line adds the path relative to the
 * selected directory. ExpectRows runs tables of rows through it, and further tests take PathDepth,
 * IndentWidth, RelativePath, LastName, SizeText and BarLengthOf one by one. Limits count
 * characters, not bytes, so many cases sit exactly at 40 or 255 characters or use broken UTF-8.
 */
#include "results/RowText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analysis/DirData.h"
#include "platform/Forms.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"

namespace {

// One row of a table: the path and size go in, the other four fields are what must come out. Both
// lines are written with dots and pass through Dots before they are compared.
struct TRowCase {
    std::string Path;
    std::int64_t Size;
    std::string TreeLine;
    std::string SizeLine;
    TColor Color;
    std::int32_t BarLength;
};

// Rows are written with "·" for a space, as they line up on screen.
std::string Dots(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dot is two bytes in UTF-8, so the extra step skips its second byte. Near the end
        // substr just returns a shorter piece, which cannot match.
        if (text.substr(i, 2) == "\xC2\xB7") {
            result.push_back(' ');
            ++i;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

void ExpectRows(const std::string& selectedDir, double reference, const std::vector<TRowCase>& rows) {
    // Has to come before the context is made, since front() of an empty vector is undefined. The
    // ASSERT leaves the function at once.
    ASSERT_FALSE(rows.empty());
    // The first row's depth becomes the base for indentation, so moving rows within a table can
    // change every expected tree line.
    const TRowContext context(selectedDir, PathDepth(rows.front().Path), reference);
    std::string treeLine;
    std::string sizeLine;
    for (const TRowCase& row : rows) {
        TColor color = 0;
        // A bar length that no table expects, so a call that fails to set it is noticed. The two
        // strings are kept from row to row, which also shows text left over from the row before.
        std::int32_t barLength = -12345;
        BuildRowTexts(context, row.Path, row.Size, treeLine, sizeLine, color, barLength);
        EXPECT_EQ(treeLine, Dots(row.TreeLine)) << row.Path;
        EXPECT_EQ(sizeLine, Dots(row.SizeLine)) << row.Path;
        EXPECT_EQ(color, row.Color) << row.Path;
        EXPECT_EQ(barLength, row.BarLength) << row.Path;
    }
}

TEST(BuildRowTexts, NameOrderWithSubtreeSizes) {
    // The base depth is 1, so "/DATA" gets 2 spaces and "/DATA/Reports" 4, after the fill. Bars
    // are 150 * size / reference: 1203000 of 1251079 gives 144.2, shown as 144, and 45056 gives
    // 5.4, shown as 5.
    ExpectRows("/DATA", 1251079,
               {
                   {"/DATA", 1251079, "1.19·MB······data", "1.19·MB····.", clRed, 150},
                   {"/DATA/Empty", 0, "0·Bytes········empty", "0·Bytes····Empty", clGreen, 0},
                   {"/DATA/Reports", 1203000, "1.15·MB········reports", "1.15·MB····Reports", clRed, 144},
                   {"/DATA/Reports/Old", 3000, "2.93·KB··········old", "2.93·KB····Reports/Old", clNavy, 0},
                   {"/DATA/Src", 45056, "44·KB··········src", "44·KB······Src", clNavy, 5},
                   {"/DATA/Tiny", 1023, "1.02E3·Bytes····tiny", "1.02E3·BytesTiny", clGreen, 0},
               });
}

TEST(BuildRowTexts, SizeOrderWithOwnSizesAgainstTheDisk) {
    // The first row is one level down, so the selected directory itself is
    // shallower than the base and gets no indentation.
    ExpectRows("/DATA", 20971520,
               {
                   {"/DATA/Reports", 1200000, "1.14·MB······reports", "1.14·MB····Reports", clRed, 9},
                   {"/DATA/Src", 45056, "44·KB········src", "44·KB······Src", clNavy, 0},
                   {"/DATA/Reports/Old", 3000, "2.93·KB········old", "2.93·KB····Reports/Old", clNavy, 0},
                   {"/DATA", 2000, "1.95·KB····data", "1.95·KB····.", clNavy, 0},
                   {"/DATA/Tiny", 1023, "1.02E3·Bytes··tiny", "1.02E3·BytesTiny", clGreen, 0},
                   {"/DATA/Empty", 0, "0·Bytes······empty", "0·Bytes····Empty", clGreen, 0},
               });
}

TEST(BuildRowTexts, RootAsSelectedDirectory) {
    // Both "/" and "/usr" hold one slash, so they are indented alike. The root has no last name,
    // which leaves its tree line ending in spaces, and a reference of 0 gives no bar at any size.
    ExpectRows("/", 0,
               {
                   {"/", 4096, "4·KB·········", "4·KB·······.", clNavy, 0},
                   {"/usr", 2048, "2·KB·········usr", "2·KB·······usr", clNavy, 0},
                   {"/usr/Lib", 10, "10·Bytes·······lib", "10·Bytes···usr/Lib", clGreen, 0},
               });
}

TEST(BuildRowTexts, SelectedDirectoryWithTrailingSlash) {
    // The trailing slash counts as a level, so the directory and its child share depth 2 and the
    // same indentation. As the directory already ends in "/", no joining slash is skipped before
    // "Src".
    ExpectRows("/DATA/", 10,
               {
                   {"/DATA/", 5, "5·Bytes······", "5·Bytes····.", clGreen, 75},
                   {"/DATA/Src", 3, "3·Bytes······src", "3·Bytes····Src", clGreen, 45},
               });
}

TEST(BuildRowTexts, PathsNotBelowTheSelectedDirectoryStillGiveARow) {
    // The relative part starts after as many characters as the selected
    // directory has, plus the joining "/"; past the end it is empty.
    ExpectRows("/DATA", 0,
               {
                   {"/DATA", 1, "1·Bytes······data", "1·Bytes····.", clGreen, 0},
                   {"/DATA/", 1, "1·Bytes········", "1·Bytes····", clGreen, 0},
                   {"/DA", 1, "1·Bytes······da", "1·Bytes····", clGreen, 0},
                   {"/DATAX/Y", 1, "1·Bytes········y", "1·Bytes····/Y", clGreen, 0},
                   {"/\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\x80/Z", 1, "1·Bytes········z", "1·Bytes····/Z", clGreen, 0},
               });
}

TEST(BuildRowTexts, ReusesTheCallersStrings) {
    const TRowContext context("/DATA", 1, 100);
    std::string treeLine;
    std::string sizeLine;
    // The room reserved covers the longest texts below, 40 characters and 11 + 200, so writing in
    // place has no cause to reallocate and the data pointers must stay the same.
    treeLine.reserve(64);
    sizeLine.reserve(300);
    const char* treeData = treeLine.data();
    const char* sizeData = sizeLine.data();
    TColor color = 0;
    std::int32_t barLength = 0;
    BuildRowTexts(context, "/DATA/" + std::string(200, 'N'), 5000000, treeLine, sizeLine, color, barLength);
    BuildRowTexts(context, "/DATA/x", 1, treeLine, sizeLine, color, barLength);
    EXPECT_EQ(treeLine.data(), treeData);
    EXPECT_EQ(sizeLine.data(), sizeData);
    EXPECT_EQ(sizeLine, "1 Bytes    x");  // nothing left over from the longer row
    // 150 * 1 / 100 is 1.5, and a half goes to the even neighbour, 2.
    EXPECT_EQ(barLength, 2);
}

TEST(PathDepth, CountsSlashesInTheFirst255Characters) {
    EXPECT_EQ(PathDepth(""), 0);
    EXPECT_EQ(PathDepth("name"), 0);
    EXPECT_EQ(PathDepth("/"), 1);
    EXPECT_EQ(PathDepth("/usr"), 1);
    EXPECT_EQ(PathDepth("/DATA/Reports/Old"), 3);
    // A slash at the end counts like any other, so "/a/" is one deeper than "/a".
    EXPECT_EQ(PathDepth("/a/"), 2);
    EXPECT_EQ(PathDepth("/" + std::string(253, 'a') + "/b"), 2);  // "/" is character 255
    EXPECT_EQ(PathDepth("/" + std::string(254, 'a') + "/b"), 1);  // "/" is character 256
    // Characters, not bytes: 253 two-byte letters still leave the "/" at 255.
    std::string wide = "/";
    for (int i = 0; i < 253; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(PathDepth(wide + "/b"), 2);
    EXPECT_EQ(PathDepth(wide + "\xC3\xA9/b"), 1);
    // Lone bytes count one character each.
    EXPECT_EQ(PathDepth("/" + std::string(253, '\xFF') + "/b"), 2);
    EXPECT_EQ(PathDepth("/" + std::string(254, '\xFF') + "/b"), 1);
}

// Every slash counts wherever it lies in the word the count reads it in, next
// to any other byte: bytes that differ from "/" in one bit only, bytes with
// the top bit set, runs of slashes.
TEST(PathDepth, CountsEverySlashNextToAnyByte) {
    // 0x6F and 0xAF differ from the slash, 0x2F, in one bit each, and the last entry works out to
    // 0x2E. A zero byte is among them too, so the count must go by the length and not stop at a
    // terminator.
    const char neighbours[] = {'/', '.', 'a', '\x00', '\x2E', '\x6F', '\xAF', '\x80', '\xFF', '\x2F' ^ 1};
    std::uint64_t seed = 7;
    for (int n = 0; n < 2000; ++n) {
        std::string path;
        const std::size_t length = seed % 40;
        for (std::size_t k = 0; k < length; ++k) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same on each run.
            // The choice uses the bits from 33 up, as the low bits of such a generator repeat
            // after short periods.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            path += neighbours[(seed >> 33) % sizeof neighbours];
        }
        // One more step per path is needed: a length of 0 skips the inner loop, and without this
        // the seed would stay put and give empty paths from then on.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Short paths only: their characters all lie in the first 255.
        ASSERT_EQ(PathDepth(path), int(std::count(path.begin(), path.end(), '/'))) << testing::PrintToString(path);
    }
}

// The width is 2 * (depth - base + 1), held between 0 and 30: depth 16 on base 1 would give 32 and
// is cut to 30, and depth 1 on base 2 gives 0.
TEST(IndentWidth, TwoSpacesPerLevelUpToThirty) {
    EXPECT_EQ(IndentWidth(1, 1), 2u);
    EXPECT_EQ(IndentWidth(2, 1), 4u);
    EXPECT_EQ(IndentWidth(14, 1), 28u);
    EXPECT_EQ(IndentWidth(15, 1), 30u);
    EXPECT_EQ(IndentWidth(16, 1), 30u);
    EXPECT_EQ(IndentWidth(1, 2), 0u);
    EXPECT_EQ(IndentWidth(0, 5), 0u);
    // The difference of these two depths does not fit an int, so the width has to be worked out
    // without a plain int subtraction.
    EXPECT_EQ(IndentWidth(std::numeric_limits<int>::max(), std::numeric_limits<int>::min()), 30u);
    EXPECT_EQ(IndentWidth(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()), 0u);
}

TEST(BuildRowTexts, IndentationLeavesTheNameTwoCharactersLessPerLevel) {
    // A name of 40 letters at each level from the base down: the first level
    // shows 27 of them, 13 levels further down one, then none and the
    // indentation itself is cut at 40 characters.
    const TRowContext context("/r", 2, 1);
    std::string treeLine;
    std::string sizeLine;
    TColor color;
    std::int32_t barLength;
    std::string dir = "/r";
    for (int level = 1; level <= 17; ++level) {
        const std::string path = dir + "/" + std::string(40, 'N');
        BuildRowTexts(context, path, 0, treeLine, sizeLine, color, barLength);
        // The type is spelled out because 2 * level is an int and std::min needs both arguments
        // alike.
        const std::size_t indent = std::min<std::size_t>(2 * level, 30);
        // At 30 spaces the column and indentation take 41 characters. Capping that at 40 keeps the
        // unsigned subtraction from wrapping and gives 0 name characters.
        const std::size_t nameChars = 40 - std::min<std::size_t>(40, 11 + indent);
        const std::string expected =
            std::string("0 Bytes    " + std::string(indent, ' ') + std::string(nameChars, 'n')).substr(0, 40);
        EXPECT_EQ(treeLine, expected) << "level " << level;
        dir += "/d";
    }
    // Fourteen slashes after "/r" make depth 15 and 28 spaces, so 11 + 28 = 39 characters stand
    // before the name and one letter fits. One slash more makes 41, and the spaces themselves are
    // cut to 40.
    BuildRowTexts(context, "/r" + std::string(14, '/') + "NAME", 0, treeLine, sizeLine, color, barLength);
    EXPECT_EQ(treeLine, "0 Bytes" + std::string(32, ' ') + "n");
    BuildRowTexts(context, "/r" + std::string(15, '/') + "NAME", 0, treeLine, sizeLine, color, barLength);
    EXPECT_EQ(treeLine, "0 Bytes" + std::string(33, ' '));
}

TEST(BuildRowTexts, MultiByteNamesAreCutAtWholeCharacters) {
    const TRowContext context("/DATA", 1, 1);
    std::string treeLine;
    std::string sizeLine;
    TColor color;
    std::int32_t barLength;

    // Upper and lower case are built side by side because the tree line lowers the accented
    // letters too, while the size line must show them as given.
    std::string upper;
    std::string lower;
    for (int i = 0; i < 30; ++i) {
        upper += "\xC3\x89";  // É
        lower += "\xC3\xA9";  // é
    }
    BuildRowTexts(context, "/DATA/" + upper, 0, treeLine, sizeLine, color, barLength);
    // 11 + 4 characters in front: 25 letters fit.
    EXPECT_EQ(treeLine, "0 Bytes        " + lower.substr(0, 50));
    EXPECT_EQ(Utf8Length(treeLine), 40u);
    EXPECT_EQ(sizeLine, "0 Bytes    " + upper);  // the relative path keeps its case

    std::string emoji;
    for (int i = 0; i < 30; ++i) emoji += "\xF0\x9F\x98\x80";
    BuildRowTexts(context, "/DATA/" + emoji, 0, treeLine, sizeLine, color, barLength);
    // Each emoji is one character of four bytes, so the 25 that fit take 100 bytes.
    EXPECT_EQ(treeLine, "0 Bytes        " + emoji.substr(0, 25 * 4));

    // Three-byte letters after ASCII: the cut lands between two sequences.
    std::string mixed = "ab";
    for (int i = 0; i < 30; ++i) mixed += "\xE2\x82\xAC";
    BuildRowTexts(context, "/DATA/" + mixed, 0, treeLine, sizeLine, color, barLength);
    // The two ASCII letters use up two of the 25 places, which leaves 23 letters of three bytes.
    EXPECT_EQ(treeLine, "0 Bytes        ab" + mixed.substr(2, 23 * 3));
}

TEST(BuildRowTexts, InvalidUtf8NamesStillGiveARow) {
    const TRowContext context("/DATA", 1, 1);
    std::string treeLine;
    std::string sizeLine;
    TColor color;
    std::int32_t barLength;

    BuildRowTexts(context, "/DATA/Bad\xFF\xC3(X", 2048, treeLine, sizeLine, color, barLength);
    // The byte 0xC3 is not followed by a continuation byte, so it stands alone. Broken bytes are
    // copied as they are, and the letters around them are still lowered.
    EXPECT_EQ(treeLine, "2 KB           bad\xFF\xC3(x");
    EXPECT_EQ(sizeLine, "2 KB       Bad\xFF\xC3(X");

    // Each lone byte is one character of its own.
    BuildRowTexts(context, "/DATA/" + std::string(40, '\x80'), 0, treeLine, sizeLine, color, barLength);
    EXPECT_EQ(treeLine, "0 Bytes        " + std::string(25, '\x80'));

    // A sequence cut short by the 40-character limit stays whole or goes.
    BuildRowTexts(context,
                  "/DATA/" + std::string(24, 'a') +
                      "\xE2\x82\xAC"
                      "b",
                  0, treeLine, sizeLine, color, barLength);
    // In front of the three-byte letter are 11 + 4 + 24 = 39 characters, so it takes the last
    // place with all its bytes and "b" goes.
    EXPECT_EQ(treeLine, "0 Bytes        " + std::string(24, 'a') + "\xE2\x82\xAC");
    // Without its third byte the sequence counts as two lone bytes, and only the first one fits.
    // The literal is split because "b" is a hex digit and would otherwise become part of the
    // escape before it.
    BuildRowTexts(context,
                  "/DATA/" + std::string(24, 'a') +
                      "\xE2\x82"
                      "b",
                  0, treeLine, sizeLine, color, barLength);
    EXPECT_EQ(treeLine, "0 Bytes        " + std::string(24, 'a') + "\xE2");
}

TEST(BuildRowTexts, RelativePathIsCutAt255Characters) {
    const TRowContext context("/DATA", 1, 1);
    std::string treeLine;
    std::string sizeLine;
    TColor color;
    std::int32_t barLength;

    std::string longName;
    for (int i = 0; i < 300; ++i) longName += "\xC3\xA9";
    BuildRowTexts(context, "/DATA/" + longName, 0, treeLine, sizeLine, color, barLength);
    // 255 letters of two bytes each are kept, after a size column that does not count towards the
    // limit.
    EXPECT_EQ(sizeLine, "0 Bytes    " + longName.substr(0, 255 * 2));

    // The last "/" lies beyond the first 255 characters: depth 2 for the
    // indentation, yet the name is still what follows it.
    const std::string deep = "/DATA/" + std::string(250, 'a') + "/" + std::string(100, 'b');
    BuildRowTexts(context, deep, 0, treeLine, sizeLine, color, barLength);
    // The 255 characters are counted from the start of the relative path: 250 "a", the slash and
    // the first four "b".
    EXPECT_EQ(sizeLine, "0 Bytes    " + deep.substr(6, 255));
    EXPECT_EQ(treeLine, "0 Bytes    " + std::string(4, ' ') + std::string(25, 'b'));
}

TEST(TRowContext, RelativePath) {
    // RelativePath skips as many characters as the selected directory has, plus one for the
    // joining slash unless the directory ends in one. It does not compare the two paths, which is
    // why "/aXb" still gives an answer below.
    EXPECT_EQ(TRowContext("/DATA", 1, 0).RelativePath("/DATA/Reports/Old"), "Reports/Old");
    EXPECT_EQ(TRowContext("/DATA", 1, 0).RelativePath("/DATA"), "");
    EXPECT_EQ(TRowContext("/", 1, 0).RelativePath("/usr/lib"), "usr/lib");
    EXPECT_EQ(TRowContext("/", 1, 0).RelativePath("/"), "");
    EXPECT_EQ(TRowContext("/a/", 2, 0).RelativePath("/a/b"), "b");
    EXPECT_EQ(TRowContext("/a/", 2, 0).RelativePath("/aXb"), "b");  // no joining "/" to skip
    EXPECT_EQ(TRowContext("/a", 1, 0).RelativePath("/aXb"), "b");
    EXPECT_EQ(TRowContext("/a", 1, 0).RelativePath("/aX"), "");
    EXPECT_EQ(TRowContext("/\xC3\xA9", 1, 0).RelativePath("/\xC3\xA9/x"), "x");
    // A selected directory ending in an incomplete sequence counts it as lone bytes.
    EXPECT_EQ(TRowContext("/\xE2\x82", 1, 0).RelativePath("/\xE2\x82/x"), "x");
    // The directory counts as three characters, "/" and two lone bytes, and one more is skipped.
    // In the path the same bytes are part of a whole letter, so the four skipped are "/", that
    // letter, "x" and "/".
    EXPECT_EQ(TRowContext("/\xE2\x82", 1, 0).RelativePath("/\xE2\x82\xACx/y"), "y");
}

// A path that ends in a slash has an empty last name, and one with no slash is its own last name.
// The result is cut to 255 characters.
TEST(LastName, AfterTheLastSlash) {
    EXPECT_EQ(LastName("/DATA/Reports/Old"), "Old");
    EXPECT_EQ(LastName("/DATA"), "DATA");
    EXPECT_EQ(LastName("/"), "");
    EXPECT_EQ(LastName("/DATA/"), "");
    EXPECT_EQ(LastName("plain"), "plain");
    EXPECT_EQ(LastName("/" + std::string(300, 'x')), std::string(255, 'x'));
}

// A size with the column text and colour expected for it; the text carries no fill, which is added
// when a row is built.
struct TSizeCase {
    std::int64_t Size;
    const char* Text;
    TColor Color;
};

class SizeTextTest : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(SizeTextTest, UnitColourAndNumber) {
    // The string starts filled, so the test fails if SizeText appends to the old text instead of
    // replacing it.
    std::string text = "left over";
    EXPECT_EQ(SizeText(GetParam().Size, text), GetParam().Color);
    EXPECT_EQ(text, GetParam().Text);
}

// A case's name for test runners: the number, "Minus" for its sign, "Point"
// for its decimal point ("Minus1", "1Point5E3"); stable from build to build.
std::string CaseName(double Value) {
    std::ostringstream text;
    // Six digits, the default, would print both 100000001 and 99999999 as 1e+08. The bar cases use
    // each with size 1000000, so two tests would get the same name, which GoogleTest does not
    // accept.
    text.precision(12);
    text << Value;
    std::string name;
    // Test names may hold only letters, digits and underscores, so signs and points become words
    // and a plus is dropped: 1e-300 becomes "1eMinus300".
    for (char c : text.str()) {
        if (c == '-')
            name += "Minus";
        else if (c == '.')
            name += "Point";
        else if (c == '+')
            continue;
        else if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    }
    if (name == "inf") return "Infinity";
    // Some libraries print the sign of a NaN, so both spellings lead to one name.
    if (name == "nan" || name == "Minusnan") return "NaN";
    return name;
}
std::string CaseName(std::int64_t Value) {
    // Negating the smallest value as a signed number would overflow. Subtracting it from 0 as
    // unsigned gives its magnitude, 9223372036854775808.
    std::uint64_t magnitude = Value < 0 ? 0 - std::uint64_t(Value) : std::uint64_t(Value);
    return (Value < 0 ? "Minus" : "") + std::to_string(magnitude);
}

// Bytes run up to 1024, KB up to 1024000 and MB from there on, each with its colour. Numbers keep
// three significant digits, drop trailing zeros and take an exponent from 1000 up: 1024001 bytes
// are 0.9766 MB, shown as 0.977, and 5368709120 are 5120 MB, shown as 5.12E3.
INSTANTIATE_TEST_SUITE_P(Boundaries, SizeTextTest,
                         ::testing::Values(TSizeCase{0, "0 Bytes", clGreen}, TSizeCase{-1, "-1 Bytes", clGreen},
                                           TSizeCase{1, "1 Bytes", clGreen}, TSizeCase{999, "999 Bytes", clGreen},
                                           TSizeCase{1000, "1E3 Bytes", clGreen}, TSizeCase{1004, "1E3 Bytes", clGreen},
                                           TSizeCase{1005, "1.01E3 Bytes", clGreen},
                                           TSizeCase{1024, "1.02E3 Bytes", clGreen}, TSizeCase{1025, "1 KB", clNavy},
                                           TSizeCase{1536, "1.5 KB", clNavy}, TSizeCase{1022976, "999 KB", clNavy},
                                           TSizeCase{1024000, "1E3 KB", clNavy}, TSizeCase{1024001, "0.977 MB", clRed},
                                           TSizeCase{1048576, "1 MB", clRed}, TSizeCase{5368709120, "5.12E3 MB", clRed},
                                           TSizeCase{std::numeric_limits<std::int64_t>::max(), "8.8E12 MB", clRed}),
                         [](const ::testing::TestParamInfo<TSizeCase>& Info) { return CaseName(Info.param.Size); });

// A record keeps the size column of its size-order row in a few bytes of its
// own: the column of every size fits them whole, whatever the decimal
// separator.
TEST(SizeText, EveryColumnFitsARecordsSizeLine) {
    std::vector<std::int64_t> sizes;
    for (std::int64_t s = 0; s <= 4096; ++s) sizes.push_back(s);
    // Stopping p at a tenth of the maximum keeps both p *= 10 and 9 * p + 1 within range. The
    // steps of one either side reach the sizes where rounding or the number of digits changes.
    for (std::int64_t p = 1; p <= std::numeric_limits<std::int64_t>::max() / 10; p *= 10)
        for (std::int64_t k = 1; k <= 9; ++k)
            for (std::int64_t d : {-1, 0, 1}) sizes.push_back(k * p + d);
    // Bit 62 is the highest that a positive signed value can hold, so the shift stops there.
    for (int bit = 10; bit < 63; ++bit)
        for (std::int64_t d : {-1, 0, 1}) sizes.push_back((std::int64_t(1) << bit) + d);
    sizes.push_back(std::numeric_limits<std::int64_t>::max());
    const TRowContext context("/DATA", 2, 1);
    // The separator is shared through Application and the other texts expected here use ".", so
    // the old one is kept and set again after the loops.
    const char saved = Application->DecimalSeparator();
    for (const char separator : {'.', ','}) {
        Application->SetDecimalSeparator(separator);
        for (const std::int64_t size : sizes) {
            std::string treeLine, head;
            TColor color;
            std::int32_t barLength;
            BuildRowParts(context, "/DATA", size, treeLine, head, color, barLength);
            TSizeLine line;
            line.SetSelf(head);
            // Comparing the whole text shows a column that was cut short when stored; the "."
            // stands for the selected directory itself.
            ASSERT_EQ(line.Text("/DATA"), head + ".") << size;
        }
    }
    Application->SetDecimalSeparator(saved);
}

TEST(BuildRowTexts, FillDependsOnTheSizeTextLength) {
    // With base 2, "/DATA/x" is indented by two spaces, the smallest step.
    const TRowContext context("/DATA", 2, 1);
    std::string treeLine;
    std::string sizeLine;
    TColor color;
    std::int32_t barLength;
    struct TFillCase {
        std::int64_t Size;
        const char* SizeLine;
    };
    const TFillCase cases[] = {
        {1000, "1E3 Bytes  x"},                              // 9 characters: two spaces
        {1022976, "999 KB     x"},                           // 6 characters: five spaces
        {1004, "1E3 Bytes  x"},    {1005, "1.01E3 Bytesx"},  // 12 characters: none
        {1024, "1.02E3 Bytesx"},   {1025, "1 KB       x"},
    };
    for (const TFillCase& c : cases) {
        BuildRowTexts(context, "/DATA/x", c.Size, treeLine, sizeLine, color, barLength);
        EXPECT_EQ(sizeLine, c.SizeLine) << c.Size;
        // The tree line has the same padded column, so the expected text is the size line without
        // its "x", then the indentation and the name, which is lower case already.
        EXPECT_EQ(treeLine, std::string(c.SizeLine).substr(0, std::string(c.SizeLine).size() - 1) + "  x") << c.Size;
    }
}

// Expected is 150 * Size / Reference as a whole number, and Reference is a double so that zero,
// infinity and NaN can be tried as well.
struct TBarCase {
    std::int64_t Size;
    double Reference;
    std::int32_t Expected;
};

class BarLengthTest : public ::testing::TestWithParam<TBarCase> {};

// A half goes to the even neighbour: 3 of 300 is 1.5 and gives 2, 5 of 300 is 2.5 and gives 2 too,
// and 7 of 300 is 3.5 and gives 4.
TEST_P(BarLengthTest, RoundsHalfToEvenAndClamps) {
    EXPECT_EQ(BarLengthOf(GetParam().Size, GetParam().Reference), GetParam().Expected);
}

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
// A bar length is a 32-bit number, and these are the ends it is held to when the quotient does not
// fit.
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// The clamp is met from both sides: 14316557 * 150 = 2147483550 still fits, while 14316558 * 150 =
// 2147483700 is above 2147483647 and is held there. A reference of 0, -0.0, infinity or NaN gives
// 0, and a negative one turns the sign round.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarLengthTest,
    ::testing::Values(
        // Reference 300: Size / 2 exactly.
        TBarCase{1, 300, 0}, TBarCase{3, 300, 2}, TBarCase{5, 300, 2}, TBarCase{7, 300, 4}, TBarCase{9, 300, 4},
        TBarCase{-1, 300, 0}, TBarCase{-3, 300, -2}, TBarCase{-5, 300, -2}, TBarCase{-7, 300, -4},
        TBarCase{301, 300, 150}, TBarCase{2, 300, 1}, TBarCase{299, 300, 150},
        // Just off the half goes the nearer way.
        TBarCase{1000001, 300000000, 1}, TBarCase{999999, 300000000, 0}, TBarCase{1000000, 100000001, 1},
        TBarCase{1000000, 99999999, 2}, TBarCase{1251079, 1251079, 150}, TBarCase{1203000, 1251079, 144},
        TBarCase{0, 1, 0}, TBarCase{123, 0, 0}, TBarCase{123, -0.0, 0}, TBarCase{1000, -1, -150000},
        TBarCase{-1000, -1, 150000}, TBarCase{Int64Max, 1, Int32Max}, TBarCase{Int64Min, 1, Int32Min},
        TBarCase{1, 1e-300, Int32Max}, TBarCase{14316557, 1, 2147483550}, TBarCase{14316558, 1, Int32Max},
        TBarCase{-14316558, 1, Int32Min}, TBarCase{14316557, -1, -2147483550},
        TBarCase{1, std::numeric_limits<double>::infinity(), 0},
        TBarCase{1, std::numeric_limits<double>::quiet_NaN(), 0}),
    [](const ::testing::TestParamInfo<TBarCase>& Info) {
        // The size takes the integer overload and the reference the double one, so large sizes
        // keep all their digits. Size 1 of 300 is named "1_Of_300".
        return CaseName(Info.param.Size) + "_Of_" + CaseName(Info.param.Reference);
    });

}  // namespace
