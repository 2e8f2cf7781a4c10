// The rows of the result list as a screen reader reads them: the share a bar
// shows, and the name, size and share taken from the row's text.
#include <gtest/gtest.h>

#include "results/RowName.h"

namespace {

TEST(BarShare, WholePercentOfTheAreaTheBarFillsAsDrawn) {
    struct {
        std::int32_t Length, Area;
        int Share;
    } cases[] = {
        {144, 150, 96},
        {150, 150, 100},
        {75, 150, 50},
        {5, 150, 3},
        {1, 150, 1},
        // Longer than the area: the bar ends at the frame.
        {151, 150, 100},
        {2147483647, 150, 100},
        // No bar shows.
        {0, 150, 0},
        {-1, 150, 0},
        {-2147483647 - 1, 150, 0},
        // No area yet.
        {10, 0, 0},
        {10, -1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(BarShare(c.Length, c.Area), c.Share) << c.Length << "/" << c.Area;
}

TEST(RowSpokenName, NameAsShownThenSizeThenShare) {
    struct {
        const char* Shown;
        const char* SizeText;
        std::size_t Indent;
        const char* Path;
        int Share;
        const char* Spoken;
    } cases[] = {
        // Name order: size column, indentation, lower-cased name.
        {"1.15 MB        reports", "1.15 MB", 4, "/data/Reports", 96, "reports, 1.15 MB, 96 %"},
        {"1.19 MB      data", "1.19 MB", 2, "/data", 100, "data, 1.19 MB, 100 %"},
        // A name that starts with spaces keeps them: only the indentation goes.
        {"44 KB           odd", "44 KB", 4, "/data/ odd", 3, " odd, 44 KB, 3 %"},
        // A size text of 12 characters has no fill.
        {"1.02E3 Bytes  tiny", "1.02E3 Bytes", 2, "/data/Tiny", 0, "tiny, 1.02E3 Bytes, 0 %"},
        // Size order: the path below the selected directory, or ".".
        {"1.02E3 BytesTiny", "1.02E3 Bytes", 0, "/data/Tiny", 0, "Tiny, 1.02E3 Bytes, 0 %"},
        {"2.93 KB    Reports/Old", "2.93 KB", 0, "/data/Reports/Old", 0, "Reports/Old, 2.93 KB, 0 %"},
        {"1.19 MB    .", "1.19 MB", 0, "/data", 100, "., 1.19 MB, 100 %"},
        // A volume's root in name order shows no name: its path stands in.
        {"1.19 MB      ", "1.19 MB", 2, "/", 100, "/, 1.19 MB, 100 %"},
        // Characters, not bytes, are counted to the name.
        {"2.93 KB      caf\xC3\xA9", "2.93 KB", 2, "/x/caf\xC3\xA9", 0, "caf\xC3\xA9, 2.93 KB, 0 %"},
        // A name cut at the end of the line is read as it is shown.
        {"0 Bytes                                a", "0 Bytes", 28, "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/abc", 0,
         "a, 0 Bytes, 0 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowSpokenName(c.Shown, c.SizeText, c.Indent, c.Path, c.Share), c.Spoken) << c.Shown;
}

}  // namespace
