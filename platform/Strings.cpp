#include "platform/Strings.h"

#include <cstdint>
#include <cstring>

#include <locale.h>
#include <wctype.h>

namespace {

inline bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Paths are mostly ASCII; eight such bytes are eight characters.
inline bool IsAsciiWord(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

locale_t CaseLocale() {
    // Loaded once and never freed; towlower_l only reads it, so every thread
    // may share it. A system without a UTF-8 C locale gets ASCII folding only.
    static const locale_t locale = [] {
        locale_t loaded = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (loaded == locale_t(0)) loaded = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(0));
        return loaded;
    }();
    return locale;
}

// Lower-casing keeps every byte length, so it can work in place on a copy of
// the input: the text never grows or shrinks and stays one character per
// character.
void LowerCaseInPlace(char* text, std::size_t size) {
    auto* p = reinterpret_cast<unsigned char*>(text);
    std::size_t i = 0;
    locale_t locale = locale_t(0);
    bool localeLoaded = false;
    while (i < size) {
        unsigned char c = p[i];
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') p[i] = static_cast<unsigned char>(c + ('a' - 'A'));
            ++i;
            continue;
        }
        std::size_t len = Utf8SeqLen(std::string_view(text, size), i);
        if (len == 1) {
            ++i;
            continue;
        }
        if (!localeLoaded) {
            locale = CaseLocale();
            localeLoaded = true;
        }
        if (locale == locale_t(0)) {
            i += len;
            continue;
        }
        unsigned cp;
        if (len == 2)
            cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
        else if (len == 3)
            cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
        else
            cp = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
        unsigned lower = static_cast<unsigned>(towlower_l(static_cast<wint_t>(cp), locale));
        if (lower != cp) {
            // A lower case that needs another byte count (U+0130 to "i", the
            // Kelvin sign to "k", ...) would shift the text; such letters stay.
            if (len == 2 && lower >= 0x80 && lower <= 0x7FF) {
                p[i] = static_cast<unsigned char>(0xC0 | (lower >> 6));
                p[i + 1] = static_cast<unsigned char>(0x80 | (lower & 0x3F));
            } else if (len == 3 && lower >= 0x800 && lower <= 0xFFFF && (lower < 0xD800 || lower > 0xDFFF)) {
                p[i] = static_cast<unsigned char>(0xE0 | (lower >> 12));
                p[i + 1] = static_cast<unsigned char>(0x80 | ((lower >> 6) & 0x3F));
                p[i + 2] = static_cast<unsigned char>(0x80 | (lower & 0x3F));
            } else if (len == 4 && lower >= 0x10000 && lower <= 0x10FFFF) {
                p[i] = static_cast<unsigned char>(0xF0 | (lower >> 18));
                p[i + 1] = static_cast<unsigned char>(0x80 | ((lower >> 12) & 0x3F));
                p[i + 2] = static_cast<unsigned char>(0x80 | ((lower >> 6) & 0x3F));
                p[i + 3] = static_cast<unsigned char>(0x80 | (lower & 0x3F));
            }
        }
        i += len;
    }
}

}  // namespace

std::size_t Utf8SeqLen(std::string_view s, std::size_t i) {
    const std::size_t size = s.size();
    if (i >= size) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char c = p[i];
    if (c < 0x80) return 1;
    if (c < 0xC2 || c > 0xF4) return 1;  // stray continuation byte, overlong two-byte lead, or beyond U+10FFFF
    if (c < 0xE0) return i + 1 < size && IsContinuation(p[i + 1]) ? 2 : 1;

    // The second byte's range is what rules out overlongs, surrogates and
    // code points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c == 0xE0)
        low = 0xA0;
    else if (c == 0xED)
        high = 0x9F;
    else if (c == 0xF0)
        low = 0x90;
    else if (c == 0xF4)
        high = 0x8F;
    if (i + 1 >= size || p[i + 1] < low || p[i + 1] > high) return 1;
    if (i + 2 >= size || !IsContinuation(p[i + 2])) return 1;
    if (c < 0xF0) return 3;
    return i + 3 < size && IsContinuation(p[i + 3]) ? 4 : 1;
}

std::size_t Utf8Length(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t size = s.size();
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size && IsAsciiWord(p + i)) {
            i += 8;
            count += 8;
        } else {
            i += p[i] < 0x80 ? 1 : Utf8SeqLen(s, i);
            ++count;
        }
    }
    return count;
}

std::size_t Utf8PrefixBytes(std::string_view s, std::size_t n) {
    const std::size_t size = s.size();
    if (size <= n) return size;  // no more characters than bytes
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (n > 0 && i < size) {
        if (n >= 8 && i + 8 <= size && IsAsciiWord(p + i)) {
            i += 8;
            n -= 8;
        } else {
            i += p[i] < 0x80 ? 1 : Utf8SeqLen(s, i);
            --n;
        }
    }
    return i;
}

std::string AnsiLowerCase(std::string_view s) {
    std::string result(s);
    LowerCaseInPlace(result.data(), result.size());
    return result;
}

void AppendLowerCase(std::string_view s, std::string& out) {
    const std::size_t start = out.size();
    out.append(s);
    LowerCaseInPlace(out.data() + start, s.size());
}
