#include "results/OrderAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "analysis/DirData.h"
#include "platform/Threads.h"

// The order worked out beside the passes waits for memory still being given
// back when it starts (the run's reader, which goes as the order starts),
// so that its keys do not add to it; it is the name order all the same.
TEST(OrderAhead, IsWorkedOutOnceTheMemoryLetGoBeforeItHasGone) {
    TDirData c, a, b;
    c.Path = "/t/c";
    a.Path = "/t/a";
    b.Path = "/t/b";
    TDirList list;
    for (TDirData* d : {&c, &a, &b}) list.Add(d);

    TSlowToGo slow;
    auto gate = slow.Gate;
    LetGoAside(std::move(slow), LetGoAsideFrom);
    TOrderAhead ahead;
    ahead.Start(list, 2);
    std::atomic<bool> released{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        gate->Release();
    });
    std::vector<TDirData*> sorted;
    const bool taken = ahead.Take(list, sorted);
    const bool afterRelease = released.load();
    opener.join();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(afterRelease) << "the order was worked out while the memory was still going";
    EXPECT_EQ(sorted, (std::vector<TDirData*>{&a, &b, &c}));
}
