/*
 * Drives widgets with made-up mouse, key, wheel and close events, and reads back what they
 * display. The direct helpers go through QTest or sendEvent, so the widget has handled the input
 * by the time they return. The Post helpers put heap-allocated events in Qt's queue, which then
 * owns them, and nothing happens until events are next dispatched. Both kinds share the small
 * functions at the top for the position, the key's receiver and the wheel event.
 */
#include "Input.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "platform/ComCtrls.h"

namespace Input {
namespace {
// (-1, -1) marks "no position given": in a widget of 100 by 40 it becomes (49, 19).
QPoint At(QWidget* Widget, QPoint Pos) {
    return Pos == QPoint(-1, -1) ? Widget->rect().center() : Pos;
}
// The focus is looked up at the call, so a queued key keeps this receiver even if the focus moves
// before delivery.
QWidget* Target(QWidget* Fallback) {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : Fallback;
}
// The caller owns the event. Qt counts 120 to a wheel notch, so Steps = -2 gives an angle delta of
// -240.
QWheelEvent* WheelEvent(QWidget* Widget, int Steps) {
    QPointF pos = Widget->rect().center();
    return new QWheelEvent(pos, Widget->mapToGlobal(pos), QPoint(), QPoint(0, 120 * Steps), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
}
}  // namespace

bool PickEntry(QComboBox* Combo, int Index) {
    QTest::mouseClick(Combo, Qt::LeftButton);
    QAbstractItemView* view = Combo->view();
    if (!QTest::qWaitFor([&] { return view->isVisible(); }, 2000)) return false;
    // A release soon after the press that opened the list is taken as part of
    // that press, as it is for a person.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // visualRect is in the viewport's coordinates, hence the click on the viewport and not on the
    // view.
    const QRect rect = view->visualRect(view->model()->index(Index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    const bool closed = QTest::qWaitFor([&] { return !view->isVisible(); }, 2000);
    QTest::qWait(10);  // the queued refresh after the list closes
    return closed;
}

void Click(QWidget* Widget, QPoint Pos) {
    QTest::mouseClick(Widget, Qt::LeftButton, Qt::NoModifier, At(Widget, Pos));
}

void DoubleClick(QWidget* Widget, QPoint Pos) {
    QTest::mouseDClick(Widget, Qt::LeftButton, Qt::NoModifier, Pos);
}

void Key(QWidget* Fallback, int Key, Qt::KeyboardModifiers Modifiers) {
    QTest::keyClick(Target(Fallback), Qt::Key(Key), Modifiers);
}

void KeyTo(QWidget* Widget, int Key, Qt::KeyboardModifiers Modifiers) {
    QTest::keyClick(Widget, Qt::Key(Key), Modifiers);
}

void Wheel(QWidget* Widget, int Steps) {
    QWheelEvent* e = WheelEvent(Widget, Steps);
    QApplication::sendEvent(Widget, e);
    // sendEvent, unlike postEvent, leaves the event with its sender.
    delete e;
}

void PostClick(QWidget* Widget, QPoint Pos) {
    QWidget* top = Widget->window();
    QWindow* window = top->windowHandle();
    // A QWindow takes positions relative to the top-level widget, so Pos is mapped up to it first.
    QPointF local = Widget->mapTo(top, At(Widget, Pos));
    QPointF global = Widget->mapToGlobal(At(Widget, Pos));
    QObject* receiver = window ? static_cast<QObject*>(window) : top;
    QCoreApplication::postEvent(receiver, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                          Qt::LeftButton, Qt::NoModifier));
    // The buttons held are those after the event: none once the left one is up.
    QCoreApplication::postEvent(receiver, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                          Qt::NoButton, Qt::NoModifier));
}

void PostKey(QWidget* Fallback, int Key, Qt::KeyboardModifiers Modifiers) {
    QWidget* target = Target(Fallback);
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Key, Modifiers));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Key, Modifiers));
}

void PostWheel(QWidget* Widget, int Steps) {
    QCoreApplication::postEvent(Widget, WheelEvent(Widget, Steps));
}

void PostCloseBox(QWidget* Window) {
    QWindow* window = Window->windowHandle();
    QCoreApplication::postEvent(window ? static_cast<QObject*>(window) : Window, new QCloseEvent);
}

QTabBar* TabRow(TPageControl* Pages) {
    return static_cast<QTabWidget*>(Pages->Widget())->tabBar();
}

QPoint TabCentre(TPageControl* Pages, int Index) {
    return TabRow(Pages)->tabRect(Index).center();
}

// An Index out of range gives false, as the tab bar reports such a tab as not visible.
bool TabShown(TPageControl* Pages, int Index) {
    QTabBar* row = TabRow(Pages);
    return row->isTabVisible(Index) && !row->tabRect(Index).isEmpty();
}

QImage Grab(QWidget* Widget) {
    return Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Another kind of control gives a null string, which compares equal to "".
QString TextOf(TControl* Control) {
    if (auto* label = qobject_cast<QLabel*>(Control->Widget())) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(Control->Widget())) return button->text();
    return {};
}

bool Seen(TControl* Control) {
    return Control->Widget()->isVisible();
}

Qt::CursorShape AppCursor() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}
}  // namespace Input
