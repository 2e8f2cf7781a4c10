#include "results/OrderAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/DirData.h"
#include "platform/Threads.h"

namespace {

// Something that takes until Release to go (or five seconds, so that a
// failure cannot hang the run).
struct TSlowToGo {
    struct TGate {
        std::mutex Lock;
        std::condition_variable Wake;
        bool Open = false;
    };
    std::shared_ptr<TGate> Gate = std::make_shared<TGate>();
    TSlowToGo() = default;
    TSlowToGo(TSlowToGo&&) = default;
    ~TSlowToGo() {
        if (!Gate) return;
        std::unique_lock<std::mutex> lock(Gate->Lock);
        Gate->Wake.wait_for(lock, std::chrono::seconds(5), [&] { return Gate->Open; });
    }
};

}  // namespace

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
        std::lock_guard<std::mutex> lock(gate->Lock);
        gate->Open = true;
        gate->Wake.notify_all();
    });
    std::vector<TDirData*> sorted;
    const bool taken = ahead.Take(list, sorted);
    const bool afterRelease = released.load();
    opener.join();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(afterRelease) << "the order was worked out while the memory was still going";
    EXPECT_EQ(sorted, (std::vector<TDirData*>{&a, &b, &c}));
}
