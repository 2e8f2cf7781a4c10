// Internal to the platform layer: conversions between the program's values
// and Qt's.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <string>

#include "platform/Controls.h"

// Bytes that are not UTF-8 show as replacement characters.
inline QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string FromQString(const QString& s) { return s.toUtf8().toStdString(); }

QColor ToQColor(TColor Color);
QFont ToQFont(const TFont& Font);
class QWidget;
class QStyleOptionComboBox;
// Draws a drop-down list of fixed items as a field on its own colour (the
// base colour, white for the drive box) with the arrow button at its right,
// the selected text highlighted while the box has the focus.
void PaintDropDownList(QWidget* Box, QStyleOptionComboBox Option);

// The images of a glyph side by side; Index picks one.
QImage GlyphImage(const TGlyphData& Glyph, int Index);
