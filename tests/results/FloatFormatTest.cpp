/*
 * Checks a formatter that writes a double with at most three significant digits, in plain or
 * exponent notation. Fixed tables pin down chosen strings. The larger sweeps pass generated values
 * to a checker, which compares the formatter with a slower model working on exact decimal digits.
 * The wrapper that takes its decimal separator from Application is tested apart, because that
 * setting outlives a single call.
 */
#include "results/FloatFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Forms.h"

namespace {

struct TFormatCase {
    double Value;
    char Separator;
    const char* Expected;
};

// Several rows pin down the rounding of halves: 100.5 gives 101 and 2.125 gives 2.13, where
// rounding to even would give 100 and 2.12. Others sit where the notation changes, as 999 against
// 999.5, or 0.00045 against 0.000045.
TEST(FloatFormatTest, KnownValues) {
    const double negativeZero = -0.0;
    const TFormatCase cases[] = {
        {0.0, '.', "0"},
        {negativeZero, '.', "0"},
        {0.5, '.', "0.5"},
        {1.0, '.', "1"},
        {1.5, '.', "1.5"},
        {2.0, '.', "2"},
        {9.996, '.', "10"},
        {12.34, '.', "12.3"},
        {120.0, '.', "120"},
        {123.4, '.', "123"},
        {999.0, '.', "999"},
        {999.5, '.', "1E3"},
        {1000.0, '.', "1E3"},
        {1005.0, '.', "1.01E3"},
        {1023.9, '.', "1.02E3"},
        {1024.0, '.', "1.02E3"},
        {12345.0, '.', "1.23E4"},
        {2147483647.0, '.', "2.15E9"},
        {100.5, '.', "101"},
        {101.5, '.', "102"},
        {1.125, '.', "1.13"},
        {2.125, '.', "2.13"},
        {0.0625, '.', "0.0625"},
        {1.0 / 1024, '.', "0.000977"},
        {0.00045, '.', "0.00045"},
        {0.000045, '.', "4.5E-5"},
        {-0.5, '.', "-0.5"},
        {-2048.0, '.', "-2.05E3"},
        {-1.0 / 1048576, '.', "-9.54E-7"},
        {1023999.0 / 1024, '.', "1E3"},
        {500000000000.0 / 1048576, '.', "4.77E5"},
        {1.5, ',', "1,5"},
        {0.000045, ',', "4,5E-5"},
        {-0.0625, ',', "-0,0625"},
        {1024.0, ',', "1,02E3"},
        {120.0, ',', "120"},
    };
    for (const TFormatCase& c : cases)
        EXPECT_EQ(FormatGeneral3(c.Value, c.Separator), c.Expected)
            << "value " << c.Value << " separator " << c.Separator;
}

TEST(FloatFormatTest, ExtremeMagnitudes) {
    const TFormatCase cases[] = {
        {std::numeric_limits<double>::max(), '.', "1.8E308"},
        {-std::numeric_limits<double>::max(), '.', "-1.8E308"},
        {std::numeric_limits<double>::min(), '.', "2.23E-308"},
        {std::numeric_limits<double>::denorm_min(), '.', "4.94E-324"},
        {9223372036854775807.0, '.', "9.22E18"},
        {-9223372036854775808.0, '.', "-9.22E18"},
        {18446744073709551616.0, '.', "1.84E19"},
        {1e100, '.', "1E100"},
        {1e-100, '.', "1E-100"},
    };
    for (const TFormatCase& c : cases)
        EXPECT_EQ(FormatGeneral3(c.Value, c.Separator), c.Expected) << "value " << c.Value;
}

TEST(FloatFormatTest, FloatToStrFUsesProcessSeparator) {
    // The separator belongs to the shared Application object, so it is put back at the end for
    // later tests. A failed EXPECT does not leave the function, so the restore is still reached.
    const char saved = Application->DecimalSeparator();
    Application->SetDecimalSeparator('.');
    EXPECT_EQ(FloatToStrF(1.5, ffGeneral, 3, 2), "1.5");
    EXPECT_EQ(FloatToStrF(12345.0, ffGeneral, 3, 0), "1.23E4");
    Application->SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStrF(1.5, ffGeneral, 3, 2), "1,5");
    EXPECT_EQ(FloatToStrF(0.000045, ffGeneral, 3, 2), "4,5E-5");
    EXPECT_EQ(FloatToStrF(999.0, ffGeneral, 3, 2), "999");
    Application->SetDecimalSeparator(saved);
}

// Only a precision of 3 is accepted here. The last argument is no ground for refusal, as the call
// with 7 shows.
TEST(FloatFormatTest, FloatToStrFRejectsOtherPrecisions) {
    EXPECT_THROW(FloatToStrF(1.5, ffGeneral, 2, 2), std::invalid_argument);
    EXPECT_THROW(FloatToStrF(1.5, ffGeneral, 4, 2), std::invalid_argument);
    EXPECT_THROW(FloatToStrF(1.5, ffGeneral, 15, 2), std::invalid_argument);
    EXPECT_NO_THROW(FloatToStrF(1.5, ffGeneral, 3, 7));
}

// Independent model of the format: the exact decimal expansion of the double (a double m * 2^-k has exactly k
// fractional decimal digits, so fixed notation with k digits loses nothing), rounded on the digit string.
std::string ReferenceFormat(double Value, char Separator) {
    // Zero must leave early: it has no non-zero digit for the search below to find. This also
    // drops the sign of negative zero.
    if (Value == 0) return "0";
    const bool negative = std::signbit(Value);
    const double magnitude = std::fabs(Value);

    int binExp = 0;
    // The fraction lies in [0.5, 1), so scaling by 2^53 gives a whole mantissa, and its trailing
    // zero bits show where the lowest set bit stands. For 0.0625, binExp is -3 and the mantissa
    // 2^52, so lowBit is -3 - 53 + 52 = -4 and four decimals suffice.
    const double fraction = std::frexp(magnitude, &binExp);
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64 - 11));
    const int lowBit = binExp - 53 + std::countr_zero(mantissa);
    const int fractionDigits = std::max(0, -lowBit);

    // The longest expansion is that of the smallest subnormals, with 1074 decimals after "0.", so
    // 2000 characters are enough.
    std::vector<char> buffer(2000);
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::fixed,
                                      fractionDigits);
    if (result.ec != std::errc()) return "to_chars failed";
    const std::string text(buffer.data(), result.ptr);

    const size_t point = text.find('.');
    const std::string intPart = text.substr(0, point);
    const std::string fracPart = point == std::string::npos ? std::string() : text.substr(point + 1);
    const std::string all = intPart + fracPart;
    const size_t first = all.find_first_not_of('0');
    // The value reads as 0.ddd * 10^exponent, with the first d not zero. 12.34 gives 2; 0.0625 has
    // the digits 00625 with one before the point and two leading zeros, so it gives -1.
    int exponent = static_cast<int>(intPart.size()) - static_cast<int>(first);
    const std::string significant = all.substr(first);

    std::string kept = significant.substr(0, 3);
    kept.resize(3, '0');
    // The digits are exact, so the fourth alone decides: 5 or more means at least half, and a tie
    // grows in magnitude.
    if (significant.size() > 3 && significant[3] >= '5') {
        // A carry runs left through the nines. For 999.5 all three become zero, so kept restarts
        // as 100 and exponent goes from 3 to 4, which prints as 1E3.
        int i = 2;
        while (i >= 0 && kept[i] == '9') kept[i--] = '0';
        if (i < 0) {
            kept = "100";
            ++exponent;
        } else {
            ++kept[i];
        }
    }
    while (kept.back() == '0') kept.pop_back();

    std::string out = negative ? "-" : "";
    const int count = static_cast<int>(kept.size());
    // Plain notation covers exponents -3 to 3. 0.00045 has -3 and stays plain, while 0.000045 has
    // -4 and becomes 4.5E-5; one is subtracted because the printed form has a digit before the
    // separator.
    if (exponent > 3 || exponent < -3) {
        out += kept[0];
        if (count > 1) out += Separator + kept.substr(1);
        out += "E" + std::to_string(exponent - 1);
    } else if (exponent >= 1) {
        // Trailing zeros were stripped from kept, so those before the decimal point must be
        // restored: 120 arrives as "12" with exponent 3 and gets one zero back.
        const int shown = std::min(exponent, count);
        out += kept.substr(0, shown) + std::string(exponent - shown, '0');
        if (count > exponent) out += Separator + kept.substr(exponent);
    } else {
        out += "0";
        out += Separator;
        out += std::string(-exponent, '0') + kept;
    }
    return out;
}

// Counts the comparisons and mismatches of one test and gives its verdict when destroyed, so an
// instance must live inside the test's body.
class TReferenceChecker {
public:
    void Check(double Value) {
        for (double v : {Value, -Value}) {
            ++FChecked;
            const std::string got = FormatGeneral3(v, '.');
            const std::string want = ReferenceFormat(v, '.');
            // The counter rises on each mismatch, but only the first ten are printed, so a broad
            // failure does not flood the log.
            if (got != want && FFailures++ < 10)
                ADD_FAILURE() << "value " << v << " (bits 0x" << std::hex << std::bit_cast<uint64_t>(v) << std::dec
                              << "): got " << got << ", reference " << want;
        }
    }

    // A byte count as the callers see it: plain, in KiB and in MiB.
    void CheckByteCount(int64_t Bytes) {
        const auto value = static_cast<double>(Bytes);
        Check(value);
        // Dividing by 1024 only lowers the binary exponent here, so the sole rounding is in the
        // conversion to double, for counts beyond 2^53.
        Check(value / 1024);
        Check(value / 1024 / 1024);
    }

    ~TReferenceChecker() { EXPECT_EQ(FFailures, 0) << "of " << FChecked << " values"; }

private:
    int64_t FChecked = 0;
    int64_t FFailures = 0;
};

TEST(FloatFormatTest, ReferenceSmallByteCounts) {
    TReferenceChecker checker;
    for (int64_t bytes = 0; bytes <= 200000; ++bytes) checker.CheckByteCount(bytes);
}

TEST(FloatFormatTest, ReferenceRandomByteCounts) {
    TReferenceChecker checker;
    // The fixed seed makes each run test the same values, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 300000; ++i) checker.CheckByteCount(static_cast<int64_t>(static_cast<uint32_t>(random())));
    for (int i = 0; i < 300000; ++i) {
        // Spread over every bit length, not just the top few.
        const int shift = static_cast<int>(random() % 64);
        // With a shift of 0 the top bit may be set, which makes the byte count negative.
        checker.CheckByteCount(static_cast<int64_t>(random() >> shift));
    }
    checker.CheckByteCount(std::numeric_limits<int64_t>::max());
    checker.CheckByteCount(std::numeric_limits<int64_t>::min());
}

TEST(FloatFormatTest, ReferenceAroundDecadesAndRoundingBoundaries) {
    TReferenceChecker checker;
    const int64_t maxBytes = std::numeric_limits<int64_t>::max();
    for (int64_t scale : {int64_t{1}, int64_t{1024}, int64_t{1048576}}) {
        // The power needs 128 bits: the step that ends the loop for scale 1 reaches 10^19, beyond
        // int64_t.
        for (__int128 power = 1; power * scale <= maxBytes; power *= 10) {
            const __int128 centre = power * scale;
            // The window of 600 bytes takes in the rounding edge below 1000 KiB: 999.5 KiB lies
            // 512 bytes under the centre.
            for (int delta = -600; delta <= 600; ++delta) {
                const __int128 bytes = centre + delta;
                if (bytes >= 0 && bytes <= maxBytes) checker.CheckByteCount(static_cast<int64_t>(bytes));
            }
        }
        // Byte counts whose scaled value lies at (digits + 1/2) * 10^k: the half-way points of the rounding.
        for (int k = -6; k <= 18; ++k) {
            for (int digits = 100; digits <= 999; ++digits) {
                // Twice the value is kept so that the half stays whole: digits 100 at scale 1024
                // with k = 0 gives 205824, hence 102912 bytes, exactly 100.5 KiB. Where a division
                // truncates, the two bytes tried on either side cover the loss.
                __int128 twice = static_cast<__int128>(2 * digits + 1) * scale;
                for (int i = 0; i < k; ++i) twice *= 10;
                for (int i = 0; i > k; --i) twice /= 10;
                const __int128 centre = twice / 2;
                for (int delta = -2; delta <= 2; ++delta) {
                    const __int128 bytes = centre + delta;
                    if (bytes >= 0 && bytes <= maxBytes) checker.CheckByteCount(static_cast<int64_t>(bytes));
                }
            }
        }
    }
}

// Every exactly representable (digits + 1/2) * 10^k, with the neighbouring doubles on either side.
TEST(FloatFormatTest, ExactHalvesRoundAwayFromZero) {
    TReferenceChecker checker;
    int ties = 0;
    for (int k = -4; k <= 20; ++k) {
        for (int digits = 100; digits <= 999; ++digits) {
            // (2 * digits + 1) * 10^k / 2 = odd * 2^(k - 1) with odd = (2 * digits + 1) * 5^k, which is a double
            // exactly when odd is a whole number below 2^53.
            int64_t odd = 2 * digits + 1;
            bool exact = true;
            for (int i = 0; i < k && exact; ++i) {
                // Testing after each factor ends the loop long before odd could overflow.
                odd *= 5;
                exact = odd < (int64_t{1} << 53);
            }
            for (int i = 0; i > k && exact; --i) {
                // A negative k needs a factor 5 for each step. Digits 112 with k = -2 start at 225
                // and leave 9, and 9 * 2^-3 is the tie 1.125.
                exact = odd % 5 == 0;
                odd /= 5;
            }
            if (!exact) continue;
            const double tie = std::ldexp(static_cast<double>(odd), k - 1);
            ++ties;
            const double above = std::nextafter(tie, std::numeric_limits<double>::infinity());
            const double below = std::nextafter(tie, 0.0);
            // The tie must round like the double just above it and unlike the one just below,
            // which shows that it goes up.
            EXPECT_EQ(FormatGeneral3(tie, '.'), FormatGeneral3(above, '.')) << "tie " << tie;
            EXPECT_NE(FormatGeneral3(tie, '.'), FormatGeneral3(below, '.')) << "tie " << tie;
            const std::string negative = FormatGeneral3(-tie, '.');
            ASSERT_FALSE(negative.empty());
            EXPECT_EQ(negative[0], '-') << "tie " << tie;
            EXPECT_EQ(negative.substr(1), FormatGeneral3(tie, '.')) << "tie " << tie;
            for (double v : {tie, above, below, tie * 1024, tie / 1024, tie / 1048576}) checker.Check(v);
        }
    }
    // Guards against a loop that skips nearly everything: k from 0 to 18 alone yields 17100 ties.
    EXPECT_GT(ties, 10000);
}

// Doubles no byte count produces: every binary exponent, subnormals, and random bit patterns.
TEST(FloatFormatTest, ReferenceAnyFiniteDouble) {
    TReferenceChecker checker;
    std::mt19937_64 random(7);
    // Stopping before 0x7ff leaves out infinities and NaNs; exponent 0 brings in zero and the
    // subnormals.
    for (int biased = 0; biased < 0x7ff; ++biased) {
        const uint64_t exponentBits = static_cast<uint64_t>(biased) << 52;
        for (uint64_t fraction : {uint64_t{0}, uint64_t{1}, (uint64_t{1} << 52) - 1, uint64_t{1} << 51})
            checker.Check(std::bit_cast<double>(exponentBits | fraction));
        // The shift leaves 52 random bits, so the chosen exponent is not disturbed.
        for (int i = 0; i < 8; ++i) checker.Check(std::bit_cast<double>(exponentBits | (random() >> 12)));
    }
    for (int k = -324; k <= 308; ++k) {
        for (const char* digits : {"1", "9.995", "9.9949999999999", "1.005", "1.0049999999999"}) {
            const std::string text = std::string(digits) + "e" + std::to_string(k);
            double v = std::strtod(text.c_str(), nullptr);
            // At the ends of the range the text can underflow to zero or overflow, as 9.995e308
            // does.
            if (v == 0 || std::isinf(v)) continue;
            checker.Check(v);
            double up = v;
            double down = v;
            for (int step = 0; step < 3; ++step) {
                up = std::nextafter(up, std::numeric_limits<double>::infinity());
                down = std::nextafter(down, 0.0);
                if (std::isfinite(up)) checker.Check(up);
                // Stepping down from the smallest subnormals reaches zero, which is left out.
                if (down != 0) checker.Check(down);
            }
        }
    }
    for (int i = 0; i < 200000; ++i) {
        const double v = std::bit_cast<double>(random());
        // Random bits can also form a NaN or an infinity, which the model cannot expand into
        // digits.
        if (std::isfinite(v)) checker.Check(v);
    }
}

}  // namespace
