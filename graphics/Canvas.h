// A drawing surface over a bitmap's pixels.
#pragma once

#include <optional>

#include "Bitmap.h"

struct TBrush {
    TColor Color = clWhite;
};

// Raster operations a canvas copies with.
constexpr int32_t cmSrcCopy = 0x00CC0020;

// Stretch modes of a device context (platform/Gdi.h). Every mode samples the nearest pixel here.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

class TCanvas : public TPersistent {
public:
    explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
    const char* ClassName() const override { return "TCanvas"; }

    TBitmap& Bitmap() { return bitmap_; }

    // Draws graphic at (x, y) in its own size.
    void Draw(int x, int y, TGraphic& graphic);
    // Draws graphic stretched to fill rect; a rect whose right is left of its left (or bottom
    // above top) mirrors the picture.
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    // Fills rect with the brush colour (clipped to the bitmap).
    void FillRect(const TRect& rect);

    TColor Pixel(int x, int y) const { return bitmap_.Pixel(x, y); }
    void SetPixel(int x, int y, TColor color) { bitmap_.SetPixel(x, y, color); }

    TBrush Brush;
    int32_t CopyMode = cmSrcCopy;
    TNotifyEvent OnChange;

    // Device-context state that the transfers of platform/Gdi.h keep: the palette selected into
    // the canvas and its stretch mode.
    HPALETTE SelectedPalette;
    int StretchBltMode = BLACKONWHITE;

    // Announces that the canvas' pixels changed.
    void Changed();

private:
    TBitmap& bitmap_;
};

// Copies source into rect of target by nearest-pixel sampling, clipped to target. Pixels of the
// transparent colour, when one is given, are left out.
void StretchImage(std::shared_ptr<const TBitmapImage> source, TBitmap& target, const TRect& rect,
                  std::optional<COLORREF> transparent);
