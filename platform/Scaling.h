// The scaling of a window laid out for one screen and made on another.
#pragma once

#include "platform/Controls.h"

class TForm;

// Value * Numerator / Denominator, rounded to the nearest integer, halves away
// from zero.
int MulDiv(int Value, int Numerator, int Denominator);

// The height in pixels of a line of text in Font: the pixel rows that its
// ascent and descent cover together.
int TextHeight(const TFont& Font);

// Scales Form, laid out for DesignPixelsPerInch with a text height of
// DesignTextHeight, to a screen of PixelsPerInch. Nothing changes when the two
// numbers of pixels per inch agree. Otherwise every font height (the form's
// and each control's) becomes MulDiv(Height, PixelsPerInch,
// DesignPixelsPerInch); then the positions and sizes of all controls, at every
// depth, and the form's client area are multiplied by the ratio of the form's
// new text height to DesignTextHeight. A label whose size follows its text
// takes the size of its text in its new font. A form of fixed size keeps a
// fixed size, the new one.
void ScaleForm(TForm& Form, int PixelsPerInch, int DesignPixelsPerInch = 120, int DesignTextHeight = 16);
