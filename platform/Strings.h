// Byte strings counted in characters. Paths and row texts are bytes as the
// file system gives them; where a text has a greatest length it counts UTF-8
// sequences as characters, a byte that starts no valid sequence as one
// character of its own, and never cuts a sequence in half.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length in bytes of the UTF-8 sequence that starts at s[i] (1 for a byte that
// starts no valid sequence, 0 when i is past the end). Overlong forms,
// surrogates and code points above U+10FFFF are not valid sequences.
std::size_t Utf8SeqLen(std::string_view s, std::size_t i);

// Number of characters in s.
std::size_t Utf8Length(std::string_view s);

// Byte length of the first n characters of s (all of s when it has fewer).
std::size_t Utf8PrefixBytes(std::string_view s, std::size_t n);

// The first n characters of s.
inline std::string_view Utf8Left(std::string_view s, std::size_t n) {
    return s.substr(0, Utf8PrefixBytes(s, n));
}

// Lower-cases letters; every character stays one character. ASCII letters and
// the letters of valid UTF-8 sequences whose lower case has the same encoded
// length are changed; other bytes are kept.
std::string AnsiLowerCase(std::string_view s);

// AnsiLowerCase(s) appended to out; no allocation beyond out's own growth.
// Safe to call from several threads at once.
void AppendLowerCase(std::string_view s, std::string& out);

// A string of at most N characters: a longer text assigned to it keeps its
// first N characters.
template <std::size_t N>
class TShortString {
public:
    TShortString() = default;
    TShortString(std::string_view s) { Assign(s); }
    TShortString& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }
    const std::string& str() const { return FText; }
    operator const std::string&() const { return FText; }
    bool operator==(std::string_view s) const { return FText == s; }
    std::size_t size() const { return FText.size(); }
    bool empty() const { return FText.empty(); }
    const char* c_str() const { return FText.c_str(); }
    std::size_t capacity() const { return FText.capacity(); }

private:
    void Assign(std::string_view s) { FText.assign(Utf8Left(s, N)); }
    std::string FText;
};
