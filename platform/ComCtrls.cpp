#include "platform/ComCtrls.h"

#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

#include "platform/Forms.h"
#include "platform/QtSupport.h"

TPageControl::TPageControl(TWinControl* Parent) : TWinControl(Parent, new QTabWidget) {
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
    tabs->setTabVisible(PageIndex(), Value);
}
