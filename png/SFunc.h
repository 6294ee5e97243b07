// Row sizes and colour tables shared by the PNG engines. A colour table is an array of 4-byte
// entries blue, green, red, 0 (the layout of a bitmap file's colour table).
#pragma once

#include <cstdint>

#include "DibRecords.h"
#include "Palette.h"

namespace SFunc {

constexpr int MaxQuads = 256;

// Bytes of one 4-byte aligned bitmap row. Computed in 64 bits: any 32-bit width at any depth fits.
uint64_t RowBytes(uint64_t width, int bits);

// Fills the table with an even grey ramp for a bit depth (1: 2 levels, 2: 4, 4: 16, any other:
// 256) and returns the number of entries.
int MakeGrayQuads(RGBQUAD* table, int bits);

// A palette with the first count entries of the table; none when count is 0.
HPALETTE QuadsToPalette(const RGBQUAD* table, int count);

// Copies up to 256 palette entries into the table and returns how many there were (0 for none).
int PaletteToQuads(const HPALETTE& palette, RGBQUAD* table);

}  // namespace SFunc
