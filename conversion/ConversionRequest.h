// Everything a user chose for the conversion of one file: the window and the command line build
// the same request.
#pragma once

#include <optional>
#include <string>

#include "MetadataEdit.h"
#include "ResizeRule.h"
#include "Rgb.h"

// Target kinds: the items of the window's "Convert Format" group, then the targets beyond them.
enum TTargetKind { tkJpeg = 0, tkBitmap = 1, tkLz = 2, tkPng = 3, tkWebp = 4, tkAvif = 5, tkJxl = 6 };

// The JPEG quality range; a value outside it is brought into it.
constexpr int MinJpegQuality = 5;
constexpr int MaxJpegQuality = 100;
int ClampJpegQuality(int quality);

struct TJpegSettings {
    int Quality = 80;
    bool Progressive = false;
};

// The JPEG target's chroma sampling: Default is libjpeg's (2 x 2 for colour).
enum class TJpegSampling { Default, S444, S422, S420 };

// What the encoders take beyond the designed JPEG settings; the defaults write what the designed
// targets write.
struct TEncoderSettings {
    bool Lossless = false;
    // The encoder's effort on its own scale (WebP 0-6, AVIF 0-9, JPEG XL 1-9); none: its default.
    std::optional<int> Effort;
    // The threads an encoder that runs several may take (AVIF); 0: one per processor.
    unsigned Threads = 0;
    // JPEG XL: the distance from the source a lossy picture may stray (Butteraugli units, 0 for
    // lossless); none: the one the quality maps to.
    std::optional<double> Distance;
    // JPEG XL: a JPEG source's pixels are encoded instead of its coded bytes recompressed.
    bool ReencodeJpeg = false;
    // JPEG: Huffman tables made for the picture (smaller files, the same pixels).
    bool OptimizeHuffman = false;
    TJpegSampling Sampling = TJpegSampling::Default;
};

// What becomes of a source's colour description (its ICC profile, or a PNG's gamma and
// chromaticities): Keep carries it where the target can hold it and converts the colours to sRGB
// where it cannot; Srgb always converts them and writes no description.
enum class TColourChoice { Keep, Srgb };

struct TConversionRequest {
    std::string Source;
    std::string Target;
    TTargetKind Kind = tkJpeg;
    // The quality here is every lossy target's.
    TJpegSettings Jpeg;
    TEncoderSettings Encoder;
    TResizeRule Resize;
    TMetadataChoice Metadata = TMetadataChoice::All;
    // Whether the source is turned upright as its EXIF orientation says.
    bool AutoOrient = true;
    TColourChoice Colour = TColourChoice::Keep;
    // What a target without transparency shows where the picture is transparent.
    TRgb Background;
    // A JPEG source goes to the JPEG target with its DCT coefficients as they are, turned upright
    // and with the metadata chosen, but never decoded (LosslessTransform.h).
    bool LosslessTransform = false;
};

// The window's "Accsept Change" percentages: each side a percentage of the source's.
TResizeRule PercentResize(int widthPercent, int heightPercent);
