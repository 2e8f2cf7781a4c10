#include "platform/Scaling.h"

#include <QFontMetricsF>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/Forms.h"
#include "platform/QtSupport.h"

int MulDiv(int Value, int Numerator, int Denominator) {
    if (Denominator == 0) return -1;
    std::int64_t product = std::int64_t(Value) * Numerator;
    std::int64_t divisor = std::llabs(Denominator);
    std::int64_t quotient = (std::llabs(product) * 2 + divisor) / (2 * divisor);
    return int((product < 0) != (Denominator < 0) ? -quotient : quotient);
}

int TextHeight(const TFont& Font) {
    // Qt rounds the ascent and the descent apart, which can lose a row; the
    // line covers every pixel row that its exact height reaches into (font
    // metrics come in 1/64 pixel).
    return int(std::ceil(QFontMetricsF(ToQFont(Font)).height() - 1.0 / 128));
}

namespace {
void ScaleFonts(TControl& Control, int M, int D) {
    TFont font = Control.Font();
    font.Height = MulDiv(font.Height, M, D);
    Control.SetFont(font);
    if (auto* parent = dynamic_cast<TWinControl*>(&Control))
        for (TControl* child : parent->Children) ScaleFonts(*child, M, D);
}

void ScaleBounds(TWinControl& Parent, int M, int D) {
    for (TControl* c : Parent.Children) {
        c->SetBounds(MulDiv(c->Left(), M, D), MulDiv(c->Top(), M, D), MulDiv(c->Width(), M, D),
                     MulDiv(c->Height(), M, D));
        // A label that follows its text measures it again in its new font.
        if (auto* label = dynamic_cast<TLabel*>(c)) label->SetCaption(label->Caption());
        if (auto* inner = dynamic_cast<TWinControl*>(c)) ScaleBounds(*inner, M, D);
    }
}
}  // namespace

void ScaleForm(TForm& Form, int PixelsPerInch, int DesignPixelsPerInch, int DesignTextHeight) {
    if (PixelsPerInch == DesignPixelsPerInch || PixelsPerInch <= 0 || DesignPixelsPerInch <= 0 || DesignTextHeight <= 0)
        return;
    ScaleFonts(Form, PixelsPerInch, DesignPixelsPerInch);
    int m = TextHeight(Form.Font()), d = DesignTextHeight;
    if (m == d) return;
    ScaleBounds(Form, m, d);

    QWidget* window = Form.Widget();
    bool fixed = window->minimumSize() == window->maximumSize();
    // A fixed size would hold the window at its old size.
    if (fixed) {
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    Form.SetClientSize(MulDiv(Form.Width(), m, d), MulDiv(Form.Height(), m, d));
    if (fixed) window->setFixedSize(window->size());
}
