// The JPEG target: libjpeg's file at the chosen quality, progression, sampling and Huffman tables,
// with EXIF, XMP, the ICC profile and density.
#include "JPEGCodec.h"
#include "JPEGRowWriter.h"
#include "TargetWriters.h"

namespace {

TJpegEncodeSettings EncodeSettingsOf(const TConversionRequest& request)
{
    // The quality is clamped here, so 0 is encoded as 5 and 120 as 100.
    TJpegEncodeSettings settings{ClampJpegQuality(request.Jpeg.Quality), request.Jpeg.Progressive, false};
    settings.OptimizeCoding = request.Encoder.OptimizeHuffman;
    // A factor says how many pixels share one chroma sample along that axis: 4:2:2 halves the
    // chroma across only, 4:2:0 both ways. Default leaves the factors as the settings struct
    // initialises them.
    switch (request.Encoder.Sampling) {
    case TJpegSampling::S444: settings.ChromaFactorX = settings.ChromaFactorY = 1; break;
    case TJpegSampling::S422: settings.ChromaFactorX = 2, settings.ChromaFactorY = 1; break;
    case TJpegSampling::S420: settings.ChromaFactorX = settings.ChromaFactorY = 2; break;
    case TJpegSampling::Default: break;
    }
    return settings;
}

void WriteJpegRows(TRowSource& rows, TStream& target, const TConversionRequest& request,
                   TPictureMetadata& metadata)
{
    EncodeJpegRows(rows, target, EncodeSettingsOf(request), metadata);
}

constexpr std::string_view JpegOptions[] = {"--optimize", "--sampling"};

}  // namespace

// The extern is needed: a const at namespace scope is otherwise local to its source file, and
// other code could not link to it.
extern const TTargetWriter JpegTargetWriter{
    tkJpeg, "jpeg", ".jpg",
    {.Alpha = false, .Icc = true, .PngColourChunks = false, .Exif = true, .Xmp = true, .Density = true},
    WriteJpegRows,
    nullptr,
    JpegOptions};
