// What assistive technology (a screen reader, over AT-SPI on a Linux desktop)
// learns of the controls, through Qt's accessibility interfaces.
//
// Qt's own widgets tell their role, name and state themselves: the buttons,
// labels, check box, group boxes, the drive box and the directory list with
// its items. This unit adds what Qt cannot know or reads wrongly:
// - a name for a control that shows no caption of its own (SetAccessibleName);
// - the gauge as a progress bar whose value is the percentage it shows;
// - the owner-drawn list box as a list whose items are its rows. A row's name
//   and description come from the list box's owner (SetAccessibleItems), the
//   item's string when it gives none. A row is selected when it is the list
//   box's ItemIndex and focused when it is the row that carries the focus
//   frame (the current row, else the first) while the list box has the focus;
// - a combo box given a name (SetAccessibleComboName) read by that name;
// - a list of names (SetAccessibleNameList): an item's description is its
//   Qt::AccessibleDescriptionRole;
// - a radio group's items as radio buttons (they are not auto-exclusive, so
//   Qt would read them as check boxes);
// - the page tabs, a hidden tab read as invisible (Qt reads it as shown).
//
// The event contract: the controls report here when their accessible picture
// changes (a gauge's percentage, a list box's items or current row), and this
// unit tells assistive technology. After a change of the items it sends one
// notice once control is back in the event loop, however many items were
// added, followed by the focus on the current row when the list box has the
// focus; a change of the current row sends the focus (when the list box has
// it) and the selection of that row at once.
#pragma once

#include <functional>
#include <string>

class QAccessibleEvent;
class QWidget;
class TControl;
class TGauge;
class TListBox;

// What assistive technology reads for one row of a list box.
struct TAccessibleItem {
    std::string Name;
    std::string Description;
};
using TAccessibleItemsEvent = std::function<TAccessibleItem(int Index)>;

// A list widget read as a list of its items' texts, the current one focused
// only while the list has the focus.
void SetAccessibleNameList(QWidget* List);
// A form's window read as a frame, or as a dialog (Dialog).
void SetAccessibleFormRole(QWidget* Window, bool Dialog);
// The name read for a control in place of a caption it does not show.
void SetAccessibleName(TControl* Control, const std::string& Name);
// The name read for a combo box, which then reads the item it shows as its
// value (Qt on Linux reads that item as its name).
void SetAccessibleComboName(TControl* Control, const std::string& Name);
// What a list box's rows are read as; Items is called with 0 <= Index < Count.
void SetAccessibleItems(TListBox* ListBox, TAccessibleItemsEvent Items);

// Test seam: every notice this unit sends to assistive technology is handed
// here as well (Qt itself passes notices on only while a client listens).
extern std::function<void(QAccessibleEvent* Event)> AccessibleNoticeHook;

// ---- called by the controls ------------------------------------------------------

// A control is being made (the first is a window, made once the Qt
// application exists); nothing of it is known yet.
void AccessibleControlMade();
// The widget of a list box or a gauge, told while it is made (before its
// control is complete) so that it is known before anything asks for it.
void AccessibleListBoxWidget(QWidget* Widget, TListBox* Owner);
void AccessibleGaugeWidget(QWidget* Widget, TGauge* Owner);
// A control's widget outlives the control by a little: from here on the
// widget reports nothing of the control.
void AccessibleControlGone(QWidget* Widget);

void AccessibleValueChanged(TGauge* Gauge);
void AccessibleItemsChanged(TListBox* ListBox);
void AccessibleCurrentRowChanged(TListBox* ListBox);
