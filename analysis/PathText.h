// The full path a record holds: its bytes, as the file system gives them,
// and a zero after them.
//
// A large disk gives a million records, each with a path of 150 bytes or so
// that never changes once the walk has made it. A heap block apiece would
// add its header and its rounding, about 20 bytes a path, and disposing of
// the list would visit every block. So paths are written one after another
// into blocks of their own, and each block counts the paths still in it:
// giving a path back touches that count alone, and the block goes back to
// the heap with its last path (PathText.cpp).
//
// Paths are made, copied and given back on the GUI thread alone, as the
// records that hold them are.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>

class TPathText {
public:
    // Once the paths fill BlocksAheadFrom blocks of their own (4 MB), an
    // eighth as many more, up to BlocksAhead, are kept ready, their pages in
    // place, on a thread of their own (platform/PagesAhead.h); the thread
    // stops once they fill fewer than half as many.
    static constexpr std::size_t BlocksAheadFrom = 64;
    static constexpr std::size_t BlocksAhead = 64;
    // Whether a path of Size bytes made next would need a block that the
    // thread is still making ready; WaitForRoom waits up to For meanwhile.
    static bool RoomComing(std::size_t Size);
    static void WaitForRoom(std::chrono::milliseconds For);
    // The blocks made ready go back, and none is made ready until a path
    // needs a block again: for when no paths are made for a while.
    static void LetRoomAheadGo();

    TPathText() = default;
    TPathText(std::string_view Text) { Assign({Text}); }
    TPathText(const TPathText& Other) { Assign({Other.view()}); }
    TPathText(TPathText&& Other) noexcept { Steal(Other); }
    TPathText& operator=(const TPathText& Other) {
        if (this != &Other) Assign({Other.view()});
        return *this;
    }
    TPathText& operator=(TPathText&& Other) noexcept {
        if (this != &Other) {
            Release();
            Steal(Other);
        }
        return *this;
    }
    TPathText& operator=(std::string_view Text) {
        Assign({Text});
        return *this;
    }
    ~TPathText() { Release(); }

    // The pieces one after another. Throws std::bad_alloc (or
    // std::length_error) with the path unchanged; a piece may lie in the
    // path itself.
    void Assign(std::initializer_list<std::string_view> Pieces);

    std::string_view view() const { return {FData, FSize}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return FData; }
    const char* c_str() const { return FData; }
    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }

    friend bool operator==(const TPathText& A, std::string_view B) { return A.view() == B; }
    friend std::ostream& operator<<(std::ostream& Out, const TPathText& Path);

private:
    static constexpr std::uint32_t NoBlock = ~std::uint32_t(0);
    void Release() noexcept;
    void Steal(TPathText& Other) noexcept {
        FData = Other.FData;
        FSize = Other.FSize;
        FBlock = Other.FBlock;
        Other.FData = "";
        Other.FSize = 0;
        Other.FBlock = NoBlock;
    }

    const char* FData = "";  // the empty path takes no block
    std::uint32_t FSize = 0;
    std::uint32_t FBlock = NoBlock;  // the block FData lies in
};
