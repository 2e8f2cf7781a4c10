#include "platform/Controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/Accessible.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/NeverDestroyed.h"
#include "platform/QtSupport.h"

// ---- captions put on the widget when the window can next be seen --------------

namespace {
// The controls whose caption waits for ShowPendingCaptions, each once and a
// handful at most; a control's FCaptionPending says that it is here. Never
// destroyed, so that a control that goes during the program's exit still
// finds it.
class TPendingCaptions {
public:
    static TPendingCaptions& Instance() {
        static TNeverDestroyed<TPendingCaptions> pending;
        return *pending;
    }
    void Add(TControl* Control) { FControls.push_back(Control); }
    void Remove(TControl* Control) { std::erase(FControls, Control); }
    // The control whose caption goes on its widget next, taken off the list;
    // nullptr when none waits.
    TControl* Take() {
        if (FControls.empty()) return nullptr;
        TControl* control = FControls.back();
        FControls.pop_back();
        return control;
    }

private:
    std::vector<TControl*> FControls;
};
}  // namespace

void TControl::SetCaption(const std::string& Value) {
    if (FCaptionPending) {
        FCaptionPending = false;
        TPendingCaptions::Instance().Remove(this);
    }
    FCaption = Value;
    ApplyCaption();
}

void TControl::SetCaptionWhenSeen(const std::string& Value) {
    FCaption = Value;
    if (FCaptionPending) return;
    FCaptionPending = true;
    TPendingCaptions::Instance().Add(this);
}

void ShowPendingCaptions() {
    TPendingCaptions& pending = TPendingCaptions::Instance();
    while (TControl* control = pending.Take()) {
        const std::string caption = control->Caption();
        control->SetCaption(caption);
    }
}

// ---- TControl ---------------------------------------------------------------

TControl::TControl(TWinControl* Parent, QWidget* Widget) : FParent(Parent), FWidget(Widget) {
    // The widget goes into the parent's ClientWidget, which for a panel is the area inside its
    // border, and from then on belongs to that Qt parent. The parent's font is copied into FFont
    // once; a later change of the parent's font does not update this copy.
    AccessibleControlMade();
    if (Parent) {
        FWidget->setParent(Parent->ClientWidget());
        Parent->Children.push_back(this);
        FFont = Parent->Font();
    }
    // The parent's surface shows through behind the control. A label gets a filled background
    // again with SetTransparent(false).
    FWidget->setAutoFillBackground(false);
}

TControl::~TControl() {
    if (FCaptionPending) TPendingCaptions::Instance().Remove(this);
    AccessibleControlGone(FWidget);
}

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
    FWidget->setGeometry(Left, Top, Width, Height);
}
TRect TControl::BoundsRect() const {
    QRect g = FWidget->geometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}
int TControl::Left() const {
    return FWidget->geometry().left();
}
int TControl::Top() const {
    return FWidget->geometry().top();
}
int TControl::Width() const {
    return FWidget->geometry().width();
}
int TControl::Height() const {
    return FWidget->geometry().height();
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    FWidget->setVisible(Value);
}
bool TControl::Visible() const {
    return FVisible;
}

void TControl::SetEnabled(bool Value) {
    FEnabled = Value;
    FWidget->setEnabled(Value);
}
bool TControl::Enabled() const {
    return FEnabled;
}

// The font colour goes into three palette roles because widgets differ in the one they draw text
// with: labels use WindowText, buttons ButtonText, fields Text.
void TControl::SetFont(const TFont& Value) {
    FFont = Value;
    FWidget->setFont(ToQFont(Value));
    QPalette pal = FWidget->palette();
    QColor c = ToQColor(Value.Color);
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    pal.setColor(QPalette::Text, c);
    FWidget->setPalette(pal);
}

// Window serves plain surfaces and Base the inside of fields, so both get the colour. The rest of
// the palette, such as the text colours from SetFont, is kept.
void TControl::SetColor(TColor Value) {
    FColor = Value;
    QPalette pal = FWidget->palette();
    pal.setColor(QPalette::Window, ToQColor(Value));
    pal.setColor(QPalette::Base, ToQColor(Value));
    FWidget->setPalette(pal);
}

void TControl::SetTabOrder(int Value) {
    FTabOrder = Value;
}

// Links the children pairwise in the order of their TabOrder, then does the same inside each child
// that can hold controls. Orders 2, 0, -1, 1 give the chain 0, 1, 2: a negative order leaves the
// child out. The sort is stable, so children with equal numbers keep their order in Children.
void TWinControl::ApplyTabOrder() {
    std::vector<TControl*> ordered;
    for (TControl* c : Children)
        if (c->TabOrder() >= 0) ordered.push_back(c);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1]->Widget(), ordered[i]->Widget());
    for (TControl* c : Children)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->ApplyTabOrder();
}

// ---- TLabel -------------------------------------------------------------------

TLabel::TLabel(TWinControl* Parent) : TControl(Parent, new QLabel) {
    auto* label = static_cast<QLabel*>(FWidget);
    // Paths may hold "<" or "&": text is shown as it stands.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(false);
}

// Auto-size wins over widening. A widening label grows for long text but never shrinks below its
// laid-out width: laid out at 100, it becomes 140 for a text that needs 140 and returns to 100 for
// a short one. With neither set, the size stays as it is.
void TLabel::ApplyCaption() {
    auto* label = static_cast<QLabel*>(FWidget);
    label->setText(ToQString(FCaption));
    if (FAutoSize)
        label->adjustSize();
    else if (FWiden)
        label->resize(std::max(FLaidWidth, label->sizeHint().width()), label->height());
}

// The width at the moment of this call becomes the lower limit, so the bounds must be set before
// it. The caption is applied again to fit the text already there.
void TLabel::SetWidenForText(bool Value) {
    FWiden = Value;
    FLaidWidth = FWidget->width();
    ApplyCaption();
}

// Switching it off leaves the label at the size it has.
void TLabel::SetAutoSize(bool Value) {
    FAutoSize = Value;
    if (Value) static_cast<QLabel*>(FWidget)->adjustSize();
}

void TLabel::SetTransparent(bool Value) {
    FWidget->setAutoFillBackground(!Value);
}

// ---- TPanel -------------------------------------------------------------------

namespace {
// Draws a 3D edge: Light along the top and left, Dark along the bottom and
// right, Width pixels thick, inside R; returns what lies within.
QRect DrawEdge(QPainter& P, QRect R, const QColor& Light, const QColor& Dark, int Width = 1) {
    // The light lines stop one pixel short, which gives the top right and bottom left corners to
    // Dark. Each round draws one ring and shrinks R by a pixel on every side: a 10 by 10 rectangle
    // with Width 2 comes back as 6 by 6. The size test ends the loop before R gets used up.
    for (int i = 0; i < Width && R.width() > 1 && R.height() > 1; ++i) {
        P.fillRect(R.left(), R.top(), R.width() - 1, 1, Light);
        P.fillRect(R.left(), R.top(), 1, R.height() - 1, Light);
        P.fillRect(R.left(), R.bottom(), R.width(), 1, Dark);
        P.fillRect(R.right(), R.top(), 1, R.height(), Dark);
        R.adjust(1, 1, -1, -1);
    }
    return R;
}

// A panel on the button face: from the outside in, a sunken single border
// (two pixels), the outer bevel and the inner bevel, each BevelWidth pixels.
// The client area lies inside the border; the bevels are drawn in it.
class QPanelFrame : public QWidget {
public:
    // The client is a plain child widget that paints nothing of its own, so the bevels the frame
    // paints beneath it stay visible. The frame owns it as its Qt parent.
    QPanelFrame() { FClient = new QWidget(this); }
    QWidget* FClient;
    TPanel::TBevel FOuter = TPanel::bvRaised, FInner = TPanel::bvNone;
    int FBevelWidth = 1;
    bool FSingle = false;

    // Must match the single border in paintEvent, which is two rings of one pixel.
    int Inset() const { return FSingle ? 2 : 0; }
    void PlaceClient() {
        int inset = Inset();
        FClient->setGeometry(inset, inset, width() - 2 * inset, height() - 2 * inset);
        update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        PlaceClient();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto [face, light, shadow, dark] = EdgeColors();
        QRect r = rect();
        p.fillRect(r, face);
        if (FSingle) {
            r = DrawEdge(p, r, shadow, light);
            r = DrawEdge(p, r, dark, face);
        }
        for (TPanel::TBevel bevel : {FOuter, FInner}) {
            if (bevel == TPanel::bvLowered) r = DrawEdge(p, r, shadow, light, FBevelWidth);
            if (bevel == TPanel::bvRaised) r = DrawEdge(p, r, light, shadow, FBevelWidth);
        }
    }
};

}  // namespace

TPanel::TPanel(TWinControl* Parent) : TWinControl(Parent, new QPanelFrame) {}

// All four values are stored before PlaceClient, which moves the client area to the new inset and
// asks for the repaint that shows the bevels.
void TPanel::SetBevels(TBevel Outer, TBevel Inner, int BevelWidth, bool SingleBorder) {
    auto* frame = static_cast<QPanelFrame*>(FWidget);
    frame->FOuter = Outer;
    frame->FInner = Inner;
    frame->FBevelWidth = BevelWidth;
    frame->FSingle = SingleBorder;
    frame->PlaceClient();
}

// A panel keeps its caption in FCaption but does not draw it.
void TPanel::ApplyCaption() {}

QWidget* TPanel::ClientWidget() const {
    return static_cast<QPanelFrame*>(FWidget)->FClient;
}

// ---- buttons -------------------------------------------------------------------

// A push button drawn on the button face with raised edges, pushed in while
// it is held down. A glyph stands Margin pixels from the left edge, or, with
// Margin -1, glyph and caption are centred together, Spacing pixels apart;
// Spacing -1 centres the caption in the room right of the glyph. A disabled
// button shows its disabled glyph and a greyed caption. Enter clicks the
// focused button, as Space does.
class QClassicButton : public QPushButton {
public:
    QImage FNormal, FDisabled;
    int FMargin = -1;
    int FSpacing = 4;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier)) {
            if (isEnabled()) click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto [face, light, shadow, dark] = EdgeColors();
        QRect r = rect();
        p.fillRect(r, face);
        // The default button and the focused one wear a dark frame.
        if (isDefault() || hasFocus()) {
            r = DrawEdge(p, r, dark, dark);
        }
        bool down = isDown() || isChecked();
        if (down) {
            DrawEdge(p, r, shadow, shadow);
        } else {
            QRect inner = DrawEdge(p, r, light, dark);
            DrawEdge(p, inner, face, shadow);
        }
        const int shift = down ? 1 : 0;
        const QString text = this->text();
        QFontMetrics fm(font());
        const int tw = fm.horizontalAdvance(text);
        const QImage& glyph = isEnabled() ? FNormal : FDisabled;
        QRect textRect = rect();
        int textFlags = Qt::AlignCenter;
        if (!glyph.isNull()) {
            int gw = glyph.width();
            int gx;
            if (FMargin >= 0) {
                gx = FMargin;
            } else {
                int gap = text.isEmpty() ? 0 : std::max(FSpacing, 0);
                gx = (width() - (gw + gap + tw)) / 2;
            }
            p.drawImage(gx + shift, (height() - glyph.height()) / 2 + shift, glyph);
            if (FSpacing < 0) {
                textRect.setLeft(gx + gw);
            } else {
                textRect.setLeft(gx + gw + FSpacing);
                textFlags = Qt::AlignLeft | Qt::AlignVCenter;
            }
        }
        textRect.translate(shift, shift);
        p.setFont(font());
        if (isEnabled()) {
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(textRect, textFlags | Qt::TextShowMnemonic, text);
        } else {
            // Greyed as the system greys: the caption embossed in the light
            // colour one pixel down and right, the shadow colour on top.
            p.setPen(light);
            p.drawText(textRect.translated(1, 1), textFlags | Qt::TextShowMnemonic, text);
            p.setPen(shadow);
            p.drawText(textRect, textFlags | Qt::TextShowMnemonic, text);
        }
        if (hasFocus()) {
            QRect focus = rect().adjusted(4, 4, -5, -5);
            QPen pen(dark, 1, Qt::DotLine);
            p.setPen(pen);
            p.drawRect(focus);
        }
    }
};

namespace {
// The stock glyphs of the two button kinds: a question mark and a cross,
// each map a row a line, as drawn.
// clang-format off
TGlyphData StockGlyph(TBitBtnKind Kind) {
    // Each row holds two images of 17 columns, the coloured one and its grey twin for the disabled
    // button. The '.' has no palette entry and so stays transparent. Every kind other than bkHelp
    // gets the cross, which is why SetKind does not ask for a glyph for bkCustom.
    TGlyphData g;
    g.NumGlyphs = 2;
    g.Palette = {{'#', clNavy}, {'r', clRed}, {'g', 0x808080}, {'w', clWhite}};
    if (Kind == bkHelp) {
        g.Rows = {
            "..................................",
            "......#####..............ggggg....",
            ".....##...##............gg...gg...",
            "....##.....##..........gg.....gg..",
            "....##.....##..........gg.....gg..",
            "...........##.................gg..",
            "..........##.................gg...",
            ".........##.................gg....",
            "........##.................gg.....",
            "........##.................gg.....",
            "........##.................gg.....",
            "..................................",
            "........##.................gg.....",
            "........##.................gg.....",
            "..................................",
            "..................................",
            "..................................",
        };
    } else {
        g.Rows = {
            "..................................",
            "..rr.........rr.....gg.........gg.",
            "..rrr.......rrr.....ggg.......ggg.",
            "...rrr.....rrr.......ggg.....ggg..",
            "....rrr...rrr.........ggg...ggg...",
            ".....rrr.rrr...........ggg.ggg....",
            "......rrrrr.............ggggg.....",
            ".......rrr...............ggg......",
            "......rrrrr.............ggggg.....",
            ".....rrr.rrr...........ggg.ggg....",
            "....rrr...rrr.........ggg...ggg...",
            "...rrr.....rrr.......ggg.....ggg..",
            "..rrr.......rrr.....ggg.......ggg.",
            "..rr.........rr.....gg.........gg.",
            "..................................",
            "..................................",
            "..................................",
        };
    }
    return g;
}
// clang-format on
}  // namespace

TButton::TButton(TWinControl* Parent, QPushButton* Button)
    : TWinControl(Parent, Button ? Button : new QClassicButton), FButton(static_cast<QPushButton*>(FWidget)) {
    FButton->setAutoDefault(false);
    QObject::connect(FButton, &QPushButton::clicked, [this] { Dispatch([this] { Click(); }); });
}

void TButton::Click() {
    if (!FEnabled) return;
    if (OnClick) OnClick(this);
    if (ModalResult != mrNone) {
        // A button with a modal result ends the modal state of its window.
        TWinControl* p = FParent;
        while (p && !dynamic_cast<TForm*>(p)) p = p->Parent();
        if (auto* form = dynamic_cast<TForm*>(p); form && form->Modal()) {
            form->ModalResult = ModalResult;
            form->Close();
        }
    }
}

void TButton::ApplyCaption() {
    FButton->setText(ToQString(FCaption));
}

void TButton::SetDefault(bool Value) {
    FDefault = Value;
    FButton->setDefault(Value);
}

void TButton::SetCancel(bool Value) {
    FCancel = Value;
}

TBitBtn::TBitBtn(TWinControl* Parent) : TBitBtn(Parent, new QClassicButton) {}

TBitBtn::TBitBtn(TWinControl* Parent, QClassicButton* Button) : TButton(Parent, Button), FClassic(Button) {}

void TBitBtn::SetGlyph(const TGlyphData& Glyph) {
    FClassic->FNormal = GlyphImage(Glyph, 0);
    FClassic->FDisabled = Glyph.NumGlyphs > 1 ? GlyphImage(Glyph, 1) : FClassic->FNormal;
    FClassic->update();
}

void TBitBtn::SetKind(TBitBtnKind Kind) {
    FKind = Kind;
    if (Kind == bkCancel) {
        ModalResult = mrCancel;
        SetCancel(true);
    }
    if (Kind != bkCustom) SetGlyph(StockGlyph(Kind));
}

void TBitBtn::SetMargin(int Value) {
    FMargin = Value;
    FClassic->FMargin = Value;
}

void TBitBtn::SetSpacing(int Value) {
    FSpacing = Value;
    FClassic->FSpacing = Value;
}

bool TBitBtn::HasGlyph() const {
    return !FClassic->FNormal.isNull();
}
int TBitBtn::GlyphWidth() const {
    return FClassic->FNormal.width();
}
int TBitBtn::GlyphHeight() const {
    return FClassic->FNormal.height();
}

// ---- TImage -------------------------------------------------------------------

TImage::TImage(TWinControl* Parent) : TControl(Parent, new QLabel) {
    static_cast<QLabel*>(FWidget)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::SetPicture(const TGlyphData& Picture) {
    // An icon is drawn at its own size at the top-left corner.
    static_cast<QLabel*>(FWidget)->setPixmap(QPixmap::fromImage(GlyphImage(Picture, 0)));
}

// ---- TCheckBox ---------------------------------------------------------------

namespace {
// The whole box takes the click, not only its square and text.
class QWholeCheckBox : public QCheckBox {
protected:
    bool hitButton(const QPoint& Pos) const override { return rect().contains(Pos); }
};
}  // namespace

TCheckBox::TCheckBox(TWinControl* Parent) : TControl(Parent, new QWholeCheckBox) {
    auto* box = static_cast<QCheckBox*>(FWidget);
    // Serves the user's toggles. SetChecked blocks this signal and calls OnClick itself, so one
    // change raises the handler once on either path.
    QObject::connect(box, &QCheckBox::toggled, [this](bool) {
        Dispatch([this] {
            if (OnClick) OnClick(this);
        });
    });
}

bool TCheckBox::Checked() const {
    return static_cast<QCheckBox*>(FWidget)->isChecked();
}

// Setting the value the box already has raises nothing. The inner scope lifts the signal block
// before OnClick runs, so the handler finds the box working normally.
void TCheckBox::SetChecked(bool Value) {
    auto* box = static_cast<QCheckBox*>(FWidget);
    if (box->isChecked() == Value) return;
    {
        QSignalBlocker block(box);
        box->setChecked(Value);
    }
    // Raised by the caller's dispatch: an error leaves through the caller.
    if (OnClick) OnClick(this);
}

void TCheckBox::ApplyCaption() {
    static_cast<QCheckBox*>(FWidget)->setText(ToQString(FCaption));
}

// ---- TRadioGroup -------------------------------------------------------------

namespace {
// One item of a radio group: the arrow keys move the group's selection, not
// only the focus.
class QGroupRadio : public QRadioButton {
public:
    QGroupRadio(const QString& Text, QWidget* Parent, std::function<void(int Step)> Move)
        : QRadioButton(Text, Parent), FMove(std::move(Move)) {}

protected:
    // The whole item takes the click, not only its circle and text.
    bool hitButton(const QPoint& Pos) const override { return rect().contains(Pos); }
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
            case Qt::Key_Up:
            case Qt::Key_Left:
                FMove(-1);
                return;
            case Qt::Key_Down:
            case Qt::Key_Right:
                FMove(1);
                return;
            default:
                QRadioButton::keyPressEvent(e);
        }
    }

private:
    std::function<void(int)> FMove;
};
}  // namespace

TRadioGroup::TRadioGroup(TWinControl* Parent) : TWinControl(Parent, new QGroupBox) {}

void TRadioGroup::ApplyCaption() {
    static_cast<QGroupBox*>(FWidget)->setTitle(ToQString(FCaption));
}

void TRadioGroup::SetItems(const std::vector<std::string>& Items) {
    for (QWidget* b : FButtons) delete b;
    FButtons.clear();
    FItems = Items;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        int index = int(i);
        auto* b = new QGroupRadio(ToQString(Items[i]), FWidget, [this, index](int Step) {
            Dispatch([this, index, Step] { MoveSelection(index, Step); });
        });
        // The layer keeps the one checked item itself.
        b->setAutoExclusive(false);
        QObject::connect(b, &QRadioButton::clicked, [this, index] { Dispatch([this, index] { ClickItem(index); }); });
        b->show();
        FButtons.push_back(b);
    }
    Arrange();
    if (FItemIndex >= int(FItems.size())) FItemIndex = -1;
    ShowSelection();
}

void TRadioGroup::Arrange() {
    // Items stand one below the other, evenly over the room under the caption.
    int n = int(FButtons.size());
    if (n == 0) return;
    // Before the group has a height, 60 serves as the bottom. With height 105 and three items the
    // room is 101 - 18 = 83, the step 27 and the offset 4, so the items stand at 22, 49 and 76.
    // The step never falls below 16, even if many items then run past the bottom.
    int top = 18, bottom = FWidget->height() > 0 ? FWidget->height() - 4 : 60;
    int step = std::max(16, (bottom - top) / n);
    for (int i = 0; i < n; ++i)
        FButtons[std::size_t(i)]->setGeometry(8, top + i * step + (step - 18) / 2, FWidget->width() - 12, 18);
}

void TRadioGroup::ShowSelection() {
    // The group is one Tab stop: its selected item, or its first while none is.
    int stop = FItemIndex >= 0 ? FItemIndex : 0;
    for (std::size_t i = 0; i < FButtons.size(); ++i) {
        auto* b = static_cast<QRadioButton*>(FButtons[i]);
        // The mark can be taken off here because auto-exclusivity is switched off; Qt refuses to
        // uncheck the checked button of an exclusive group.
        b->setChecked(int(i) == FItemIndex);
        b->setFocusPolicy(int(i) == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// Both user and program selections end here. An index out of range counts as -1, no selection.
// FItemIndex and the marks are updated before OnClick, so the handler sees the new state; an
// unchanged index raises nothing.
void TRadioGroup::SetItemIndex(int Value) {
    if (Value < -1 || Value >= int(FItems.size())) Value = -1;
    if (Value == FItemIndex) return;
    FItemIndex = Value;
    ShowSelection();
    if (OnClick) OnClick(this);
}

void TRadioGroup::ClickItem(int Index) {
    // A click on the selected item changes nothing and raises nothing.
    if (Index == FItemIndex) {
        // Without auto-exclusivity, Qt has just unchecked the selected button because it was
        // clicked again. This puts the mark back.
        ShowSelection();
        return;
    }
    SetItemIndex(Index);
}

void TRadioGroup::MoveSelection(int From, int Step) {
    // The arrow keys select the next or previous item, round the group.
    int n = int(FButtons.size());
    if (n == 0 || !FEnabled) return;
    // Adding n before the second remainder keeps the index from going negative: with three items,
    // -1 from item 0 gives 2, and +1 from item 2 gives 0.
    int to = ((From + Step) % n + n) % n;
    FButtons[std::size_t(to)]->setFocus(Qt::TabFocusReason);
    ClickItem(to);
}

// ---- TGauge ---------------------------------------------------------------------

namespace {
class QGaugeWidget : public QWidget {
public:
    explicit QGaugeWidget(TGauge* Owner) : FOwner(Owner) { AccessibleGaugeWidget(this, Owner); }

protected:
    // Holds no values of its own: percentage and colours are read from the gauge at each paint, so
    // its setters need only ask for an update.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        int n = FOwner->PercentDone();
        p.fillRect(rect(), ToQColor(FOwner->BackColor()));
        int bar = TGauge::BarWidth(n, width());
        if (bar > 0) p.fillRect(0, 0, bar, height(), ToQColor(FOwner->ForeColor()));
        // The text is drawn in white and combined by inversion, so it reads
        // over the bar and over the background alike.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        // Difference with white turns each channel into 255 minus its value: over a bar of 0, 0,
        // 128 the text appears as 255, 255, 127.
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, QString::number(n) + QLatin1Char('%'));
    }

private:
    TGauge* FOwner;
};
}  // namespace

// The gauge hands itself over before its base class is built, so the widget's constructor must not
// read from it, only keep the pointer.
TGauge::TGauge(TWinControl* Parent) : TControl(Parent, new QGaugeWidget(this)) {}

// An empty range counts as 0 percent rather than dividing by zero. The product is formed in
// double, so large byte counts times 100 do not overflow. Truncation holds 100 back until the end:
// 199 of 200 is 99. The result is not limited, so 300 of 200 gives 150.
int TGauge::Percent(std::int64_t Min, std::int64_t Max, std::int64_t Position) {
    if (Max == Min) return 0;
    return int(std::trunc(100.0 * double(Position - Min) / double(Max - Min)));
}

int TGauge::BarWidth(int Percent, int Width) {
    return int(std::trunc(Percent / 100.0 * Width));
}

int TGauge::PercentDone() const {
    return Percent(FMin, FMax, FPosition);
}

void TGauge::SetMinValue(std::int64_t Value) {
    FMin = Value;
    FWidget->update();
}

// Forgetting the last percentage makes the next SetProgress repaint and report the value even if
// the number is the same.
void TGauge::SetMaxValue(std::int64_t Value) {
    FMax = Value;
    FLastPercent = -1;
    FWidget->update();
}

// The position is stored every time, but the repaint and the accessibility notice follow the whole
// percentage: with a range of 0 to 1000, positions 10 to 19 all show 1% and cause one update.
void TGauge::SetProgress(std::int64_t Value) {
    FPosition = Value;
    // The position moves once per directory; repaint only when the picture changes.
    int n = PercentDone();
    if (n != FLastPercent) {
        FLastPercent = n;
        FWidget->update();
        AccessibleValueChanged(this);
    }
}

void TGauge::SetForeColor(TColor Value) {
    FForeColor = Value;
    FWidget->update();
}

void TGauge::SetBackColor(TColor Value) {
    FBackColor = Value;
    FWidget->update();
}
