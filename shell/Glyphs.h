// The program's own pictures: the window icon and the glyphs of the Close,
// Disk Usage and Version buttons, each glyph with its normal and its disabled
// image side by side.
#pragma once

#include "platform/Controls.h"

const TGlyphData& ProgramIcon32();   // 32 x 32, 16 colours
const TGlyphData& CloseGlyph();      // 36 x 18: two images of 18 x 18
const TGlyphData& DiskUsageGlyph();  // 32 x 16: two images of 16 x 16
const TGlyphData& VersionGlyph();    // 32 x 16: two images of 16 x 16
