// Work done beside the window: the window is drawn meanwhile, and the work's
// error reaches the caller. (The user's input is held back by the same
// dispatch as a handler's wait for the disk.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Forms.h"

namespace {

class QCountingWidget : public QWidget {
public:
    std::atomic<bool>* Working = nullptr;
    int PaintsWhileWorking = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (Working && *Working) ++PaintsWhileWorking;
    }
};

TEST(WorkAside, TheWindowIsDrawnWhileTheWorkRuns) {
    std::atomic<bool> working{false};
    QCountingWidget window;
    window.Working = &working;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    // Once the work is under way, part of the window is to be drawn again.
    QTimer::singleShot(30, &window, [&] { window.update(); });
    bool done = false;
    std::thread::id workedOn;
    Application->WorkAside([&] {
        workedOn = std::this_thread::get_id();
        working = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        working = false;
        done = true;
    });
    EXPECT_TRUE(done);
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_GE(window.PaintsWhileWorking, 1);
}

TEST(WorkAside, TheWorksErrorIsRaisedToTheCaller) {
    EXPECT_THROW(Application->WorkAside([] { throw std::length_error("too long"); }), std::length_error);
}

}  // namespace

// The window's thread keeps the heap's first arena (the one that grows with
// the program's break) to itself: the threads the program starts take their
// memory from arenas of their own, so that one holding its arena while the
// system finds it memory never holds up the window. (Under a limit of
// address space they share two arenas instead.)
TEST(ApplicationHeap, ThreadsTakeNoMemoryFromTheWindowsArena) {
    struct rlimit space;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &space), 0);
    if (space.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "address space is limited";
    constexpr int threads = 32;
    std::vector<void*> taken(threads, nullptr);
    std::barrier allTaken(threads + 1);
    std::barrier allLooked(threads + 1);
    std::vector<std::thread> started;
    for (int k = 0; k < threads; ++k)
        started.emplace_back([&, k] {
            taken[std::size_t(k)] = std::malloc(64);
            allTaken.arrive_and_wait();
            allLooked.arrive_and_wait();
            std::free(taken[std::size_t(k)]);
        });
    allTaken.arrive_and_wait();
    // The first arena's range, as the system maps it.
    std::uintptr_t low = 0, high = 0;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("[heap]") == std::string::npos) continue;
        std::istringstream range(line);
        char dash;
        range >> std::hex >> low >> dash >> high;
    }
    allLooked.arrive_and_wait();
    for (std::thread& t : started) t.join();
    ASSERT_LT(low, high);
    for (int k = 0; k < threads; ++k) {
        const auto at = reinterpret_cast<std::uintptr_t>(taken[std::size_t(k)]);
        EXPECT_FALSE(at >= low && at < high) << "thread " << k;
    }
}
