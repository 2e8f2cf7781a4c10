#include "platform/ComCtrls.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>

#include <algorithm>

#include "platform/Forms.h"
#include "platform/QtSupport.h"

namespace {
void Edge(QPainter& P, QRect R, const QColor& Light, const QColor& Dark) {
    P.fillRect(R.left(), R.top(), R.width() - 1, 1, Light);
    P.fillRect(R.left(), R.top(), 1, R.height() - 1, Light);
    P.fillRect(R.left(), R.bottom(), R.width(), 1, Dark);
    P.fillRect(R.right(), R.top(), 1, R.height(), Dark);
}

// The pages and their tabs on the button face, the colour of every label and
// button on them, with raised edges.
class QPageStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* P,
                       const QWidget* Widget) const override {
        if (Element == PE_FrameTabWidget) {
            QRect r = Option->rect;
            const auto [face, light, shadow, dark] = EdgeColors();
            P->fillRect(r, face);
            Edge(*P, r, light, dark);
            Edge(*P, r.adjusted(1, 1, -1, -1), face, shadow);
            return;
        }
        if (Element == PE_FrameTabBarBase) return;
        QProxyStyle::drawPrimitive(Element, Option, P, Widget);
    }
    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* P,
                     const QWidget* Widget) const override {
        if (Element == CE_TabBarTabShape) {
            const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(Option);
            if (!tab) return;
            bool selected = tab->state & State_Selected;
            // The tab in front stands two pixels higher and reaches into the
            // page, covering the page's edge below it.
            QRect r = tab->rect.adjusted(selected ? 0 : 2, selected ? 0 : 2, selected ? 0 : -2, selected ? 2 : 0);
            const auto [face, light, shadow, dark] = EdgeColors();
            P->fillRect(r, face);
            P->fillRect(r.left(), r.top() + 2, 1, r.height() - 2, light);
            P->fillRect(r.left() + 1, r.top() + 1, 1, 1, light);
            P->fillRect(r.left() + 2, r.top(), r.width() - 4, 1, light);
            P->fillRect(r.right() - 1, r.top() + 1, 1, 1, dark);
            P->fillRect(r.right(), r.top() + 2, 1, r.height() - 2, dark);
            P->fillRect(r.right() - 1, r.top() + 2, 1, r.height() - 2, shadow);
            return;
        }
        QProxyStyle::drawControl(Element, Option, P, Widget);
    }
};

QPageStyle* PageStyle() {
    static QPageStyle* style = [] {
        auto* s = new QPageStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

// The page control's widget, drawn in the pages' style.
class QPageTabs : public QTabWidget {
public:
    QPageTabs() {
        setStyle(PageStyle());
        tabBar()->setStyle(PageStyle());
    }
};
}  // namespace

TPageControl::TPageControl(TWinControl* Parent) : TWinControl(Parent, new QPageTabs) {
    auto* tabs = static_cast<QTabWidget*>(FWidget);
    // Only the user's switches arrive here: the layer blocks the signal while
    // it changes the pages itself.
    QObject::connect(tabs, &QTabWidget::currentChanged, [this](int) {
        Dispatch([this] {
            if (OnChange) OnChange(this);
        });
    });
}

void TPageControl::AddPage(TTabSheet* Page) {
    auto* tabs = static_cast<QTabWidget*>(FWidget);
    QSignalBlocker block(tabs);
    tabs->addTab(Page->Widget(), QString());
    Pages.push_back(Page);
}

TTabSheet* TPageControl::ActivePage() const {
    auto* tabs = static_cast<QTabWidget*>(FWidget);
    int i = tabs->currentIndex();
    return i >= 0 && i < int(Pages.size()) ? Pages[std::size_t(i)] : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* Page) {
    auto* tabs = static_cast<QTabWidget*>(FWidget);
    QSignalBlocker block(tabs);
    tabs->setCurrentWidget(Page->Widget());
}

void TPageControl::UserSelect(TTabSheet* Page) {
    if (!Page->TabVisible() || Page == ActivePage()) return;
    static_cast<QTabWidget*>(FWidget)->setCurrentWidget(Page->Widget());
}

TTabSheet::TTabSheet(TPageControl* PageControl) : TWinControl(nullptr, new QWidget), FPageControl(PageControl) {
    FFont = PageControl->Font();
    PageControl->AddPage(this);
    PageControl->Children.push_back(this);
    FParent = PageControl;
}

int TTabSheet::PageIndex() const {
    auto& pages = FPageControl->Pages;
    return int(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::ApplyCaption() {
    static_cast<QTabWidget*>(FPageControl->Widget())->setTabText(PageIndex(), ToQString(FCaption));
}

void TTabSheet::SetTabVisible(bool Value) {
    FTabVisible = Value;
    auto* tabs = static_cast<QTabWidget*>(FPageControl->Widget());
    QSignalBlocker block(tabs);
    // A hidden tab is also disabled: Ctrl+Tab, the wheel and the arrow keys
    // on the tab row skip disabled tabs, not merely hidden ones, so no
    // gesture brings the page forward.
    tabs->setTabEnabled(PageIndex(), Value);
    tabs->setTabVisible(PageIndex(), Value);
}
