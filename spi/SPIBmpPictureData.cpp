#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "DibRecords.h"
#include "Palette.h"
#include "SPIBmp.h"
#include "SafeSize.h"
#include "Streams.h"

namespace {

constexpr uint64_t FileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr uint64_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);

// Where a decoded picture's bytes lie, all sizes taken from its header.
struct TPictureLayout {
    uint64_t Colors = 0;
    uint64_t TableSize = 0;
    uint64_t ImageSize = 0;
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

// None when the header describes no picture that the blocks can hold: a negative width, sizes
// that overflow, or more bytes than a block or a BMP file can have.
std::optional<TPictureLayout> LayoutOf(const BITMAPINFOHEADER& header, const TPictureBlocks& blocks)
{
    if (header.biWidth < 0) return std::nullopt;
    TPictureLayout layout;
    layout.Colors = ColorCount(header);
    layout.TableSize = layout.Colors * 4;
    const uint64_t rows = static_cast<uint64_t>(std::abs(static_cast<int64_t>(header.biHeight)));
    const auto rowSize = RowBytes(static_cast<uint64_t>(header.biWidth), header.biBitCount, 32);
    const auto imageSize = rowSize ? CheckedMul(*rowSize, rows) : std::nullopt;
    if (!imageSize) return std::nullopt;
    layout.ImageSize = *imageSize;
    const auto fileSize = CheckedAdd(FileHeaderSize + InfoHeaderSize + layout.TableSize,
                                     layout.ImageSize);
    if (!fileSize || *fileSize > UINT32_MAX) return std::nullopt;
    if (InfoHeaderSize + layout.TableSize > blocks.InfoSize) return std::nullopt;
    if (layout.ImageSize > blocks.BitsSize) return std::nullopt;
    return layout;
}

std::vector<uint8_t> BmpFileImage(const TPictureBlocks& blocks, const TPictureLayout& layout)
{
    const uint64_t infoSize = InfoHeaderSize + layout.TableSize;
    const uint64_t pixelOffset = FileHeaderSize + infoSize;
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = BitmapSignature;
    fileHeader.bfSize = static_cast<uint32_t>(pixelOffset + layout.ImageSize);
    fileHeader.bfOffBits = static_cast<uint32_t>(pixelOffset);
    std::vector<uint8_t> file(fileHeader.bfSize);
    std::memcpy(file.data(), &fileHeader, FileHeaderSize);
    std::memcpy(file.data() + FileHeaderSize, blocks.Info, infoSize);
    if (layout.ImageSize != 0) std::memcpy(file.data() + pixelOffset, blocks.Bits, layout.ImageSize);
    return file;
}

HPALETTE PaletteOfTable(const uint8_t* table, uint64_t colors)
{
    TLogPalette description;
    description.palVersion = 0x300;
    description.palPalEntry.reserve(colors);
    for (uint64_t i = 0; i < colors; ++i) {
        RGBQUAD quad;
        std::memcpy(&quad, table + i * 4, sizeof quad);
        description.palPalEntry.push_back({quad.rgbRed, quad.rgbGreen, quad.rgbBlue, 0});
    }
    return CreatePalette(description);
}

}  // namespace

void TSPIBitmap::PictureData(const TPictureBlocks& blocks, const TPictureInfoRec&, bool& done)
{
    BITMAPINFOHEADER header{};
    if (blocks.Info == nullptr || blocks.InfoSize < InfoHeaderSize)
        throw EInvalidGraphic("認識できない画像形式です");
    std::memcpy(&header, blocks.Info, sizeof header);
    const std::optional<TPictureLayout> layout = LayoutOf(header, blocks);
    if (!layout || (layout->ImageSize != 0 && blocks.Bits == nullptr))
        throw EInvalidGraphic("認識できない画像形式です");

    {
        const std::vector<uint8_t> file = BmpFileImage(blocks, *layout);
        TMemoryViewStream stream(file.data(), static_cast<int64_t>(file.size()));
        TBitmap::LoadFromStream(stream);
    }
    if (header.biBitCount == 4 && layout->Colors > 0) {
        HPALETTE palette = PaletteOfTable(blocks.Info + InfoHeaderSize, layout->Colors);
        if (palette) {
            SetPalette(CopyPalette(palette));
            DeleteObject(palette);
        }
    }
    done = true;
}
