// Device-independent bitmap transfers between DIB memory and the platform's bitmaps and canvases:
// the operations a DIB engine needs of a graphics device interface. A canvas plays the device
// context; the display is true colour, so a selected palette changes no colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Bitmap.h"
#include "Canvas.h"
#include "DibRecords.h"
#include "FileMapping.h"

// Colour tables hold RGB values (palette-index tables are not supported).
constexpr unsigned DIB_RGB_COLORS = 0;

// Raster operations: how source pixels s combine with target pixels d, bit by bit.
constexpr uint32_t SRCCOPY = 0x00CC0020;      // s
constexpr uint32_t SRCPAINT = 0x00EE0086;     // s | d
constexpr uint32_t SRCAND = 0x008800C6;       // s & d
constexpr uint32_t SRCINVERT = 0x00660046;    // s ^ d
constexpr uint32_t SRCERASE = 0x00440328;     // s & ~d
constexpr uint32_t NOTSRCCOPY = 0x00330008;   // ~s
constexpr uint32_t NOTSRCERASE = 0x001100A6;  // ~(s | d)
constexpr uint32_t MERGEPAINT = 0x00BB0226;   // ~s | d
constexpr uint32_t DSTINVERT = 0x00550009;    // ~d
constexpr uint32_t BLACKNESS = 0x00000042;    // 0
constexpr uint32_t WHITENESS = 0x00FF0062;    // 1

// A bitmap as the device describes it: pfDevice counts with the 32 bits it stores.
struct BITMAP {
    int32_t bmWidth;
    int32_t bmHeight;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
};

BITMAP GetObject(const TBitmap& bitmap);

// Device-context state; each returns the previous setting.
int SetStretchBltMode(TCanvas& dc, int mode);
HPALETTE SelectPalette(TCanvas& dc, HPALETTE palette, bool forceBackground);
// Maps the selected palette into the system palette; a true-colour display has none, so no entry
// is mapped.
unsigned RealizePalette(TCanvas& dc);

// Copies scanLines rows of bitmap, starting at DIB row startScan (counted in the DIB's row
// order: from the bottom when biHeight is positive), into bits in the format that info's header
// describes (1, 4, 8, 24 or 32 bits, uncompressed, the bitmap's width and height). For 8 bits or
// fewer the whole colour table behind the header is filled: the bitmap's own colours when it has
// that depth, otherwise the platform's default table, whose nearest colours the pixels take. The
// header's other fields stay as they are. Returns the number of rows copied, 0 on failure.
int GetDIBits(const TBitmap& bitmap, unsigned startScan, unsigned scanLines, void* bits,
              BITMAPINFO* info, unsigned usage);

// Draws the source rectangle (xSrc, ySrc, srcWidth, srcHeight; row 0 at the picture's top) of the
// DIB that info and bitsSize bytes of bits describe, stretched by nearest-pixel sampling into the
// destination rectangle of dc's bitmap; a negative destination width or height mirrors. The DIB
// is 1, 4, 8 or 24 bits, uncompressed, or RLE8/RLE4 compressed (decoded here). Unlike the
// Windows call this is given the size of bits and never reads past it. rop is one of the raster
// operations above. Returns the number of source rows drawn, 0 on failure.
int StretchDIBits(TCanvas& dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                  int ySrc, int srcWidth, int srcHeight, const void* bits, size_t bitsSize,
                  const BITMAPINFO* info, unsigned usage, uint32_t rop);

// A bitmap whose pixels are a view of section from offset (a multiple of the page size), laid out
// as info describes (1, 4, 8 or 24 bits, uncompressed; bottom-up unless biHeight is negative).
// Drawing on it changes the section's memory; bits receives the view. Null on failure.
std::unique_ptr<TBitmap> CreateDIBSection(const BITMAPINFO* info, unsigned usage, uint8_t** bits,
                                          HFILEMAPPING section, uint64_t offset);
