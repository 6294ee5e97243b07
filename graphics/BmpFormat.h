// The BMP file format of TBitmap: a reader for every standard variant and a writer of the plain
// 14 + 40 byte layout (with a version 5 header where the alpha channel must be declared).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Bitmap.h"
#include "PictureMetadata.h"

class TStream;

// Reads a BMP file image that starts with its 14-byte file header. consumed receives the bytes
// that belong to the file. Raises EInvalidGraphic for anything it cannot read and EOutOfMemory
// for a picture too large to hold; never reads outside data.
std::shared_ptr<TBitmapImage> ReadBmpFile(const uint8_t* data, size_t size, size_t& consumed);

// Where a BMP file keeps its rows, as its headers say.
struct TBmpRowLayout {
    int Width = 0;
    int Height = 0;
    bool TopDown = false;
    // The bitmap's format ReadBmpFile gives.
    TPixelFormat Format = pf24bit;
    // The stored rows are the bitmap's rows as they are (no RLE codes, no bit fields to widen);
    // only then are FileRowBytes and RowBytes set.
    bool RowsStoredAsHeld = false;
    uint64_t PixelOffset = 0;
    // Bytes from one stored row to the next, and the bytes of a row's pixels (the last row of
    // the file may lack the padding between them).
    uint64_t FileRowBytes = 0;
    uint64_t RowBytes = 0;
};

// The file's start that holds every header, colour mask and colour table entry a BMP reader
// reads: the file header, the longest information header, four masks and 256 entries.
constexpr size_t BmpHeadersMaxBytes = 14 + 124 + 4 * 4 + 256 * 4;

// The layout of a BMP file of fileSize bytes from head, its first min(fileSize,
// BmpHeadersMaxBytes) bytes. Refuses what ReadBmpFile refuses before it reads pixels, pixel data
// the file is too short for among them, with the same messages.
TBmpRowLayout ReadBmpRowLayout(const uint8_t* head, size_t headSize, uint64_t fileSize);

// The pixels per metre a BMP file's information header gives; none for the core and OS/2
// headers, which have no such fields, for zero or negative values, and for cut files.
std::optional<TPictureResolution> ReadBmpResolution(const uint8_t* data, size_t size);

// A profile larger than this is taken for damage rather than read.
constexpr uint64_t MaxBmpIccProfileBytes = uint64_t{1} << 24;

// Where a version 5 header says the ICC profile it embeds lies, from the file's start. Embedded
// is false for every other header and colour space; Fits is false when the profile's place
// reaches outside the file, it is empty, or it is larger than MaxBmpIccProfileBytes. head holds
// the file's first bytes, as for ReadBmpRowLayout.
struct TBmpProfilePlace {
    bool Embedded = false;
    bool Fits = false;
    uint64_t Offset = 0;
    uint64_t Size = 0;
};
TBmpProfilePlace BmpProfilePlace(const uint8_t* head, size_t headSize, uint64_t fileSize);

// Puts the profile at place into metadata.Icc, profile holding its place.Size bytes, or, when
// the place does not fit, adds the warning that the profile was dropped.
void TakeBmpProfile(const TBmpProfilePlace& place, const uint8_t* profile, TPictureMetadata& metadata);

// Reads a packed DIB: information header, colour masks or table, then the rows.
std::shared_ptr<TBitmapImage> ReadPackedDib(const uint8_t* data, size_t size);

// Writes the file header, a 40-byte information header, the colour table for 8 bits or fewer
// (and the masks for 5-6-5 pixels), and the rows bottom-up padded to 4 bytes. pfDevice is
// written as 24 bits. pf32bit with afDefined gets a 124-byte version 5 header instead, whose
// masks name the fourth byte as alpha (sRGB, bit fields), so readers keep the transparency.
// The header gives resolution when there is one (rounded to whole pixels per metre), else 0.
void WriteBmpFile(const TBitmapImage& image, TStream& stream, TAlphaFormat alphaFormat,
                  const std::optional<TPictureResolution>& resolution = std::nullopt);

// The bytes of a BMP file before its rows (file header, information header, masks or colour
// table) as WriteBmpFile writes them for a picture of this form, with the size of a stored row
// and of the whole file. Raises EInvalidGraphic for a picture without pixels, in pfCustom, or
// too large for the headers' 32-bit sizes.
struct TBmpFileStart {
    std::vector<uint8_t> Headers;
    size_t RowBytes = 0;
    uint64_t FileSize = 0;
};
TBmpFileStart BmpFileStart(int width, int height, TPixelFormat format,
                           const std::vector<PALETTEENTRY>& colors, TAlphaFormat alphaFormat,
                           const std::optional<TPictureResolution>& resolution);

// The same without the file header.
std::vector<uint8_t> WritePackedDib(const TBitmapImage& image);
