// The BMP target: always a Windows BMP file. Bitmaps (plug-in pictures among them) and DIBs keep
// their colour depth and palette unless resized or converted, a picture with transparency keeps it
// in 32 bits, and anything else is written from its 24-bit rows; of the metadata the ICC profile
// (in a version 5 header) and the density.
#include "Bitmap.h"
#include "BmpRowWriter.h"
#include "DrawnBitmap.h"
#include "NkDIB.h"
#include "PictureRows.h"
#include "TargetWriters.h"

namespace {

void WriteBmpRows(TRowSource& rows, TStream& target, const TConversionRequest&, TPictureMetadata& metadata)
{
    WriteBmpFromRows(rows, target, metadata.Resolution, metadata.Icc);
}

bool WritesItsOwnBmp(const TGraphic& graphic)
{
    return graphic.ClassType()->InheritsFrom(&TBitmap::Class) ||
           graphic.ClassType()->InheritsFrom(&TNkDIB::Class);
}

bool WriteHeldBitmap(TGraphic& picture, const std::string& target, TPictureMetadata& metadata)
{
    // Only rows are written with a colour profile.
    if (!metadata.Icc.empty()) return false;
    if (WritesItsOwnBmp(picture)) {
        // The held picture's density becomes the one written.
        picture.Metadata.Resolution = metadata.Resolution;
        picture.StoreToFile(target);
        return true;
    }
    if (RowsAsDrawn(picture) != nullptr) return false;
    const auto drawn = DrawnBitmapOf(picture);
    drawn->Metadata.Resolution = metadata.Resolution;
    drawn->StoreToFile(target);
    return true;
}

}  // namespace

extern const TTargetWriter BmpTargetWriter{
    tkBitmap, "bmp", ".bmp",
    {.Alpha = true, .Icc = true, .PngColourChunks = false, .Exif = false, .Xmp = false, .Density = true},
    WriteBmpRows, WriteHeldBitmap};
