#include "analysis/DirData.h"

#include <algorithm>
#include <functional>
#include <new>
#include <vector>

#include "platform/NeverDestroyed.h"
#include "platform/PagesAhead.h"
#include "platform/Threads.h"

namespace {

// Slots of one record's size, handed out from slabs in order; a record given
// back leaves its slot to the next one. Every slab goes back to the heap when
// the last record does, so that memory follows the list, not its largest size.
class TRecordPool {
public:
    void* Take() {
        if (FFree) {
            TFree* slot = FFree;
            FFree = slot->Next;
            ++FLive;
            return slot;
        }
        if (FLeft == 0) NewSlab();
        void* slot = FNext;
        FNext += sizeof(TDirData);
        --FLeft;
        ++FLive;
        return slot;
    }
    // Whether the next Take needs a slab that the thread is still making.
    bool RoomComing() { return !FFree && FLeft == 0 && FSlabs.size() >= TDirData::SlabsAheadFrom && FAhead.Behind(); }
    void WaitForRoom(std::chrono::milliseconds For) { FAhead.WaitReady(For); }
    void LetRoomAheadGo() { FAhead.LetStockGo(); }
    // Every record there is, when Count is how many there are and none has
    // been given back since the slabs were taken: destroyed in the order they
    // lie in their slabs, and the slabs given back.
    bool DestroyAll(std::size_t Count, const std::function<void()>& Between) {
        if (Count == 0 || Count != FLive || FFree) return false;
        // The pool is empty from here on: a record made meanwhile (in
        // Between) takes a slab of its own.
        std::vector<void*> slabs;
        slabs.swap(FSlabs);
        FAhead.LetStockGo();
        const std::size_t leftInLast = FLeft;
        FNext = nullptr;
        FLeft = 0;
        FLive = 0;
        const std::size_t perSlab = TDirData::RecordsPerSlab;
        std::size_t sinceBetween = 0;
        for (std::size_t s = 0; s < slabs.size(); ++s) {
            char* slab = static_cast<char*>(slabs[s]);
            const std::size_t used = s + 1 < slabs.size() ? perSlab : perSlab - leftInLast;
            for (std::size_t k = 0; k < used; ++k)
                reinterpret_cast<TDirData*>(slab + k * sizeof(TDirData))->~TDirData();
            sinceBetween += used;
            if (Between && sinceBetween >= TDirData::DisposalSlice && s + 1 < slabs.size()) {
                sinceBetween = 0;
                Between();
            }
        }
        LetSlabsGo(std::move(slabs));
        return true;
    }
    void Give(void* Record) {
        auto* slot = static_cast<TFree*>(Record);
        slot->Next = FFree;
        FFree = slot;
        if (--FLive == 0) Release();
    }

private:
    struct TFree {
        TFree* Next;
    };
    static_assert(sizeof(TDirData) >= sizeof(TFree) && alignof(TDirData) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    // The slabs given back on a thread of their own: the last of a list of
    // millions to go gives the top of the heap they lie in back to the
    // system, all at once (tens of milliseconds).
    struct TSlabs {
        std::vector<void*> Slabs;
        TSlabs(std::vector<void*>&& S) : Slabs(std::move(S)) {}
        TSlabs(TSlabs&&) = default;
        ~TSlabs() {
            for (void* slab : Slabs) ::operator delete(slab);
        }
    };
    static void LetSlabsGo(std::vector<void*>&& Slabs) {
        const std::size_t bytes = Slabs.size() * RecordSlabBytes;
        LetGoAside(TSlabs(std::move(Slabs)), bytes);
    }

    // Throws std::bad_alloc, with nothing changed.
    void NewSlab() {
        // Twice the room when it is full: a reserve of one more would move
        // the whole list of slabs for every slab.
        GrowAhead(FSlabs, FSlabs.size() + 1);
        // The slabs of a list of many records are made ready on a thread of
        // their own (see PagesAhead.h), where the system may make the
        // writer wait for their pages.
        void* ahead = FSlabs.size() >= TDirData::SlabsAheadFrom ? FAhead.Take(FSlabs.size()) : nullptr;
        FNext = static_cast<char*>(ahead ? ahead : ::operator new(RecordSlabBytes));
        FSlabs.push_back(FNext);
        FLeft = TDirData::RecordsPerSlab;
    }
    void Release() {
        FAhead.LetStockGo();
        LetSlabsGo(std::move(FSlabs));
        FSlabs.clear();
        FFree = nullptr;
        FNext = nullptr;
        FLeft = 0;
    }

    std::vector<void*> FSlabs;
    TBlocksAhead FAhead{RecordSlabBytes, TDirData::SlabsAhead};
    TFree* FFree = nullptr;
    char* FNext = nullptr;
    std::size_t FLeft = 0;
    std::size_t FLive = 0;
};

// Never destroyed: a record disposed of during the program's exit still
// finds it.
TRecordPool& Pool() {
    static TNeverDestroyed<TRecordPool> pool;
    return *pool;
}

}  // namespace

void* TDirData::operator new(std::size_t Bytes) {
    // Anything of another size (a class derived from the record) would not
    // fit a slot.
    if (Bytes != sizeof(TDirData)) return ::operator new(Bytes);
    return Pool().Take();
}

bool TDirData::RoomComing() {
    return Pool().RoomComing();
}

void TDirData::WaitForRoom(std::chrono::milliseconds For) {
    Pool().WaitForRoom(For);
}

void TDirData::LetRoomAheadGo() {
    Pool().LetRoomAheadGo();
}

bool TDirData::DisposeOfAll(std::size_t Count, const std::function<void()>& Between) {
    return Pool().DestroyAll(Count, Between);
}

void TDirData::operator delete(void* Record, std::size_t Bytes) noexcept {
    if (!Record) return;
    if (Bytes != sizeof(TDirData)) return ::operator delete(Record);
    Pool().Give(Record);
}
