/*
 * Draws boxes, text, lines and focus frames as pixel fills through the QPainter it is handed. Pen,
 * Brush and Font are read at each call, so a change shows from the next one on. MoveTo and LineTo
 * share the position FX, FY, which Polyline steps along.
 */
#include "platform/Graphics.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstdlib>

#include "platform/QtSupport.h"

// Everything is drawn as whole-pixel fills: Qt's pen geometry puts a 1-pixel
// line between pixels and differs from the rules this surface promises.

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    if (X2 <= X1 || Y2 <= Y1) return;
    QColor pen = ToQColor(Pen.Color);
    FPainter->fillRect(X1, Y1, X2 - X1, Y2 - Y1, pen);
    // Leaves a one-pixel frame of the pen fill: (0, 0, 3, 3) gets one brush pixel, at (1, 1). A
    // box two pixels wide or high stays all pen.
    if (X2 - X1 > 2 && Y2 - Y1 > 2) FPainter->fillRect(X1 + 1, Y1 + 1, X2 - X1 - 2, Y2 - Y1 - 2, ToQColor(Brush.Color));
}

void TCanvas::FillRect(const TRect& R) {
    if (R.Right <= R.Left || R.Bottom <= R.Top) return;
    FPainter->fillRect(R.Left, R.Top, R.Width(), R.Height(), ToQColor(Brush.Color));
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    QFont font = ToQFont(Font);
    font.setStyleStrategy(QFont::NoAntialias);
    FPainter->setFont(font);
    QFontMetrics fm(font);
    QString text = ToQString(Text);
    FPainter->fillRect(X, Y, fm.horizontalAdvance(text), fm.height(), ToQColor(Brush.Color));
    FPainter->setPen(ToQColor(Font.Color));
    // drawText takes the baseline, so the ascent is added to keep Y the top.
    FPainter->drawText(X, Y + fm.ascent(), text);
}

void TCanvas::Pixel(int X, int Y) {
    FPainter->fillRect(X, Y, 1, 1, ToQColor(Pen.Color));
}

void TCanvas::MoveTo(int X, int Y) {
    FX = X;
    FY = Y;
}

void TCanvas::LineTo(int X, int Y) {
    // Bresenham from the current position, leaving out the end point.
    int x = FX, y = FY;
    int dx = std::abs(X - x), dy = -std::abs(Y - y);
    int sx = x < X ? 1 : -1, sy = y < Y ? 1 : -1;
    int err = dx + dy;
    QColor pen = ToQColor(Pen.Color);
    while (x != X || y != Y) {
        FPainter->fillRect(x, y, 1, 1, pen);
        // From (0, 0) to (3, 1) err starts at 2 and the pixels are (0, 0), (1, 0) and (2, 1).
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    FX = X;
    FY = Y;
}

void TCanvas::Polyline(const std::vector<std::pair<int, int>>& Points) {
    if (Points.empty()) return;
    MoveTo(Points[0].first, Points[0].second);
    // Each segment's left-out end is drawn as the next one's start, so only the last point stays
    // undrawn.
    for (std::size_t i = 1; i < Points.size(); ++i) LineTo(Points[i].first, Points[i].second);
}

void TCanvas::DrawFocusRect(const TRect& R) {
    // Every other pixel of the frame, inverted.
    auto mode = FPainter->compositionMode();
    // Difference with white inverts a pixel, so drawing the same frame again restores it.
    FPainter->setCompositionMode(QPainter::CompositionMode_Difference);
    for (int x = R.Left; x < R.Right; ++x) {
        if ((x - R.Left) % 2 == 0) {
            FPainter->fillRect(x, R.Top, 1, 1, Qt::white);
            FPainter->fillRect(x, R.Bottom - 1, 1, 1, Qt::white);
        }
    }
    for (int y = R.Top + 1; y < R.Bottom - 1; ++y) {
        if ((y - R.Top) % 2 == 0) {
            FPainter->fillRect(R.Left, y, 1, 1, Qt::white);
            FPainter->fillRect(R.Right - 1, y, 1, 1, Qt::white);
        }
    }
    FPainter->setCompositionMode(mode);
}
