// Writes the plain BMP layout every reader understands: a 40-byte information header, then the
// masks or colour table, then bottom-up rows padded to 4 bytes. Pixels with alpha get the version
// 5 header, the one that declares an alpha mask which readers honour.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "BitmapRowSource.h"
#include "BmpFormat.h"
#include "BmpRowWriter.h"
#include "DibRecords.h"
#include "Exceptions.h"
#include "SafeSize.h"
#include "Streams.h"

// Records and pixels are little-endian and are copied out as they stand.
static_assert(std::endian::native == std::endian::little);

namespace {

// Grown first, then copied into: GCC 12 at -O3 takes a vector insert of these bytes for a write
// past the vector's end (-Wstringop-overflow, -Warray-bounds).
void AppendBytes(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    const size_t at = bytes.size();
    bytes.resize(at + size);
    std::memcpy(bytes.data() + at, data, size);
}

template <typename TRecord>
void Append(std::vector<uint8_t>& bytes, const TRecord& record)
{
    AppendBytes(bytes, &record, sizeof record);
}

// The information header with the masks or colour table that follow it, and the row size.
struct TDibLayout {
    unsigned Bits = 0;
    size_t RowBytes = 0;
    std::vector<uint8_t> Headers;
};

unsigned WrittenBits(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pfDevice:
    case pf24bit: return 24;
    case pf32bit: return 32;
    case pfCustom: break;
    }
    throw EInvalidGraphic("A bitmap in a custom pixel format cannot be written");
}

void AppendColorTable(std::vector<uint8_t>& bytes, const std::vector<PALETTEENTRY>& colors,
                      size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Append(bytes, RGBQUAD{colors[i].peBlue, colors[i].peGreen, colors[i].peRed, 0});
}

// Blue, green, red and alpha bytes in that order, as pf32bit holds them.
BITMAPV5HEADER AlphaHeader(int width, int height, const TDibLayout& layout)
{
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5SizeImage = static_cast<uint32_t>(layout.RowBytes * static_cast<size_t>(height));
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    header.bV5CSType = LCS_sRGB;
    header.bV5Intent = LCS_GM_IMAGES;
    return header;
}

// The headers' image and file sizes are 32-bit fields.
[[noreturn]] void RaiseTooLarge(int width, int height)
{
    throw EInvalidGraphic(
        Format("A picture of %d x %d pixels is too large for a BMP file", width, height));
}

TDibLayout MakeLayout(int width, int height, TPixelFormat format,
                      const std::vector<PALETTEENTRY>& colors, TAlphaFormat alphaFormat)
{
    if (width <= 0 || height <= 0) throw EInvalidGraphic("An empty bitmap cannot be written");
    TDibLayout layout;
    layout.Bits = WrittenBits(format);
    const auto rowBytes = RowBytes(static_cast<uint64_t>(width), layout.Bits, 32);
    const auto imageBytes = rowBytes ? CheckedMul(*rowBytes, static_cast<uint64_t>(height)) : std::nullopt;
    if (!imageBytes || *imageBytes > UINT32_MAX) RaiseTooLarge(width, height);
    layout.RowBytes = static_cast<size_t>(*rowBytes);
    if (format == pf32bit && alphaFormat == afDefined) {
        Append(layout.Headers, AlphaHeader(width, height, layout));
        return layout;
    }
    const size_t tableSize = layout.Bits <= 8 ? size_t{1} << layout.Bits : 0;
    const size_t colorCount = std::min(colors.size(), tableSize);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(layout.Bits);
    header.biCompression = format == pf16bit ? BI_BITFIELDS : BI_RGB;
    header.biSizeImage = static_cast<uint32_t>(*imageBytes);
    header.biClrUsed = static_cast<uint32_t>(colorCount < tableSize ? colorCount : 0);
    Append(layout.Headers, header);
    if (format == pf16bit) {
        for (const uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) Append(layout.Headers, mask);
    }
    AppendColorTable(layout.Headers, colors, colorCount);
    return layout;
}

TDibLayout MakeLayout(const TBitmapImage& image, TAlphaFormat alphaFormat)
{
    return MakeLayout(image.Width, image.Height, image.PixelFormat, image.Colors(), alphaFormat);
}

// Fills the stored form of image row y; the padding of target is left as it is.
void FillFileRow(const TBitmapImage& image, int y, uint8_t* target)
{
    const uint8_t* source = image.Row(y);
    if (image.PixelFormat == pfDevice) {
        for (int x = 0; x < image.Width; ++x, source += 4, target += 3)
            std::memcpy(target, source, 3);
        return;
    }
    const auto bits = static_cast<uint64_t>(PixelFormatStorageBits(image.PixelFormat));
    std::memcpy(target, source,
                static_cast<size_t>(*RowBytes(static_cast<uint64_t>(image.Width), bits, 8)));
}

// Pixels per metre rounded to what the header's signed 32-bit fields hold; both the 40-byte and
// the version 5 header keep them at the same place.
void StoreResolution(std::vector<uint8_t>& headers, const TPictureResolution& resolution)
{
    const auto field = [](double value) {
        return static_cast<int32_t>(std::clamp(std::lround(value), 0L, long{INT32_MAX}));
    };
    const int32_t fields[2] = {field(resolution.X), field(resolution.Y)};
    std::memcpy(headers.data() + offsetof(BITMAPINFOHEADER, biXPelsPerMeter), fields, sizeof fields);
}

}  // namespace

TBmpFileStart BmpFileStart(int width, int height, TPixelFormat format,
                           const std::vector<PALETTEENTRY>& colors, TAlphaFormat alphaFormat,
                           const std::optional<TPictureResolution>& resolution)
{
    TDibLayout layout = MakeLayout(width, height, format, colors, alphaFormat);
    if (resolution) StoreResolution(layout.Headers, *resolution);
    const size_t offBits = sizeof(BITMAPFILEHEADER) + layout.Headers.size();
    const uint64_t fileSize = offBits + uint64_t{layout.RowBytes} * static_cast<uint64_t>(height);
    if (fileSize > UINT32_MAX) RaiseTooLarge(width, height);
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = BitmapSignature;
    fileHeader.bfSize = static_cast<uint32_t>(fileSize);
    fileHeader.bfOffBits = static_cast<uint32_t>(offBits);
    TBmpFileStart start;
    Append(start.Headers, fileHeader);
    AppendBytes(start.Headers, layout.Headers.data(), layout.Headers.size());
    start.RowBytes = layout.RowBytes;
    start.FileSize = fileSize;
    return start;
}

void WriteBmpFile(const TBitmapImage& image, TStream& stream, TAlphaFormat alphaFormat,
                  const std::optional<TPictureResolution>& resolution)
{
    // 24-bit files have one writer, the one that also takes rows streamed from a reader.
    if (image.PixelFormat == pf24bit || image.PixelFormat == pfDevice) {
        TBitmapRowSource rows(image);
        WriteBmpFromRows(rows, stream, resolution);
        return;
    }
    const TBmpFileStart start = BmpFileStart(image.Width, image.Height, image.PixelFormat,
                                             image.Colors(), alphaFormat, resolution);
    stream.WriteBuffer(start.Headers.data(), static_cast<int64_t>(start.Headers.size()));
    std::vector<uint8_t> row(start.RowBytes);
    for (int y = image.Height - 1; y >= 0; --y) {
        FillFileRow(image, y, row.data());
        stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
    }
}

std::vector<uint8_t> WritePackedDib(const TBitmapImage& image)
{
    TDibLayout layout = MakeLayout(image, afIgnored);
    std::vector<uint8_t> dib = std::move(layout.Headers);
    const size_t pixelOffset = dib.size();
    dib.resize(pixelOffset + layout.RowBytes * static_cast<size_t>(image.Height));
    uint8_t* target = dib.data() + pixelOffset;
    for (int y = image.Height - 1; y >= 0; --y, target += layout.RowBytes)
        FillFileRow(image, y, target);
    return dib;
}
