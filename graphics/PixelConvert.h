// Row conversions between any pixel format and 32-bit blue, green, red, fourth-byte rows, the
// common ground of format changes and drawing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Bitmap.h"

// Finds the nearest colour-table entry for a colour, remembering recent answers.
class TColorMatcher {
public:
    explicit TColorMatcher(const std::vector<PALETTEENTRY>& colors);
    uint8_t Index(uint8_t blue, uint8_t green, uint8_t red);

private:
    const std::vector<PALETTEENTRY>& colors_;
    std::array<uint32_t, 4096> keys_;
    std::array<uint8_t, 4096> values_;
};

// Pixels x0 .. x0 + count - 1 of row y (count -1: to the end of the row) as four-byte pixels
// (blue, green, red, fourth byte). The fourth byte is the stored one for 32-bit formats and 0 for
// the others; indexed pixels beyond the colour table are black.
void RowToBGRA(const TBitmapImage& image, int y, uint8_t* bgra, int x0 = 0, int count = -1);

// Stores four-byte pixels into pixels x0 .. x0 + count - 1 of row y. Indexed formats need a
// matcher over the image's colour table.
void BGRAToRow(const uint8_t* bgra, TBitmapImage& image, int y, TColorMatcher* matcher,
               int x0 = 0, int count = -1);

// The indexed pixel at x of a 1-, 4- or 8-bit row, and its setting.
unsigned ReadIndex(const uint8_t* row, int x, int bits);
void WriteIndex(uint8_t* row, int x, int bits, unsigned index);
