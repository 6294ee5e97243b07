// Writes the plain BMP layout every reader understands: a 40-byte information header, then the
// masks or colour table, then bottom-up rows padded to 4 bytes. Pixels with alpha get the version
// 5 header, the one that declares an alpha mask which readers honour.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "BmpFormat.h"
#include "DibRecords.h"
#include "Exceptions.h"
#include "SafeSize.h"
#include "Streams.h"

// Records and pixels are little-endian and are copied out as they stand.
static_assert(std::endian::native == std::endian::little);

namespace {

template <typename TRecord>
void Append(std::vector<uint8_t>& bytes, const TRecord& record)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    bytes.insert(bytes.end(), p, p + sizeof record);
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
BITMAPV5HEADER AlphaHeader(const TBitmapImage& image, const TDibLayout& layout)
{
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.Width;
    header.bV5Height = image.Height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5SizeImage = static_cast<uint32_t>(layout.RowBytes * static_cast<size_t>(image.Height));
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    header.bV5CSType = LCS_sRGB;
    header.bV5Intent = LCS_GM_IMAGES;
    return header;
}

TDibLayout MakeLayout(const TBitmapImage& image, TAlphaFormat alphaFormat)
{
    if (image.Width <= 0 || image.Height <= 0)
        throw EInvalidGraphic("An empty bitmap cannot be written");
    TDibLayout layout;
    layout.Bits = WrittenBits(image.PixelFormat);
    layout.RowBytes = static_cast<size_t>(*RowBytes(static_cast<uint64_t>(image.Width),
                                                    layout.Bits, 32));
    if (image.PixelFormat == pf32bit && alphaFormat == afDefined) {
        Append(layout.Headers, AlphaHeader(image, layout));
        return layout;
    }
    const size_t tableSize = layout.Bits <= 8 ? size_t{1} << layout.Bits : 0;
    const size_t colorCount = std::min(image.Colors().size(), tableSize);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = image.Width;
    header.biHeight = image.Height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(layout.Bits);
    header.biCompression = image.PixelFormat == pf16bit ? BI_BITFIELDS : BI_RGB;
    header.biSizeImage =
        static_cast<uint32_t>(layout.RowBytes * static_cast<size_t>(image.Height));
    header.biClrUsed = static_cast<uint32_t>(colorCount < tableSize ? colorCount : 0);
    Append(layout.Headers, header);
    if (image.PixelFormat == pf16bit) {
        for (const uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) Append(layout.Headers, mask);
    }
    AppendColorTable(layout.Headers, image.Colors(), colorCount);
    return layout;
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

void WriteBmpFile(const TBitmapImage& image, TStream& stream, TAlphaFormat alphaFormat,
                  const std::optional<TPictureResolution>& resolution)
{
    TDibLayout layout = MakeLayout(image, alphaFormat);
    if (resolution) StoreResolution(layout.Headers, *resolution);
    const size_t offBits = sizeof(BITMAPFILEHEADER) + layout.Headers.size();
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = BitmapSignature;
    fileHeader.bfSize =
        static_cast<uint32_t>(offBits + layout.RowBytes * static_cast<size_t>(image.Height));
    fileHeader.bfOffBits = static_cast<uint32_t>(offBits);
    stream.WriteBuffer(&fileHeader, sizeof fileHeader);
    stream.WriteBuffer(layout.Headers.data(), static_cast<int64_t>(layout.Headers.size()));

    std::vector<uint8_t> row(layout.RowBytes);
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
