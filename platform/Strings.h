// Byte strings counted in characters. Paths and row texts are bytes as the
// file system gives them; where a text has a greatest length it counts UTF-8
// sequences as characters, a byte that starts no valid sequence as one
// character of its own, and never cuts a sequence in half.
#pragma once

#include <cstddef>
#include <cstring>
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
// first N characters. Texts of up to InlineBytes bytes (every ASCII text of
// the lengths the program uses) are held in the object itself, so a million
// of them cost no allocation; longer ones (many multi-byte characters) live
// on the heap.
template <std::size_t N>
class TShortString {
public:
    static constexpr std::size_t InlineBytes = 46;
    static_assert(N * 4 <= 255, "the length is held in one byte");

    TShortString() {
        FBuf[0] = 0;
        FBuf[SizeAt] = 0;
    }
    TShortString(std::string_view s) : TShortString() { Assign(s); }
    TShortString(const TShortString& o) : TShortString() { Assign(o.view()); }
    TShortString& operator=(const TShortString& o) {
        if (this != &o) Assign(o.view());
        return *this;
    }
    TShortString& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }
    ~TShortString() { Release(); }

    std::string str() const { return std::string(view()); }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    bool operator==(std::string_view s) const { return view() == s; }
    std::size_t size() const { return static_cast<unsigned char>(FBuf[SizeAt]); }
    bool empty() const { return size() == 0; }
    const char* data() const { return OnHeap() ? HeapPtr() : FBuf; }

private:
    static constexpr std::size_t SizeAt = InlineBytes + 1;
    bool OnHeap() const { return size() > InlineBytes; }
    char* HeapPtr() const {
        char* p;
        std::memcpy(&p, FBuf, sizeof p);
        return p;
    }
    void Release() {
        if (OnHeap()) delete[] HeapPtr();
        FBuf[0] = 0;
        FBuf[SizeAt] = 0;
    }
    void Assign(std::string_view s) {
        s = Utf8Left(s, N);
        if (!s.empty() && s.data() >= data() && s.data() < data() + size()) {
            // A part of itself.
            const std::string copy(s);
            Assign(std::string_view(copy));
            return;
        }
        if (s.size() > InlineBytes) {
            char* heap = new char[s.size() + 1];
            s.copy(heap, s.size());
            heap[s.size()] = 0;
            Release();
            std::memcpy(FBuf, &heap, sizeof heap);
        } else {
            Release();
            s.copy(FBuf, s.size());
            FBuf[s.size()] = 0;
        }
        FBuf[SizeAt] = static_cast<char>(s.size());
    }
    char FBuf[InlineBytes + 2];  // text and NUL, or the heap pointer; the size last
};
