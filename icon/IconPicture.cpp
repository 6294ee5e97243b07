// Decoding one picture of an icon file: a DIB whose height counts the colour rows and the AND
// mask together, or a PNG file handed to the installed decoder.
#include "Icon.h"

#include <cstring>
#include <string>

#include "ByteOrder.h"
#include "DibRecords.h"
#include "Exceptions.h"
#include "PixelConvert.h"
#include "PixelLimit.h"
#include "SafeSize.h"

namespace {

// One pointer for the whole program, shared by all icons and read anew by each EntryPicture call.
TIconPngDecoder PngDecoder = nullptr;

constexpr uint32_t InfoHeaderBytes = 40;

[[noreturn]] void Fail(int index, const std::string& detail)
{
    throw EInvalidGraphic(Format("Invalid icon: picture %d %s", index + 1, detail.c_str()));
}

bool IsPng(const uint8_t* picture, size_t size)
{
    static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= sizeof PngSignature && std::memcmp(picture, PngSignature, sizeof PngSignature) == 0;
}

// What one decoding run knows about the DIB it reads.
struct TIconDib {
    // Points into the icon's data without owning it, so the layout must not outlive that data.
    const uint8_t* Picture = nullptr;
    size_t Size = 0;
    int Index = 0;
    int Width = 0;
    int Height = 0;
    int Bits = 0;
    // Stays empty for 24 and 32 bits, where pixels carry their colours directly.
    std::vector<RGBQUAD> Colors;
    size_t ColorRowsOffset = 0;
    size_t ColorStride = 0;
    size_t MaskOffset = 0;
    size_t MaskStride = 0;
    bool HasMask = false;
};

void ReadColorTable(TIconDib& dib, uint32_t headerBytes, uint32_t colorsUsed)
{
    const uint32_t maxColors = 1u << dib.Bits;
    // A count of 0 means the full table, and a larger one is cut to what the depth can address.
    // With 4 bits and colorsUsed 0 that is 16 colours or 64 bytes, so after a 40-byte header the
    // pixels start at 104.
    const uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
    if (!RangeFits(headerBytes, uint64_t{count} * 4, dib.Size))
        Fail(dib.Index, "has its colour table cut short");
    dib.Colors.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = dib.Picture + headerBytes + 4 * i;
        dib.Colors[i] = RGBQUAD{q[0], q[1], q[2], 0};
    }
    dib.ColorRowsOffset = headerBytes + size_t{count} * 4;
}

TIconDib ReadDibLayout(const uint8_t* picture, size_t size, int index)
{
    TIconDib dib;
    dib.Picture = picture;
    dib.Size = size;
    dib.Index = index;
    // Once this has passed, the fixed header fields read below, the last ending at offset 36, lie
    // inside the picture.
    if (size < InfoHeaderBytes || LoadLE32(picture) < InfoHeaderBytes)
        Fail(index, "has no bitmap header");
    const uint32_t headerBytes = LoadLE32(picture);
    const int32_t width = static_cast<int32_t>(LoadLE32(picture + 4));
    const int32_t doubleHeight = static_cast<int32_t>(LoadLE32(picture + 8));
    dib.Bits = LoadLE16(picture + 14);
    const uint32_t compression = LoadLE32(picture + 16);
    // At least 2, since half of it must leave one row; negative heights, which mark top-down DIBs,
    // are refused too. The upper limits keep the row and size arithmetic below small.
    if (width <= 0 || doubleHeight < 2 || width > 0x10000 || doubleHeight > 0x20000)
        Fail(index, "has a bad size");
    if (compression != BI_RGB) Fail(index, "is compressed in a way icons do not use");
    if (dib.Bits != 1 && dib.Bits != 4 && dib.Bits != 8 && dib.Bits != 24 && dib.Bits != 32)
        Fail(index, Format("has an unsupported colour depth (%d bits)", dib.Bits));
    dib.Width = width;
    // A 32 x 32 picture states a height of 64: 32 colour rows followed by 32 mask rows.
    dib.Height = doubleHeight / 2;
    CheckPicturePixels(static_cast<uint64_t>(dib.Width), static_cast<uint64_t>(dib.Height));
    if (headerBytes > size) Fail(index, "has a header longer than the picture");
    dib.ColorRowsOffset = headerBytes;
    // Moves ColorRowsOffset past the table, so it has to run before the pixel range is checked.
    if (dib.Bits <= 8) ReadColorTable(dib, headerBytes, LoadLE32(picture + 32));

    // Rows are padded to 32 bits. At a width of 33, a mask row takes 8 bytes and a 24-bit colour
    // row 99 + 1 = 100.
    dib.ColorStride = *RowBytes(static_cast<uint64_t>(width), static_cast<uint64_t>(dib.Bits), 32);
    dib.MaskStride = *RowBytes(static_cast<uint64_t>(width), 1, 32);
    const uint64_t colorBytes = uint64_t{dib.ColorStride} * static_cast<uint64_t>(dib.Height);
    if (!RangeFits(dib.ColorRowsOffset, colorBytes, size)) Fail(index, "has its pixels cut short");
    // The mask follows the last colour row directly, so its place is known only once the colour
    // rows are measured.
    dib.MaskOffset = dib.ColorRowsOffset + colorBytes;
    dib.HasMask = RangeFits(dib.MaskOffset, uint64_t{dib.MaskStride} * static_cast<uint64_t>(dib.Height), size);
    // Writers of alpha pictures sometimes leave the mask out; the alpha channel stands alone then.
    if (!dib.HasMask && dib.Bits != 32) Fail(index, "has its mask cut short");
    return dib;
}

// Stored rows run from the bottom up.
const uint8_t* ColorRow(const TIconDib& dib, int y)
{
    // For a height of 32, y = 0 is stored row 31, the last one in the file.
    return dib.Picture + dib.ColorRowsOffset + size_t(dib.Height - 1 - y) * dib.ColorStride;
}

void DecodeColors(const TIconDib& dib, TBitmapImage& image)
{
    for (int y = 0; y < dib.Height; ++y) {
        const uint8_t* source = ColorRow(dib, y);
        uint8_t* target = image.Row(y);
        for (int x = 0; x < dib.Width; ++x, target += 4) {
            if (dib.Bits <= 8) {
                const unsigned i = ReadIndex(source, x, dib.Bits);
                // Indices past the colour table show as black.
                const RGBQUAD c = i < dib.Colors.size() ? dib.Colors[i] : RGBQUAD{};
                target[0] = c.rgbBlue;
                target[1] = c.rgbGreen;
                target[2] = c.rgbRed;
                target[3] = 255;
            } else {
                const uint8_t* p = source + size_t(x) * (dib.Bits / 8);
                target[0] = p[0];
                target[1] = p[1];
                target[2] = p[2];
                // A 32-bit alpha is taken as it stands, even when it is 0 throughout; DecodeDib
                // decides afterwards whether the mask replaces it.
                target[3] = dib.Bits == 32 ? p[3] : 255;
            }
        }
    }
}

// One pixel with any opacity is enough to make the channel count as real.
bool AlphaIsAllClear(const TBitmapImage& image)
{
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            if (image.Row(y)[4 * x + 3] != 0) return false;
    return true;
}

// A set mask bit leaves the screen showing through.
void ApplyMask(const TIconDib& dib, TBitmapImage& image)
{
    for (int y = 0; y < dib.Height; ++y) {
        // Mask rows run from the bottom up as well, but with their own stride of one bit per
        // pixel.
        const uint8_t* mask = dib.Picture + dib.MaskOffset + size_t(dib.Height - 1 - y) * dib.MaskStride;
        uint8_t* target = image.Row(y);
        for (int x = 0; x < dib.Width; ++x)
            target[4 * x + 3] = ReadIndex(mask, x, 1) ? 0 : 255;
    }
}

std::shared_ptr<TBitmapImage> DecodeDib(const uint8_t* picture, size_t size, int index)
{
    // Checks every range the decoding reads before the image is allocated, so a picture that is
    // cut short costs no pixel memory.
    const TIconDib dib = ReadDibLayout(picture, size, index);
    std::shared_ptr<TBitmapImage> image;
    try {
        image = NewBitmapImage(dib.Width, dib.Height, pf32bit);
    } catch (const EOutOfMemory&) {
        Fail(index, "is too large to hold");
    }
    // The colours come first: they fill the fourth byte that AlphaIsAllClear inspects and
    // ApplyMask overwrites. A 32-bit picture with a clear channel and no mask stays fully
    // transparent.
    DecodeColors(dib, *image);
    // Alpha pictures made by older writers leave the channel empty and rely on the mask.
    if (dib.HasMask && (dib.Bits != 32 || AlphaIsAllClear(*image))) ApplyMask(dib, *image);
    return image;
}

}  // namespace

void SetIconPngDecoder(TIconPngDecoder decoder)
{
    PngDecoder = decoder;
}

std::shared_ptr<TBitmapImage> TIcon::EntryPicture(int index) const
{
    // The unsigned comparison comes after the test for negatives. An empty icon has no entries, so
    // its current entry of -1 ends here as well.
    if (index < 0 || static_cast<size_t>(index) >= entries_.size())
        throw EInvalidGraphic(Format("The icon has no picture %d", index + 1));
    const TIconEntry& entry = entries_[static_cast<size_t>(index)];
    // ReadDirectory has checked that BytesInRes bytes from this offset lie inside the data. Each
    // call decodes afresh and nothing is cached.
    const uint8_t* picture = data_->data() + entry.ImageOffset;
    if (!IsPng(picture, entry.BytesInRes)) return DecodeDib(picture, entry.BytesInRes, index);
    if (PngDecoder == nullptr) Fail(index, "is PNG-compressed and no PNG decoder is installed");
    auto image = PngDecoder(picture, entry.BytesInRes);
    // Callers read four bytes per pixel from the result, so a decoder that returns another format
    // is refused like one that returns nothing.
    if (!image || image->PixelFormat != pf32bit || image->Width == 0 || image->Height == 0)
        Fail(index, "could not be decoded");
    return image;
}
