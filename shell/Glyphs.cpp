// Drawn as character maps, one character a pixel ('.' is transparent).
#include "shell/Glyphs.h"

// The maps stay a row a line, as they are drawn.
// clang-format off

const TGlyphData& ProgramIcon32() {
    // Being static, the picture is set up once, no later than the first call, and each later call
    // gives back the same object. It has 32 strings of 32 characters, and an edited row has to
    // keep that width: the second one is 11 dots, 10 k and 11 dots. Each letter drawn needs its
    // entry in the colour list under the map; the dot has none. The closing number is 1 because
    // the map holds a single image, where the button maps end in 2.
    static const TGlyphData glyph{
        {
            "................................",
            "...........kkkkkkkkkk...........",
            ".........kkyyyyyrrrrrkk.........",
            ".......kkyyyyyyyrrrrrrrkk.......",
            "......kkyyyyyyyyrrrrrrrrkk......",
            ".....kkyyyyyyyyyrrrrrrrrrkk.....",
            "....kkyyyyyyyyyyrrrrrrrrrrkk....",
            "....kyyyyyyyyyyyrrrrrrrrrrrk....",
            "...kbyyyyyyyyyyyrrrrrrrrrrrrk...",
            "...kbbyyyyyyyyyyrrrrrrrrrrrrk...",
            "..kbbbbbyyyyyyyyrrrrrrrrrrrrrk..",
            "..kbbbbbbbyyyyyyrrrrrrrrrrrrrk..",
            "..kbbbbbbbbbyyyyrrrrrrrrrrrrrk..",
            "..kbbbbbbbbbbyyyrrrrrrrrrrrrrk..",
            "..kbbbbbbbbbbbbyrrrrrrrrrrrrrk..",
            "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
            "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
            "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
            "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
            "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
            "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
            "...kbbbbbbbbbbbbbbbbbbbbbbbbk...",
            "....kbbbbbbbbbbbbbbbbbbbbbbk....",
            "....kkbbbbbbbbbbbbbbbbbbbbkk....",
            ".....kkbbbbbbbbbbbbbbbbbbkk.....",
            "......kkbbbbbbbbbbbbbbbbkk......",
            ".......kkbbbbbbbbbbbbbbkk.......",
            ".........kkbbbbbbbbbbkk.........",
            "...........kkkkkkkkkk...........",
            "................................",
            "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
            "...gggggggggggggggggggggggggg...",
        },
        {{'k', clBlack}, {'r', clRed}, {'b', clNavy}, {'y', 0xFFFF00}, {'w', clWhite}, {'g', 0x808080}, {'l', 0xC0C0C0}},
        1};
    // The reference stays good until the program's static objects are destroyed, so a caller may
    // keep it and has nothing to free.
    return glyph;
}

// Each row holds two images of 18 characters, the coloured one in columns 0 to 17 and the grey one
// in columns 18 to 35.
const TGlyphData& CloseGlyph() {
    // The halves match pixel for pixel: k at column 3 has its g at column 21, which is 3 + 18.
    // Outlines turn from k to g, the rest to l. A change to one half needs the same change 18
    // columns away, or the shape shifts between the two states. In the longest arrow row, r
    // replaces the k of the right edge at column 11, so its partner at column 29 is l, not g.
    static const TGlyphData glyph{
        {
            "....................................",
            "....................................",
            "...kkkkkkkkk.........ggggggggg......",
            "...kyyyyyyyk.........glllllllg......",
            "...kybbyyyyk.........glllllllg......",
            "...kybbyyyyk.........glllllllg......",
            "...kybbyyyyk.r.......glllllllg.l....",
            "...kybbyyyyk.rr......glllllllg.ll...",
            "...kybbyyyyk.rrr.....glllllllg.lll..",
            "...kybbyrrrrrrrrr....glllllllllllll.",
            "...kybbyyyyk.rrr.....glllllllg.lll..",
            "...kybbyyyyk.rr......glllllllg.ll...",
            "...kybbyyyyk.r.......glllllllg.l....",
            "...kybbyyyyk.........glllllllg......",
            "...kyyyyyyyk.........glllllllg......",
            "...kkkkkkkkk.........ggggggggg......",
            "....................................",
            "....................................",
        },
        {{'k', clBlack}, {'r', clRed}, {'b', clNavy}, {'y', 0xFFFF00}, {'w', clWhite}, {'g', 0x808080}, {'l', 0xC0C0C0}},
        2};
    return glyph;
}

// Here the second image starts at column 16, half of the 32 characters in a row.
const TGlyphData& DiskUsageGlyph() {
    // The grey half keeps only the round outline: y, r and b all become l, so the slices are not
    // told apart there.
    static const TGlyphData glyph{
        {
            "................................",
            ".....kkkkkk..........gggggg.....",
            "...kkkyyrrkkk......gggllllggg...",
            "..kkyyyyrrrrkk....ggllllllllgg..",
            "..kyyyyyrrrrrk....gllllllllllg..",
            ".kkbyyyyrrrrrkk..ggllllllllllgg.",
            ".kbbbyyyrrrrrrk..gllllllllllllg.",
            ".kbbbbbyrrrrrrk..gllllllllllllg.",
            ".kbbbbbbbbbbbbk..gllllllllllllg.",
            ".kbbbbbbbbbbbbk..gllllllllllllg.",
            ".kkbbbbbbbbbbkk..ggllllllllllgg.",
            "..kbbbbbbbbbbk....gllllllllllg..",
            "..kkbbbbbbbbkk....ggllllllllgg..",
            "...kkkbbbbkkk......gggllllggg...",
            ".....kkkkkk..........gggggg.....",
            "................................",
        },
        {{'k', clBlack}, {'r', clRed}, {'b', clNavy}, {'y', 0xFFFF00}, {'w', clWhite}, {'g', 0x808080}, {'l', 0xC0C0C0}},
        2};
    return glyph;
}

// Laid out like the disk usage picture, with 16 rows and the grey image from column 16 on.
const TGlyphData& VersionGlyph() {
    // The b pixels form a letter i on a w disc. Both w and b become l in the grey half, so the
    // letter vanishes there and a plain disc is left.
    static const TGlyphData glyph{
        {
            "................................",
            ".....kkkkkk..........gggggg.....",
            "...kkwwwwwwkk......ggllllllgg...",
            "..kkwwwbbwwwkk....ggllllllllgg..",
            "..kwwwwbbwwwwk....gllllllllllg..",
            ".kwwwwwwwwwwwwk..gllllllllllllg.",
            ".kwwwwbbbwwwwwk..gllllllllllllg.",
            ".kwwwwwbbwwwwwk..gllllllllllllg.",
            ".kwwwwwbbwwwwwk..gllllllllllllg.",
            ".kwwwwwbbwwwwwk..gllllllllllllg.",
            ".kwwwwwbbwwwwwk..gllllllllllllg.",
            "..kwwwwbbwwwwk....gllllllllllg..",
            "..kkwwbbbbwwkk....ggllllllllgg..",
            "...kkwwwwwwkk......ggllllllgg...",
            ".....kkkkkk..........gggggg.....",
            "................................",
        },
        {{'k', clBlack}, {'r', clRed}, {'b', clNavy}, {'y', 0xFFFF00}, {'w', clWhite}, {'g', 0x808080}, {'l', 0xC0C0C0}},
        2};
    return glyph;
}
// clang-format on
