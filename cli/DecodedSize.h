// What converting a file will take in memory, judged from its header before it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TPictureSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool ThroughPlugin = false;  // a format the shipped plug-ins read
    // A progressive JPEG file, whose coefficients libjpeg holds whole while it decodes.
    bool ProgressiveJpeg = false;
};

// How a conversion holds its picture.
struct TConversionHolding {
    // Rows flow from reader to writer a strip at a time (Conversion.h); otherwise the
    // whole decoded picture is held.
    bool ByRows = false;
    // A JPEG target, whose encoder takes 24-bit rows of a picture held at another depth.
    bool JpegTarget = false;
    // A progressive JPEG target, whose coefficients libjpeg holds whole while it encodes.
    bool ProgressiveTarget = false;
    // A lossless JPEG transform, which decodes no pixel but holds the file, its transformed
    // copies and two sets of coefficients (the source's and the turned ones).
    bool LosslessTransform = false;
    // What the target's encoder holds per pixel besides the picture (TTargetWriter).
    uint64_t EncoderBytesPerPixel = 0;
};

// The picture size a PNG, JPEG or BMP header declares, or for the plug-in formats a GIF's first
// image descriptor, a TIFF's first directory, a WebP's first chunk, a HEIF or AVIF file's primary
// image extent or a JPEG XL size header; nothing for other or broken files (RAW files among
// them: their sizes lie in maker-specific places).
std::optional<TPictureSize> ReadDeclaredSize(const std::string& fileName);

// The memory a conversion of the file is expected to hold at its peak. For a declared size held
// whole: the file's bytes, the decoded picture, the 24-bit copy a JPEG encoder may take and a
// plug-in's own copy. Held by rows: the strips of rows and the file's buffers only. Either way
// libjpeg's whole coefficients for a progressive JPEG source or target, and the target encoder's
// working memory. A lossless transform: the file's bytes three times over and two sets of
// coefficients. Only the file's bytes for a size over the pixel limit, which is refused from the
// header; other files are assumed to expand as a compressed picture would.
uint64_t EstimatedConversionBytes(const std::string& fileName, const TConversionHolding& holding = {});
// The same for a picture whose size its reader has already read from the file's header.
uint64_t EstimatedConversionBytes(const TPictureSize& size, const TConversionHolding& holding);
