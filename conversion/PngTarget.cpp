// The PNG target, written by our own codec: colour with or without alpha, and the picture's ICC
// profile, EXIF, XMP and density.
#include "Bitmap.h"
#include "GLDPNG.h"
#include "GLDPNGRowWriter.h"
#include "JPEG.h"
#include "NkDIB.h"
#include "TargetWriters.h"

namespace {

void WritePngRows(TRowSource& rows, TStream& target, const TConversionRequest&, TPictureMetadata& metadata)
{
    WritePngFromRows(rows, target, metadata);
}

bool IsPaletteFormat(TPixelFormat format)
{
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

// Pictures held in rows of a colour table (bitmaps, plug-in pictures and DIBs, grey JPEG files,
// palette PNG files) keep it as a palette file when nothing in them is transparent.
bool HasOpaquePaletteRows(TGraphic& graphic)
{
    if (graphic.Transparent()) return false;
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic)) return IsPaletteFormat(bitmap->PixelFormat());
    if (const auto* dib = dynamic_cast<const TNkDIB*>(&graphic)) return dib->BitCount() <= 8;
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic)) return IsPaletteFormat(jpeg->Bitmap().PixelFormat());
    if (auto* png = dynamic_cast<TGLDPNG*>(&graphic))
        return !png->AlphaChannel() && IsPaletteFormat(png->Bitmap().PixelFormat());
    return false;
}

bool WritePaletteBitmap(TGraphic& picture, const std::string& target, TPictureMetadata& metadata)
{
    if (!HasOpaquePaletteRows(picture)) return false;
    TBitmap bitmap;
    bitmap.Assign(&picture);
    TGLDPNG png;
    png.Assign(&bitmap);
    png.Metadata = metadata;
    png.StoreToFile(target);
    metadata.Warnings = png.Metadata.Warnings;
    return true;
}

}  // namespace

extern const TTargetWriter PngTargetWriter{
    tkPng, "png", ".png",
    {.Alpha = true, .Icc = true, .PngColourChunks = true, .Exif = true, .Xmp = true, .Density = true},
    WritePngRows, WritePaletteBitmap};
