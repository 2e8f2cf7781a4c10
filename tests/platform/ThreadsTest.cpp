#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Fixtures.h"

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
        TSlowToGo slow;
        const auto gate = slow.Gate;
        if (!c.Aside) gate->Release();
        const auto start = std::chrono::steady_clock::now();
        LetGoAside(std::move(slow), c.Bytes);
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
