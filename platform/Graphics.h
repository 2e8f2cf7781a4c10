// The drawing surface of owner-drawn controls, with exact pixel rules: a
// rectangle covers X1 <= x < X2 and Y1 <= y < Y2; a line includes its start
// point and leaves out its end point. Drawn with whole-pixel fills, never with
// pen geometry.
#pragma once

#include <string>

#include "platform/Controls.h"

class QPainter;

class TCanvas {
public:
    explicit TCanvas(QPainter* Painter) : FPainter(Painter) {}

    struct TPen {
        TColor Color = clBlack;
    } Pen;
    struct TBrush {
        TColor Color = clWhite;
    } Brush;
    TFont Font;

    // Outline in the pen colour, inside in the brush colour.
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void FillRect(const TRect& R);
    // The text in Font, its first character cell's top-left corner at (X, Y),
    // on the brush colour.
    void TextOut(int X, int Y, const std::string& Text);
    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);
    void Polyline(const std::vector<std::pair<int, int>>& Points);
    // A dotted frame drawn by inverting the pixels under it.
    void DrawFocusRect(const TRect& R);
    QPainter* Painter() const { return FPainter; }

private:
    void Pixel(int X, int Y);
    QPainter* FPainter;
    int FX = 0, FY = 0;
};
