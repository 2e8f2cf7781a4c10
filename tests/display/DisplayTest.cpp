// The windows on a real X display under a window manager: the main window's
// outer size and place once the frame is known, the version box centred,
// and where the keyboard focus goes. Run by ./scripts/test under Xvfb with
// a small window manager; without a display they are skipped, unless
// QUORBIT_DISPLAY_REQUIRED is set, when they fail instead.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "Fixtures.h"
#include "Input.h"
#include "TestEnvironment.h"
#include "shell/Main.h"
#include "shell/about.h"

namespace {

bool Required() {
    return getenv("QUORBIT_DISPLAY_REQUIRED") != nullptr;
}

bool OnRealDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

#define NEED_A_WINDOW_MANAGER()                                         \
    do {                                                                \
        if (!OnRealDisplay()) {                                         \
            if (Required()) FAIL() << "no X display";                   \
            GTEST_SKIP() << "needs an X display with a window manager"; \
        }                                                               \
    } while (0)

bool HasFrame(TForm& Form) {
    auto e = Form.FrameExtents();
    return e[0] + e[1] + e[2] + e[3] > 0;
}

// Waits until the window manager has framed the window and the window has
// settled where the program put it.
bool WaitForFrame(TForm& Form) {
    if (!QTest::qWaitFor([&] { return HasFrame(Form); }, 5000)) return false;
    QTest::qWait(400);
    return true;
}

QPoint ScreenCentre(QWidget* W) {
    return W->screen()->availableGeometry().center();
}

// The X window id of a top-level window, as xprop writes it.
std::string WindowId(QWidget* W) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(W->winId()));
    return id;
}

// Asks the window manager to bring W forward as a taskbar or a pager does
// when the person clicks W's entry: a _NET_ACTIVE_WINDOW request from a
// pager, which also gives a minimised window back. The window manager, not
// the program, then chooses which window takes the focus.
void ActivateAsATaskbarDoes(QWidget* W) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(W->winId());
    message.type = atom->atom;
    message.data.data32[0] = 2;  // the request comes from a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// What the window manager and the program say of a top-level window on the
// X server: its type, what it lets the user do, whose it is.
std::string WindowManagerView(QWidget* W) {
    const std::string command =
        "xprop -id " + WindowId(W) + " _NET_WM_ALLOWED_ACTIONS _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(Display, TheMainWindowIsSizedAndCentredOnceItsFrameIsKnown) {
    NEED_A_WINDOW_MANAGER();
    TMainFormFixture form;
    form->Show();
    ASSERT_TRUE(WaitForFrame(*form)) << "no window manager framed the window";
    QWidget* w = form->Widget();
    auto e = form->FrameExtents();
    std::printf("frame extents: left %d, top %d, right %d, bottom %d\n", e[0], e[1], e[2], e[3]);
    QRect outer = w->frameGeometry();
    EXPECT_EQ(outer.width(), 640);
    EXPECT_EQ(outer.height(), 421);
    EXPECT_EQ(w->width(), 640 - e[0] - e[2]);
    EXPECT_EQ(w->height(), 421 - e[1] - e[3]);
    QPoint off = outer.center() - ScreenCentre(w);
    EXPECT_LE(std::abs(off.x()), 1) << off.x();
    EXPECT_LE(std::abs(off.y()), 1) << off.y();
    // The buttons at the bottom stand inside the client area.
    EXPECT_LE(form->VersionBtn->Top() + form->VersionBtn->Height(), w->height());
    // Moved by the user, the window stays where it is put.
    w->move(outer.topLeft() + QPoint(40, 30));
    QTest::qWait(400);
    EXPECT_EQ(w->frameGeometry().topLeft(), outer.topLeft() + QPoint(40, 30));
    EXPECT_EQ(w->frameGeometry().size(), QSize(640, 421));
}

TEST(Display, TheFocusStartsOnCloseAndFollowsTheTabOrder) {
    NEED_A_WINDOW_MANAGER();
    TMainFormFixture form;
    form->Show();
    ASSERT_TRUE(WaitForFrame(*form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    EXPECT_EQ(QApplication::activeWindow(), form->Widget());
    EXPECT_EQ(QApplication::focusWidget(), form->CloseBtn->Widget());
    Input::Key(form->Widget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->HelpBtn->Widget());
    Input::Key(form->Widget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->CloseBtn->Widget());
}

// The main window shown, framed and active, with Box as the program's
// version box.
void ShowWithVersionBox(TMainFormFixture& Form, TAboutBox& Box) {
    AboutBox = &Box;
    Form->Show();
    ASSERT_TRUE(WaitForFrame(*Form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Widget()));
}

TEST(Display, TheVersionBoxIsCentredTakesTheFocusAndGivesItBack) {
    NEED_A_WINDOW_MANAGER();
    TMainFormFixture form;
    TAboutBox box;
    ShowWithVersionBox(form, box);
    if (HasFatalFailure()) return;
    form->VersionBtn->Widget()->setFocus();
    bool framed = false, active = false;
    QPoint off;
    QWidget* focus = nullptr;
    std::string hints;
    QTimer::singleShot(0, [&] {
        framed = WaitForFrame(box);
        active = QTest::qWaitForWindowActive(box.Widget());
        hints = WindowManagerView(box.Widget());
        off = box.Widget()->frameGeometry().center() - ScreenCentre(box.Widget());
        focus = QApplication::focusWidget();
        // Enter clicks OK, which has the focus.
        Input::Key(box.Widget(), Qt::Key_Return);
    });
    Input::Click(form->VersionBtn->Widget());
    AboutBox = nullptr;
    EXPECT_TRUE(framed);
    EXPECT_TRUE(active);
    EXPECT_LE(std::abs(off.x()), 1) << off.x();
    EXPECT_LE(std::abs(off.y()), 1) << off.y();
    EXPECT_EQ(focus, box.OKButton->Widget());
    // The window manager's view of it: a dialog of the main window, with a
    // close box and no maximise box. (This window manager offers to minimise
    // any window; the next test shows what that then does.)
    EXPECT_NE(hints.find("WM_TRANSIENT_FOR(WINDOW): window id # " + WindowId(form->Widget())), std::string::npos)
        << hints;
    EXPECT_NE(hints.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << hints;
    EXPECT_EQ(hints.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << hints;
    EXPECT_NE(hints.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << hints;
    EXPECT_FALSE(box.Widget()->isVisible());
    // The main window has the focus back, on the button that opened the box.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    EXPECT_EQ(QApplication::focusWidget(), form->VersionBtn->Widget());
}

// Minimising the version box, as its frame's box or a key of the window
// manager does, takes the main window with it, and bringing the main window
// back brings the box back over it, still modal and answering: the program
// is never left with a main window that takes nothing.
TEST(Display, AMinimisedVersionBoxComesBackWithTheMainWindow) {
    NEED_A_WINDOW_MANAGER();
    TMainFormFixture form;
    TAboutBox box;
    ShowWithVersionBox(form, box);
    if (HasFatalFailure()) return;
    bool framed = false, mainWent = false, boxBack = false, answered = false;
    QTimer::singleShot(0, [&] {
        framed = WaitForFrame(box);
        box.Widget()->windowHandle()->showMinimized();
        mainWent =
            QTest::qWaitFor([&] { return form->Widget()->windowHandle()->windowState() & Qt::WindowMinimized; }, 3000);
        // The person clicks the main window's entry in the taskbar.
        ActivateAsATaskbarDoes(form->Widget());
        boxBack = QTest::qWaitFor(
            [&] {
                return box.Widget()->isVisible() &&
                       !(box.Widget()->windowHandle()->windowState() & Qt::WindowMinimized) &&
                       QApplication::activeWindow() == box.Widget();
            },
            3000);
        // Enter clicks OK, which has the focus.
        Input::Key(box.Widget(), Qt::Key_Return);
        answered = true;
    });
    Input::Click(form->VersionBtn->Widget());
    AboutBox = nullptr;
    EXPECT_TRUE(framed);
    EXPECT_TRUE(mainWent);
    EXPECT_TRUE(boxBack);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(box.Widget()->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
}

}  // namespace

int main(int argc, char** argv) {
    // Listing the tests at build time needs no display.
    if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UsePrivateRuntimeDir();
    KeepDriveBoxesToTestVolumes();
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize(argc, argv);
    int result = RUN_ALL_TESTS();
    Application->Finalize();
    return result;
}
