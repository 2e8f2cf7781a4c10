#include "analysis/PathText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "platform/NeverDestroyed.h"
#include "platform/PagesAhead.h"

namespace {

// The blocks paths are written into, by number. New paths go at the end of
// the newest block; a path longer than a block's eighth gets a block of its
// own, so that no block is left mostly empty. A block whose last path goes
// back is given back to the heap, except the newest, which starts again
// from its beginning.
class TPathBlocks {
public:
    // Bytes bytes in a block, and that block's number. Throws std::bad_alloc
    // with nothing changed.
    char* Take(std::size_t Bytes, std::uint32_t& Number) {
        if (Bytes > BlockBytes / 8) return TakeBlock(Bytes, Number);
        if (FNewest == None || FUsed + Bytes > BlockBytes) {
            char* bytes = TakeBlock(BlockBytes, Number);
            FNewest = Number;
            FUsed = Bytes;
            return bytes;
        }
        TBlock& newest = FBlocks[FNewest];
        char* bytes = newest.Bytes + FUsed;
        FUsed += Bytes;
        ++newest.Live;
        Number = FNewest;
        return bytes;
    }
    // Whether Take(Bytes) would take a block that the thread is still making.
    bool RoomComing(std::size_t Bytes) {
        if (Bytes > BlockBytes / 8 || (FNewest != None && FUsed + Bytes <= BlockBytes)) return false;
        return FBlocks.size() - FUnused.size() >= TPathText::BlocksAheadFrom && FAhead.Behind();
    }
    void WaitForRoom(std::chrono::milliseconds For) { FAhead.WaitReady(For); }
    void LetRoomAheadGo() { FAhead.LetStockGo(); }
    void Give(std::uint32_t Number) noexcept {
        TBlock& block = FBlocks[Number];
        if (--block.Live != 0) return;
        if (Number == FNewest) {
            FUsed = 0;
            return;
        }
        ::operator delete(block.Bytes);
        block.Bytes = nullptr;
        FUnused.push_back(Number);  // has room: every number was reserved there
        if (FBlocks.size() - FUnused.size() < TPathText::BlocksAheadFrom / 2) FAhead.LetStockGo();
    }

private:
    static constexpr std::size_t BlockBytes = 64 * 1024;
    static constexpr std::uint32_t None = ~std::uint32_t(0);
    struct TBlock {
        char* Bytes = nullptr;
        std::uint32_t Live = 0;  // paths in the block
    };

    // A block of Bytes with one path in it.
    char* TakeBlock(std::size_t Bytes, std::uint32_t& Number) {
        if (FUnused.empty()) {
            if (FBlocks.size() >= None) throw std::bad_alloc();
            GrowAhead(FBlocks, FBlocks.size() + 1);
            GrowAhead(FUnused, FBlocks.size() + 1);
        }
        // The blocks of the paths of a list of many records are made ready on
        // a thread of their own (see PagesAhead.h), where the system may
        // make the writer wait for their pages.
        const std::size_t inUse = FBlocks.size() - FUnused.size();
        void* ahead = Bytes == BlockBytes && inUse >= TPathText::BlocksAheadFrom ? FAhead.Take(inUse) : nullptr;
        char* bytes = static_cast<char*>(ahead ? ahead : ::operator new(Bytes));
        if (FUnused.empty()) {
            Number = std::uint32_t(FBlocks.size());
            FBlocks.emplace_back();
        } else {
            Number = FUnused.back();
            FUnused.pop_back();
        }
        FBlocks[Number] = {bytes, 1};
        return bytes;
    }

    std::vector<TBlock> FBlocks;
    std::vector<std::uint32_t> FUnused;  // numbers of blocks given back
    TBlocksAhead FAhead{BlockBytes, TPathText::BlocksAhead};
    std::uint32_t FNewest = None;
    std::size_t FUsed = 0;  // bytes taken in the newest block
};

// Never destroyed: a path given back during the program's exit still finds
// its block.
TPathBlocks& Blocks() {
    static TNeverDestroyed<TPathBlocks> blocks;
    return *blocks;
}

}  // namespace

void TPathText::Assign(std::initializer_list<std::string_view> Pieces) {
    std::size_t size = 0;
    for (std::string_view piece : Pieces) size += piece.size();
    if (size >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("path too long");
    if (size == 0) {
        Release();
        FData = "";
        FSize = 0;
        FBlock = NoBlock;
        return;
    }
    std::uint32_t block;
    char* bytes = Blocks().Take(size + 1, block);
    // The old bytes stay where they are until the new ones are written, so
    // a piece may come from them.
    char* at = bytes;
    for (std::string_view piece : Pieces) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
    *at = 0;
    Release();
    FData = bytes;
    FSize = std::uint32_t(size);
    FBlock = block;
}

bool TPathText::RoomComing(std::size_t Size) {
    return Blocks().RoomComing(Size + 1);
}

void TPathText::WaitForRoom(std::chrono::milliseconds For) {
    Blocks().WaitForRoom(For);
}

void TPathText::LetRoomAheadGo() {
    Blocks().LetRoomAheadGo();
}

void TPathText::Release() noexcept {
    if (FBlock != NoBlock) Blocks().Give(FBlock);
}

std::ostream& operator<<(std::ostream& Out, const TPathText& Path) {
    return Out << Path.view();
}
