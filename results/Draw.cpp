// One row of the results list: the bar area with its frame and scale, then
// the row's text on white.
#include "shell/Main.h"

void TMainForm::ListDrawItem(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState) {
    if (FDirList->Count() == 0) return;
    TDirData* r = Row(Index);
    FCurrent = r;
    TCanvas* canvas = static_cast<TListBox*>(Control)->Canvas();
    const int l = Rect.Left, t = Rect.Top, a = FBarArea;

    canvas->Pen.Color = r->Color;
    canvas->Brush.Color = r->Color;
    canvas->Rectangle(l, t + 1, l + r->BarLength, t + 15);

    // Drawn after the bar, the white block also covers a bar longer than the area.
    canvas->Pen.Color = clWhite;
    canvas->Brush.Color = clWhite;
    canvas->Rectangle(l + a, t, DirSizeListBox->Width(), t + 16);

    canvas->Font.Color = r->Color;
    canvas->TextOut(l + a + 10, t, FSortByName ? r->TreeLine.str() : r->SizeLineText());

    canvas->Pen.Color = clBlack;
    canvas->Polyline({{l, t}, {l + a, t}, {l + a, t + 15}, {l, t + 15}});

    const int step = a / 10;
    for (int i = 1; i <= 9; ++i) {
        int x = l + i * step;
        canvas->MoveTo(x, t + 13);
        canvas->LineTo(x, i == 5 ? t + 8 : t + 11);
    }
}
