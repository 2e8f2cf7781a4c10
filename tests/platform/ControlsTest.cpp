// The controls' events and pictures: when an event is raised and when not,
// and the gauge's drawing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "Input.h"

#include "platform/ComCtrls.h"
#include "platform/Forms.h"

namespace {

// Changes controls by setter, by calls that stand for the user, and by mouse and key input, and
// checks which of these raise an event and what the handler then sees. Most handlers append to a
// list, so that the number and the order of events are compared at once. The input tests share a
// shown form whose radio group, check box and button follow each other in the tab order. The gauge
// is checked first by its arithmetic, then by the pixels of a grabbed picture, and a last test
// covers the choice of decimal separator.
class TTestForm : public TForm {};

TEST(RadioGroup, OnClickOnlyWhenTheSelectionChanges) {
    TTestForm form;
    auto* group = form.Make<TRadioGroup>(&form);
    group->SetBounds(0, 0, 200, 73);
    group->SetItems({"A", "B"});
    group->SetItemIndex(0);
    std::vector<int> clicks;
    // Assigned after the first selection, so that one is not recorded. The handler reads ItemIndex
    // itself, which shows whether the new index is stored before the event is raised.
    group->OnClick = [&](TObject*) { clicks.push_back(group->ItemIndex()); };
    group->SetItemIndex(0);  // the same item
    group->ClickItem(0);     // the user on the selected item
    EXPECT_TRUE(clicks.empty());
    group->SetItemIndex(1);
    group->ClickItem(0);
    EXPECT_EQ(clicks, (std::vector<int>{1, 0}));  // each after its item is selected
}

// The controls on a shown window, driven with the mouse and the keyboard.
class ControlsInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.SetClientSize(400, 300);
        group = form.Make<TRadioGroup>(&form);
        group->SetBounds(10, 10, 200, 90);
        group->SetItems({"One", "Two", "Three"});
        group->SetTabOrder(0);
        group->OnClick = [this](TObject*) { clicks.push_back("group " + std::to_string(group->ItemIndex())); };
        box = form.Make<TCheckBox>(&form);
        box->SetBounds(10, 110, 200, 24);
        box->SetCaption("Box");
        box->SetTabOrder(1);
        box->OnClick = [this](TObject*) { clicks.push_back(box->Checked() ? "box on" : "box off"); };
        button = form.Make<TButton>(&form);
        button->SetBounds(10, 140, 100, 30);
        button->SetCaption("Go");
        button->SetTabOrder(2);
        button->OnClick = [this](TObject*) { clicks.push_back("button"); };
        form.Show();
        // Handles the events that Show queued before a test sets the focus or sends input.
        QApplication::processEvents();
    }
    QWidget* Item(int i) { return group->ItemWidget(i); }
    void Key(int K, Qt::KeyboardModifiers M = Qt::NoModifier) { Input::Key(form.Widget(), K, M); }
    TTestForm form;
    TRadioGroup* group;
    TCheckBox* box;
    TButton* button;
    std::vector<std::string> clicks;
};

TEST_F(ControlsInputTest, ARadioGroupIsOneTabStopMovedByTheArrows) {
    // With nothing selected the first item is the group's stop.
    button->Widget()->setFocus();
    // The button is last in the tab order, so Tab wraps round to the group.
    Key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Item(0));
    Key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), box->Widget());
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Item(0));
    // Reaching an item by Tab moves only the focus; the first item is still not selected.
    EXPECT_TRUE(clicks.empty());
    // The arrows select as they go, one OnClick each, round the group.
    Key(Qt::Key_Down);
    Key(Qt::Key_Right);
    Key(Qt::Key_Down);
    Key(Qt::Key_Up);
    Key(Qt::Key_Left);
    // From item 0, focused but not selected, Down goes to 1 and Right to 2; Down wraps to 0, Up
    // wraps back to 2, and Left ends on 1.
    EXPECT_EQ(clicks, (std::vector<std::string>{"group 1", "group 2", "group 0", "group 2", "group 1"}));
    EXPECT_EQ(QApplication::focusWidget(), Item(1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<QAbstractButton*>(Item(i))->isChecked(), i == 1) << i;
    // Tab leaves the group, Shift+Tab comes back to the selected item.
    Key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), box->Widget());
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Item(1));
    // Set by the program, the selection moves the stop too.
    clicks.clear();
    group->SetItemIndex(2);
    EXPECT_EQ(clicks, (std::vector<std::string>{"group 2"}));
    box->Widget()->setFocus();
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Item(2));
}

TEST_F(ControlsInputTest, ClicksAnywhereOnAnItemOrTheBox) {
    // Far right of the text, where the item still stands.
    Input::Click(Item(1), QPoint(Item(1)->width() - 3, Item(1)->height() / 2));
    // A second click on the selected item raises nothing, whereas the second click on the box
    // below switches it off again.
    Input::Click(Item(1));
    Input::Click(box->Widget(), QPoint(box->Width() - 3, box->Height() / 2));
    Input::Click(box->Widget());
    EXPECT_EQ(clicks, (std::vector<std::string>{"group 1", "box on", "box off"}));
    EXPECT_EQ(group->ItemIndex(), 1);
    EXPECT_TRUE(static_cast<QAbstractButton*>(Item(1))->isChecked());
    // Space on the box and on an item.
    clicks.clear();
    box->Widget()->setFocus();
    Key(Qt::Key_Space);
    // Item 1 is still selected here. Focus alone does not select item 0; the first Space does, and
    // the second finds it selected and adds no event.
    Item(0)->setFocus();
    Key(Qt::Key_Space);
    Key(Qt::Key_Space);
    EXPECT_EQ(clicks, (std::vector<std::string>{"box on", "group 0"}));
}

TEST_F(ControlsInputTest, AButtonIsClickedByMouseEnterAndSpaceOnlyWhileEnabled) {
    Input::Click(button->Widget());
    button->Widget()->setFocus();
    Key(Qt::Key_Return);
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    Key(Qt::Key_Space);
    // One mouse click and three keys: Return, the keypad's Enter, which Qt reports as a key of its
    // own, and Space.
    EXPECT_EQ(clicks, std::vector<std::string>(4, "button"));
    clicks.clear();
    button->SetEnabled(false);
    Input::Click(button->Widget());
    // A disabled widget cannot hold the focus, so the keys are sent to the button itself and not
    // through the form.
    Input::KeyTo(button->Widget(), Qt::Key_Return);
    Input::KeyTo(button->Widget(), Qt::Key_Space);
    EXPECT_TRUE(clicks.empty());
}

// A modal box with an OK button and a Cancel button (the stock kind), ended
// by the person one way after another: ShowModal gives what each way means,
// whatever the last showing gave.
TEST(ModalBox, GivesWhatThePersonEndedItWith) {
    TTestForm box;
    box.SetClientSize(300, 100);
    auto* ok = box.Make<TBitBtn>(&box);
    ok->SetBounds(10, 50, 100, 30);
    ok->SetCaption("OK");
    ok->ModalResult = mrOk;
    auto* cancel = box.Make<TBitBtn>(&box);
    cancel->SetBounds(120, 50, 100, 30);
    cancel->SetCaption("Cancel");
    cancel->SetKind(bkCancel);
    box.CancelButton = cancel;
    const struct {
        const char* What;
        std::function<void()> End;
        int Result;
    } cases[] = {
        {"a click on OK", [&] { Input::Click(ok->Widget()); }, mrOk},
        {"a click on Cancel", [&] { Input::Click(cancel->Widget()); }, mrCancel},
        {"a click on OK again", [&] { Input::Click(ok->Widget()); }, mrOk},
        {"the close box", [&] { Input::PostCloseBox(box.Widget()); }, mrCancel},
        {"a click on OK once more", [&] { Input::Click(ok->Widget()); }, mrOk},
        {"Escape", [&] { Input::Key(box.Widget(), Qt::Key_Escape); }, mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QTimer::singleShot(0, [&] {
            ASSERT_EQ(QApplication::activeModalWidget(), box.Widget());
            c.End();
        });
        QTimer guard;
        guard.callOnTimeout([&] {
            ADD_FAILURE() << "the box was still open after 5 s";
            box.Close();
        });
        guard.start(5000);
        EXPECT_EQ(box.ShowModal(), c.Result);
        EXPECT_FALSE(box.Widget()->isVisible());
    }
}

TEST(CheckBox, OnClickOnceForEachChangeOfState) {
    TTestForm form;
    auto* box = form.Make<TCheckBox>(&form);
    box->SetChecked(true);
    std::vector<bool> clicks;
    box->OnClick = [&](TObject*) { clicks.push_back(box->Checked()); };
    box->SetChecked(true);
    EXPECT_TRUE(clicks.empty());
    box->SetChecked(false);
    // The first change came before the widget was shown and the next comes after; both must be
    // recorded, and showing it must add nothing.
    static_cast<QWidget*>(box->Widget())->show();
    box->SetChecked(true);
    EXPECT_EQ(clicks, (std::vector<bool>{false, true}));
}

TEST(PageControl, OnChangeOnlyForTheUsersSwitch) {
    TTestForm form;
    auto* pages = form.Make<TPageControl>(&form);
    auto* one = form.Make<TTabSheet>(pages);
    auto* two = form.Make<TTabSheet>(pages);
    int changes = 0;
    TTabSheet* seen = nullptr;
    pages->OnChange = [&](TObject*) {
        ++changes;
        seen = pages->ActivePage();
    };
    pages->SetActivePage(two);
    pages->SetActivePage(one);
    // Page two is not the active one, so hiding its tab and bringing it back must leave page one
    // active.
    two->SetTabVisible(false);
    two->SetTabVisible(true);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(pages->ActivePage(), one);
    pages->UserSelect(two);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen, two);
}

TEST(Gauge, PercentageByTruncation) {
    struct {
        std::int64_t Min, Max, Position;
        int Percent;
    } cases[] = {{0, 100, 0, 0},    {0, 100, 100, 100}, {0, 3, 1, 33}, {0, 3, 2, 66},
                 {0, 300, 299, 99}, {0, 0, 0, 0},       {5, 5, 9, 0},  {0, 7, 7, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(TGauge::Percent(c.Min, c.Max, c.Position), c.Percent) << c.Position << "/" << c.Max;
    EXPECT_EQ(TGauge::BarWidth(50, 322), 161);
    EXPECT_EQ(TGauge::BarWidth(33, 322), 106);
    EXPECT_EQ(TGauge::BarWidth(100, 322), 322);
}

TEST(Gauge, BarAndInvertedText) {
    TTestForm form;
    auto* gauge = form.Make<TGauge>(&form);
    gauge->SetBounds(0, 0, 322, 19);
    gauge->SetFont(TFont{"MS Sans Serif", -13, true, clBlack});
    gauge->SetMaxValue(4);
    gauge->SetProgress(1);  // 25%: a bar of 80 pixels
    // A fixed 32-bit format lets pixels be compared directly with qRgb values.
    QImage img = gauge->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // grab works in device pixels, so on a scaled display the picture would be wider and the
    // coordinates below would miss.
    ASSERT_EQ(img.width(), 322);
    const QRgb navy = qRgb(0, 0, 128), white = qRgb(255, 255, 255);
    EXPECT_EQ(img.pixel(0, 0), navy);
    // 25 percent of 322 is 80.5, cut to 80: columns 0 to 79 are bar, and column 80 is the first of
    // the background.
    EXPECT_EQ(img.pixel(79, 18), navy);
    EXPECT_EQ(img.pixel(80, 0), white);
    EXPECT_EQ(img.pixel(321, 18), white);
    // The text "25%" stands in the middle, dark over the white background.
    int dark = 0;
    // Columns 140 to 181 lie about the middle, well right of the bar's end at 80, so only the text
    // can be dark there.
    for (int y = 0; y < 19; ++y)
        for (int x = 140; x < 182; ++x)
            if (qGray(img.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 20);

    // Over the bar the same text comes out light.
    gauge->SetProgress(4);
    img = gauge->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int light = 0;
    for (int y = 0; y < 19; ++y)
        for (int x = 140; x < 182; ++x)
            if (qGray(img.pixel(x, y)) > 150) ++light;
    // The bar now fills the gauge and navy has a grey value of 20, so pixels above 150 come from
    // the text. The low count leaves room for differences between fonts.
    EXPECT_GT(light, 20);
}

}  // namespace

namespace {
TEST(DecimalSeparator, FromTheLocalesSeparator) {
    struct {
        const char* Point;
        char Separator;
    } cases[] = {{".", '.'}, {",", ','}, {"", '.'}, {",.", ','}, {"\xD9\xAB", '.'}, {"\xC2\xB7", '.'}, {" ", '.'}};
    for (const auto& c : cases) EXPECT_EQ(DecimalSeparatorFor(c.Point), c.Separator) << c.Point;
}

// A separator set aside from the system's lasts until the system announces a
// change of its regional settings; then the application reads the system's
// again.
TEST(DecimalSeparator, ReadAgainWhenTheSystemAnnouncesAChange) {
    const char system = DecimalSeparatorFor(QLocale::system().decimalPoint().toStdString());
    const char other = system == ',' ? ';' : ',';
    Application->SetDecimalSeparator(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(Application->DecimalSeparator(), other);
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &change);
    EXPECT_EQ(Application->DecimalSeparator(), system);
}
}  // namespace
