/*
 * Arithmetic and conversions between blue-first colour tables and palette handles, with no state
 * kept between calls.
 */
#include "SFunc.h"

namespace SFunc {

// Rounds the bits up to bytes, then the bytes up to a multiple of 4: 10 pixels at 24 bits take 30
// bytes and give 32.
uint64_t RowBytes(uint64_t width, int bits)
{
    return ((width * static_cast<uint64_t>(bits) + 7) / 8 + 3) & ~uint64_t{3};
}

int MakeGrayQuads(RGBQUAD* table, int bits)
{
    int count = 256;
    int step = 1;
    // Each step makes the last entry 255, as in 3 * 85 or 15 * 17.
    switch (bits) {
    case 1: count = 2; step = 255; break;
    case 2: count = 4; step = 85; break;
    case 4: count = 16; step = 17; break;
    default: break;
    }
    for (int i = 0; i < count; ++i) {
        const auto level = static_cast<uint8_t>(i * step);
        table[i] = RGBQUAD{level, level, level, 0};
    }
    return count;
}

HPALETTE QuadsToPalette(const RGBQUAD* table, int count)
{
    TLogPalette description;
    description.palVersion = 0x300;
    description.palPalEntry.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        description.palPalEntry.push_back(
            PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
    return CreatePalette(description);
}

// The table needs room for MaxQuads entries; those past the returned count stay untouched.
int PaletteToQuads(const HPALETTE& palette, RGBQUAD* table)
{
    PALETTEENTRY entries[MaxQuads];
    const auto count = static_cast<int>(GetPaletteEntries(palette, 0, MaxQuads, entries));
    for (int i = 0; i < count; ++i)
        table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    return count;
}

}  // namespace SFunc
