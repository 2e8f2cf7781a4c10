// The help requests of the Help button and of the version box's License
// Agreement button, recorded at the help engine, and the same requests
// answered by the real engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "Fixtures.h"
#include "platform/Help.h"
#include "shell/Main.h"
#include "shell/about.h"

namespace {

// The two windows made as the program makes them, once for this test program:
// the main window first, so that it is the application's main window.
struct TProgramWindows {
    TMainForm* Main = nullptr;
    TAboutBox* About = nullptr;
};

const TProgramWindows& ProgramWindows() {
    // Built on the first call and kept until the program ends, so all tests here share the same
    // two windows and must leave them as they found them.
    static TProgramWindows windows = [] {
        TProgramWindows w;
        // CreateForm stores the new form in the global it is given. MainForm gets its old value
        // back afterwards, while AboutBox keeps the new box.
        TMainForm* previous = MainForm;
        Application->CreateForm(MainForm);
        w.Main = MainForm;
        MainForm = previous;
        Application->CreateForm(AboutBox);
        w.About = AboutBox;
        return w;
    }();
    return windows;
}

struct TRequest {
    TForm* Window;
    std::string File;
    int Command;
    std::string Data;
    // Window is compared by address, so two requests are equal only if they name the very same
    // form.
    bool operator==(const TRequest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRequest& r) {
    return out << "(" << r.Window << ", \"" << r.File << "\", " << r.Command << ", \"" << r.Data << "\")";
}

// Runs Inside while Box is shown modally, then closes it with OK.
void WhileShown(TAboutBox* Box, const std::function<void()>& ShowIt, const std::function<void()>& Inside) {
    bool ran = false;
    // Queued before the box opens, because ShowIt does not return until the box closes; the timer
    // then fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        ran = true;
        EXPECT_EQ(QApplication::activeModalWidget(), Box->Widget());
        Inside();
        Box->OKButton->Click();
    });
    QTimer guard;
    // Keeps a box that stays open from hanging the test run: it records the failure and closes the
    // box itself.
    guard.callOnTimeout([&] {
        ADD_FAILURE() << "the version box was still open after 5 s";
        Box->Close();
    });
    guard.start(5000);
    ShowIt();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(Box->Widget()->isVisible());
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        FWindows = ProgramWindows();
        FHelpFile = Application->HelpFile;
        Application->HelpFile = "quorbit.hlp";
        FEngine = Application->HelpEngine;
        // The recorder captures this fixture, so TearDown has to put the old engine back before
        // the fixture is destroyed. With Answers {1, 0} the first request gets 1, the second 0 and
        // a third 1.
        Application->HelpEngine = [this](TForm* Window, const std::string& File, int Command, const std::string& Data) {
            Requests.push_back({Window, File, Command, Data});
            int index = int(Requests.size()) - 1;
            return index < int(Answers.size()) ? Answers[std::size_t(index)] : 1;
        };
    }
    void TearDown() override {
        Application->HelpEngine = FEngine;
        Application->HelpFile = FHelpFile;
        // The first page comes forward before the second is hidden, so the shared window is back
        // on Analyze for the next test.
        ShowPage(Main()->TabSheet1);
        Main()->TabSheet2->SetTabVisible(false);
    }

    TMainForm* Main() const { return FWindows.Main; }
    TAboutBox* About() const { return FWindows.About; }

    void ShowPage(TTabSheet* Page) {
        Page->SetTabVisible(true);
        Main()->PageControl->SetActivePage(Page);
        ASSERT_EQ(Main()->PageControl->ActivePage(), Page);
    }

    // Asks for help as the user would: the Help button with a page in front,
    // or the License Agreement button in the open version box.
    void AskFor(const std::string& Source) {
        if (Source == "Analyze") {
            ShowPage(Main()->TabSheet1);
            Main()->HelpBtn->Click();
        } else if (Source == "Results") {
            ShowPage(Main()->TabSheet2);
            Main()->HelpBtn->Click();
        } else {
            WhileShown(
                About(), [this] { Main()->VersionBtn->Click(); },
                [this] {
                    // Asking for help from inside the box must leave it open and modal; WhileShown
                    // still needs it there to press OK.
                    About()->LicenseBtn->Click();
                    EXPECT_TRUE(About()->Widget()->isVisible());
                    EXPECT_TRUE(About()->Modal());
                });
        }
    }

    std::vector<TRequest> Requests;
    std::vector<int> Answers;  // what the engine answers, request by request; 1 after the last

private:
    TProgramWindows FWindows;
    std::string FHelpFile;
    decltype(Application->HelpEngine) FEngine;
};

struct TSource {
    const char* Source;
    const char* Macro;
};

const TSource sources[] = {
    {"Analyze", "JumpID(\"\",\"Contents\")"},
    {"Results", "JumpID(\"\",\"Results\")"},
    {"License", "JumpID(\"\",\"LicenseAgreement\")"},
};

TEST_F(HelpTest, AsksForTheContentsThenJumpsToTheTopic) {
    ASSERT_EQ(Application->MainForm(), Main());
    for (const TSource& s : sources) {
        SCOPED_TRACE(s.Source);
        Requests.clear();
        AskFor(s.Source);
        // Two requests in this order: command 3 without data, then 258 with the macro. Both name
        // the main window, even when the License Agreement button in the version box asked.
        std::vector<TRequest> want = {{Main(), "quorbit.hlp", 3, ""}, {Main(), "quorbit.hlp", 258, s.Macro}};
        EXPECT_EQ(Requests, want);
    }
}

TEST_F(HelpTest, SendsNoMacroWhenTheContentsAreRefused) {
    for (const TSource& s : sources) {
        SCOPED_TRACE(s.Source);
        Requests.clear();
        // Requests is emptied each round, so the numbering restarts and this 0 answers the first
        // request again. A further request would be recorded and fail the comparison.
        Answers = {0};
        AskFor(s.Source);
        std::vector<TRequest> want = {{Main(), "quorbit.hlp", 3, ""}};
        EXPECT_EQ(Requests, want);
    }
}

TEST_F(HelpTest, StopsAfterTheMacroWhateverTheAnswer) {
    for (const TSource& s : sources) {
        SCOPED_TRACE(s.Source);
        Requests.clear();
        Answers = {1, 0};
        AskFor(s.Source);
        // The 0 given to the macro must lead to neither a retry nor another request.
        ASSERT_EQ(Requests.size(), 2u);
        EXPECT_EQ(Requests[1].Data, s.Macro);
    }
}

TEST_F(HelpTest, AsksNothingWithoutAHelpFile) {
    Application->HelpFile.clear();
    for (const TSource& s : sources) AskFor(s.Source);
    EXPECT_TRUE(Requests.empty());
}

TEST_F(HelpTest, CutsTheMacroAt255Characters) {
    Application->HelpJump(std::string(300, 'x'));
    ASSERT_EQ(Requests.size(), 2u);
    // The opening JumpID("","  takes 11 characters, so 244 of the 300 x's fit and the closing
    // quote and bracket are lost.
    EXPECT_EQ(Requests[1].Data.size(), 255u);
    EXPECT_EQ(Requests[1].Data.substr(0, 11), "JumpID(\"\",\"");
}

TEST_F(HelpTest, F1OpensNoHelp) {
    // F1 is tried on both windows with a help file set, so the empty list is not owed to a missing
    // file name.
    QTest::keyClick(Main()->Widget(), Qt::Key_F1);
    WhileShown(
        About(), [this] { About()->ShowModal(); }, [this] { QTest::keyClick(About()->Widget(), Qt::Key_F1); });
    EXPECT_TRUE(Requests.empty());
}

// The real help engine with the help file that ships with the program.
TEST_F(HelpTest, TheEngineShowsTheTopicOfThePageInFront) {
    Application->HelpEngine = &HelpEngineRequest;
    struct {
        const char* Source;
        const char* Title;
    } cases[] = {
        {"Analyze", "Using Quorbit - Quorbit Help"},
        {"Results", "The Results page - Quorbit Help"},
        {"License", "License Agreement - Quorbit Help"},
    };
    for (const auto& c : cases) {
        AskFor(c.Source);
        QWidget* help = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("QuorbitHelpWindow")) help = w;
        ASSERT_TRUE(help);
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->windowTitle().toStdString(), c.Title);
        // Hidden again so that the visibility check of the next case proves that its own request
        // showed the window.
        help->hide();
    }
}

}  // namespace
