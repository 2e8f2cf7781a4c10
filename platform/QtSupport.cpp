#include "platform/QtSupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>
#include <utility>

QColor ToQColor(TColor Color) {
    if (Color & clSystemColor) {
        QPalette pal = QApplication::palette();
        switch (Color) {
            case clBtnFace:
                return pal.color(QPalette::Window);
            case clWindowText:
                return pal.color(QPalette::WindowText);
            case clHighlight:
                return pal.color(QPalette::Highlight);
            case clHighlightText:
                return pal.color(QPalette::HighlightedText);
            case clBtnShadow:
                return pal.color(QPalette::Dark);
            case clBtnHighlight:
                return pal.color(QPalette::Light);
            case cl3DDkShadow:
                return pal.color(QPalette::Shadow);
            default:
                return pal.color(QPalette::Window);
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
            return FromQString(
                QFontDatabase::systemFont(fixed ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont).family());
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

TEdgeColors EdgeColors() {
    return {ToQColor(clBtnFace), ToQColor(clBtnHighlight), ToQColor(clBtnShadow), ToQColor(cl3DDkShadow)};
}

void PaintDropDownList(QWidget* Box, QStyleOptionComboBox Option) {
    QPainter p(Box);
    QString text = Option.currentText;
    Option.currentText.clear();
    // Drawn as a field rather than as a button, so the style does not lay
    // its button gradient over the box's colour.
    Option.editable = true;
    Box->style()->drawComplexControl(QStyle::CC_ComboBox, &Option, &p, Box);
    QRect field = Box->style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, Box);
    p.fillRect(field, Option.palette.color(QPalette::Base));
    QRect textRect = field.adjusted(1, 1, -1, -1);
    p.setFont(Box->font());
    if (Box->hasFocus()) {
        p.fillRect(textRect, Option.palette.color(QPalette::Highlight));
        p.setPen(Option.palette.color(QPalette::HighlightedText));
    } else {
        p.setPen(Option.palette.color(QPalette::Text));
    }
    p.drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}
