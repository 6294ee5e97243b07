#include <cstdlib>
#include <cstring>
#include <optional>

#include "DibRecords.h"
#include "Palette.h"
#include "PixelLimit.h"
#include "SPIBmp.h"
#include "SafeSize.h"
#include "Translate.h"

namespace {

constexpr const char* UnrecognisedFormat = VESK_TRANSLATE_NOOP("SPIBmp", "認識できない画像形式です");
constexpr uint64_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);

// Where a decoded picture's bytes lie, all sizes taken from its header.
struct TPictureLayout {
    int Width = 0;
    int Height = 0;
    bool BottomUp = true;
    TPixelFormat Format = pf24bit;
    uint64_t Colors = 0;
    uint64_t RowSize = 0;
};

uint64_t ColorCount(const BITMAPINFOHEADER& header)
{
    if (header.biClrUsed != 0) return header.biClrUsed;
    switch (header.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// Plug-ins hand over rows in the plain layout whatever biCompression says; 16 bits per pixel
// is then 5-5-5.
std::optional<TPixelFormat> FormatOfBits(uint16_t bits)
{
    switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return pf15bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return std::nullopt;
    }
}

BITMAPINFOHEADER HeaderOf(const TPictureBlocks& blocks)
{
    if (blocks.Info == nullptr || blocks.InfoSize < InfoHeaderSize)
        throw EInvalidGraphic(Tr("SPIBmp", UnrecognisedFormat));
    BITMAPINFOHEADER header;
    std::memcpy(&header, blocks.Info, sizeof header);
    return header;
}

// Checks the header against the pixel limit and the blocks before any pixel memory is taken.
// A size the blocks cannot hold, or one that overflows, is an unrecognised picture.
TPictureLayout LayoutOf(const BITMAPINFOHEADER& header, const TPictureBlocks& blocks)
{
    const int64_t height = std::abs(static_cast<int64_t>(header.biHeight));
    if (header.biWidth < 0 || height > INT32_MAX)
        throw EInvalidGraphic(Tr("SPIBmp", UnrecognisedFormat));
    if (header.biWidth == 0 || height == 0)
        throw EInvalidGraphic("the plug-in's picture has no width or height");
    const std::optional<TPixelFormat> format = FormatOfBits(header.biBitCount);
    if (!format)
        throw EInvalidGraphic(Format("the plug-in's picture has %u bits per pixel, which no bitmap holds",
                                     static_cast<unsigned>(header.biBitCount)));
    CheckPicturePixels(static_cast<uint64_t>(header.biWidth), static_cast<uint64_t>(height));

    TPictureLayout layout{header.biWidth, static_cast<int>(height), header.biHeight > 0, *format,
                          ColorCount(header), 0};
    const auto rowSize = RowBytes(static_cast<uint64_t>(header.biWidth), header.biBitCount, 32);
    const auto imageSize = rowSize ? CheckedMul(*rowSize, static_cast<uint64_t>(height)) : std::nullopt;
    const auto tableSize = CheckedMul(layout.Colors, sizeof(RGBQUAD));
    if (!imageSize || !tableSize || *tableSize > blocks.InfoSize - InfoHeaderSize ||
        *imageSize > blocks.BitsSize || blocks.Bits == nullptr)
        throw EInvalidGraphic(Tr("SPIBmp", UnrecognisedFormat));
    layout.RowSize = *rowSize;
    return layout;
}

// The colour table of an indexed picture, at most as long as its pixels can index.
HPALETTE PaletteOfTable(const uint8_t* table, const TPictureLayout& layout)
{
    if (!IsIndexedFormat(layout.Format)) return nullptr;
    const uint64_t indexable = uint64_t{1} << PixelFormatToBits(layout.Format);
    TLogPalette description;
    description.palPalEntry.resize(static_cast<size_t>(std::min(layout.Colors, indexable)));
    for (PALETTEENTRY& entry : description.palPalEntry) {
        RGBQUAD quad;
        std::memcpy(&quad, table, sizeof quad);
        entry = {quad.rgbRed, quad.rgbGreen, quad.rgbBlue, 0};
        table += sizeof quad;
    }
    return CreatePalette(description);
}

// A 32-bit picture whose header declares its fourth byte as alpha with the one mask layout the
// plug-in interface allows; any other 32-bit picture's fourth byte is unused.
bool DeclaresAlpha(const BITMAPINFOHEADER& header, const TPictureBlocks& blocks)
{
    constexpr uint32_t masks[4] = {SPI_RED_MASK, SPI_GREEN_MASK, SPI_BLUE_MASK, SPI_ALPHA_MASK};
    return header.biBitCount == 32 && header.biCompression == SPI_BI_ALPHABITFIELDS &&
           blocks.InfoSize - InfoHeaderSize >= sizeof masks &&
           std::memcmp(blocks.Info + InfoHeaderSize, masks, sizeof masks) == 0;
}

void CopyRows(const uint8_t* bits, const TPictureLayout& layout, TBitmapImage& image)
{
    const auto copyBytes = static_cast<size_t>(
        *RowBytes(static_cast<uint64_t>(layout.Width), PixelFormatStorageBits(layout.Format), 8));
    for (int y = 0; y < layout.Height; ++y) {
        const int stored = layout.BottomUp ? layout.Height - 1 - y : y;
        std::memcpy(image.Row(y), bits + static_cast<uint64_t>(stored) * layout.RowSize, copyBytes);
    }
}

}  // namespace

void TSPIBitmap::PictureData(const TPictureBlocks& blocks, const TPictureInfoRec&, bool& done)
{
    const BITMAPINFOHEADER header = HeaderOf(blocks);
    const TPictureLayout layout = LayoutOf(header, blocks);
    std::shared_ptr<TBitmapImage> image =
        NewBitmapImage(layout.Width, layout.Height, layout.Format,
                       PaletteOfTable(blocks.Info + InfoHeaderSize, layout));
    CopyRows(blocks.Bits, layout, *image);
    SetAlphaFormat(DeclaresAlpha(header, blocks) ? afDefined : afIgnored);
    SetImage(std::move(image));
    done = true;
}
