/*
 * Hands a picture's pixels to the conversion as rows, using the bitmap the picture already holds
 * where that will do and a fresh drawing otherwise. The constructor tries RowsAsDrawn first, then
 * BitmapWithAlpha, and draws only when both give null.
 */
#include "PictureRows.h"

#include "DrawnBitmap.h"
#include "GLDPNG.h"
#include "JPEG.h"

namespace {

// A BMP file's 32-bit pixels with a declared alpha mask: their opacity is the picture's own.
const TBitmap* BitmapWithAlpha(const TGraphic& graphic)
{
    const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic);
    return bitmap != nullptr && bitmap->PixelFormat() == pf32bit && bitmap->AlphaFormat() == afDefined
               ? bitmap
               : nullptr;
}

TBitmapRowSource RowsOf(const TBitmap& bitmap)
{
    return bitmap.PixelFormat() == pf32bit ? TBitmapRowSource::WithAlpha(bitmap.Image())
                                           : TBitmapRowSource(bitmap.Image());
}

}  // namespace

TBitmap* RowsAsDrawn(TGraphic& graphic)
{
    if (graphic.Transparent()) return nullptr;
    TBitmap* rows = nullptr;
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic))
        rows = &jpeg->Bitmap();
    else if (auto* png = dynamic_cast<TGLDPNG*>(&graphic); png != nullptr && !png->AlphaChannel())
        rows = &png->Bitmap();
    if (rows == nullptr || rows->Transparent()) return nullptr;
    // A palette bitmap, such as a pf8bit one, gives null here, so the constructor draws that
    // picture instead.
    return rows->PixelFormat() == pf24bit || rows->PixelFormat() == pfDevice ? rows : nullptr;
}

TPictureRows::TPictureRows(TGraphic& graphic)
{
    if (const TBitmap* rows = RowsAsDrawn(graphic)) {
        rows_.emplace(rows->Image());
    } else if (const TBitmap* bitmap = BitmapWithAlpha(graphic)) {
        rows_.emplace(TBitmapRowSource::WithAlpha(bitmap->Image()));
    } else {
        // The drawing stays in drawn_ for as long as the row source made from it.
        drawn_ = DrawnBitmapOf(graphic);
        rows_.emplace(RowsOf(*drawn_));
    }
}
