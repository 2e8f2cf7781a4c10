#include "results/RowText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/Strings.h"
#include "results/FloatFormat.h"

namespace {

// Spaces enough for the widest indentation and fill, appended by slicing.
constexpr std::string_view Spaces = "                                        ";
static_assert(Spaces.size() >= RowIndentChars && Spaces.size() >= RowSizeFieldChars);

// Byte length of the first RowPathChars characters; a path no longer than
// that in bytes cannot have more characters, which spares the scan for
// nearly every path.
std::size_t PathPrefixBytes(std::string_view Path) {
    if (Path.size() <= RowPathChars) return Path.size();
    return Utf8PrefixBytes(Path, RowPathChars);
}

}  // namespace

int PathDepth(std::string_view Path) {
    // "/" is never part of a multi-byte sequence, so counting bytes counts
    // characters. Eight bytes at a time: in each byte of w ^ "////////",
    // the top bit of t is set exactly where that byte is 0, where a "/" was.
    const std::string_view prefix = Path.substr(0, PathPrefixBytes(Path));
    constexpr std::uint64_t slashes = 0x2F2F2F2F2F2F2F2Full, low7 = 0x7F7F7F7F7F7F7F7Full;
    std::size_t at = 0;
    int depth = 0;
    for (; at + 8 <= prefix.size(); at += 8) {
        std::uint64_t w;
        std::memcpy(&w, prefix.data() + at, 8);
        const std::uint64_t x = w ^ slashes;
        const std::uint64_t t = ~(((x & low7) + low7) | x | low7);
        // One bit for each "/", added up in the top byte.
        depth += int(((t >> 7) * 0x0101010101010101ull) >> 56);
    }
    return depth + int(std::count(prefix.begin() + std::ptrdiff_t(at), prefix.end(), '/'));
}

std::size_t IndentWidth(int Depth, int BaseDepth) {
    if (Depth < BaseDepth) return 0;
    const std::int64_t levels = std::int64_t(Depth) - std::int64_t(BaseDepth) + 1;
    return levels >= std::int64_t(RowIndentChars / 2) ? RowIndentChars : std::size_t(levels) * 2;
}

std::int32_t BarLengthOf(std::int64_t Size, double Reference) {
    if (Reference == 0) return 0;
    const double quotient = static_cast<double>(Size) * 150.0 / Reference;
    if (std::isnan(quotient)) return 0;
    // Rounded by hand rather than with the FPU's current mode, which a
    // library may have changed.
    double rounded = std::floor(quotient);
    const double fraction = quotient - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
    constexpr double low = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (rounded <= low) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= high) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

TColor SizeText(std::int64_t Size, std::string& Text) {
    const double value = static_cast<double>(Size);
    TColor color;
    std::string_view unit;
    std::string number;
    if (Size > 1024000) {
        number = FloatToStrF(value / 1024.0 / 1024.0, ffGeneral, 3, 2);
        unit = " MB";
        color = clRed;
    } else if (Size > 1024) {
        number = FloatToStrF(value / 1024.0, ffGeneral, 3, 2);
        unit = " KB";
        color = clNavy;
    } else {
        number = FloatToStrF(value, ffGeneral, 3, 2);
        unit = " Bytes";
        color = clGreen;
    }
    Text.assign(number);
    Text.append(unit);
    Text.resize(Utf8PrefixBytes(Text, RowSizeTextChars));
    return color;
}

std::string_view LastName(std::string_view Path) {
    const std::size_t slash = Path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? Path : Path.substr(slash + 1);
    return name.substr(0, PathPrefixBytes(name));
}

TRowContext::TRowContext(std::string_view SelectedDir, int BaseDepth, double Reference)
    : FSelectedDir(SelectedDir),
      FEndsWithSlash(!SelectedDir.empty() && SelectedDir.back() == '/'),
      FBaseDepth(BaseDepth),
      FReference(Reference) {
    FSkipChars = Utf8Length(SelectedDir) + (FEndsWithSlash ? 0 : 1);
}

std::string_view TRowContext::RelativePath(std::string_view Path) const {
    std::size_t start;
    const std::size_t dirBytes = FSelectedDir.size();
    // A path that really lies below the selected directory starts with its
    // bytes followed by "/" (or the directory ends in one), and a "/" cannot
    // continue a sequence, so the characters to skip are exactly those bytes.
    // Anything else is counted the slow way.
    if (Path.size() >= dirBytes && Path.compare(0, dirBytes, FSelectedDir) == 0 &&
        (FEndsWithSlash || (Path.size() > dirBytes && Path[dirBytes] == '/')))
        start = dirBytes + (FEndsWithSlash ? 0 : 1);
    else
        start = Utf8PrefixBytes(Path, FSkipChars);
    std::string_view rest = Path.substr(std::min(start, Path.size()));
    return rest.substr(0, PathPrefixBytes(rest));
}

std::string_view BuildRowParts(const TRowContext& Context, std::string_view Path, std::int64_t Size,
                               std::string& TreeLine, std::string& SizeLine, TColor& Color, std::int32_t& BarLength) {
    Color = SizeText(Size, SizeLine);
    std::size_t fieldChars = Utf8Length(SizeLine);
    if (fieldChars < RowSizeFieldChars) {
        SizeLine.append(Spaces.substr(0, RowSizeFieldChars - fieldChars));
        fieldChars = RowSizeFieldChars;
    }

    TreeLine.assign(SizeLine);
    std::size_t treeChars = fieldChars;
    if (treeChars < RowTreeLineChars) {
        const std::size_t indent =
            std::min(IndentWidth(PathDepth(Path), Context.BaseDepth()), RowTreeLineChars - treeChars);
        TreeLine.append(Spaces.substr(0, indent));
        treeChars += indent;
    }
    if (treeChars < RowTreeLineChars) {
        // Only as much of the name as can show is lower-cased.
        const std::string_view name = LastName(Path);
        AppendLowerCase(name.substr(0, Utf8PrefixBytes(name, RowTreeLineChars - treeChars)), TreeLine);
    }
    TreeLine.resize(Utf8PrefixBytes(TreeLine, RowTreeLineChars));

    BarLength = BarLengthOf(Size, Context.Reference());
    return Path == Context.SelectedDir() ? std::string_view(".") : Context.RelativePath(Path);
}

void BuildRowTexts(const TRowContext& Context, std::string_view Path, std::int64_t Size, std::string& TreeLine,
                   std::string& SizeLine, TColor& Color, std::int32_t& BarLength) {
    SizeLine.append(BuildRowParts(Context, Path, Size, TreeLine, SizeLine, Color, BarLength));
}
