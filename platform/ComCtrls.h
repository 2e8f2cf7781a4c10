// The page control and its tab sheets.
#pragma once

#include <vector>

#include "platform/Controls.h"

class TPageControl;

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TPageControl* PageControl);
    // Hiding a tab takes it out of the tab row, showing it puts it back in its
    // place; neither changes the page in front nor raises OnChange.
    void SetTabVisible(bool Value);
    bool TabVisible() const { return FTabVisible; }
    int PageIndex() const;

protected:
    void ApplyCaption() override;

private:
    TPageControl* FPageControl;
    bool FTabVisible = true;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TWinControl* Parent);
    // Raised when the user switches pages (tab click, Ctrl+Tab), after the new
    // page is current; never when the program sets the page.
    TNotifyEvent OnChange;
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* Page);
    std::vector<TTabSheet*> Pages;
    // What a click of the user on the tab of Page does.
    void UserSelect(TTabSheet* Page);

private:
    friend class TTabSheet;
    void AddPage(TTabSheet* Page);
};
