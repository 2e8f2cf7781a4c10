#include "platform/Controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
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

#include "platform/Accessible.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/QtSupport.h"

// ---- conversions -------------------------------------------------------------

QColor ToQColor(TColor Color) {
    if (Color & clSystemColor) {
        QPalette pal = QApplication::palette();
        switch (Color) {
            case clBtnFace: return pal.color(QPalette::Window);
            case clWindowText: return pal.color(QPalette::WindowText);
            case clHighlight: return pal.color(QPalette::Highlight);
            case clHighlightText: return pal.color(QPalette::HighlightedText);
            default: return pal.color(QPalette::Window);
        }
    }
    return QColor(ColorRed(Color), ColorGreen(Color), ColorBlue(Color));
}

std::string ResolveFontFamily(const std::string& Name) {
    // The faces of the design stand in for faces a Linux desktop has.
    static const std::pair<const char*, const char*> substitutes[] = {
        {"MS Sans Serif", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},
    };
    QStringList families = QFontDatabase::families();
    if (families.contains(ToQString(Name))) return Name;
    for (const auto& [from, to] : substitutes) {
        if (Name == from) {
            if (families.contains(QString::fromLatin1(to))) return to;
            bool fixed = Name == "Courier New";
            return FromQString(QFontDatabase::systemFont(fixed ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont)
                                   .family());
        }
    }
    return Name;
}

QFont ToQFont(const TFont& Font) {
    QFont f(ToQString(ResolveFontFamily(Font.Name)));
    f.setPixelSize(Font.Height < 0 ? -Font.Height : std::max(1, Font.Height * 3 / 4));
    f.setBold(Font.Bold);
    f.setStyleHint(Font.Name == "Courier New" ? QFont::TypeWriter : QFont::SansSerif);
    return f;
}

QImage GlyphImage(const TGlyphData& Glyph, int Index) {
    if (Glyph.Rows.empty()) return {};
    int total = int(Glyph.Rows[0].size());
    int w = total / std::max(1, Glyph.NumGlyphs);
    int h = int(Glyph.Rows.size());
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < h; ++y) {
        const std::string& row = Glyph.Rows[std::size_t(y)];
        for (int x = 0; x < w; ++x) {
            std::size_t at = std::size_t(Index * w + x);
            char c = at < row.size() ? row[at] : '.';
            for (const auto& [key, color] : Glyph.Palette) {
                if (key == c) {
                    img.setPixel(x, y, ToQColor(color).rgba());
                    break;
                }
            }
        }
    }
    return img;
}

// ---- TControl ---------------------------------------------------------------

TControl::TControl(TWinControl* Parent, QWidget* Widget) : FParent(Parent), FWidget(Widget) {
    AccessibleControlMade();
    if (Parent) {
        FWidget->setParent(Parent->ClientWidget());
        Parent->Children.push_back(this);
        FFont = Parent->Font();
    }
    FWidget->setAutoFillBackground(false);
}

TControl::~TControl() {
    AccessibleControlGone(FWidget);
}

void TControl::SetBounds(int Left, int Top, int Width, int Height) { FWidget->setGeometry(Left, Top, Width, Height); }
TRect TControl::BoundsRect() const {
    QRect g = FWidget->geometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}
int TControl::Left() const { return FWidget->geometry().left(); }
int TControl::Top() const { return FWidget->geometry().top(); }
int TControl::Width() const { return FWidget->geometry().width(); }
int TControl::Height() const { return FWidget->geometry().height(); }

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    FWidget->setVisible(Value);
}
bool TControl::Visible() const { return FVisible; }

void TControl::SetEnabled(bool Value) {
    FEnabled = Value;
    FWidget->setEnabled(Value);
}
bool TControl::Enabled() const { return FEnabled; }

void TControl::SetCaption(const std::string& Value) {
    FCaption = Value;
    ApplyCaption();
}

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

void TControl::SetColor(TColor Value) {
    FColor = Value;
    QPalette pal = FWidget->palette();
    pal.setColor(QPalette::Window, ToQColor(Value));
    pal.setColor(QPalette::Base, ToQColor(Value));
    FWidget->setPalette(pal);
}

void TControl::SetTabOrder(int Value) { FTabOrder = Value; }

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

void TLabel::ApplyCaption() {
    auto* label = static_cast<QLabel*>(FWidget);
    label->setText(ToQString(FCaption));
    if (FAutoSize) label->adjustSize();
}

void TLabel::SetAutoSize(bool Value) {
    FAutoSize = Value;
    if (Value) static_cast<QLabel*>(FWidget)->adjustSize();
}

void TLabel::SetTransparent(bool Value) { FWidget->setAutoFillBackground(!Value); }

// ---- TPanel -------------------------------------------------------------------

namespace {
// The panel's client area lies inside its border.
class QPanelFrame : public QFrame {
public:
    QPanelFrame() { FClient = new QWidget(this); }
    QWidget* FClient;
    int FInset = 0;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QFrame::resizeEvent(e);
        FClient->setGeometry(FInset, FInset, width() - 2 * FInset, height() - 2 * FInset);
    }
};
}  // namespace

TPanel::TPanel(TWinControl* Parent) : TWinControl(Parent, new QPanelFrame) {}

void TPanel::SetBevels(TBevel Outer, TBevel Inner, int BevelWidth, bool SingleBorder) {
    auto* frame = static_cast<QPanelFrame*>(FWidget);
    int shadow = Outer == bvLowered ? QFrame::Sunken : Outer == bvRaised ? QFrame::Raised : QFrame::Plain;
    frame->setFrameStyle(QFrame::Panel | shadow);
    frame->setLineWidth(Outer == bvNone ? 0 : BevelWidth);
    frame->FInset = (SingleBorder ? 1 : 0) + (Outer != bvNone ? 1 : 0) + (Inner != bvNone ? BevelWidth : 0);
    frame->FClient->setGeometry(frame->FInset, frame->FInset, frame->width() - 2 * frame->FInset,
                                frame->height() - 2 * frame->FInset);
}

void TPanel::ApplyCaption() {}

QWidget* TPanel::ClientWidget() const { return static_cast<QPanelFrame*>(FWidget)->FClient; }

// ---- buttons -------------------------------------------------------------------

namespace {
// A button whose glyph stands Margin pixels from the left edge, with the
// caption centred in the rest.
class QGlyphButton : public QPushButton {
public:
    QImage FNormal, FDisabled;
    int FMargin = -1;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        QString text = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        p.drawControl(QStyle::CE_PushButtonBevel, opt);
        const QImage& glyph = isEnabled() ? FNormal : FDisabled;
        int textLeft = 0;
        if (!glyph.isNull()) {
            QFontMetrics fm(font());
            int tw = fm.horizontalAdvance(text);
            int gx = FMargin >= 0 ? FMargin : std::max(0, (width() - glyph.width() - 4 - tw) / 2);
            int gy = (height() - glyph.height()) / 2;
            p.drawImage(gx, gy, glyph);
            textLeft = gx + glyph.width();
        }
        QRect textRect(textLeft, 0, width() - textLeft, height());
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text);
        if (hasFocus()) {
            QStyleOptionFocusRect fr;
            fr.initFrom(this);
            fr.rect = rect().adjusted(4, 4, -4, -4);
            p.drawPrimitive(QStyle::PE_FrameFocusRect, fr);
        }
    }
};

// The stock glyphs of the two button kinds: a question mark and a cross.
TGlyphData StockGlyph(TBitBtnKind Kind) {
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
}  // namespace

TButton::TButton(TWinControl* Parent, QWidget* Widget) : TWinControl(Parent, Widget ? Widget : new QPushButton) {
    auto* button = static_cast<QPushButton*>(FWidget);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Dispatch([this] { Click(); }); });
}

void TButton::Click() {
    if (!FEnabled) return;
    if (OnClick) OnClick(this);
    if (ModalResult != 0) {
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
    static_cast<QPushButton*>(FWidget)->setText(ToQString(FCaption));
}

void TButton::SetDefault(bool Value) {
    FDefault = Value;
    static_cast<QPushButton*>(FWidget)->setDefault(Value);
}

void TButton::SetCancel(bool Value) { FCancel = Value; }

TBitBtn::TBitBtn(TWinControl* Parent) : TButton(Parent, new QGlyphButton) {}

void TBitBtn::SetGlyph(const TGlyphData& Glyph) {
    auto* b = static_cast<QGlyphButton*>(FWidget);
    b->FNormal = GlyphImage(Glyph, 0);
    b->FDisabled = Glyph.NumGlyphs > 1 ? GlyphImage(Glyph, 1) : b->FNormal;
    b->update();
}

void TBitBtn::SetKind(TBitBtnKind Kind) {
    FKind = Kind;
    if (Kind == bkCancel) {
        ModalResult = 2;
        SetCancel(true);
    }
    if (Kind != bkCustom) SetGlyph(StockGlyph(Kind));
}

void TBitBtn::SetMargin(int Value) {
    FMargin = Value;
    static_cast<QGlyphButton*>(FWidget)->FMargin = Value;
}

bool TBitBtn::HasGlyph() const { return !static_cast<QGlyphButton*>(FWidget)->FNormal.isNull(); }
int TBitBtn::GlyphWidth() const { return static_cast<QGlyphButton*>(FWidget)->FNormal.width(); }
int TBitBtn::GlyphHeight() const { return static_cast<QGlyphButton*>(FWidget)->FNormal.height(); }

// ---- TImage -------------------------------------------------------------------

TImage::TImage(TWinControl* Parent) : TControl(Parent, new QLabel) {
    static_cast<QLabel*>(FWidget)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::SetPicture(const TGlyphData& Picture) {
    // An icon is drawn at its own size at the top-left corner.
    static_cast<QLabel*>(FWidget)->setPixmap(QPixmap::fromImage(GlyphImage(Picture, 0)));
}

// ---- TCheckBox ---------------------------------------------------------------

TCheckBox::TCheckBox(TWinControl* Parent) : TControl(Parent, new QCheckBox) {
    auto* box = static_cast<QCheckBox*>(FWidget);
    QObject::connect(box, &QCheckBox::toggled, [this](bool) {
        Dispatch([this] {
            if (OnClick) OnClick(this);
        });
    });
}

bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(FWidget)->isChecked(); }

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

void TCheckBox::ApplyCaption() { static_cast<QCheckBox*>(FWidget)->setText(ToQString(FCaption)); }

// ---- TRadioGroup -------------------------------------------------------------

TRadioGroup::TRadioGroup(TWinControl* Parent) : TWinControl(Parent, new QGroupBox) {}

void TRadioGroup::ApplyCaption() { static_cast<QGroupBox*>(FWidget)->setTitle(ToQString(FCaption)); }

void TRadioGroup::SetItems(const std::vector<std::string>& Items) {
    for (QWidget* b : FButtons) delete b;
    FButtons.clear();
    FItems = Items;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(ToQString(Items[i]), FWidget);
        b->setAutoExclusive(false);
        int index = int(i);
        QObject::connect(b, &QRadioButton::clicked, [this, index] { Dispatch([this, index] { ClickItem(index); }); });
        b->show();
        FButtons.push_back(b);
    }
    Arrange();
    if (FItemIndex >= int(FItems.size())) FItemIndex = -1;
    for (std::size_t i = 0; i < FButtons.size(); ++i)
        static_cast<QRadioButton*>(FButtons[i])->setChecked(int(i) == FItemIndex);
}

void TRadioGroup::Arrange() {
    // Items stand one below the other, evenly over the room under the caption.
    int n = int(FButtons.size());
    if (n == 0) return;
    int top = 18, bottom = FWidget->height() > 0 ? FWidget->height() - 4 : 60;
    int step = std::max(16, (bottom - top) / n);
    for (int i = 0; i < n; ++i)
        FButtons[std::size_t(i)]->setGeometry(8, top + i * step + (step - 18) / 2, FWidget->width() - 12, 18);
}

void TRadioGroup::SetItemIndex(int Value) {
    if (Value < -1 || Value >= int(FItems.size())) Value = -1;
    if (Value == FItemIndex) return;
    FItemIndex = Value;
    for (std::size_t i = 0; i < FButtons.size(); ++i)
        static_cast<QRadioButton*>(FButtons[i])->setChecked(int(i) == FItemIndex);
    if (OnClick) OnClick(this);
}

void TRadioGroup::ClickItem(int Index) {
    // A click on the selected item changes nothing and raises nothing.
    if (Index == FItemIndex) {
        static_cast<QRadioButton*>(FButtons[std::size_t(Index)])->setChecked(true);
        return;
    }
    SetItemIndex(Index);
}

// ---- TGauge ---------------------------------------------------------------------

namespace {
class QGaugeWidget : public QWidget {
public:
    explicit QGaugeWidget(TGauge* Owner) : FOwner(Owner) { AccessibleGaugeWidget(this, Owner); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        int n = FOwner->PercentDone();
        p.fillRect(rect(), ToQColor(FOwner->BackColor()));
        int bar = TGauge::BarWidth(n, width());
        if (bar > 0) p.fillRect(0, 0, bar, height(), ToQColor(FOwner->ForeColor()));
        // The text is drawn in white and combined by inversion, so it reads
        // over the bar and over the background alike.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, QString::number(n) + QLatin1Char('%'));
    }

private:
    TGauge* FOwner;
};
}  // namespace

TGauge::TGauge(TWinControl* Parent) : TControl(Parent, new QGaugeWidget(this)) {}

int TGauge::Percent(std::int64_t Min, std::int64_t Max, std::int64_t Position) {
    if (Max == Min) return 0;
    return int(std::trunc(100.0 * double(Position - Min) / double(Max - Min)));
}

int TGauge::BarWidth(int Percent, int Width) { return int(std::trunc(Percent / 100.0 * Width)); }

int TGauge::PercentDone() const { return Percent(FMin, FMax, FPosition); }

void TGauge::SetMinValue(std::int64_t Value) {
    FMin = Value;
    FWidget->update();
}

void TGauge::SetMaxValue(std::int64_t Value) {
    FMax = Value;
    FLastPercent = -1;
    FWidget->update();
}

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
