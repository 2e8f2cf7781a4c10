// The window controls the program is built from. Each class owns (through Qt's
// parent chain) one Qt widget and gives the program exactly the properties and
// events it relies on. Events are raised exactly when the program relies on
// them: a change the program makes itself raises an event only where the
// control's contract says so (radio group, check box); Qt's own signals are
// blocked while the layer changes a widget. Every call into a handler goes
// through Dispatch (Forms.h), so no exception crosses Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

class QPushButton;
class QWidget;
class QClassicButton;
class TWinControl;

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -13;  // negative: character height in pixels
    bool Bold = false;
    TColor Color = clWindowText;
};

// A bitmap of the program's own: rows of palette indices, one character a
// pixel ('.' transparent), holding NumGlyphs images side by side.
struct TGlyphData {
    std::vector<std::string> Rows;
    std::vector<std::pair<char, TColor>> Palette;
    int NumGlyphs = 1;
};

class TControl : public TObject {
public:
    TControl(TWinControl* Parent, QWidget* Widget);
    ~TControl() override;

    std::string Name;

    void SetBounds(int Left, int Top, int Width, int Height);
    TRect BoundsRect() const;  // in the parent's client area
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    virtual void SetVisible(bool Value);
    bool Visible() const;  // the control's own setting
    virtual void SetEnabled(bool Value);
    bool Enabled() const;
    virtual void SetCaption(const std::string& Value);
    // The same caption, put on the widget only when something can next see
    // the window (ShowPendingCaptions): for a caption that changes far more
    // often than the window can be drawn, such as the walk's progress label,
    // once for every directory found. Caption() gives it at once.
    void SetCaptionWhenSeen(const std::string& Value);
    const std::string& Caption() const { return FCaption; }
    void SetFont(const TFont& Value);
    const TFont& Font() const { return FFont; }
    void SetColor(TColor Value);
    TColor Color() const { return FColor; }
    void SetTabOrder(int Value);
    int TabOrder() const { return FTabOrder; }
    TWinControl* Parent() const { return FParent; }

    QWidget* Widget() const { return FWidget; }

protected:
    virtual void ApplyCaption() {}
    TWinControl* FParent;
    QWidget* FWidget;
    std::string FCaption;
    TFont FFont;
    TColor FColor = clBtnFace;
    int FTabOrder = -1;
    bool FVisible = true;
    bool FEnabled = true;
    bool FCaptionPending = false;  // set by SetCaptionWhenSeen, not on the widget yet
};

// Puts every caption that SetCaptionWhenSeen set, and that is not on its
// widget yet, on its widget. Called wherever anything can see the window:
// before a dispatch of events, before a handler or a test's hook runs, when a
// handler returns, and before a message box.
void ShowPendingCaptions();

// A control that holds others; its client area is the parent widget of its
// children.
class TWinControl : public TControl {
public:
    using TControl::TControl;
    virtual QWidget* ClientWidget() const { return FWidget; }
    // Puts the children's Qt focus chain in TabOrder order.
    void ApplyTabOrder();
    std::vector<TControl*> Children;
};

class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* Parent);
    void SetAutoSize(bool Value);
    // A label that is not sized to its text keeps its place and height,
    // and widens to the right for a text longer than its width.
    void SetWidenForText(bool Value);
    void SetTransparent(bool Value);

protected:
    void ApplyCaption() override;
    bool FAutoSize = true;
    bool FWiden = false;
    int FLaidWidth = 0;
};

class TPanel : public TWinControl {
public:
    explicit TPanel(TWinControl* Parent);
    enum TBevel { bvNone, bvLowered, bvRaised };
    void SetBevels(TBevel Outer, TBevel Inner, int BevelWidth, bool SingleBorder);
    QWidget* ClientWidget() const override;

protected:
    void ApplyCaption() override;
};

enum TBitBtnKind { bkCustom, bkHelp, bkCancel };

// A window's modal result (TButton::ModalResult, TForm::ShowModal): none, OK,
// or Cancel, which is also what a window closed by its close box gives.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TButton : public TWinControl {
public:
    // Button: the push button the control stands for, a classic button (the
    // button face, raised edges) when none is given.
    explicit TButton(TWinControl* Parent, QPushButton* Button = nullptr);
    TNotifyEvent OnClick;
    // Not mrNone: a click ends the modal state of the button's window with
    // this result.
    int ModalResult = mrNone;
    void SetDefault(bool Value);
    void SetCancel(bool Value);
    bool Default() const { return FDefault; }
    bool Cancel() const { return FCancel; }
    // What a mouse click or the button's key does: raises OnClick through the
    // dispatch, when enabled.
    void Click();

protected:
    void ApplyCaption() override;
    QPushButton* const FButton;
    bool FDefault = false;
    bool FCancel = false;
};

// A button with a glyph: always a classic button, which draws the glyph.
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TWinControl* Parent);
    void SetGlyph(const TGlyphData& Glyph);
    void SetKind(TBitBtnKind Kind);
    // Margin: the glyph's distance from the left edge, -1 to centre glyph and
    // caption together. Spacing: pixels between glyph and caption, -1 to
    // centre the caption in the room right of the glyph.
    void SetMargin(int Value);
    void SetSpacing(int Value);
    TBitBtnKind Kind() const { return FKind; }
    int Margin() const { return FMargin; }
    int Spacing() const { return FSpacing; }
    bool HasGlyph() const;
    int GlyphWidth() const;
    int GlyphHeight() const;

private:
    TBitBtn(TWinControl* Parent, QClassicButton* Button);
    QClassicButton* const FClassic;
    TBitBtnKind FKind = bkCustom;
    int FMargin = -1;
    int FSpacing = 4;
};

class TImage : public TControl {
public:
    explicit TImage(TWinControl* Parent);
    void SetPicture(const TGlyphData& Picture);
};

class TCheckBox : public TControl {
public:
    explicit TCheckBox(TWinControl* Parent);
    TNotifyEvent OnClick;
    bool Checked() const;
    // A change of state raises OnClick once, after the new state is in place;
    // setting the state the box already has raises nothing.
    void SetChecked(bool Value);

protected:
    void ApplyCaption() override;
};

class TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TWinControl* Parent);
    TNotifyEvent OnClick;
    void SetItems(const std::vector<std::string>& Items);
    const std::vector<std::string>& Items() const { return FItems; }
    int ItemIndex() const { return FItemIndex; }
    // Selecting another item raises OnClick once, after it is selected;
    // selecting the item already selected (by the program or the user) raises
    // nothing.
    void SetItemIndex(int Value);
    // What a click of the user on item Index does.
    void ClickItem(int Index);
    // What an arrow key on item From does: selects the item Step places on,
    // round the group, and gives it the focus. The group is one Tab stop.
    void MoveSelection(int From, int Step);
    QWidget* ItemWidget(int Index) const { return FButtons.at(std::size_t(Index)); }

protected:
    void ApplyCaption() override;

private:
    void Arrange();
    void ShowSelection();
    std::vector<std::string> FItems;
    std::vector<QWidget*> FButtons;
    int FItemIndex = -1;
};

// A gauge: percentage N = trunc(100 * (Position - MinValue) / (MaxValue -
// MinValue)), 0 when MaxValue equals MinValue; a bar of trunc(N / 100 *
// width) pixels and the text "N%" centred, combined with the bar by inversion.
class TGauge : public TControl {
public:
    explicit TGauge(TWinControl* Parent);
    void SetMinValue(std::int64_t Value);
    void SetMaxValue(std::int64_t Value);
    void SetProgress(std::int64_t Value);
    std::int64_t MinValue() const { return FMin; }
    std::int64_t MaxValue() const { return FMax; }
    std::int64_t Progress() const { return FPosition; }
    int PercentDone() const;
    void SetForeColor(TColor Value);
    void SetBackColor(TColor Value);
    TColor ForeColor() const { return FForeColor; }
    TColor BackColor() const { return FBackColor; }
    static int Percent(std::int64_t Min, std::int64_t Max, std::int64_t Position);
    static int BarWidth(int Percent, int Width);

private:
    std::int64_t FMin = 0, FMax = 100, FPosition = 0;
    TColor FForeColor = clNavy, FBackColor = clWhite;
    int FLastPercent = -1;
};
