// Work done beside the window: the window is drawn meanwhile, and the work's
// error reaches the caller. (The user's input is held back by the same
// dispatch as a handler's wait for the disk.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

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
