// Plain value types shared by the platform layer and the program: colours and
// the notify-event signature. No Qt here, so every module may include it.
#pragma once

#include <cstdint>
#include <functional>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A colour is 0x00RRGGBB for a plain RGB value. System colours carry the top
// bit and are resolved against the running style when drawn.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0xFF0000;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x000080;

constexpr TColor clSystemColor = 0x80000000u;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
// The edges of raised and lowered surfaces: the light top-left edge, the
// shadow inside the bottom-right edge and the dark line outside it.
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;

constexpr int ColorRed(TColor c) {
    return int((c >> 16) & 0xFF);
}
constexpr int ColorGreen(TColor c) {
    return int((c >> 8) & 0xFF);
}
constexpr int ColorBlue(TColor c) {
    return int(c & 0xFF);
}
