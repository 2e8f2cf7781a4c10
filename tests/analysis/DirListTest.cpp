// Disposing of the list: every record and every path goes back, however the
// records stand, and a record the list does not hold stays.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Fixtures.h"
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

}  // namespace
