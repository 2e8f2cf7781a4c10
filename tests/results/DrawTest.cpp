// One row of the results list, to the pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "Fixtures.h"
#include "platform/QtSupport.h"
#include "shell/Main.h"

namespace {

const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), navy = qRgb(0, 0, 128), red = qRgb(255, 0, 0);

// The window with records of the given bar lengths, rows drawn by the handler
// on an image that starts white, as the list box's background is.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        form->FBarArea = 150;
        form->FSortByName = true;
    }
    TDirData* AddRecord(std::int32_t Bar, TColor Color, const std::string& Tree, const std::string& Size) {
        auto* d = new TDirData;
        d->Path = "/r" + std::to_string(form->FDirList->Count());
        d->BarLength = Bar;
        d->Color = Color;
        d->TreeLine = Tree;
        d->SizeLine.SetRelative(Size, d->Path.size(), 0);
        form->FDirList->Add(d);
        return d;
    }
    QImage DrawRow(int Index, TRect Rect) {
        QImage img(598, 187, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        TCanvas canvas(&p);
        canvas.Font = form->DirSizeListBox->Font();
        form->DirSizeListBox->SetCanvas(&canvas);
        p.setClipRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
        form->ListDrawItem(form->DirSizeListBox, Index, Rect, 0);
        form->DirSizeListBox->SetCanvas(nullptr);
        return img;
    }
    TMainFormFixture form;
};

// Everything the handler paints outside the text, by the rules of the row.
QRgb Expected(int x, int y, int t, int bar, QRgb color) {
    const int a = 150;
    y -= t;
    if (y < 0 || y > 15) return white;
    // Ticks at tenths, the middle one taller, over the bar.
    if (x % 15 == 0 && x > 0 && x < a && ((x == 75 && y >= 9 && y <= 13) || (y >= 12 && y <= 13))) return black;
    if (y == 0 && x < a) return black;
    if (x == a) return black;
    if (y == 15 && x >= 1 && x <= a) return black;
    if (x > a) return white;
    if (y >= 1 && y <= 14 && x < std::min(bar, a)) return color;
    return white;  // untouched: the background
}

TEST_F(DrawTest, WorkedExampleToThePixelOutsideTheText) {
    AddRecord(0, clGreen, "", "");
    AddRecord(0, clGreen, "", "");
    TDirData* r = AddRecord(75, clNavy, "1.15 MB        reports", "1.15 MB    Reports");
    QImage img = DrawRow(2, {0, 32, 598, 48});
    EXPECT_EQ(form->FCurrent, r);
    for (int y = 0; y < 187; ++y)
        for (int x = 0; x < 598; ++x) {
            QRgb want = Expected(x, y, 32, 75, navy);
            QRgb got = img.pixel(x, y);
            bool inText = x >= 160 && y >= 32 && y < 48;
            if (inText) {
                // The text stands on white in the record's colour.
                ASSERT_TRUE(got == white || got == navy) << x << "," << y;
            } else {
                ASSERT_EQ(got, want) << x << "," << y;
            }
        }
    // The text starts at x = 160 and is really there.
    int navyText = 0;
    for (int y = 32; y < 48; ++y)
        for (int x = 151; x < 598; ++x) navyText += img.pixel(x, y) == navy;
    EXPECT_GT(navyText, 50);
    for (int y = 32; y < 48; ++y)
        for (int x = 151; x < 160; ++x) EXPECT_EQ(img.pixel(x, y), white);
}

// The text's cell has its top left corner 10 pixels right of the bar area,
// at the row's top: the same text drawn there on white, in the same font,
// gives the same pixels, and one pixel off does not.
TEST_F(DrawTest, TheTextStandsTenPixelsRightOfTheBarAreaAtTheRowsTop) {
    AddRecord(0, clGreen, "", "");
    AddRecord(40, clNavy, "2.93 KB          old", "2.93 KB    Reports/Old");
    const QImage img = DrawRow(1, {0, 16, 598, 32});
    auto reference = [&](int X, int Y) {
        QImage ref(598, 187, QImage::Format_RGB32);
        ref.fill(Qt::white);
        QPainter p(&ref);
        QFont font = ToQFont(form->DirSizeListBox->Font());
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(QColor(navy));
        p.drawText(X, Y + QFontMetrics(font).ascent(), QStringLiteral("2.93 KB          old"));
        return ref;
    };
    auto sameText = [&](const QImage& Ref) {
        for (int y = 16; y < 32; ++y)
            for (int x = 151; x < 598; ++x)
                if (img.pixel(x, y) != Ref.pixel(x, y)) return false;
        return true;
    };
    EXPECT_TRUE(sameText(reference(160, 16)));
    EXPECT_FALSE(sameText(reference(161, 16)));
    EXPECT_FALSE(sameText(reference(160, 17)));
}

TEST_F(DrawTest, BarLengthsAtAndBeyondTheArea) {
    for (int bar : {0, -5, 1, 149, 150, 151, 400}) {
        SCOPED_TRACE(bar);
        form->FreeDirList();
        AddRecord(bar, clRed, "x", "y");
        QImage img = DrawRow(0, {0, 0, 598, 16});
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 160; ++x) ASSERT_EQ(img.pixel(x, y), Expected(x, y, 0, bar, red)) << x << "," << y;
    }
}

TEST_F(DrawTest, SortOrderPicksTheText) {
    AddRecord(10, clNavy, "TTTTTTTTTTTTTTTTTTTT", "");
    form->FSortByName = false;
    QImage bySize = DrawRow(0, {0, 0, 598, 16});
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 151; x < 598; ++x) ink += bySize.pixel(x, y) != white;
    EXPECT_EQ(ink, 0);  // the empty SizeLine
    form->FSortByName = true;
    QImage byName = DrawRow(0, {0, 0, 598, 16});
    for (int y = 0; y < 16; ++y)
        for (int x = 151; x < 598; ++x) ink += byName.pixel(x, y) != white;
    EXPECT_GT(ink, 0);
}

TEST_F(DrawTest, EmptyListDrawsNothing) {
    QImage img(598, 16, QImage::Format_RGB32);
    img.fill(Qt::red);
    QPainter p(&img);
    TCanvas canvas(&p);
    form->DirSizeListBox->SetCanvas(&canvas);
    form->ListDrawItem(form->DirSizeListBox, 0, {0, 0, 598, 16}, 0);
    form->DirSizeListBox->SetCanvas(nullptr);
    p.end();
    for (int x = 0; x < 598; ++x) ASSERT_EQ(img.pixel(x, 8), red);
}

TEST_F(DrawTest, ListBoxPaintsSelectedRowsLikeOthersAndFrameTheFocusedOne) {
    AddRecord(30, clNavy, "one", "one");
    AddRecord(30, clNavy, "two", "two");
    form->DirSizeListBox->Add("one");
    form->DirSizeListBox->Add("two");
    form->DirSizeListBox->SetItemIndex(1);
    QWidget* view = form->DirSizeListBox->Widget();
    QImage img(598, 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        form->DirSizeListBox->PaintRows(p, 0, 1, true, /*Focused=*/true);
    }
    (void)view;
    // Row 1 is selected and focused: the bar and text look as in row 0; the
    // focus frame inverts every other pixel of the row's edge.
    for (int x = 1; x < 150; ++x) {
        EXPECT_EQ(img.pixel(x, 5), img.pixel(x, 16 + 5)) << x;
    }
    int inverted = 0;
    for (int x = 0; x < 598; ++x) inverted += img.pixel(x, 16) != img.pixel(x, 0);
    EXPECT_GT(inverted, 200);
    EXPECT_LT(inverted, 400);
}

}  // namespace
