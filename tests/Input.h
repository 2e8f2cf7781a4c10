// What a person does, as Qt input events on the real widgets: clicks and keys
// sent at once, or queued to be handled at the next dispatch of events (as
// input that arrives while the program is busy), and what the screen shows.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <Qt>

#include <ostream>

class QComboBox;
class QWidget;
class QTabBar;
class TControl;
class TPageControl;

namespace Input {
// A left click at Pos in Widget (its centre by default), handled at once.
void Click(QWidget* Widget, QPoint Pos = QPoint(-1, -1));
void DoubleClick(QWidget* Widget, QPoint Pos);
// A key typed to the widget that has the focus (Fallback when none has).
void Key(QWidget* Fallback, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
// A key typed to Widget itself, whether or not it has the focus.
void KeyTo(QWidget* Widget, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
// A turn of the mouse wheel over Widget, Steps notches away from the user.
void Wheel(QWidget* Widget, int Steps);

// The same, queued: the window system's events wait in the queue until the
// program next dispatches events. A click goes to the window under the
// pointer, which passes it on to the widget there, as the system's does.
void PostClick(QWidget* Widget, QPoint Pos = QPoint(-1, -1));
void PostKey(QWidget* Fallback, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
void PostWheel(QWidget* Widget, int Steps);
// The close box of Window's frame.
void PostCloseBox(QWidget* Window);

// Opens a combo box's list with a click and clicks its entry Index, as a
// person picks it; false when the list did not open or the click picked
// nothing (the list stayed open).
bool PickEntry(QComboBox* Combo, int Index);

// The tab row of a page control, and where the tab of page Index lies in it.
QTabBar* TabRow(TPageControl* Pages);
QPoint TabCentre(TPageControl* Pages, int Index);
// Whether the tab row shows the tab of page Index.
bool TabShown(TPageControl* Pages, int Index);

// The widget as the screen shows it.
QImage Grab(QWidget* Widget);
// The text a label or button shows.
QString TextOf(TControl* Control);
// Whether the control is seen (it and every parent shown).
bool Seen(TControl* Control);
// The cursor the application shows over its windows: Qt::WaitCursor for the
// hourglass, Qt::ArrowCursor when no cursor is laid over them.
Qt::CursorShape AppCursor();
}  // namespace Input

// Texts in test messages as text.
inline void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}
