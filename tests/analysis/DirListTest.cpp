// The list: its index errors and exchanges, and disposing of it: every
// record and every path goes back, however the records stand, and a record
// the list does not hold stays.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "analysis/DirData.h"
#include "platform/Forms.h"
#include "platform/Threads.h"
#include "shell/Main.h"

namespace {

std::string PathOf(int Number) {
    return "/disposal/" + std::string(90, 'p') + "/" + std::to_string(Number);
}

TEST(DirList, FreeingGivesBackEveryRecordAndPath) {
    enum class TAlso { Nothing, OneHeldElsewhere, OneGoneBefore };
    const struct {
        const char* Name;
        TAlso Also;
    } cases[] = {
        {"the list holds every record", TAlso::Nothing},
        {"a record held outside the list", TAlso::OneHeldElsewhere},
        {"a record disposed of before", TAlso::OneGoneBefore},
    };
    TMainFormFixture form;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        form->FreeDirList();
        std::unique_ptr<TDirData> elsewhere;
        constexpr int records = 20000;
        // The list's own room stays with it.
        form->FDirList->Order().reserve(records);
        const long long before = HeapInUse();
        for (int k = 0; k < records; ++k) {
            auto* d = new TDirData;
            d->Path = PathOf(k);
            d->OwnSize = k;
            form->FDirList->Add(d);
        }
        if (c.Also == TAlso::OneHeldElsewhere) {
            elsewhere = std::make_unique<TDirData>();
            elsewhere->Path = PathOf(-1);
        }
        if (c.Also == TAlso::OneGoneBefore) {
            auto& raw = form->FDirList->Raw();
            delete raw[records / 2];
            raw.erase(raw.begin() + records / 2);
        }
        // Out of the order they were made in, as after a name sort.
        auto& order = form->FDirList->Order();
        std::reverse(order.begin(), order.end());
        ASSERT_GT(HeapInUse() - before, records * 100);
        form->FreeDirList();
        EXPECT_EQ(form->FDirList->Count(), 0);
        EXPECT_EQ(form->FCurrent, nullptr);
        if (elsewhere) {
            EXPECT_EQ(elsewhere->Path, PathOf(-1));
            // What the list gave back can be taken again without harm to it.
            for (int k = 0; k < 1000; ++k) form->FDirList->Add(new TDirData{TPathText(PathOf(k))});
            EXPECT_EQ(elsewhere->Path, PathOf(-1));
            form->FreeDirList();
            elsewhere.reset();
        }
        // Every slab and every block but the newest is back.
        EXPECT_LT(HeapInUse() - before, 80'000);
    }
}

// A run frees a very long list in slices with its dispatch between them:
// the window meanwhile finds the list empty, and a record made then (as a
// new run's) is one of a new lot and stays.
TEST(DirList, ARunFreesAVeryLongListWithDispatchesBetweenSlices) {
    TMainFormFixture form;
    form->FreeDirList();
    const long long before = HeapInUse();
    const std::size_t records = 2 * TDirData::DisposalSlice + 1;
    for (std::size_t k = 0; k < records; ++k) {
        auto* d = new TDirData;
        d->Path = "/p/" + std::to_string(k);
        form->FDirList->Add(d);
    }
    std::vector<int> countsSeen;
    Application->ProcessMessagesHook = [&] {
        countsSeen.push_back(form->FDirList->Count());
        if (countsSeen.size() == 1) {
            auto* d = new TDirData;
            d->Path = "/new";
            form->FDirList->Add(d);
        }
    };
    form->FreeDirList(true);
    Application->ProcessMessagesHook = nullptr;
    EXPECT_EQ(countsSeen, (std::vector<int>{0, 1}));
    ASSERT_EQ(form->FDirList->Count(), 1);
    EXPECT_EQ(form->FDirList->Items(0)->Path, "/new");
    form->FreeDirList();
    // Everything back but the list's room and the newest block of paths,
    // once what went on a thread of its own (the slabs of so many records)
    // has gone.
    WaitLetGoAside();
    EXPECT_LT(HeapInUse() - before, static_cast<long long>(records * sizeof(TDirData*)) + 200'000);
}

TEST(DirListTest, IndexErrorsNameTheIndex) {
    TDirList list;
    TDirData a, b, c;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    EXPECT_EQ(list.Items(2), &c);
    for (int bad : {3, -1, 100}) {
        try {
            list.Items(bad);
            ADD_FAILURE() << bad;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    list.Exchange(0, 2);
    EXPECT_EQ(list[0], &c);
    EXPECT_EQ(list[2], &a);
    list.Exchange(1, 1);
    EXPECT_EQ(list[1], &b);
    EXPECT_THROW(list.Exchange(0, 3), EListError);
    EXPECT_THROW(list.Exchange(-1, 0), EListError);
    EXPECT_EQ(list[0], &c);  // a failed exchange changes nothing
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.Items(0), EListError);
}

}  // namespace
