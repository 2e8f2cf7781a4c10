// The program started through its own entry: the application's title and
// help file, the two windows in the order they are made, the main window
// shown centred with the Analyze page in front, and the end of the program
// when the main window's close box is used.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Fixtures.h"
#include "TestEnvironment.h"
#include "platform/SysUtils.h"
#include "shell/Entry.h"
#include "shell/Main.h"
#include "shell/about.h"

namespace {

// What the running program showed, seen from inside its event dispatch.
struct TSeen {
    bool Looked = false;
    std::string Title, HelpFile, Caption, DirName;
    int Forms = 0;
    bool MainFirst = false, AboutSecond = false, MainIsMain = false;
    bool MainShown = false, AboutShown = true;
    bool AnalyzeInFront = false, ResultsTabShown = true;
    QPoint Centre, ScreenCentre;
    bool TimedOut = false;
} seen;

void LookAtTheRunningProgram() {
    // The windows are made while the event loop may already run (a wait for
    // the disk dispatches it): the program runs once both are made and the
    // main window is shown.
    if (Application->FormCount() < 2 || !MainForm || !MainForm->Widget()->isVisible()) {
        QTimer::singleShot(5, qApp, &LookAtTheRunningProgram);
        return;
    }
    seen.Looked = true;
    seen.Title = Application->Title;
    seen.HelpFile = Application->HelpFile;
    seen.Forms = Application->FormCount();
    seen.MainFirst = seen.Forms > 0 && Application->Forms(0) == MainForm;
    seen.AboutSecond = seen.Forms > 1 && Application->Forms(1) == AboutBox;
    seen.MainIsMain = Application->MainForm() == MainForm;
    QWidget* main = MainForm->Widget();
    seen.Caption = main->windowTitle().toStdString();
    seen.DirName = MainForm->DirNameLabel->Caption();
    seen.MainShown = main->isVisible();
    seen.AboutShown = AboutBox->Widget()->isVisible();
    seen.AnalyzeInFront = MainForm->PageControl->ActivePage() == MainForm->TabSheet1;
    auto* tabs = static_cast<QTabWidget*>(MainForm->PageControl->Widget());
    seen.ResultsTabShown = tabs->tabBar()->isTabVisible(1);
    seen.Centre = main->frameGeometry().center();
    seen.ScreenCentre = main->screen()->availableGeometry().center();
    // The close box of the frame, as the window system delivers it.
    QCoreApplication::postEvent(main->windowHandle(), new QCloseEvent);
}

void WhenTheApplicationIsMade() {
    QTimer::singleShot(0, qApp, &LookAtTheRunningProgram);
    QTimer::singleShot(20000, qApp, [] {
        seen.TimedOut = true;
        QApplication::quit();
    });
}
Q_COREAPP_STARTUP_FUNCTION(WhenTheApplicationIsMade)

TEST(Entry, StartsBothWindowsAndEndsWhenTheMainWindowCloses) {
    const std::string cwd = GetCurrentDir();
    int argc = 1;
    char name[] = "quorbit";
    char* argv[] = {name, nullptr};
    int status = RunProgram(argc, argv);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(seen.TimedOut);
    ASSERT_TRUE(seen.Looked);
    EXPECT_EQ(seen.Title, "Quorbit");
    EXPECT_EQ(seen.HelpFile, "quorbit.hlp");
    EXPECT_EQ(seen.Caption, "Quorbit");
    EXPECT_EQ(seen.Forms, 2);
    EXPECT_TRUE(seen.MainFirst);
    EXPECT_TRUE(seen.AboutSecond);
    EXPECT_TRUE(seen.MainIsMain);
    EXPECT_TRUE(seen.MainShown);
    EXPECT_FALSE(seen.AboutShown);
    EXPECT_TRUE(seen.AnalyzeInFront);
    EXPECT_FALSE(seen.ResultsTabShown);
    EXPECT_EQ(seen.DirName, cwd);
    EXPECT_LE((seen.Centre - seen.ScreenCentre).manhattanLength(), 2);
    // The application object destroyed its windows.
    EXPECT_EQ(Application->FormCount(), 0);
    EXPECT_EQ(QApplication::instance(), nullptr);
}

// Without a display the program says so in one line and ends with status 1,
// leaving nothing behind (no core file) where it was started.
TEST(Entry, WithoutADisplayItSaysSoAndEndsWithOne) {
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            "/quorbit-nodisplay-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string err = dir + ".err";
    struct TCase {
        const char* Name;
        const char* Display;  // null: none set
    };
    for (const TCase& c : {TCase{"no display set", nullptr}, TCase{"a display no one serves", ":97"}}) {
        SCOPED_TRACE(c.Name);
        // A core file would be written where the program was started.
        std::string command = "cd '" + dir + "' && ulimit -c unlimited; env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY " +
                              (c.Display ? std::string("DISPLAY=") + c.Display : std::string("-u DISPLAY")) + " '" +
                              QUORBIT_PROGRAM + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        FILE* f = std::fopen(err.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string said;
        for (int ch; (ch = std::fgetc(f)) != EOF;) said.push_back(char(ch));
        std::fclose(f);
        EXPECT_EQ(said.rfind("quorbit: no display could be opened", 0), 0u) << said;
        EXPECT_NE(said.find("xvfb-run"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(rmdir(dir.c_str()), 0) << "something was left where it started";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    std::remove(err.c_str());
    rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UsePrivateRuntimeDir();
    KeepDriveBoxesToTestVolumes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
