// What both PNG engines share of the file format: the signature, chunk types, colour types and
// the pass layout (the whole image, or the seven Adam7 passes).
#pragma once

#include <cstdint>
#include <span>

namespace GLDPNG {

// Colour types; the alpha bit (4) added to grey and RGB gives 4 and 6.
enum TColorType { ctGray = 0, ctRGB = 2, ctPalette = 3, ctGrayAlpha = 4, ctRGBA = 6 };

struct TPassGeometry {
    int64_t FirstColumn, ColumnStep, FirstRow, RowStep;
};

inline constexpr TPassGeometry WholeImage[1] = {{0, 1, 0, 1}};
inline constexpr TPassGeometry Adam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                           {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

inline std::span<const TPassGeometry> Passes(bool interlaced)
{
    if (interlaced) return Adam7;
    return WholeImage;
}

// Pixels (or rows) of a pass along a side of size pixels.
inline int64_t PassExtent(int64_t size, int64_t first, int64_t step)
{
    return size > first ? (size - first + step - 1) / step : 0;
}

// The rows of all passes counted by the height alone (progress counts them so).
inline int64_t TotalRows(int64_t h, bool interlaced)
{
    if (!interlaced) return h;
    return 2 * ((h + 7) / 8) + (h + 3) / 8 + (h + 3) / 4 + (h + 1) / 4 + (h + 1) / 2 + h / 2;
}

// Bytes of one filtered row of width pixels, the filter-type byte included.
inline int64_t FilteredRowLength(int64_t width, int bitsPerPixel)
{
    return (width * bitsPerPixel + 7) / 8 + 1;
}

constexpr uint32_t ChunkType(const char (&name)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

// Failures of the image data, whichever reader decodes it.
inline constexpr const char* ImageDataReadErrorText = "Read Image (PNG): Read Error";
inline constexpr const char* ImageDataTruncatedText =
    "Read Image (PNG): image data truncated before the last row";
inline constexpr const char* ImageTooLargeText = "Read Image (PNG): picture too large to hold";

inline constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The private chunk: "VEV3", a flag byte (1: rows transformed by the row event), 27 zero bytes.
inline constexpr uint32_t PrivateMark = ChunkType("VEV3");
// The sRGB chunk's rendering intents: perceptual, relative colorimetric, saturation, absolute.
inline constexpr uint8_t MaxSrgbIntent = 3;
inline constexpr int PrivateChunkSize = 32;

}  // namespace GLDPNG
