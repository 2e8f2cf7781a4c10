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

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/SysUtils.h"
#include "shell/Entry.h"
#include "shell/Main.h"
#include "shell/about.h"
#include "TestEnvironment.h"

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

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UsePrivateRuntimeDir();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
