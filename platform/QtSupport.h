// Internal to the platform layer: conversions between the program's values
// and Qt's, and the pieces of drawing the controls share. Defined in
// QtSupport.cpp; the colours are read from the application's palette at the
// call, so a change of palette shows at the next paint.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <string>

#include "platform/Controls.h"

class QWidget;
class QStyleOptionComboBox;

// Bytes that are not UTF-8 show as replacement characters.
inline QString ToQString(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string FromQString(const QString& s) {
    return s.toUtf8().toStdString();
}

QColor ToQColor(TColor Color);
// The Qt application's font family for a font name the program uses.
std::string ResolveFontFamily(const std::string& Name);
QFont ToQFont(const TFont& Font);

// The images of a glyph side by side; Index picks one.
QImage GlyphImage(const TGlyphData& Glyph, int Index);

// The four colours a raised or sunken edge on the button face is drawn in.
struct TEdgeColors {
    QColor Face, Light, Shadow, Dark;
};
// clBtnFace, clBtnHighlight, clBtnShadow and cl3DDkShadow, as now.
TEdgeColors EdgeColors();

// Draws a drop-down list of fixed items as a field on its own colour (the
// base colour, white for the drive box) with the arrow button at its right,
// the selected text highlighted while the box has the focus.
void PaintDropDownList(QWidget* Box, QStyleOptionComboBox Option);
