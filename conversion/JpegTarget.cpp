// The JPEG target: libjpeg's file at the chosen quality and progression, with EXIF, XMP, the ICC
// profile and density.
#include "JPEGRowWriter.h"
#include "TargetWriters.h"

namespace {

void WriteJpegRows(TRowSource& rows, TStream& target, const TConversionRequest& request,
                   TPictureMetadata& metadata)
{
    WriteJpegFromRows(rows, target, ClampJpegQuality(request.Jpeg.Quality), request.Jpeg.Progressive,
                      metadata);
}

}  // namespace

extern const TTargetWriter JpegTargetWriter{
    tkJpeg, "jpeg", ".jpg",
    {.Alpha = false, .Icc = true, .PngColourChunks = false, .Exif = true, .Xmp = true, .Density = true},
    false,
    WriteJpegRows};
