/*
 * Draws and scrolls a list box whose rows are worked out from item indexes. TListBox holds the
 * texts packed in one buffer or fetches them from a callback, while its QRowView turns mouse, key
 * and paint events into row numbers and calls back into SetItemIndex or PaintRows. The scroll
 * bar's value is the index of the top row. Its range may lag behind Add, which reports just the
 * first row; SyncRange catches up on input and painting.
 */
#include "platform/StdCtrls.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/Accessible.h"
#include "platform/Forms.h"
#include "platform/QtSupport.h"
#include "platform/SysUtils.h"

namespace {
// Rows of fixed height over the item store; it asks the owner for each row in
// view and for nothing else.
class QRowView : public QAbstractScrollArea {
public:
    // Runs while TListBox is still building its base class, so the owner's own members don't exist
    // yet: Count and ItemHeight must not be read here.
    explicit QRowView(TListBox* Owner) : FOwner(Owner) {
        AccessibleListBoxWidget(this, Owner);
        setFocusPolicy(Qt::StrongFocus);
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setSingleStep(1);
        QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, [this](int) { viewport()->update(); });
    }

    // Whole rows only, but at least one: a viewport of 100 pixels with rows of 16 gives 6, and the
    // cut-off seventh doesn't count.
    int VisibleRows() const { return std::max(1, viewport()->height() / FOwner->ItemHeight()); }

    void UpdateRange() {
        int extra = std::max(0, FOwner->Count() - VisibleRows());
        verticalScrollBar()->setRange(0, extra);
        verticalScrollBar()->setPageStep(VisibleRows());
        viewport()->update();
    }

    // Rows added since the range was last set: bring it up to date before a
    // key, a click or the wheel moves in it.
    void SyncRange() {
        if (verticalScrollBar()->maximum() != std::max(0, FOwner->Count() - VisibleRows())) UpdateRange();
    }

    // Scrolls no further than needed: with rows 0 to 5 in view, index 9 sets the top to 9 - 6 + 1
    // = 4 and becomes the last whole row.
    void EnsureVisible(int Index) {
        SyncRange();
        int top = verticalScrollBar()->value();
        if (Index < top)
            verticalScrollBar()->setValue(Index);
        else if (Index >= top + VisibleRows())
            verticalScrollBar()->setValue(Index - VisibleRows() + 1);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(viewport());
        int h = FOwner->ItemHeight();
        int top = verticalScrollBar()->value();
        // With the top at 4 and rows of 16, a dirty area from y 40 to 79 (QRect's bottom is
        // inclusive) covers rows 6 to 8.
        int first = top + e->rect().top() / h;
        int last = top + (e->rect().bottom()) / h;
        p.fillRect(e->rect(), Qt::white);
        FOwner->PaintRows(p, first, last, false, hasFocus());
    }
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        UpdateRange();
    }
    void wheelEvent(QWheelEvent* e) override {
        SyncRange();
        QAbstractScrollArea::wheelEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        SyncRange();
        int row = verticalScrollBar()->value() + int(e->position().y()) / FOwner->ItemHeight();
        // A click below the last row keeps the selection but still takes the focus.
        if (row < FOwner->Count()) FOwner->SetItemIndex(row);
        setFocus();
    }
    void keyPressEvent(QKeyEvent* e) override {
        SyncRange();
        int n = FOwner->Count();
        if (n == 0) return QAbstractScrollArea::keyPressEvent(e);
        // This is -1 with nothing selected, so Down and Up both land on row 0. Page keys move one
        // row less than the view holds.
        int i = FOwner->ItemIndex();
        switch (e->key()) {
            case Qt::Key_Down:
                i = std::min(n - 1, i + 1);
                break;
            case Qt::Key_Up:
                i = std::max(0, i - 1);
                break;
            case Qt::Key_PageDown:
                i = std::min(n - 1, i + VisibleRows() - 1);
                break;
            case Qt::Key_PageUp:
                i = std::max(0, i - VisibleRows() + 1);
                break;
            case Qt::Key_Home:
                i = 0;
                break;
            case Qt::Key_End:
                i = n - 1;
                break;
            default:
                return QAbstractScrollArea::keyPressEvent(e);
        }
        FOwner->SetItemIndex(i);
    }
    void focusInEvent(QFocusEvent*) override { viewport()->update(); }
    void focusOutEvent(QFocusEvent*) override { viewport()->update(); }

private:
    TListBox* FOwner;
};

// The unchecked cast holds because the TListBox constructor makes its widget a QRowView.
QRowView* View(QWidget* w) {
    return static_cast<QRowView*>(w);
}
}  // namespace

TListBox::TListBox(TWinControl* Parent) : TWinControl(Parent, new QRowView(this)) {}

std::string_view TListBox::Item(int Index) const {
    if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    if (FSource) return FSource(Index);
    // An item ends where the next begins, the last at the end of FText: "ab" and "cde" have
    // offsets 0 and 2. The result points into FText, so a later Add or Clear can invalidate it.
    std::size_t begin = FOffsets[std::size_t(Index)];
    std::size_t end = std::size_t(Index) + 1 < FOffsets.size() ? FOffsets[std::size_t(Index) + 1] : FText.size();
    return {FText.data() + begin, end - begin};
}

void TListBox::Clear() {
    FText.clear();
    FOffsets.clear();
    FSource = nullptr;
    FSourceCount = 0;
    FItemIndex = -1;
    ItemsChanged();
}

void TListBox::ReserveItems(std::size_t Items, std::size_t Bytes) {
    FOffsets.reserve(Items);
    FText.reserve(Bytes);
}

void TListBox::SetItemSource(int Count, TItemSource Text) {
    if (!FOffsets.empty() || FSource) throw std::logic_error("TListBox::SetItemSource: the box is not empty");
    // The sign is tested first, since -1 cast to std::size_t equals the default MaxItems and would
    // pass the second test.
    if (Count < 0 || std::size_t(Count) > MaxItems) throw Exception("Unable to insert a line");
    if (Count == 0) return;
    FSource = std::move(Text);
    FSourceCount = Count;
    ItemsChanged();
}

void TListBox::Add(std::string_view Text) {
    if (FSource) throw std::logic_error("TListBox::Add: the box's items come from a source");
    // Offsets are 32 bits wide, so the total text is limited too; both limits are checked before
    // anything is stored.
    if (FOffsets.size() >= MaxItems || FText.size() + Text.size() > std::numeric_limits<std::uint32_t>::max())
        throw Exception("Unable to insert a line");
    FOffsets.push_back(std::uint32_t(FText.size()));
    FText.insert(FText.end(), Text.begin(), Text.end());
    // The view learns of the new rows once control returns to the event loop.
    if (FOffsets.size() == 1) ItemsChanged();
}

void TListBox::SetItemIndex(int Value) {
    if (Value < -1 || Value >= Count()) Value = -1;
    if (Value == FItemIndex) return;
    FItemIndex = Value;
    if (Value >= 0) View(FWidget)->EnsureVisible(Value);
    View(FWidget)->viewport()->update();
    AccessibleCurrentRowChanged(this);
}

int TListBox::TopIndex() const {
    return View(FWidget)->verticalScrollBar()->value();
}

void TListBox::SetItemHeight(int Value) {
    // The height is a divisor in the view, so it must not be 0.
    FItemHeight = std::max(1, Value);
    ItemsChanged();
}

void TListBox::ItemsChanged() {
    if (!FWidget) return;
    View(FWidget)->UpdateRange();
    AccessibleItemsChanged(this);
}

void TListBox::PaintRows(QPainter& Painter, int First, int Last, bool FillBackground, bool Focused) {
    auto* view = View(FWidget);
    // Rows added since the last paint: bring the scroll range up to date.
    view->SyncRange();
    // Read after SyncRange, because a smaller range can pull the scroll value back.
    int top = TopIndex();
    int width = view->viewport()->width();
    bool focused = Focused;
    TCanvas canvas(&Painter);
    // Lets a handler reach the canvas through Canvas(); it is a local object, so the pointer is
    // cleared at the end.
    FCanvas = &canvas;
    if (Count() == 0) {
        // A row with no item: the box alone paints it.
        TRect r{0, 0, width, FItemHeight};
        canvas.Brush.Color = clWhite;
        canvas.FillRect(r);
        if (focused) canvas.DrawFocusRect(r);
    }
    for (int i = std::max(First, 0); i <= Last && i < Count(); ++i) {
        // With top 4 and height 16, row 6 spans y 32 to 48.
        TRect r{0, (i - top) * FItemHeight, width, (i - top + 1) * FItemHeight};
        Painter.save();
        Painter.setClipRect(r.Left, r.Top, r.Width(), r.Height());
        if (FillBackground) Painter.fillRect(r.Left, r.Top, r.Width(), r.Height(), Qt::white);
        // One canvas serves all rows, so font and colour are set anew; otherwise those of the
        // selected row or a handler would carry over.
        canvas.Font = FFont;
        canvas.Brush.Color = FColor;
        TOwnerDrawState state = 0;
        if (i == FItemIndex) {
            state |= odSelected;
            canvas.Brush.Color = clHighlight;
            canvas.Font.Color = clHighlightText;
        }
        // With no selection, row 0 counts as the focused one.
        if (focused && i == std::max(FItemIndex, 0)) state |= odFocused;
        if (OnDrawItem) {
            TRect rect = r;
            Dispatch([&] { OnDrawItem(this, i, rect, state); });
        }
        if (state & odFocused) canvas.DrawFocusRect(r);
        Painter.restore();
    }
    FCanvas = nullptr;
}
