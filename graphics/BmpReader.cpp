// Reads every standard BMP variant: the OS/2 core and 2.x headers, the Windows 40-byte header and
// its 52-, 56-byte, V4 and V5 extensions; 1 to 32 bits per pixel, RLE4, RLE8 and bit fields;
// bottom-up and top-down rows.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "BmpFormat.h"
#include "DibRecords.h"
#include "ByteOrder.h"
#include "Exceptions.h"
#include "Palette.h"
#include "PixelLimit.h"
#include "RleDecoder.h"
#include "SafeSize.h"
#include "Translate.h"

// Records and pixels are little-endian and are copied into place as they stand.
static_assert(std::endian::native == std::endian::little);

namespace {

[[noreturn]] void Refuse(const char* reason)
{
    throw EInvalidGraphic(std::string("Invalid bitmap: ") + reason);
}

// OS/2 headers reuse compression numbers 3 and 4 for Huffman and RLE24, so their meaning depends
// on the header family.
enum class THeaderFamily { Core, Os2, Windows };

std::optional<THeaderFamily> FamilyOfHeaderSize(uint32_t size)
{
    switch (size) {
    case 12: return THeaderFamily::Core;
    case 16:
    case 64: return THeaderFamily::Os2;
    case 40:
    case 52:
    case 56:
    case 108:
    case 124: return THeaderFamily::Windows;
    default: return std::nullopt;
    }
}

struct TColorMasks {
    uint32_t Red = 0;
    uint32_t Green = 0;
    uint32_t Blue = 0;
    uint32_t Alpha = 0;
};

// The information header, whatever its variant.
struct TDibHeader {
    uint32_t Size = 0;
    THeaderFamily Family = THeaderFamily::Windows;
    int64_t Width = 0;
    int64_t Height = 0;
    unsigned Planes = 0;
    unsigned BitCount = 0;
    uint32_t Compression = BI_RGB;
    uint32_t ColorsUsed = 0;
    TColorMasks Masks;

    bool IsRle() const { return Compression == BI_RLE8 || Compression == BI_RLE4; }
    bool HasBitfields() const
    {
        return Compression == BI_BITFIELDS || Compression == BI_ALPHABITFIELDS;
    }
};

bool IsContiguous(uint32_t mask)
{
    if (mask == 0) return true;
    const uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

// Accepts masks that are contiguous, disjoint and inside the pixel; a zero mask is a channel
// that is always 0.
bool AreValidMasks(const TColorMasks& masks, unsigned bitCount)
{
    const std::array<uint32_t, 4> all{masks.Red, masks.Green, masks.Blue, masks.Alpha};
    const uint32_t pixelBits = bitCount == 32 ? UINT32_MAX : (uint32_t{1} << bitCount) - 1;
    uint32_t seen = 0;
    for (const uint32_t mask : all) {
        if ((mask & ~pixelBits) != 0 || (mask & seen) != 0 || !IsContiguous(mask)) return false;
        seen |= mask;
    }
    return true;
}

// One channel of a bit-field pixel, scaled to 8 bits with rounding.
class TMaskChannel {
public:
    explicit TMaskChannel(uint32_t mask)
        : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(mask >> shift_)
    {
        if (max_ > 255) return;
        for (uint32_t value = 1; value <= max_; ++value) table_[value] = Scale(value);
    }

    uint8_t operator()(uint32_t pixel) const
    {
        const uint32_t value = (pixel & mask_) >> shift_;
        return max_ <= 255 ? table_[value] : Scale(value);
    }

private:
    uint8_t Scale(uint32_t value) const
    {
        return static_cast<uint8_t>((uint64_t{value} * 255 + max_ / 2) / max_);
    }

    uint32_t mask_;
    int shift_;
    uint32_t max_;
    std::array<uint8_t, 256> table_{};
};

struct TMaskChannels {
    explicit TMaskChannels(const TColorMasks& masks)
        : Blue(masks.Blue), Green(masks.Green), Red(masks.Red), Alpha(masks.Alpha)
    {
    }
    TMaskChannel Blue, Green, Red, Alpha;
};

template <typename TWord>
void MaskRowToBGRA(const uint8_t* source, uint8_t* target, int width,
                   const TMaskChannels& channels)
{
    for (int x = 0; x < width; ++x, source += sizeof(TWord), target += 4) {
        const uint32_t pixel = sizeof(TWord) == 2 ? LoadLE16(source) : LoadLE32(source);
        target[0] = channels.Blue(pixel);
        target[1] = channels.Green(pixel);
        target[2] = channels.Red(pixel);
        target[3] = channels.Alpha(pixel);
    }
}

// 5-5-5 and 5-6-5 masks without alpha are the bitmap's own 16-bit formats; other masks widen
// to 32 bits.
TPixelFormat SixteenBitFormat(const TColorMasks& masks)
{
    if (masks.Alpha == 0 && masks.Blue == 0x001F) {
        if (masks.Red == 0x7C00 && masks.Green == 0x03E0) return pf15bit;
        if (masks.Red == 0xF800 && masks.Green == 0x07E0) return pf16bit;
    }
    return pf32bit;
}

// Masks that place the channels where pf32bit keeps them, alpha in the fourth byte.
bool IsBgraLayout(const TColorMasks& masks)
{
    return masks.Red == 0x00FF0000 && masks.Green == 0x0000FF00 && masks.Blue == 0x000000FF
        && masks.Alpha == 0xFF000000;
}

// How stored rows become image rows.
enum class TRowDecoding { Copy, Masks, Rle };

// One decode of one DIB: the information header at a given offset of data, then the masks,
// colour table and pixels it announces.
class TDibReader {
public:
    TDibReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::shared_ptr<TBitmapImage> Read(uint64_t headerOffset,
                                       std::optional<uint64_t> declaredPixelOffset,
                                       size_t& consumed)
    {
        const uint64_t pixelOffset = ReadHeaders(headerOffset, declaredPixelOffset);
        if (decoding_ == TRowDecoding::Rle) {
            auto image = NewImage();
            consumed = pixelOffset + DecodeRleRows(*image, pixelOffset);
            return image;
        }
        const uint64_t pixelBytes = UncompressedPixelBytes(pixelOffset);
        auto image = NewImage();
        DecodeRows(*image, pixelOffset);
        consumed = static_cast<size_t>(std::min<uint64_t>(pixelOffset + pixelBytes, size_));
        return image;
    }

    // What Read finds out before it takes pixel memory, with the same refusals.
    TBmpRowLayout ReadLayout(uint64_t headerOffset, std::optional<uint64_t> declaredPixelOffset)
    {
        TBmpRowLayout layout;
        layout.PixelOffset = ReadHeaders(headerOffset, declaredPixelOffset);
        layout.Width = width_;
        layout.Height = height_;
        layout.TopDown = topDown_;
        layout.Format = format_;
        layout.RowsStoredAsHeld = decoding_ == TRowDecoding::Copy;
        if (decoding_ == TRowDecoding::Rle) return layout;
        UncompressedPixelBytes(layout.PixelOffset);
        layout.FileRowBytes = FileRowBytes();
        layout.RowBytes = LastRowBytes();
        return layout;
    }

private:
    // The information header, masks and colour table: where the pixels start.
    uint64_t ReadHeaders(uint64_t headerOffset, std::optional<uint64_t> declaredPixelOffset)
    {
        ReadInfoHeader(headerOffset);
        CheckEncoding();
        CheckDimensions();
        uint64_t position = ReadMasksAfterHeader(headerOffset + header_.Size);
        position = ReadColorTable(position);
        ChoosePixelFormat();
        return PixelOffset(position, declaredPixelOffset);
    }

    void ReadInfoHeader(uint64_t offset)
    {
        if (!RangeFits(offset, 4, size_)) Refuse("truncated information header");
        header_.Size = LoadLE32(data_ + offset);
        const auto family = FamilyOfHeaderSize(header_.Size);
        if (!family) Refuse("unsupported information header size");
        if (!RangeFits(offset, header_.Size, size_)) Refuse("truncated information header");
        header_.Family = *family;
        const uint8_t* p = data_ + offset;
        if (header_.Family == THeaderFamily::Core) {
            BITMAPCOREHEADER core;
            std::memcpy(&core, p, sizeof core);
            header_.Width = core.bcWidth;
            header_.Height = core.bcHeight;
            header_.Planes = core.bcPlanes;
            header_.BitCount = core.bcBitCount;
            return;
        }
        // The 16-byte OS/2 header is the 40-byte layout cut short; the missing fields are 0.
        BITMAPINFOHEADER info{};
        std::memcpy(&info, p, std::min<size_t>(header_.Size, sizeof info));
        header_.Width = info.biWidth;
        header_.Height = info.biHeight;
        header_.Planes = info.biPlanes;
        header_.BitCount = info.biBitCount;
        header_.Compression = info.biCompression;
        header_.ColorsUsed = info.biClrUsed;
        if (header_.Family != THeaderFamily::Windows || header_.Size < 52) return;
        header_.Masks.Red = LoadLE32(p + 40);
        header_.Masks.Green = LoadLE32(p + 44);
        header_.Masks.Blue = LoadLE32(p + 48);
        if (header_.Size >= 56) header_.Masks.Alpha = LoadLE32(p + 52);
    }

    void CheckEncoding() const
    {
        if (header_.Planes != 1) Refuse("plane count must be 1");
        const unsigned bits = header_.BitCount;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            Refuse("unsupported bit count");
        switch (header_.Compression) {
        case BI_RGB: return;
        case BI_RLE8:
            if (bits != 8) Refuse("RLE8 compression needs 8 bits per pixel");
            return;
        case BI_RLE4:
            if (bits != 4) Refuse("RLE4 compression needs 4 bits per pixel");
            return;
        default: break;
        }
        if (header_.Family == THeaderFamily::Os2) Refuse("unsupported OS/2 compression");
        if (header_.Compression == BI_JPEG || header_.Compression == BI_PNG)
            Refuse("JPEG and PNG compression are not supported");
        if (!header_.HasBitfields()) Refuse("unsupported compression");
        if (bits != 16 && bits != 32) Refuse("bit fields need 16 or 32 bits per pixel");
    }

    void CheckDimensions()
    {
        // A negative height marks top-down rows.
        const int64_t height = header_.Height < 0 ? -header_.Height : header_.Height;
        if (header_.Width <= 0 || height == 0 || height > INT32_MAX)
            Refuse("width and height must be positive");
        if (header_.Height < 0 && header_.IsRle()) Refuse("RLE rows cannot run top-down");
        width_ = static_cast<int>(header_.Width);
        height_ = static_cast<int>(height);
        topDown_ = header_.Height < 0;
        CheckPicturePixels(static_cast<uint64_t>(width_), static_cast<uint64_t>(height_));
    }

    // After a 40-byte header, bit-field masks follow it; longer headers hold them inside.
    uint64_t ReadMasksAfterHeader(uint64_t offset)
    {
        if (header_.HasBitfields() && header_.Size == sizeof(BITMAPINFOHEADER)) {
            const uint64_t count = header_.Compression == BI_ALPHABITFIELDS ? 4 : 3;
            if (!RangeFits(offset, count * 4, size_)) Refuse("truncated colour masks");
            const uint8_t* p = data_ + offset;
            header_.Masks.Red = LoadLE32(p);
            header_.Masks.Green = LoadLE32(p + 4);
            header_.Masks.Blue = LoadLE32(p + 8);
            if (count == 4) header_.Masks.Alpha = LoadLE32(p + 12);
            offset += count * 4;
        }
        if (header_.HasBitfields() && !AreValidMasks(header_.Masks, header_.BitCount))
            Refuse("bad colour masks");
        return offset;
    }

    // The table of an indexed picture has ColorsUsed entries (0: all 2^bits; more are not
    // needed); other pictures may carry an optional table of ColorsUsed entries, skipped here.
    uint64_t ReadColorTable(uint64_t offset)
    {
        const uint64_t entrySize = header_.Family == THeaderFamily::Core ? 3 : 4;
        uint64_t entries = header_.ColorsUsed;
        if (header_.BitCount <= 8) {
            const uint64_t full = uint64_t{1} << header_.BitCount;
            if (entries == 0 || entries > full) entries = full;
        }
        if (!RangeFits(offset, entries * entrySize, size_)) Refuse("truncated colour table");
        if (header_.BitCount <= 8) {
            TLogPalette description;
            description.palPalEntry.resize(static_cast<size_t>(entries));
            const uint8_t* p = data_ + offset;
            for (auto& entry : description.palPalEntry) {
                entry = {p[2], p[1], p[0], 0};
                p += entrySize;
            }
            palette_ = CreatePalette(description);
        }
        return offset + entries * entrySize;
    }

    // Writers often leave a gap before the pixels, and some write offsets that are plainly
    // wrong: the declared offset counts only where it can hold pixels.
    uint64_t PixelOffset(uint64_t tableEnd, std::optional<uint64_t> declared) const
    {
        if (declared && *declared >= tableEnd && *declared < size_) return *declared;
        return tableEnd;
    }

    void ChoosePixelFormat()
    {
        decoding_ = header_.IsRle() ? TRowDecoding::Rle : TRowDecoding::Copy;
        switch (header_.BitCount) {
        case 1: format_ = pf1bit; break;
        case 4: format_ = pf4bit; break;
        case 8: format_ = pf8bit; break;
        case 16:
            format_ = header_.HasBitfields() ? SixteenBitFormat(header_.Masks) : pf15bit;
            if (format_ == pf32bit) decoding_ = TRowDecoding::Masks;
            break;
        case 24: format_ = pf24bit; break;
        case 32:
            format_ = pf32bit;
            if (header_.HasBitfields() && !IsBgraLayout(header_.Masks))
                decoding_ = TRowDecoding::Masks;
            break;
        }
    }

    std::shared_ptr<TBitmapImage> NewImage() const
    {
        try {
            return NewBitmapImage(width_, height_, format_, palette_);
        } catch (const EOutOfMemory&) {
            Refuse("picture too large to hold");
        }
    }

    // The pixels no code reaches stay index 0. Returns the bytes of codes read.
    size_t DecodeRleRows(TBitmapImage& image, uint64_t offset) const
    {
        const TRleTarget target{image.Row(height_ - 1), -image.Pitch,
                                static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                                header_.BitCount};
        const TRleOutcome outcome = DecodeRle(data_ + offset, size_ - offset, target);
        if (outcome.Fault != TRleFault::None) Refuse("RLE data runs off the picture");
        return outcome.Consumed;
    }

    uint64_t FileRowBytes() const
    {
        return *RowBytes(static_cast<uint64_t>(width_), header_.BitCount, 32);
    }

    // The rows the header announces; the last row's padding alone may be missing.
    uint64_t UncompressedPixelBytes(uint64_t offset) const
    {
        const auto total = CheckedMul(FileRowBytes(), static_cast<uint64_t>(height_));
        const uint64_t padding = FileRowBytes() - LastRowBytes();
        if (!total || !RangeFits(offset, *total - padding, size_)) Refuse("truncated pixel data");
        return *total;
    }

    uint64_t LastRowBytes() const
    {
        return *RowBytes(static_cast<uint64_t>(width_), header_.BitCount, 8);
    }

    void DecodeRows(TBitmapImage& image, uint64_t offset) const
    {
        const auto rowBytes = static_cast<size_t>(FileRowBytes());
        const auto copyBytes = static_cast<size_t>(LastRowBytes());
        const TMaskChannels channels(header_.Masks);
        const uint8_t* source = data_ + offset;
        for (int row = 0; row < height_; ++row, source += rowBytes) {
            uint8_t* target = image.Row(topDown_ ? row : height_ - 1 - row);
            if (decoding_ == TRowDecoding::Copy)
                std::memcpy(target, source, copyBytes);
            else if (header_.BitCount == 16)
                MaskRowToBGRA<uint16_t>(source, target, width_, channels);
            else
                MaskRowToBGRA<uint32_t>(source, target, width_, channels);
        }
    }

    const uint8_t* data_;
    size_t size_;
    TDibHeader header_;
    int width_ = 0;
    int height_ = 0;
    bool topDown_ = false;
    HPALETTE palette_;
    TPixelFormat format_ = pf24bit;
    TRowDecoding decoding_ = TRowDecoding::Copy;
};

}  // namespace

namespace {

uint64_t DeclaredPixelOffset(const uint8_t* data, uint64_t size)
{
    if (size < sizeof(BITMAPFILEHEADER)) Refuse("truncated file header");
    BITMAPFILEHEADER fileHeader;
    std::memcpy(&fileHeader, data, sizeof fileHeader);
    if (fileHeader.bfType != BitmapSignature) Refuse("bad signature");
    return fileHeader.bfOffBits;
}

}  // namespace

std::shared_ptr<TBitmapImage> ReadBmpFile(const uint8_t* data, size_t size, size_t& consumed)
{
    const uint64_t pixelOffset = DeclaredPixelOffset(data, size);
    return TDibReader(data, size).Read(sizeof(BITMAPFILEHEADER), pixelOffset, consumed);
}

TBmpRowLayout ReadBmpRowLayout(const uint8_t* head, size_t headSize, uint64_t fileSize)
{
    VESK_ASSERT(headSize == std::min<uint64_t>(fileSize, BmpHeadersMaxBytes),
                "a BMP layout needs the file's first bytes up to the colour table's end");
    const uint64_t pixelOffset = DeclaredPixelOffset(head, fileSize);
    // Every byte the headers are read from lies within head: the reader reads a range only after
    // checking it against the file's size, and none of the ranges it reads ends after
    // BmpHeadersMaxBytes.
    return TDibReader(head, static_cast<size_t>(fileSize))
        .ReadLayout(sizeof(BITMAPFILEHEADER), pixelOffset);
}

std::optional<TPictureResolution> ReadBmpResolution(const uint8_t* data, size_t size)
{
    // Both fields sit at the same place in the 40-byte header and every longer one.
    constexpr uint64_t headerOffset = sizeof(BITMAPFILEHEADER);
    constexpr uint64_t fieldsOffset = headerOffset + offsetof(BITMAPINFOHEADER, biXPelsPerMeter);
    if (!RangeFits(headerOffset, 4, size) || !RangeFits(fieldsOffset, 8, size)) return std::nullopt;
    const auto family = FamilyOfHeaderSize(LoadLE32(data + headerOffset));
    if (family != THeaderFamily::Windows) return std::nullopt;
    const auto x = static_cast<int32_t>(LoadLE32(data + fieldsOffset));
    const auto y = static_cast<int32_t>(LoadLE32(data + fieldsOffset + 4));
    if (x <= 0 || y <= 0) return std::nullopt;
    return TPictureResolution{static_cast<double>(x), static_cast<double>(y)};
}

TBmpProfilePlace BmpProfilePlace(const uint8_t* head, size_t headSize, uint64_t fileSize)
{
    constexpr uint64_t headerOffset = sizeof(BITMAPFILEHEADER);
    TBmpProfilePlace place;
    if (!RangeFits(headerOffset, sizeof(BITMAPV5HEADER), std::min<uint64_t>(headSize, fileSize)) ||
        LoadLE32(head + headerOffset) != sizeof(BITMAPV5HEADER))
        return place;
    BITMAPV5HEADER header;
    std::memcpy(&header, head + headerOffset, sizeof header);
    if (header.bV5CSType != PROFILE_EMBEDDED) return place;
    place.Embedded = true;
    // The profile's offset counts from the information header.
    place.Offset = headerOffset + header.bV5ProfileData;
    place.Size = header.bV5ProfileSize;
    place.Fits = place.Size > 0 && place.Size <= MaxBmpIccProfileBytes && RangeFits(place.Offset, place.Size, fileSize);
    return place;
}

void TakeBmpProfile(const TBmpProfilePlace& place, const uint8_t* profile, TPictureMetadata& metadata)
{
    if (place.Fits)
        metadata.Icc.assign(reinterpret_cast<const char*>(profile), static_cast<size_t>(place.Size));
    else if (place.Embedded)
        metadata.Warnings.push_back(Tr("Bitmap", "ICC profile dropped: its place in the file is damaged"));
}

std::shared_ptr<TBitmapImage> ReadPackedDib(const uint8_t* data, size_t size)
{
    size_t consumed = 0;
    return TDibReader(data, size).Read(0, std::nullopt, consumed);
}
