// The owner-drawn list box and the gauge as assistive technology reads them:
// rows by their item strings, where they stand on the screen, which one is
// current, and the gauge's value.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Accessible.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

namespace {

// Queries Qt's accessibility interfaces of real controls and compares their answers with the
// controls' own state and geometry. The list tests share a shown form with a box of twenty rows;
// they change it by key, by accessible action or by clearing it, then read the other side. The
// gauge test needs no shown window, as it reads only role, name and value.
class TTestForm : public TForm {};

class AccessibleListTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.SetClientSize(300, 200);
        box = form.Make<TListBox>(&form);
        // 84 pixels hold five rows of 16 with 4 to spare, so rows 0 to 4 are in view, while row 7,
        // whose top would be at 112, is not.
        box->SetBounds(10, 10, 200, 16 * 5 + 4);  // five rows in view
        box->SetItemHeight(16);
        for (int i = 0; i < 20; ++i) box->Add("item " + std::to_string(i));
        form.Show();
        // Screen positions count only once the window is up; a failure here keeps the test body
        // from running with view still null.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
        view = static_cast<QAbstractScrollArea*>(box->Widget())->viewport();
    }
    QAccessibleInterface* List() { return QAccessible::queryAccessibleInterface(box->Widget()); }
    TTestForm form;
    TListBox* box = nullptr;
    QWidget* view = nullptr;
};

TEST_F(AccessibleListTest, RowsAreTheItemsWhereTheyStand) {
    QAccessibleInterface* list = List();
    ASSERT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 20);
    EXPECT_EQ(list->child(20), nullptr);
    EXPECT_EQ(list->child(7)->text(QAccessible::Name).toStdString(), "item 7");
    EXPECT_EQ(list->child(7)->parent(), list);
    // The first rows are in view, the later ones scrolled out of it.
    EXPECT_FALSE(list->child(0)->state().offscreen);
    EXPECT_FALSE(list->child(4)->state().offscreen);
    EXPECT_TRUE(list->child(7)->state().offscreen);
    const QRect second = list->child(1)->rect();
    EXPECT_EQ(second.topLeft(), view->mapToGlobal(QPoint(0, 16)));
    EXPECT_EQ(second.height(), 16);
    // Pointers are compared, so the lookup by place and the one by index must give the same
    // interface object for a row.
    EXPECT_EQ(list->childAt(second.center().x(), second.center().y()), list->child(1));

    // End scrolls the last row into view: it is current, shown, and found
    // under its place on the screen.
    view->setFocus();
    QTest::keyClick(box->Widget(), Qt::Key_End);
    ASSERT_EQ(box->ItemIndex(), 19);
    QAccessibleInterface* last = list->child(19);
    EXPECT_FALSE(last->state().offscreen);
    EXPECT_TRUE(list->child(0)->state().offscreen);
    EXPECT_TRUE(last->state().selected);
    const QRect r = last->rect();
    EXPECT_EQ(list->childAt(r.center().x(), r.center().y()), last);
}

TEST_F(AccessibleListTest, AssistiveTechnologyCanMakeARowCurrent) {
    QAccessibleInterface* row = List()->child(3);
    QAccessibleActionInterface* actions = row->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(box->ItemIndex(), 3);
    // The interface was fetched before the action, so its state has to follow the box rather than
    // be a copy from that time.
    EXPECT_TRUE(row->state().selected);
}

TEST_F(AccessibleListTest, ClearedRowsAreNoLongerValid) {
    // The pointer is held across Clear and used afterwards: the row's interface must outlive its
    // item and report itself invalid.
    QAccessibleInterface* row = List()->child(12);
    ASSERT_TRUE(row->isValid());
    box->Clear();
    EXPECT_EQ(List()->childCount(), 0);
    EXPECT_FALSE(row->isValid());
    EXPECT_TRUE(row->state().invalid);
    EXPECT_EQ(row->text(QAccessible::Name), QString());
}

TEST(AccessibleGauge, ValueIsThePercentageShown) {
    TTestForm form;
    auto* gauge = form.Make<TGauge>(&form);
    SetAccessibleName(gauge, "Progress");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(gauge->Widget());
    ASSERT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Progress");
    // Fractions are cut off: 2 of 3 is 66.67 and reads 66. A maximum of 0 gives 0, with no
    // division by zero.
    struct {
        std::int64_t Max, Position;
        int Percent;
    } cases[] = {{4, 1, 25}, {3, 2, 66}, {7, 7, 100}, {0, 0, 0}};
    for (const auto& c : cases) {
        gauge->SetMaxValue(c.Max);
        gauge->SetProgress(c.Position);
        EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), c.Percent);
        EXPECT_EQ(iface->text(QAccessible::Value).toStdString(), std::to_string(c.Percent) + "%");
    }
}

// Ends the process with a window shown that goes during the exit, after the
// statics made since it was, and tells how its gauge was read meanwhile.
[[noreturn]] void ExitWithAGaugeShown() {
    // The window's first control makes Qt's own registry of interfaces; the
    // static that destroys the window is made next, and the gauge after it,
    // so that a static registry the gauge made would be destroyed before the
    // window is.
    auto form = std::make_unique<TTestForm>();
    struct TAtExit {
        std::unique_ptr<TTestForm> Form;
        TGauge* Gauge = nullptr;
        ~TAtExit() {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Gauge->Widget());
            const std::string value = iface ? iface->text(QAccessible::Value).toStdString() : "no interface";
            Form.reset();
            std::fprintf(stderr, "read as \"%s\", then gone\n", value.c_str());
        }
    };
    static TAtExit atExit;
    atExit.Gauge = form->Make<TGauge>(form.get());
    atExit.Gauge->SetProgress(42);
    atExit.Form = std::move(form);
    std::exit(0);
}

// A window that goes during the program's exit is still read as it shows,
// and its controls go without harm, whatever went before them.
TEST(AccessibleGauge, IsStillReadAndGoesWithoutHarmDuringTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithAGaugeShown(), ::testing::ExitedWithCode(0), "read as \"42%\", then gone");
}

}  // namespace
