#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Where and whether a TSlowToGo went. Open lets it go; it goes by itself
// after five seconds, so that a failure cannot hang the run.
struct TGate {
    std::mutex Lock;
    std::condition_variable Wake;
    bool Open = false;
    bool Gone = false;
    std::thread::id GoneOn;
    void Release() {
        std::lock_guard<std::mutex> lock(Lock);
        Open = true;
        Wake.notify_all();
    }
    bool HasGone() {
        std::lock_guard<std::mutex> lock(Lock);
        return Gone;
    }
};

// Something that takes until its gate opens to go.
struct TSlowToGo {
    std::shared_ptr<TGate> Gate;
    explicit TSlowToGo(std::shared_ptr<TGate> G) : Gate(std::move(G)) {}
    TSlowToGo(TSlowToGo&&) = default;
    ~TSlowToGo() {
        if (!Gate) return;
        std::unique_lock<std::mutex> lock(Gate->Lock);
        Gate->Wake.wait_for(lock, std::chrono::seconds(5), [&] { return Gate->Open; });
        Gate->Gone = true;
        Gate->GoneOn = std::this_thread::get_id();
    }
};

}  // namespace

// Something large goes on a thread of its own: the call returns while it is
// still going, and WaitLetGoAside once it has gone. Something small goes at
// once, on the caller's thread.
TEST(LetGoAside, SomethingLargeGoesOnAThreadOfItsOwnAndIsWaitedFor) {
    struct TCase {
        const char* Name;
        std::size_t Bytes;
        bool Aside;
    };
    for (const TCase c : {TCase{"large", LetGoAsideFrom, true}, TCase{"small", LetGoAsideFrom - 1, false}}) {
        SCOPED_TRACE(c.Name);
        auto gate = std::make_shared<TGate>();
        if (!c.Aside) gate->Release();
        const auto start = std::chrono::steady_clock::now();
        LetGoAside(TSlowToGo(gate), c.Bytes);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(gate->HasGone(), !c.Aside);
        std::thread opener;
        if (c.Aside) {
            opener = std::thread([gate] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                gate->Release();
            });
        }
        WaitLetGoAside();
        EXPECT_TRUE(gate->HasGone());
        EXPECT_EQ(gate->GoneOn != std::this_thread::get_id(), c.Aside);
        if (opener.joinable()) opener.join();
    }
}
