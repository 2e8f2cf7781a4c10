// The version box: its layout, its scaling to the screen, and its modal
// behaviour (Enter, Escape, OK, the close box, the License Agreement button).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <typeinfo>

#include "Fixtures.h"
#include "platform/Scaling.h"
#include "shell/about.h"

namespace {

// Takes a width and a height, while a TRect holds the right and bottom edges: R(14, 10, 408, 95)
// is {14, 10, 422, 105}.
TRect R(int l, int t, int w, int h) {
    return {l, t, l + w, t + h};
}

// One control of the box with its expected state at both resolutions. A width of 0 means that the
// size follows the text, an empty Text that the caption is not checked. Kind can be a reference
// because type_info objects live until the program ends.
struct TBoxRow {
    const char* Name;
    const char* Parent;
    const std::type_info& Kind;
    TRect Design;  // at 120 pixels per inch
    TRect At96;    // at 96 pixels per inch, with a text height of 13
    const char* Text;
    int FontHeight, FontHeightAt96;
    bool Bold;
    TColor Color;
    int TabOrder;
};

// The figures at 96 are the design figures times 13 / 16, the ratio of the text heights, rounded:
// 408 * 13 / 16 = 331.5 gives 332. Font heights go by 96 / 120 instead: -17 becomes -13.6 and so
// -14.
const TBoxRow boxLayout[] = {
    {"Panel1", "AboutBox", typeid(TPanel), R(14, 10, 408, 95), R(11, 8, 332, 77), "", -14, -11, false, clWindowText, 0},
    {"ProgramIcon", "Panel1", typeid(TImage), R(10, 10, 42, 47), R(8, 8, 34, 38), "", -14, -11, false, clWindowText,
     -1},
    {"ProductName", "Panel1", typeid(TLabel), R(69, 10, 0, 0), R(56, 8, 0, 0), "Quorbit", -17, -14, true, clBlack, -1},
    {"Version", "Panel1", typeid(TLabel), R(169, 12, 115, 25), R(137, 10, 93, 20), "Version 1.0", -14, -11, false,
     clWindowText, -1},
    {"Copyright", "Panel1", typeid(TLabel), R(67, 35, 271, 20), R(54, 28, 220, 16),
     "Copyright 2026 The Quorbit authors", -14, -11, false, clWindowText, -1},
    {"Label8", "Panel1", typeid(TLabel), R(67, 56, 207, 24), R(54, 46, 168, 20), "Released under the MIT licence.", -14,
     -11, false, clWindowText, -1},
    {"OKButton", "AboutBox", typeid(TButton), R(168, 116, 92, 32), R(137, 94, 75, 26), "OK", -14, -11, false,
     clWindowText, 1},
    {"LicenseBtn", "AboutBox", typeid(TBitBtn), R(269, 116, 152, 32), R(219, 94, 124, 26), "License Agreement", -14,
     -11, false, clWindowText, 2},
};

// Searches depth first and returns the first control with that name, or nullptr. Root itself is
// not compared.
TControl* Find(TWinControl* Root, const std::string& Name) {
    for (TControl* c : Root->Children) {
        if (c->Name == Name) return c;
        // Only a TWinControl has children to search; for other controls the cast gives nullptr.
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (TControl* found = Find(w, Name)) return found;
    }
    return nullptr;
}

// Checks the box against the layout for 120 or for 96 pixels per inch.
void ExpectLayout(TAboutBox& Box, bool At96) {
    // 437 * 13 / 16 = 355.06 and 162 * 13 / 16 = 131.6, rounded to 355 and 132.
    EXPECT_EQ(Box.Width(), At96 ? 355 : 437);
    EXPECT_EQ(Box.Height(), At96 ? 132 : 162);
    EXPECT_EQ(Box.Font().Height, At96 ? -11 : -14);
    for (const TBoxRow& row : boxLayout) {
        SCOPED_TRACE(row.Name);
        TControl* c = Find(&Box, row.Name);
        // An ASSERT and not an EXPECT, because the lines below dereference the pointer.
        ASSERT_TRUE(c);
        // Compares the exact class of the object, so a class derived from the expected one fails
        // as well.
        EXPECT_EQ(typeid(*c), row.Kind);
        EXPECT_EQ(c->Parent()->Name, row.Parent);
        EXPECT_EQ(c->Font().Height, At96 ? row.FontHeightAt96 : row.FontHeight);
        EXPECT_EQ(c->Font().Name, "MS Sans Serif");
        EXPECT_EQ(c->Font().Bold, row.Bold);
        EXPECT_EQ(c->Font().Color, row.Color);
        EXPECT_EQ(c->TabOrder(), row.TabOrder);
        if (*row.Text) {
            EXPECT_EQ(c->Caption(), row.Text);
        }
        TRect want = At96 ? row.At96 : row.Design;
        if (want.Width() == 0) {
            // The product name follows its text.
            EXPECT_EQ(c->Left(), want.Left);
            EXPECT_EQ(c->Top(), want.Top);
            // The size depends on the font in use, so it is asked from the widget and not written
            // in the table.
            QSize text = c->Widget()->sizeHint();
            EXPECT_EQ(c->Width(), text.width());
            EXPECT_EQ(c->Height(), text.height());
        } else {
            EXPECT_EQ(c->BoundsRect(), want);
            // A fixed label clips its text: the text must fit.
            QFontMetrics metrics(c->Widget()->font());
            EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(c->Caption())), c->Width());
            EXPECT_LE(metrics.height(), c->Height());
        }
    }
}

// Runs Inside once the box's modal state has begun; a guard ends it if the
// test forgot to.
int ShowModalAnd(TAboutBox& Box, const std::function<void()>& Inside) {
    bool ran = false;
    // ShowModal does not return until the box is closed, so the work is queued beforehand and runs
    // from the event loop inside it. The captured references stay valid because this function is
    // still waiting there.
    QTimer::singleShot(0, [&] {
        ran = QApplication::activeModalWidget() == Box.Widget();
        EXPECT_TRUE(ran) << "the box is not the active modal window";
        Inside();
    });
    // Without this a test that leaves the box open would hang. The timer is a local object and
    // stops when the function returns.
    QTimer guard;
    guard.callOnTimeout([&] {
        ADD_FAILURE() << "the box was still open after 5 s";
        Box.Close();
    });
    guard.start(5000);
    int result = Box.ShowModal();
    // Catches a ShowModal that returned before the queued call had run, or a call that did not
    // find the box modal.
    EXPECT_TRUE(ran);
    return result;
}

// One call of the help engine, as the recorder in the fixture saw it.
struct TRequest {
    std::string File;
    int Command;
    std::string Data;
};

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The help file and engine belong to the application and outlast the test, so they are
        // kept here and put back in TearDown.
        FHelpFile = Application->HelpFile;
        Application->HelpFile = "quorbit.hlp";
        FEngine = Application->HelpEngine;
        // Records each request and reports success instead of opening help. The function holds a
        // pointer to this fixture, so it must be taken out again before the fixture is destroyed.
        Application->HelpEngine = [this](TForm*, const std::string& File, int Command, const std::string& Data) {
            Requests.push_back({File, Command, Data});
            return 1;
        };
    }
    void TearDown() override {
        Application->HelpEngine = FEngine;
        Application->HelpFile = FHelpFile;
    }

    // Made afresh with the fixture for each test, before SetUp runs.
    TAboutBox Box;
    std::vector<TRequest> Requests;

private:
    std::string FHelpFile;
    decltype(Application->HelpEngine) FEngine;
};

TEST_F(AboutBoxTest, IsLaidOutForTheScreen) {
    EXPECT_EQ(Box.Name, "AboutBox");
    EXPECT_EQ(Box.Caption(), "Version");
    EXPECT_EQ(Box.DefaultButton, Box.OKButton);
    EXPECT_TRUE(Box.OKButton->Default());
    EXPECT_EQ(Box.OKButton->ModalResult, 1);
    // No button is tied to Escape, which is why that key leaves the box open in the key test
    // below.
    EXPECT_EQ(Box.CancelButton, nullptr);
    EXPECT_FALSE(Box.LicenseBtn->HasGlyph());
    // A modal result of 0 lets a click on this button leave the box open, whereas the 1 of OK ends
    // it.
    EXPECT_EQ(Box.LicenseBtn->ModalResult, 0);
    // The icon is the 32 x 32 program icon at the image's top-left corner.
    auto* icon = static_cast<QLabel*>(Box.ProgramIcon->Widget());
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(icon->alignment(), Qt::AlignLeft | Qt::AlignTop);

    int ppi = Screen->PixelsPerInch();
    // The layout table has figures for these two resolutions only; the checks above hold on any
    // screen.
    if (ppi != 96 && ppi != 120) GTEST_SKIP() << "a screen of " << ppi << " pixels per inch";
    ExpectLayout(Box, ppi == 96);
}

TEST_F(AboutBoxTest, HasAFixedDialogFrame) {
    QWidget* w = Box.Widget();
    // Equal limits in both directions are what keeps the user from resizing the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->minimumSize(), QSize(Box.Width(), Box.Height()));
    Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(AboutBoxTest, IsModalAndCentredAndOKClosesIt) {
    // The second round shows the same object again, so closing must leave the box fit for another
    // ShowModal.
    for (int round = 0; round < 2; ++round) {
        int result = ShowModalAnd(Box, [&] {
            EXPECT_TRUE(Box.Modal());
            EXPECT_TRUE(Box.Widget()->isVisible());
            EXPECT_EQ(Box.Widget()->windowModality(), Qt::ApplicationModal);
            QRect area = Box.Widget()->screen()->availableGeometry();
            QPoint centre = Box.Widget()->frameGeometry().center();
            // One pixel of tolerance, because halving odd sizes in whole numbers can shift the
            // centre by that much.
            EXPECT_LE(std::abs(centre.x() - area.center().x()), 1);
            EXPECT_LE(std::abs(centre.y() - area.center().y()), 1);
            Box.OKButton->Click();
        });
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(Box.Widget()->isVisible());
        EXPECT_FALSE(Box.Modal());
    }
}

TEST_F(AboutBoxTest, TheCloseBoxEndsItToo) {
    int result = ShowModalAnd(Box, [&] { Box.Widget()->close(); });
    // A result of 2 tells the caller that the box was closed and not confirmed, which gives 1.
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(Box.Widget()->isVisible());
}

TEST_F(AboutBoxTest, EnterClicksOKUnlessAnotherButtonHasTheFocusAndEscapeDoesNothing) {
    enum TFocus { fcNone, fcOK, fcLicense };
    struct {
        const char* What;
        int Key;
        TFocus Focus;
        bool Closes;
    } cases[] = {
        {"Enter", Qt::Key_Return, fcNone, true},
        {"keypad Enter", Qt::Key_Enter, fcNone, true},
        {"Enter on OK", Qt::Key_Return, fcOK, true},
        {"Enter on License Agreement", Qt::Key_Return, fcLicense, false},
        {"Escape", Qt::Key_Escape, fcNone, false},
        {"Escape on OK", Qt::Key_Escape, fcOK, false},
        {"Escape on License Agreement", Qt::Key_Escape, fcLicense, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Starts as true, so a key that was never sent counts as not having closed the box.
        bool open = true;
        int result = ShowModalAnd(Box, [&] {
            QWidget* target = c.Focus == fcOK        ? Box.OKButton->Widget()
                              : c.Focus == fcLicense ? Box.LicenseBtn->Widget()
                                                     : Box.Widget();
            if (c.Focus != fcNone) {
                target->setFocus(Qt::OtherFocusReason);
                // A failed ASSERT leaves only this lambda; the guard in ShowModalAnd then closes
                // the box.
                ASSERT_EQ(QApplication::focusWidget(), target);
            } else if (QWidget* focus = QApplication::focusWidget()) {
                // Takes the focus from whichever control got it on opening, so that the key goes
                // to the box itself and not to a button.
                focus->clearFocus();
            }
            QTest::keyClick(target, Qt::Key(c.Key));
            open = Box.Widget()->isVisible() && Box.Modal() && !Box.Closed();
            // Ends the cases in which the key did not close the box. That is why the result is 1
            // in each case and only open tells them apart.
            if (open) Box.OKButton->Click();
        });
        EXPECT_EQ(!open, c.Closes);
        EXPECT_EQ(result, 1);
    }
}

TEST_F(AboutBoxTest, LicenseAgreementOpensItsTopicAndLeavesTheBoxOpen) {
    int result = ShowModalAnd(Box, [&] {
        Box.LicenseBtn->Click();
        EXPECT_TRUE(Box.Widget()->isVisible());
        EXPECT_TRUE(Box.Modal());
        EXPECT_EQ(QApplication::activeModalWidget(), Box.Widget());
        Box.OKButton->Click();
    });
    EXPECT_EQ(result, 1);
    // The click makes two requests and the topic is named in the second, so their order matters.
    // The ASSERT on the count guards the index below.
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Requests[1].Data, "JumpID(\"\",\"LicenseAgreement\")");
}

TEST_F(AboutBoxTest, ShowsTheDefaultCursorAndGivesTheHourglassBack) {
    Screen->SetCursor(crHourGlass);
    // Starts with the value that must not be seen inside, so a reading that did not happen fails
    // the check.
    TCursor inside = crHourGlass;
    ShowModalAnd(Box, [&] {
        inside = Screen->Cursor();
        Box.OKButton->Click();
    });
    EXPECT_EQ(inside, crDefault);
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    // The cursor belongs to the whole screen, so it is put back for the tests that follow.
    Screen->SetCursor(crDefault);
}

// ---- scaling ------------------------------------------------------------------

TEST(ScalingTest, MulDivRoundsHalvesAwayFromZero) {
    // The result is Value * M / D, rounded to the nearest: 10 * 3 / 4 = 7.5 gives 8 and -5 / 2 =
    // -2.5 gives -3. A divisor of 0 gives -1 and does not fail.
    struct {
        int Value, M, D, Result;
    } cases[] = {
        {10, 3, 4, 8},
        {14, 13, 16, 11},
        {162, 13, 16, 132},
        {207, 13, 16, 168},
        {-14, 96, 120, -11},
        {-17, 96, 120, -14},
        {-17, 144, 120, -20},
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {0, 7, 9, 0},
        {7, 1, 0, -1},
        {1 << 29, 3, 2, 805306368},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.Value, c.M, c.D), c.Result) << c.Value << " * " << c.M << " / " << c.D;
}

// A form of the test's own: a panel with a fixed label and a label that
// follows its text, and a button.
struct TScaledForm : TForm {
    TPanel* Panel;
    TLabel* Fixed;
    TLabel* Auto;
    TButton* Button;
    TScaledForm() {
        SetClientSize(400, 200);
        // Panel, Fixed and Button set no font of their own, so the tests expect the form's font in
        // them.
        SetFont(TFont{"MS Sans Serif", -14, false, clWindowText});
        Panel = Make<TPanel>(this);
        Panel->SetBounds(16, 8, 320, 96);
        Fixed = Make<TLabel>(Panel);
        // Turned off so that the label keeps the bounds given next and does not take the size of
        // its text.
        Fixed->SetAutoSize(false);
        Fixed->SetBounds(8, 40, 200, 24);
        Fixed->SetCaption("Fixed");
        Auto = Make<TLabel>(Panel);
        // Only the position lasts. This label keeps its automatic size, so the 10 x 10 gives way
        // to the size of the text.
        Auto->SetBounds(8, 8, 10, 10);
        Auto->SetFont(TFont{"MS Sans Serif", -17, true, clBlack});
        Auto->SetCaption("Follows its text");
        Button = Make<TButton>(this);
        Button->SetBounds(160, 120, 96, 32);
        Button->SetCaption("OK");
    }
};

TEST(ScalingTest, ScalesFontsByPixelsPerInchAndBoundsByTextHeight) {
    ASSERT_EQ(TextHeight(TFont{"MS Sans Serif", -14, false, clWindowText}), 16)
        << "these figures are for the Liberation Sans face";
    struct {
        int Ppi, FormFont, AutoFont, TextHeight;
    } cases[] = {
        {120, -14, -17, 16},
        {96, -11, -14, 13},
        {144, -17, -20, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ppi);
        TScaledForm form;
        // The form was designed at 120 pixels per inch with a text height of 16. Fonts scale by
        // the resolution, bounds by the text height of the new font: at 96 the height is 13 and
        // the width 400 * 13 / 16 = 325, not the 320 that 96 / 120 would give.
        ScaleForm(form, c.Ppi, 120, 16);
        ASSERT_EQ(TextHeight(form.Font()), c.TextHeight);
        int m = c.TextHeight;
        // Scales width and height on their own and not the right and bottom edges. At 13 / 16 the
        // fixed label gets the left 7 and the width 163, so its right edge is 170, while scaling
        // the edge 208 directly would give 169.
        auto scaled = [m](int l, int t, int w, int h) {
            return R(MulDiv(l, m, 16), MulDiv(t, m, 16), MulDiv(w, m, 16), MulDiv(h, m, 16));
        };
        EXPECT_EQ(form.Font().Height, c.FormFont);
        EXPECT_EQ(form.Panel->Font().Height, c.FormFont);
        EXPECT_EQ(form.Fixed->Font().Height, c.FormFont);
        EXPECT_EQ(form.Button->Font().Height, c.FormFont);
        EXPECT_EQ(form.Auto->Font().Height, c.AutoFont);
        EXPECT_TRUE(form.Auto->Font().Bold);
        EXPECT_EQ(form.Width(), MulDiv(400, m, 16));
        EXPECT_EQ(form.Height(), MulDiv(200, m, 16));
        EXPECT_EQ(form.Panel->BoundsRect(), scaled(16, 8, 320, 96));
        EXPECT_EQ(form.Fixed->BoundsRect(), scaled(8, 40, 200, 24));
        EXPECT_EQ(form.Button->BoundsRect(), scaled(160, 120, 96, 32));
        EXPECT_EQ(form.Auto->Left(), MulDiv(8, m, 16));
        EXPECT_EQ(QSize(form.Auto->Width(), form.Auto->Height()), form.Auto->Widget()->sizeHint());
        // A font height is negative when it counts the letters' pixels; Qt has the same figure as
        // a positive pixel size.
        EXPECT_EQ(form.Fixed->Widget()->font().pixelSize(), -c.FormFont);
    }
}

TEST(ScalingTest, AFixedSizeWindowKeepsAFixedSizeTheNewOne) {
    TScaledForm form;
    // Fixes the size before the scaling, so ScaleForm has to move the window's limits too; with
    // the old ones Qt would hold the window at 400 x 200. The new height is 200 * 13 / 16 = 162.5,
    // rounded to 163.
    form.SetDialogFrame(true);
    ScaleForm(form, 96, 120, 16);
    EXPECT_EQ(form.Width(), 325);
    EXPECT_EQ(form.Height(), 163);
    EXPECT_EQ(form.Widget()->minimumSize(), QSize(325, 163));
    EXPECT_EQ(form.Widget()->maximumSize(), QSize(325, 163));
}

// The box as it is made on the screen the tests run on. A run of this test
// program under a screen configuration of 96 or 120 pixels per inch (below)
// says which it expects.
TEST(AboutBoxScreen, MadeForTheScreen) {
    int ppi = Screen->PixelsPerInch();
    // Set only by the test below for its child process. It makes sure that the screen
    // configuration took effect; in an ordinary run the variable is absent and the actual screen
    // counts.
    if (const char* expect = getenv("QUORBIT_TEST_EXPECT_PPI")) {
        ASSERT_EQ(ppi, atoi(expect));
    }
    if (ppi != 96 && ppi != 120) GTEST_SKIP() << "a screen of " << ppi << " pixels per inch";
    TAboutBox box;
    ExpectLayout(box, ppi == 96);
}

// Qt fixes its platform and screens when the application object is made, so each resolution needs
// a process of its own. This test starts its own program again for each and reads the outcome from
// the output.
TEST(AboutBoxScreen, AtNinetySixAndOneHundredTwentyPixelsPerInch) {
    char self[4096];
    // readlink writes no terminating zero, so one byte is kept free for the one added below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    TTempTree tree;
    for (int ppi : {96, 120}) {
        SCOPED_TRACE(ppi);
        std::string config = tree.Path("screen" + std::to_string(ppi) + ".json");
        // The base equal to the logical figure keeps Qt's own scaling out.
        std::ofstream(config) << "{\"screens\": [{\"name\": \"Test\", \"x\": 0, \"y\": 0, \"width\": 1024, "
                                 "\"height\": 768, \"logicalDpi\": "
                              << ppi << ", \"logicalBaseDpi\": " << ppi << ", \"dpr\": 1}]}\n";
        // The filter picks the single test for the child; without it the child would come to this
        // test as well and start further children. The configuration file is complete by now, as
        // the temporary stream that wrote it closed at the end of its statement.
        std::string command = "QT_QPA_PLATFORM='offscreen:configfile=" + config +
                              "' QUORBIT_TEST_EXPECT_PPI=" + std::to_string(ppi) + " '" + self +
                              "' --gtest_filter=AboutBoxScreen.MadeForTheScreen 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string output;
        char buf[4096];
        while (std::size_t got = fread(buf, 1, sizeof buf, pipe)) output.append(buf, got);
        // Called after the output has been read to its end, so the child cannot block on a full
        // pipe. A status of 0 means a normal exit with code 0.
        int status = pclose(pipe);
        EXPECT_EQ(status, 0) << output;
        // The exit code alone is not enough: it is also 0 when the test was skipped or the filter
        // matched nothing.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

}  // namespace
