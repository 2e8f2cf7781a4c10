#include "platform/Accessible.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QTabBar>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/Controls.h"
#include "platform/NeverDestroyed.h"
#include "platform/QtSupport.h"
#include "platform/StdCtrls.h"

std::function<void(QAccessibleEvent* Event)> AccessibleNoticeHook;

namespace {

// The role a form's window is read as (SetAccessibleFormRole).
constexpr const char* FormRoleProperty = "quorbitAccessibleRole";

// Every notice goes to assistive technology (Qt drops it when none listens)
// and to the test seam.
void Notify(QAccessibleEvent& Event) {
    if (AccessibleNoticeHook) AccessibleNoticeHook(&Event);
    QAccessible::updateAccessibility(&Event);
}

// What the unit knows of a widget whose control it speaks for.
struct TEntry {
    TListBox* ListBox = nullptr;
    TGauge* Gauge = nullptr;
    TAccessibleItemsEvent Items;
    bool NoticePending = false;
};

// Never destroyed: a control that goes during the program's exit still
// finds it.
std::unordered_map<const QObject*, TEntry>& Entries() {
    static TNeverDestroyed<std::unordered_map<const QObject*, TEntry>> entries;
    return *entries;
}

TEntry* Find(const QObject* Widget) {
    auto it = Entries().find(Widget);
    return it == Entries().end() ? nullptr : &it->second;
}

// The interfaces of a widget's items (a list's rows, a tab row's tabs), each
// made the first time it is asked for and registered with Qt, which hands it
// out by its id from then on; they go with the holder, or earlier by Forget.
template <class TItem>
class TItemInterfaces {
public:
    TItemInterfaces() = default;
    TItemInterfaces(const TItemInterfaces&) = delete;
    TItemInterfaces& operator=(const TItemInterfaces&) = delete;
    ~TItemInterfaces() { Forget(); }

    template <class TWidget>
    QAccessibleInterface* Get(TWidget* Widget, int Index) {
        auto it = FIds.find(Index);
        if (it != FIds.end()) return QAccessible::accessibleInterface(it->second);
        auto* item = new TItem(Widget, Index);
        FIds[Index] = QAccessible::registerAccessibleInterface(item);
        return item;
    }
    void Forget() {
        for (const auto& [index, id] : FIds) QAccessible::deleteAccessibleInterface(id);
        FIds.clear();
    }

private:
    std::map<int, QAccessible::Id> FIds;
};

// An item of a widget (a list's row, a page's tab): no object of its own,
// only the widget and the item's index. What every kind of item reads alike.
template <class TOwner>
class TWidgetItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    using TOwnerWidget = TOwner;
    TWidgetItemAccessible(TOwner* Widget, int Index) : FWidget(Widget), FIndex(Index) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FWidget ? FWidget->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FWidget.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType Type) override {
        return Type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int Index() const { return FIndex; }
    const QWidget* Widget() const { return FWidget.data(); }

protected:
    QPointer<TOwner> FWidget;
    int FIndex;
};

// A widget whose children are its items, TItem each, as many as childCount
// says; each item's interface is made once and kept (TItemInterfaces).
template <class TItem>
class TItemsAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessibleInterface* child(int Index) const override {
        if (Index < 0 || Index >= childCount()) return nullptr;
        return FItems.Get(static_cast<typename TItem::TOwnerWidget*>(widget()), Index);
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        auto* item = dynamic_cast<const TItem*>(Child);
        return item && item->Widget() == widget() && item->Index() < childCount() ? item->Index() : -1;
    }
    // The items stand for others once the widget's items change.
    void ForgetItems() { FItems.Forget(); }

private:
    mutable TItemInterfaces<TItem> FItems;
};

// ---- the list box --------------------------------------------------------------

class QListBoxAccessible;

// One row: no object of its own, only the list box and the row's index.
class QListBoxRowAccessible : public TWidgetItemAccessible<QWidget> {
public:
    using TWidgetItemAccessible::TWidgetItemAccessible;

    TListBox* Owner() const {
        TEntry* e = FWidget ? Find(FWidget) : nullptr;
        return e ? e->ListBox : nullptr;
    }
    bool isValid() const override {
        TListBox* box = Owner();
        return box && FIndex < box->Count();
    }

    QString text(QAccessible::Text Kind) const override {
        TListBox* box = Owner();
        if (!box || FIndex >= box->Count()) return {};
        TEntry* e = Find(FWidget);
        TAccessibleItem item;
        if (e->Items)
            item = e->Items(FIndex);
        else
            item.Name = std::string(box->Item(FIndex));
        switch (Kind) {
            case QAccessible::Name:
                return ToQString(item.Name);
            case QAccessible::Description:
                return ToQString(item.Description);
            default:
                return {};
        }
    }

    QRect rect() const override {
        TListBox* box = Owner();
        auto* view = qobject_cast<QAbstractScrollArea*>(FWidget.data());
        if (!box || !view) return {};
        QWidget* port = view->viewport();
        const int h = box->ItemHeight();
        QPoint topLeft = port->mapToGlobal(QPoint(0, (FIndex - box->TopIndex()) * h));
        return QRect(topLeft, QSize(port->width(), h));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State s;
        TListBox* box = Owner();
        auto* view = qobject_cast<QAbstractScrollArea*>(FWidget.data());
        if (!box || !view || FIndex >= box->Count()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = FIndex == box->ItemIndex();
        // The row with the focus frame.
        s.focused = view->hasFocus() && FIndex == std::max(box->ItemIndex(), 0);
        const int rows = std::max(1, view->viewport()->height() / box->ItemHeight());
        const int top = box->TopIndex();
        if (FIndex < top || FIndex >= top + rows) s.offscreen = true;
        if (!view->isVisible()) s.invisible = true;
        if (!view->isEnabled()) s.disabled = true;
        return s;
    }

    // Assistive technology may make a row the current one, as a click does.
    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& Name) override {
        TListBox* box = Owner();
        if (!box || Name != setFocusAction() || FIndex >= box->Count()) return;
        box->SetItemIndex(FIndex);
        FWidget->setFocus(Qt::OtherFocusReason);
    }
};

class QListBoxAccessible : public TItemsAccessible<QListBoxRowAccessible> {
public:
    explicit QListBoxAccessible(QWidget* List) : TItemsAccessible(List, QAccessible::List) {}

    TListBox* Owner() const {
        TEntry* e = Find(object());
        return e ? e->ListBox : nullptr;
    }
    int childCount() const override {
        TListBox* box = Owner();
        return box ? box->Count() : 0;
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        TListBox* box = Owner();
        auto* view = qobject_cast<QAbstractScrollArea*>(widget());
        if (!box || !view) return nullptr;
        QPoint p = view->viewport()->mapFromGlobal(QPoint(X, Y));
        if (!view->viewport()->rect().contains(p)) return nullptr;
        return child(box->TopIndex() + p.y() / box->ItemHeight());
    }
    QAccessibleInterface* focusChild() const override {
        TListBox* box = Owner();
        if (!box || !widget()->hasFocus() || box->Count() == 0) return nullptr;
        return child(std::max(box->ItemIndex(), 0));
    }
};

// ---- a list of names (the directory list) -----------------------------------------

// The property that marks a list widget read as a list of names.
constexpr const char* NameListProperty = "quorbitAccessibleNames";

// One item of such a list: its text, and focused only while the list has the
// focus (Qt reads a list's current item as focused wherever the focus is, so
// that a list on a hidden page would claim it beside the control that has it).
class QNameItemAccessible : public TWidgetItemAccessible<QListWidget> {
public:
    using TWidgetItemAccessible::TWidgetItemAccessible;

    bool isValid() const override { return FWidget && FIndex < FWidget->count(); }
    QString text(QAccessible::Text Kind) const override {
        if (!isValid()) return {};
        if (Kind == QAccessible::Name) return FWidget->item(FIndex)->text();
        if (Kind == QAccessible::Description)
            return FWidget->item(FIndex)->data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = FWidget->visualItemRect(FWidget->item(FIndex));
        return QRect(FWidget->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = FWidget->item(FIndex)->isSelected();
        s.focused = FWidget->hasFocus() && FWidget->currentRow() == FIndex;
        if (!FWidget->viewport()->rect().intersects(FWidget->visualItemRect(FWidget->item(FIndex)))) s.offscreen = true;
        if (!FWidget->isVisible()) s.invisible = true;
        if (!FWidget->isEnabled()) s.disabled = true;
        return s;
    }
    // Assistive technology may make an item the current one, as a click does.
    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& Name) override {
        if (!isValid() || Name != setFocusAction()) return;
        FWidget->setCurrentRow(FIndex);
        FWidget->setFocus(Qt::OtherFocusReason);
    }
};

class QNameListAccessible : public TItemsAccessible<QNameItemAccessible> {
public:
    explicit QNameListAccessible(QListWidget* List) : TItemsAccessible(List, QAccessible::List) {}

    QListWidget* List() const { return static_cast<QListWidget*>(widget()); }
    int childCount() const override { return List()->count(); }
    QAccessibleInterface* childAt(int X, int Y) const override {
        QListWidgetItem* item = List()->itemAt(List()->viewport()->mapFromGlobal(QPoint(X, Y)));
        return item ? child(List()->row(item)) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!List()->hasFocus() || List()->currentRow() < 0) return nullptr;
        return child(List()->currentRow());
    }
};

// ---- a named combo box (the drive box) ----------------------------------------------

// The property that marks a combo box read by the name it was given.
constexpr const char* NamedComboProperty = "quorbitAccessibleNamedCombo";

// A combo box read by its name, with the item it shows as its value. Qt on
// Linux reads a combo box's shown item as its name too, counting on a label
// beside it to say what it is for; the drive box has none. Otherwise read as
// Qt reads a combo box: its popup list as its one child, and the popup opened
// by a press.
class QNamedComboAccessible : public QAccessibleWidget {
public:
    explicit QNamedComboAccessible(QComboBox* Combo) : QAccessibleWidget(Combo, QAccessible::ComboBox) {}
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text Kind) const override {
        if (Kind == QAccessible::Value) return Combo()->currentText();
        return QAccessibleWidget::text(Kind);
    }
    int childCount() const override { return Combo()->view() ? 1 : 0; }
    QAccessibleInterface* child(int Index) const override {
        return Index == 0 && Combo()->view() ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        return Child && Combo()->view() && Child->object() == Combo()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Combo()->view() && Combo()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    // What a click on the box does: the popup opens, or closes when open.
    void doAction(const QString& Name) override {
        if (Name == showMenuAction() || Name == pressAction()) {
            if (Combo()->view() && Combo()->view()->isVisible())
                Combo()->hidePopup();
            else
                Combo()->showPopup();
        } else {
            QAccessibleWidget::doAction(Name);
        }
    }
};

// ---- the gauge -------------------------------------------------------------------

class QGaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit QGaugeAccessible(QWidget* Gauge) : QAccessibleWidget(Gauge, QAccessible::ProgressBar) {}

    TGauge* Owner() const {
        TEntry* e = Find(object());
        return e ? e->Gauge : nullptr;
    }
    QString text(QAccessible::Text Kind) const override {
        TGauge* gauge = Owner();
        if (Kind == QAccessible::Value && gauge) return QString::number(gauge->PercentDone()) + QLatin1Char('%');
        return QAccessibleWidget::text(Kind);
    }
    void* interface_cast(QAccessible::InterfaceType Type) override {
        if (Type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(Type);
    }
    QVariant currentValue() const override {
        TGauge* gauge = Owner();
        return gauge ? gauge->PercentDone() : 0;
    }
    // The gauge shows the progress of a run; nobody sets it from outside.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// ---- the radio items ----------------------------------------------------------------

// A radio group keeps its items' checks itself (it may have none checked), so
// its buttons are not auto-exclusive, and Qt would read them as check boxes.
class QRadioItemAccessible : public QAccessibleWidget {
public:
    explicit QRadioItemAccessible(QRadioButton* Button) : QAccessibleWidget(Button, QAccessible::RadioButton) {}
    QRadioButton* Button() const { return static_cast<QRadioButton*>(widget()); }

    QString text(QAccessible::Text Kind) const override {
        if (Kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return Button()->text();
        return QAccessibleWidget::text(Kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Button()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    // What a click does.
    void doAction(const QString& Name) override {
        if (Name == pressAction())
            Button()->click();
        else
            QAccessibleWidget::doAction(Name);
    }
};

// ---- the page tabs ------------------------------------------------------------------

// One tab of a page control. A tab taken out of the tab row is read as
// invisible: the user cannot bring its page to the front.
class QPageTabAccessible : public TWidgetItemAccessible<QTabBar> {
public:
    using TWidgetItemAccessible::TWidgetItemAccessible;
    bool isValid() const override { return FWidget && FIndex < FWidget->count(); }
    QString text(QAccessible::Text Kind) const override {
        if (!isValid()) return {};
        if (Kind == QAccessible::Name) return FWidget->tabText(FIndex);
        if (Kind == QAccessible::Description) return FWidget->tabToolTip(FIndex);
        return {};
    }
    QRect rect() const override {
        if (!isValid() || !FWidget->isTabVisible(FIndex)) return {};
        QRect r = FWidget->tabRect(FIndex);
        return QRect(FWidget->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = FIndex == FWidget->currentIndex();
        s.focused = s.selected && FWidget->hasFocus();
        if (!FWidget->isTabVisible(FIndex) || !FWidget->isVisible()) s.invisible = true;
        if (!FWidget->isTabEnabled(FIndex) || !FWidget->isEnabled()) s.disabled = true;
        return s;
    }
    // What a click on the tab does.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& Name) override {
        if (Name == pressAction() && isValid() && FWidget->isTabVisible(FIndex)) FWidget->setCurrentIndex(FIndex);
    }
};

// The tab row: one child for every tab, in the indices Qt's own notices of
// the tab row use.
class QTabBarAccessible : public TItemsAccessible<QPageTabAccessible> {
public:
    explicit QTabBarAccessible(QTabBar* Bar) : TItemsAccessible(Bar, QAccessible::PageTabList) {}
    QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }
    int childCount() const override { return Bar()->count(); }
    QAccessibleInterface* childAt(int X, int Y) const override {
        const int index = Bar()->tabAt(Bar()->mapFromGlobal(QPoint(X, Y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return Bar()->hasFocus() && Bar()->currentIndex() >= 0 ? child(Bar()->currentIndex()) : nullptr;
    }
};

// Qt asks the factories installed last first, so this one, installed once the
// Qt application (and with it the factory of Qt's own widgets) exists, is
// asked before Qt's.
QAccessibleInterface* Factory(const QString&, QObject* Object) {
    if (auto* radio = qobject_cast<QRadioButton*>(Object)) return new QRadioItemAccessible(radio);
    // A form's window is a frame (a dialog for one in a dialog frame), which
    // a screen reader announces by its title; Qt reads a plain widget as a
    // filler.
    if (auto* window = qobject_cast<QWidget*>(Object); window && window->isWindow()) {
        const QVariant role = window->property(FormRoleProperty);
        if (role.isValid()) return new QAccessibleWidget(window, QAccessible::Role(role.toInt()));
    }
    if (auto* bar = qobject_cast<QTabBar*>(Object)) return new QTabBarAccessible(bar);
    if (auto* combo = qobject_cast<QComboBox*>(Object); combo && combo->property(NamedComboProperty).toBool())
        return new QNamedComboAccessible(combo);
    if (auto* names = qobject_cast<QListWidget*>(Object); names && names->property(NameListProperty).toBool())
        return new QNameListAccessible(names);
    TEntry* e = Find(Object);
    if (!e) return nullptr;
    auto* widget = static_cast<QWidget*>(Object);
    if (e->ListBox) return new QListBoxAccessible(widget);
    if (e->Gauge) return new QGaugeAccessible(widget);
    return nullptr;
}

void InstallFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

// The focus moving into the list box lands on its current row.
class QRowFocusWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* E) override {
        if (E->type() == QEvent::FocusIn) {
            QPointer<QObject> list(Watched);
            QMetaObject::invokeMethod(
                this,
                [list] {
                    if (TEntry* e = list ? Find(list) : nullptr; e && e->ListBox)
                        AccessibleCurrentRowChanged(e->ListBox);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

QListBoxAccessible* ListInterface(TListBox* ListBox) {
    return dynamic_cast<QListBoxAccessible*>(QAccessible::queryAccessibleInterface(ListBox->Widget()));
}

}  // namespace

void SetAccessibleNameList(QWidget* List) {
    InstallFactory();
    List->setProperty(NameListProperty, true);
}

void SetAccessibleFormRole(QWidget* Window, bool Dialog) {
    InstallFactory();
    Window->setProperty(FormRoleProperty, int(Dialog ? QAccessible::Dialog : QAccessible::Window));
}

void SetAccessibleName(TControl* Control, const std::string& Name) {
    Control->Widget()->setAccessibleName(ToQString(Name));
}

void SetAccessibleComboName(TControl* Control, const std::string& Name) {
    InstallFactory();
    Control->Widget()->setProperty(NamedComboProperty, true);
    Control->Widget()->setAccessibleName(ToQString(Name));
}

void SetAccessibleItems(TListBox* ListBox, TAccessibleItemsEvent Items) {
    if (TEntry* e = Find(ListBox->Widget())) e->Items = std::move(Items);
    AccessibleItemsChanged(ListBox);
}

void AccessibleControlMade() {
    InstallFactory();
}

void AccessibleListBoxWidget(QWidget* Widget, TListBox* Owner) {
    InstallFactory();
    Entries()[Widget].ListBox = Owner;
    Widget->installEventFilter(new QRowFocusWatch(Widget));
}

void AccessibleGaugeWidget(QWidget* Widget, TGauge* Owner) {
    InstallFactory();
    Entries()[Widget].Gauge = Owner;
}

void AccessibleControlGone(QWidget* Widget) {
    Entries().erase(Widget);
}

void AccessibleValueChanged(TGauge* Gauge) {
    QAccessibleValueChangeEvent event(Gauge->Widget(), Gauge->PercentDone());
    Notify(event);
}

void AccessibleItemsChanged(TListBox* ListBox) {
    TEntry* e = Find(ListBox->Widget());
    if (!e || e->NoticePending) return;
    e->NoticePending = true;
    // A rebuild clears the box and adds its rows one by one: one notice for
    // all of them, when the rows are in place.
    QPointer<QWidget> list(ListBox->Widget());
    QMetaObject::invokeMethod(
        list.data(),
        [list] {
            TEntry* e = list ? Find(list) : nullptr;
            if (!e || !e->ListBox) return;
            e->NoticePending = false;
            if (QListBoxAccessible* iface = ListInterface(e->ListBox)) iface->ForgetItems();
            QAccessibleTableModelChangeEvent reset(list.data(), QAccessibleTableModelChangeEvent::ModelReset);
            Notify(reset);
            AccessibleCurrentRowChanged(e->ListBox);
        },
        Qt::QueuedConnection);
}

void AccessibleCurrentRowChanged(TListBox* ListBox) {
    if (ListBox->Count() == 0) return;
    QWidget* list = ListBox->Widget();
    if (list->hasFocus()) {
        QAccessibleEvent focus(list, QAccessible::Focus);
        focus.setChild(std::max(ListBox->ItemIndex(), 0));
        Notify(focus);
    }
    if (ListBox->ItemIndex() >= 0) {
        QAccessibleEvent selection(list, QAccessible::Selection);
        selection.setChild(ListBox->ItemIndex());
        Notify(selection);
    }
}
