// What the conversion of one source does to its pixels and metadata, decided from the request,
// the target writer's declaration and what the source's header says, before any pixel is read.
#pragma once

#include <string>

#include "ConversionRequest.h"
#include "PictureMetadata.h"
#include "TargetWriters.h"

struct TConversionPlan {
    // The target's size in pixels.
    int Width = 0;
    int Height = 0;
    // Whether the size differs from the (upright) source's.
    bool Resizes = false;
    // Whether the colours are converted to sRGB: the source describes other colours and the target
    // will not carry the description.
    bool ConvertsToSrgb = false;
    // What the target holds of the source's metadata.
    TPictureMetadata Metadata;
    // Whether the target is made of a JPEG source's coded bytes (PlanCodedJpegConversion).
    bool TakesCodedJpeg = false;

    // Whether the picture, when held whole, goes to the target as it is.
    bool KeepsPicture() const { return !Resizes && !ConvertsToSrgb; }
};

// Plans the conversion of a source of width x height (as it will be read: upright unless the
// request keeps the stored orientation) carrying metadata. A target without pixels, or one larger
// than a picture may be, fails the file with a message naming the target.
TConversionPlan PlanConversion(const TConversionRequest& request, const TTargetWriter& writer, int width,
                               int height, const TPictureMetadata& metadata);

// What a JPEG source's header says, for a writer that can take its coded bytes.
struct TJpegHeader {
    // The size as stored, before any turn.
    int Width = 0;
    int Height = 0;
    // 1 grey, 3 colour, 4 CMYK or YCCK.
    int Components = 0;
    TPictureMetadata Metadata;
};

// Plans the conversion of a JPEG source for a writer that takes coded JPEG files. The target is
// made of the file's coefficients, its pixels staying as stored and its orientation stated (so the
// metadata is planned for the stored pixels), unless the request asks for the pixels, a resize or
// a conversion to sRGB changes them, or the file holds CMYK, which the coded form cannot carry.
TConversionPlan PlanCodedJpegConversion(const TConversionRequest& request, const TTargetWriter& writer,
                                        const TJpegHeader& header);

// Whether rows of these channels need laying over the background for the writer.
bool NeedsFlattening(const TTargetWriter& writer, int channels);
