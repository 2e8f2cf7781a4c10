/*
 * Turns a double into text with three significant digits, by integer arithmetic alone, so no
 * rounding of the floating-point unit enters the result. FormatGeneral3 takes the bits of the
 * value apart, estimates its decimal exponent and has ScaledFloor deliver the leading digits as a
 * small integer; then it rounds once and lays the digits out. ScaledFloor works in 64 or 128 bits
 * where the intermediate value fits and in TBigNum where it does not. FloatToStrF is the checked
 * entry that supplies the application's separator.
 */
#include "results/FloatFormat.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/Forms.h"

namespace {

using TUInt128 = unsigned __int128;

// Ends at 10^19, the largest power of ten that 64 bits hold, so an index must stay within 0 to 19.
constexpr uint64_t Pow10Table[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// Ends at 10^22 because a 53-bit mantissa times 10^22 still fits 128 bits (below 2^127), while
// times 10^23 it may not.
struct TPow10Wide {
    TUInt128 FValues[23];

    constexpr TPow10Wide() : FValues{} {
        FValues[0] = 1;
        for (int i = 1; i < 23; ++i) FValues[i] = FValues[i - 1] * 10;
    }
};

constexpr TPow10Wide Pow10Wide;

// Unsigned little-endian multi-word integer, just big enough for a 53-bit mantissa times 2^1024 or times 10^330.
// Used only for magnitudes outside the range the 128-bit paths cover, so it favours simplicity over speed.
struct TBigNum {
    // 1280 bits. The largest Scale that FormatGeneral3 asks for is 327, whose product stays below
    // 2^1140, or 36 words. The methods do not check the capacity, so a caller with wider ranges
    // must enlarge it.
    static constexpr int Capacity = 40;
    uint32_t FWords[Capacity];
    int FSize;

    explicit TBigNum(uint64_t Value) : FWords{}, FSize(0) {
        while (Value != 0) {
            FWords[FSize++] = static_cast<uint32_t>(Value);
            Value >>= 32;
        }
    }

    // The carry cannot overflow: the largest word times the largest factor plus the largest carry
    // is still below 2^64.
    void MulSmall(uint32_t Factor) {
        uint64_t carry = 0;
        for (int i = 0; i < FSize; ++i) {
            uint64_t cur = static_cast<uint64_t>(FWords[i]) * Factor + carry;
            FWords[i] = static_cast<uint32_t>(cur);
            carry = cur >> 32;
        }
        if (carry != 0) FWords[FSize++] = static_cast<uint32_t>(carry);
    }

    // Long division from the top word down. The remainder is always less than Divisor, so each
    // partial quotient fits one word. The final remainder is dropped, which makes this a floor.
    // Divisor must not be zero.
    void DivSmall(uint32_t Divisor) {
        uint64_t rem = 0;
        for (int i = FSize - 1; i >= 0; --i) {
            uint64_t cur = (rem << 32) | FWords[i];
            FWords[i] = static_cast<uint32_t>(cur / Divisor);
            rem = cur % Divisor;
        }
        while (FSize > 0 && FWords[FSize - 1] == 0) --FSize;
    }

    // Works in place, so it must run from the top word down: each word is built from words at or
    // below its own position, which are still unshifted. The extra word takes the bits pushed out
    // of the old top one and is trimmed if it stays zero.
    void ShiftLeft(int Bits) {
        int words = Bits / 32;
        int bits = Bits % 32;
        int newSize = FSize + words + 1;
        for (int i = newSize - 1; i >= 0; --i) {
            int src = i - words;
            uint64_t hi = (src >= 0 && src < FSize) ? FWords[src] : 0;
            uint64_t lo = (src - 1 >= 0 && src - 1 < FSize) ? FWords[src - 1] : 0;
            FWords[i] =
                bits == 0 ? static_cast<uint32_t>(hi) : static_cast<uint32_t>((hi << bits) | (lo >> (32 - bits)));
        }
        FSize = newSize;
        while (FSize > 0 && FWords[FSize - 1] == 0) --FSize;
    }

    // The low 64 bits of this >> Bits.
    uint64_t Bits64From(int Bits) const {
        uint64_t result = 0;
        for (int b = 0; b < 64; b += 32) {
            int bit = Bits + b;
            int word = bit / 32;
            int off = bit % 32;
            uint64_t lo = word < FSize ? FWords[word] : 0;
            uint64_t hi = word + 1 < FSize ? FWords[word + 1] : 0;
            uint64_t part = off == 0 ? lo : ((lo >> off) | (hi << (32 - off)));
            result |= (part & 0xffffffffull) << b;
        }
        return result;
    }
};

// floor(Mantissa * 2^BinExp * 10^Scale); the caller picks Scale so that the result has four or five digits.
uint64_t ScaledFloor(uint64_t Mantissa, int BinExp, int Scale) {
    if (Scale >= 0) {
        if (BinExp >= 0) return (Mantissa << BinExp) * Pow10Table[Scale];
        if (Scale <= 22) {
            // With Scale at most 22, FormatGeneral3 passes a BinExp no lower than -115, so the
            // shift stays below the 128-bit width.
            TUInt128 product = static_cast<TUInt128>(Mantissa) * Pow10Wide.FValues[Scale];
            return static_cast<uint64_t>(product >> -BinExp);
        }
        TBigNum product(Mantissa);
        int rest = Scale;
        for (; rest >= 9; rest -= 9) product.MulSmall(1000000000u);
        product.MulSmall(static_cast<uint32_t>(Pow10Table[rest]));
        return product.Bits64From(-BinExp);
    }
    int drop = -Scale;
    if (BinExp < 0) {
        // Dropping the binary fraction first does not change the floor of the quotient.
        uint64_t whole = Mantissa >> -BinExp;
        return whole / Pow10Table[drop];
    }
    // 53 bits shifted by at most 11 fill 64 bits exactly; the next limit, 75, does the same for
    // 128.
    if (BinExp <= 11) return (Mantissa << BinExp) / Pow10Table[drop];
    if (BinExp <= 75) {
        TUInt128 whole = static_cast<TUInt128>(Mantissa) << BinExp;
        if (drop <= 19) return static_cast<uint64_t>(whole / Pow10Table[drop]);
        // 10^20 and above are not in the table, so the division is split; flooring twice gives the
        // same result as flooring once by the product.
        return static_cast<uint64_t>(whole / Pow10Table[19] / Pow10Table[drop - 19]);
    }
    TBigNum whole(Mantissa);
    whole.ShiftLeft(BinExp);
    for (; drop >= 9; drop -= 9) whole.DivSmall(1000000000u);
    whole.DivSmall(static_cast<uint32_t>(Pow10Table[drop]));
    return whole.Bits64From(0);
}

// Writes the decimal digits at Out without a terminator and returns the position after them. The
// do loop makes zero come out as "0".
char* WriteUnsigned(char* Out, unsigned Value) {
    char tmp[12];
    int len = 0;
    do {
        tmp[len++] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    } while (Value != 0);
    while (len > 0) *Out++ = tmp[--len];
    return Out;
}

}  // namespace

// Example: 1536.0 gives decExp 4 and scaled 1536, which rounds to 154 and prints as "1.54E3".
std::string FormatGeneral3(double Value, char Separator) {
    uint64_t bits = std::bit_cast<uint64_t>(Value);
    bool negative = (bits >> 63) != 0;
    int biased = static_cast<int>((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((1ull << 52) - 1);

    if (biased == 0x7ff) {
        // Never produced from a byte count; kept readable rather than undefined.
        if (mantissa != 0) return "NAN";
        return negative ? "-INF" : "INF";
    }
    // Negative zero ends here too and loses its sign.
    if (biased == 0 && mantissa == 0) return "0";

    int binExp;
    int log2Floor;
    if (biased == 0) {
        binExp = -1074;
        // A subnormal has no implicit leading bit, so its magnitude comes from the highest bit
        // set: mantissa 1 gives -1074.
        log2Floor = -1074 + 63 - std::countl_zero(mantissa);
    } else {
        mantissa |= 1ull << 52;
        binExp = biased - 1075;
        log2Floor = biased - 1023;
    }

    // floor(log2Floor * log10(2)), exact over the whole double range; the decimal exponent is this plus one or two.
    int decExp = ((log2Floor * 78913) >> 18) + 1;
    // The estimate may be one too low, so scaled lies between 1000 and 19999. For 12.0 it is 12000
    // with decExp 1, and the step below makes that 1200 and 2.
    uint64_t scaled = ScaledFloor(mantissa, binExp, 4 - decExp);
    if (scaled >= 10000) {
        scaled /= 10;
        ++decExp;
    }
    // scaled now holds the first four digits, truncated; a fourth digit of 5 or more rounds up, which makes
    // exact halves go away from zero.
    unsigned rounded = static_cast<unsigned>(scaled / 10) + (scaled % 10 >= 5 ? 1u : 0u);
    // Rounding can carry into a fourth digit: 999.5 gives scaled 9995, then 1000, and prints as
    // "1E3".
    if (rounded == 1000) {
        rounded = 100;
        ++decExp;
    }

    char digits[3] = {static_cast<char>('0' + rounded / 100), static_cast<char>('0' + rounded / 10 % 10),
                      static_cast<char>('0' + rounded % 10)};
    // Trailing zeros are dropped; the loop stops at the latest at the first digit, which is never
    // zero here.
    int digitCount = 3;
    while (digits[digitCount - 1] == '0') --digitCount;

    // The longest text has ten characters, such as "-1.23E-308".
    char buffer[16];
    char* out = buffer;
    if (negative) *out++ = '-';
    // decExp counts the digits before the decimal point, so plain notation covers 0.0001 up to 999
    // after rounding.
    if (decExp > 3 || decExp < -3) {
        *out++ = digits[0];
        if (digitCount > 1) {
            *out++ = Separator;
            for (int i = 1; i < digitCount; ++i) *out++ = digits[i];
        }
        *out++ = 'E';
        int shown = decExp - 1;
        if (shown < 0) {
            *out++ = '-';
            shown = -shown;
        }
        out = WriteUnsigned(out, static_cast<unsigned>(shown));
    } else if (decExp >= 1) {
        // Puts back trimmed zeros that stand before the point: 100 has the single digit 1 and
        // decExp 3.
        for (int i = 0; i < decExp; ++i) *out++ = i < digitCount ? digits[i] : '0';
        if (digitCount > decExp) {
            *out++ = Separator;
            for (int i = decExp; i < digitCount; ++i) *out++ = digits[i];
        }
    } else {
        *out++ = '0';
        *out++ = Separator;
        for (int i = 0; i < -decExp; ++i) *out++ = '0';
        for (int i = 0; i < digitCount; ++i) *out++ = digits[i];
    }
    return std::string(buffer, static_cast<size_t>(out - buffer));
}

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits) {
    (void)Digits;
    if (Format != ffGeneral || Precision != 3)
        throw std::invalid_argument("FloatToStrF: only the general format with precision 3 is supported");
    return FormatGeneral3(Value, Application->DecimalSeparator());
}
