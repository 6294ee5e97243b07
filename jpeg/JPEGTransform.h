// Lossless transforms of JPEG files: the source's DCT coefficients turned as its EXIF orientation
// says and written again without decoding a pixel, through libjpeg-turbo's TurboJPEG transform
// API. The transform copies none of the source's markers; the caller gives the metadata markers
// the target is to carry, and they are put where libjpeg's own writer puts them, so that the file
// is laid out as one the JPEG encoder writes.
#pragma once

#include <cstdint>
#include <vector>

#include "JPEGMetadata.h"
#include "PictureMetadata.h"

// What a JPEG file's header says that a transform needs.
struct TJpegLayout {
    int Width = 0;
    int Height = 0;
    // The blocks a transform moves whole (libjpeg's iMCU): 8 x 8 for a single component, else
    // scaled by the largest sampling factors. A partial block at an edge cannot move.
    int BlockWidth = 0;
    int BlockHeight = 0;
    TPictureMetadata Metadata;
};

// Reads the header of a JPEG file held in memory. Raises EJPEG as TJPEGImage does for a header
// it cannot read.
TJpegLayout ReadJpegLayout(const std::vector<uint8_t>& file);

// Whether turning the stored picture upright as orientation (1..8) says moves only whole blocks:
// a turn that would move a partial block to where the file has no room for it is not lossless.
bool TurnsWholeBlocks(const TJpegLayout& layout, int orientation);

struct TJpegTransformSettings {
    // The EXIF orientation the coefficients are turned upright from; 1 turns nothing.
    int Orientation = 1;
    // Progressive scans (with Huffman tables made for the picture) instead of baseline.
    bool Progressive = false;
    // Written after the JFIF header, in this order.
    std::vector<TJpegMarker> Markers;
    TJfifDensity Density{0, 1, 1};
};

// The file transformed. Raises EJPEG for data the transform cannot read whole (damaged or
// truncated, which libjpeg reports as warnings and which fail here) and for a turn that would
// not be lossless; the message carries libjpeg-turbo's own words.
std::vector<uint8_t> TransformJpeg(const std::vector<uint8_t>& file, const TJpegTransformSettings& settings);
