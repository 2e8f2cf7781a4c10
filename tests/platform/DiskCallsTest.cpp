// Waits of the GUI thread for a disk thread, as a handler makes them.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <thread>

#include "platform/DiskCalls.h"
#include "platform/Forms.h"

namespace {

// A call that the disk answers after Delay.
bool SlowCall(std::chrono::milliseconds Delay) {
    return CallDisk([Delay] { std::this_thread::sleep_for(Delay); });
}

TEST(DiskCalls, ACallPostedByAHandlerRunsAfterItAlsoWhenTheHandlerWaitsForTheDisk) {
    bool ran = false;
    Dispatch([&] {
        Application->Post([&] { ran = true; });
        // The wait dispatches the window meanwhile; the posted call is due
        // but belongs after this handler.
        EXPECT_TRUE(SlowCall(std::chrono::milliseconds(80)));
        EXPECT_FALSE(ran);
    });
    for (int k = 0; k < 50 && !ran; ++k) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ran);
}

}  // namespace
