// How the window looks on the screen: the face colour of buttons, pages and
// labels, greyed captions of disabled buttons, glyphs and captions in their
// places, the white drive box and the bevels of the version box's panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTabBar>
#include <QWidget>

#include <chrono>
#include <optional>
#include <utility>

#include "Fixtures.h"
#include "Input.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"
#include "shell/about.h"

namespace {

using namespace std::chrono_literals;

QRgb Face() {
    return QApplication::palette().color(QPalette::Window).rgb();
}

// The columns of a button's inside (its edges left out) holding any pixel
// that is not the face colour.
std::vector<bool> InkColumns(const QImage& Img) {
    std::vector<bool> ink(std::size_t(Img.width()), false);
    for (int x = 3; x < Img.width() - 3; ++x)
        for (int y = 3; y < Img.height() - 3; ++y)
            if (Img.pixel(x, y) != Face()) ink[std::size_t(x)] = true;
    return ink;
}

// The darkest grey level among the inside pixels of columns From..To.
int Darkest(const QImage& Img, int From, int To) {
    int darkest = 255;
    for (int x = std::max(From, 3); x < std::min(To, Img.width() - 3); ++x)
        for (int y = 3; y < Img.height() - 3; ++y) darkest = std::min(darkest, qGray(Img.pixel(x, y)));
    return darkest;
}

class LookTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.emplace();
        F().Show();
        F().CloseBtn->Widget()->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        Application->ProcessMessagesHook = nullptr;
        form.reset();
    }
    TMainForm& F() { return **form; }
    QImage Shot(TControl* C) { return Input::Grab(C->Widget()); }
    std::optional<TMainFormFixture> form;
};

TEST_F(LookTest, DisabledButtonsShowAGreyedCaption) {
    // Cancel is disabled from the start; Disk Usage is not.
    QImage cancel = Shot(F().CancelBtn), usage = Shot(F().DiskUsageBtn);
    const int glyphEnd = 113 / 2 - 10;
    EXPECT_LT(Darkest(usage, glyphEnd, 113), 80);
    EXPECT_GE(Darkest(cancel, glyphEnd, 113), 110);
    // During a run Disk Usage and Close are disabled, Cancel enabled.
    TTempTree tree;
    tree.Dir("a");
    F().DUListBox->SetDirectory(tree.Root());
    int usageDark = 0, closeDark = 0, cancelDark = 255;
    Application->ProcessMessagesHook = [&] {
        usageDark = Darkest(Shot(F().DiskUsageBtn), glyphEnd, 113);
        closeDark = Darkest(Shot(F().CloseBtn), 2 + 18 + 4, 113);
        cancelDark = Darkest(Shot(F().CancelBtn), glyphEnd, 113);
    };
    Input::Click(F().DiskUsageBtn->Widget());
    EXPECT_GE(usageDark, 110);
    EXPECT_GE(closeDark, 110);
    EXPECT_LT(cancelDark, 80);
}

TEST_F(LookTest, GlyphAndCaptionStandWhereTheButtonPutsThem) {
    // Without a margin, glyph and caption are centred together, a few
    // pixels apart.
    for (TBitBtn* b : {F().DiskUsageBtn, F().CancelBtn, F().VersionBtn}) {
        SCOPED_TRACE(b->Name);
        if (!b->Enabled()) b->SetEnabled(true);
        std::vector<bool> ink = InkColumns(Shot(b));
        int left = int(std::find(ink.begin(), ink.end(), true) - ink.begin());
        int right = int(ink.rend() - std::find(ink.rbegin(), ink.rend(), true)) - 1;
        ASSERT_LT(left, right);
        EXPECT_NEAR(left - 3, b->Width() - 4 - right, 3);
        int gap = 0, run = 0;
        for (int x = left; x <= right; ++x) {
            run = ink[std::size_t(x)] ? 0 : run + 1;
            gap = std::max(gap, run);
        }
        EXPECT_LE(gap, 9);
        EXPECT_GE(gap, 2);
    }
    F().CancelBtn->SetEnabled(false);
    // With a margin of 2 the glyph stands at the left, the caption centred
    // in the room right of it.
    for (TBitBtn* b : {F().CloseBtn, F().HelpBtn}) {
        SCOPED_TRACE(b->Name);
        QImage img = Shot(b);
        std::vector<bool> ink = InkColumns(img);
        const int textFrom = 2 + b->GlyphWidth();
        int first = int(std::find(ink.begin(), ink.end(), true) - ink.begin());
        EXPECT_LT(first, 2 + b->GlyphWidth());
        EXPECT_GE(first, 2);
        int left = -1, right = -1;
        for (int x = textFrom + 1; x < b->Width() - 6; ++x)
            if (ink[std::size_t(x)] && Darkest(img, x, x + 1) < 80) {
                if (left < 0) left = x;
                right = x;
            }
        ASSERT_GT(left, 0);
        EXPECT_NEAR((left + right) / 2.0, (textFrom + b->Width()) / 2.0, 3.0);
    }
}

TEST_F(LookTest, PagesLabelsAndButtonsShareOneFaceColour) {
    TTempTree tree;
    tree.Dir("a/b");
    F().DUListBox->SetDirectory(tree.Root());
    QImage shot;
    Application->ProcessMessagesHook = [&] {
        // In the walk, with the progress label shown over the page.
        if (shot.isNull() && F().DUProgressLabel->Widget()->isVisible()) shot = Input::Grab(F().Widget());
    };
    Input::Click(F().DiskUsageBtn->Widget());
    ASSERT_FALSE(shot.isNull());
    auto at = [&](TControl* C, QPoint P) { return shot.pixel(C->Widget()->mapTo(F().Widget(), P)); };
    const QRgb page = at(F().TabSheet1, QPoint(500, 220));
    EXPECT_EQ(page, Face());
    // The progress label right of its text, and the label of the walk.
    EXPECT_EQ(at(F().DUProgressLabel, QPoint(515, 12)), page);
    EXPECT_EQ(at(F().AnalysisLabel, QPoint(65, 18)), page);
    // The buttons' faces, inside their edges.
    for (TControl* b : {(TControl*)F().VersionBtn, (TControl*)F().DiskUsageBtn, (TControl*)F().HelpBtn})
        EXPECT_EQ(at(b, QPoint(8, 3)), page) << b->Name;
    // The window around the page control, and the tab in front.
    EXPECT_EQ(shot.pixel(630, 410), page);
    QTabBar* row = Input::TabRow(F().PageControl);
    QRect tab = row->tabRect(0);
    EXPECT_EQ(at(F().PageControl, row->mapTo(F().PageControl->Widget(), QPoint(tab.left() + 5, tab.bottom() - 3))),
              page);
}

TEST_F(LookTest, TheDriveBoxIsAWhiteField) {
    QImage img = Shot(F().DriveBox);
    const QRgb white = qRgb(255, 255, 255);
    // Right of its text and left of its arrow, and below the text.
    EXPECT_EQ(img.pixel(img.width() - 50, img.height() / 2), white);
    EXPECT_EQ(img.pixel(img.width() / 2, img.height() - 4), white);
    EXPECT_EQ(img.pixel(6, 4), white);
    // Its text is drawn dark on it.
    EXPECT_LT(Darkest(img, 3, 40), 80);
    // With the focus, the text stands on the selection colour.
    F().DriveBox->Widget()->setFocus();
    img = Shot(F().DriveBox);
    EXPECT_EQ(img.pixel(img.width() - 50, img.height() / 2), QApplication::palette().color(QPalette::Highlight).rgb());
}

TEST_F(LookTest, TheVersionBoxPanelHasBothBevels) {
    TAboutBox box;
    box.Show();
    QApplication::processEvents();
    QImage img = Input::Grab(box.Panel1->Widget());
    const QRgb shadow = QApplication::palette().color(QPalette::Dark).rgb(),
               light = QApplication::palette().color(QPalette::Light).rgb();
    const int w = img.width(), h = img.height();
    // The outer bevel lowered: shadow at the top and left, light at the
    // bottom and right.
    EXPECT_EQ(img.pixel(0, h / 2), shadow);
    EXPECT_EQ(img.pixel(w / 2, 0), shadow);
    EXPECT_EQ(img.pixel(w - 1, h / 2), light);
    EXPECT_EQ(img.pixel(w / 2, h - 1), light);
    // The inner bevel raised: the other way round, one pixel in.
    EXPECT_EQ(img.pixel(1, h / 2), light);
    EXPECT_EQ(img.pixel(w / 2, 1), light);
    EXPECT_EQ(img.pixel(w - 2, h / 2), shadow);
    EXPECT_EQ(img.pixel(w / 2, h - 2), shadow);
    // Within them the face.
    EXPECT_EQ(img.pixel(2, h - 3), Face());
    box.Hide();
}

}  // namespace

// The disk figures of a volume of hundreds of gigabytes are longer than the
// labels were laid out for: each shows whole, its label where it was, only
// wider; a short figure keeps the laid-out width.
TEST_F(LookTest, TheDiskFiguresShowWholeWhateverTheirLength) {
    struct TCase {
        std::int64_t Bytes;
        const char* Text;
    };
    for (const TCase& c : {TCase{std::int64_t(258000) << 20, "2.58E5 MB"},
                           TCase{std::int64_t(75600) << 20, "7.56E4 MB"}, TCase{std::int64_t(5) << 20, "5 MB"}}) {
        SCOPED_TRACE(c.Text);
        ASSERT_EQ(TMainForm::DiskLabelText(c.Bytes), c.Text);
        for (TLabel* label : {F().DiskSizeLabel, F().DiskFreeLabel}) {
            QWidget* w = label->Widget();
            const QRect before = w->geometry();
            const int laid = label == F().DiskSizeLabel ? 48 : 52;
            F().ShowDiskLabels({TMainForm::DiskLabelText(c.Bytes), TMainForm::DiskLabelText(c.Bytes)});
            QApplication::processEvents();
            EXPECT_EQ(w->x(), before.x());
            EXPECT_EQ(w->y(), before.y());
            EXPECT_EQ(w->height(), before.height());
            const int text = w->fontMetrics().horizontalAdvance(QString::fromLatin1(c.Text));
            EXPECT_GE(w->width(), text);
            EXPECT_EQ(w->width(), std::max(laid, w->sizeHint().width()));
            // The last letter is drawn: ink in the last columns of the text.
            const QImage img = Shot(label);
            bool inkAtEnd = false;
            for (int x = std::max(0, text - 4); x < std::min(text, img.width()); ++x)
                for (int y = 0; y < img.height(); ++y) inkAtEnd = inkAtEnd || qGray(img.pixel(x, y)) < 100;
            EXPECT_TRUE(inkAtEnd);
        }
    }
}

// A dark desktop palette, as a dark theme of the desktop sets it on the
// application: the window keeps its own scheme, every text readable on its
// field (dark on the white fields, navy on the face colour).
TEST_F(LookTest, ADarkDesktopPaletteLeavesTheWindowInItsOwnScheme) {
    const QRgb face = Face();
    QPalette dark;
    for (auto [role, rgb] : {std::pair{QPalette::Window, 0x353535u}, std::pair{QPalette::WindowText, 0xf0f0f0u},
                             std::pair{QPalette::Base, 0x2b2b2bu}, std::pair{QPalette::Text, 0xf6f6f6u},
                             std::pair{QPalette::Button, 0x353535u}, std::pair{QPalette::ButtonText, 0xf0f0f0u},
                             std::pair{QPalette::Highlight, 0x2a82dau}})
        dark.setColor(role, QColor(QRgb(rgb)));
    QApplication::setPalette(dark);
    QApplication::processEvents();
    EXPECT_EQ(Face(), face);
    auto darkest = [](const QImage& Img) { return Darkest(Img, 3, Img.width() - 20); };
    // The drive box and the directory list: white fields with dark text.
    for (TControl* field : {static_cast<TControl*>(F().DriveBox), static_cast<TControl*>(F().DUListBox)}) {
        SCOPED_TRACE(field->Name);
        const QImage img = Shot(field);
        EXPECT_EQ(img.pixel(img.width() - 30, img.height() - 5), qRgb(255, 255, 255));
        EXPECT_LT(darkest(img), 80);
    }
    // The directory label: navy on the face colour.
    const QImage label = Shot(F().DirNameLabel);
    EXPECT_EQ(label.pixel(label.width() - 3, label.height() - 3), face);
    bool navy = false;
    for (int x = 0; x < label.width() && !navy; ++x)
        for (int y = 0; y < label.height() && !navy; ++y) navy = label.pixel(x, y) == qRgb(0, 0, 128);
    EXPECT_TRUE(navy);
    // A button's caption: dark on the face colour.
    const QImage close = Shot(F().CloseBtn);
    EXPECT_EQ(close.pixel(close.width() - 6, close.height() / 2), face);
    EXPECT_LT(darkest(close), 80);
}
