// The owner-drawn list box. It is a view over a store of item strings: no
// widget and no object per row, and it paints only the rows in view, so a
// million items cost nothing until they are seen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Controls.h"
#include "platform/Graphics.h"

enum TOwnerDrawStateBit { odSelected = 1, odFocused = 2 };
using TOwnerDrawState = int;
using TDrawItemEvent = std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;

class TListBox : public TWinControl {
public:
    explicit TListBox(TWinControl* Parent);
    TDrawItemEvent OnDrawItem;
    void SetItemHeight(int Value);
    int ItemHeight() const { return FItemHeight; }

    int Count() const { return FSource ? FSourceCount : int(FOffsets.size()); }
    std::string_view Item(int Index) const;
    void Clear();
    // Appends an item; raises EOutOfResources "Unable to insert a line" when
    // the list cannot take another (MaxItems, a test seam).
    void Add(std::string_view Text);
    void ReserveItems(std::size_t Count, std::size_t Bytes);
    std::size_t MaxItems = std::size_t(-1);
    // Count items that the box does not hold: item k's text is Text(k), asked
    // for when it is read, as it is added when held. The box must be empty
    // and able to take Count items (MaxItems); Clear ends it.
    using TItemSource = std::function<std::string_view(int Index)>;
    void SetItemSource(int Count, TItemSource Text);

    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Value);
    int TopIndex() const;
    TCanvas* Canvas() const { return FCanvas; }

    // Paints rows First..Last on the painter as a repaint does: each row on the
    // box's font and brush (the selection colours for the selected row), then
    // the handler, then the focus frame on the focused row.
    void PaintRows(QPainter& Painter, int First, int Last, bool FillBackground, bool Focused);
    void SetCanvas(TCanvas* Canvas) { FCanvas = Canvas; }

private:
    void ItemsChanged();
    std::vector<char> FText;
    std::vector<std::uint32_t> FOffsets;  // start of each item in FText
    TItemSource FSource;                  // the items, when the box holds none
    int FSourceCount = 0;
    int FItemHeight = 16;
    int FItemIndex = -1;
    TCanvas* FCanvas = nullptr;
};
