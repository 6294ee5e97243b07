// BMP/DIB files and packed DIB blocks: the readers that build a DIB record and the writers that
// put a body back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "NkDIBInternal.h"
#include "PixelLimit.h"
#include "SafeSize.h"
#include "Streams.h"

namespace {

constexpr uint32_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr uint32_t CoreHeaderSize = sizeof(BITMAPCOREHEADER);
constexpr uint32_t FileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr uint32_t MaskBytes = 12;
constexpr uint32_t MaxColorEntries = 256;
// The colour area of a record: three masks and 256 entries.
constexpr size_t ColorAreaBytes = sizeof(TNkBitmapInfo::bmiColors);

const char* const InvalidClipboardData = "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Data";
const char* const TooLarge = "TNkInternalDIB.LoadFromStream: Picture too large to hold";
const char* const Truncated = "TNkInternalDIB.LoadFromStream: pixel data truncated";

bool IsIndexedOrTrueColor(uint32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

bool IsWidened(uint32_t bits)
{
    return bits == 16 || bits == 32;
}

// Bit-field masks belong to 16- and 32-bit pixels only, and those know no other compression: a
// 1- to 24-bit body with masks in front of its colours could not be classified, and 16- and
// 32-bit pixels compressed otherwise have no masks to widen by.
void CheckCompression(const BITMAPINFOHEADER& header)
{
    const bool masked = header.biCompression == BI_BITFIELDS;
    const bool valid = IsWidened(header.biBitCount) ? masked || header.biCompression == BI_RGB
                                                    : !masked;
    if (!valid) throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid Compression");
}

// A positive width and a height other than 0 whose magnitude fits, and a picture a body can hold
// (checked before any pixel memory is requested, compressed pictures included).
void CheckDimensions(const BITMAPINFOHEADER& header)
{
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid Width or Height");
    CheckPicturePixels(static_cast<uint64_t>(header.biWidth),
                       static_cast<uint64_t>(std::abs(header.biHeight)));
    try {
        PixelBufferSize(header.biWidth, std::abs(header.biHeight),
                        IsWidened(header.biBitCount) ? 24 : header.biBitCount);
    } catch (const EOutOfMemory&) {
        throw ENkDIBInvalidDIB(TooLarge);
    }
}

// A buffer a reader fills; failing to get one is the picture's fault, not the machine's.
void AllocatePixels(TNkDIBRecord& record, size_t size, bool useFMO)
{
    try {
        record.Allocate(size, useFMO);
    } catch (const EOutOfMemory&) {
        throw ENkDIBInvalidDIB(TooLarge);
    }
}

// Bytes of rows of rowBytes each of which the last may lack its padding: lastRowBytes are used.
uint64_t RowsWithoutLastPadding(uint64_t rowBytes, uint64_t lastRowBytes, int32_t rows)
{
    return rowBytes * static_cast<uint64_t>(rows - 1) + lastRowBytes;
}

// Uncompressed rows must all be there; only the last row's padding may be missing (the buffer
// holds it as zeros). Compressed data keeps its own length.
void CheckUncompressedData(const BITMAPINFOHEADER& header, uint64_t dataSize)
{
    if (header.biCompression != BI_RGB) return;
    const uint64_t needed = RowsWithoutLastPadding(
        RowStride(header.biWidth, header.biBitCount),
        *RowBytes(static_cast<uint64_t>(header.biWidth), header.biBitCount, 8),
        std::abs(header.biHeight));
    if (dataSize < needed) throw ENkDIBInvalidDIB(Truncated);
}

void FillZeroResolutions(BITMAPINFOHEADER& header)
{
    if (header.biXPelsPerMeter == 0) header.biXPelsPerMeter = DefaultPelsPerMeter;
    if (header.biYPelsPerMeter == 0) header.biYPelsPerMeter = DefaultPelsPerMeter;
}

// A core header as the info header it stands for; core pictures are always bottom-up.
BITMAPINFOHEADER InfoFromCore(const BITMAPCOREHEADER& core, uint32_t colorCount)
{
    BITMAPINFOHEADER header{};
    header.biSize = InfoHeaderSize;
    header.biWidth = core.bcWidth;
    header.biHeight = core.bcHeight;
    header.biPlanes = core.bcPlanes;
    header.biBitCount = core.bcBitCount;
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    header.biXPelsPerMeter = DefaultPelsPerMeter;
    header.biYPelsPerMeter = DefaultPelsPerMeter;
    header.biClrUsed = colorCount;
    header.biClrImportant = 0;
    return header;
}

void QuadsFromTriples(const uint8_t* triples, uint32_t count, RGBQUAD* quads)
{
    for (uint32_t i = 0; i < count; ++i, triples += 3)
        quads[i] = RGBQUAD{triples[0], triples[1], triples[2], 0};
}

// The shift that brings a mask's top eight bits to 128 .. 255; negative shifts go left.
int MaskShift(uint32_t mask)
{
    int shift = 0;
    while ((mask >> shift) >= 256) ++shift;
    while ((shift >= 0 ? mask >> shift : mask << -shift) < 128) --shift;
    return shift;
}

// One channel of 16- or 32-bit pixels scaled to 0 .. 255: ((p AND mask) shifted) x 255 div the
// shifted mask, which is v x 255 div 31 for a 5-bit channel.
class TChannel {
public:
    explicit TChannel(uint32_t mask) : mask_(mask), shift_(MaskShift(mask)), top_(Shifted(mask)) {}
    uint8_t Value(uint32_t pixel) const { return static_cast<uint8_t>(Shifted(pixel & mask_) * 255 / top_); }

private:
    uint32_t Shifted(uint32_t value) const { return shift_ >= 0 ? value >> shift_ : value << -shift_; }
    uint32_t mask_;
    int shift_;
    uint32_t top_;
};

// Red, green and blue masks: the file's with BI_BITFIELDS (kept at the front of the colour area),
// otherwise 5-5-5 for 16 bits and 8-8-8 for 32 bits.
std::array<uint32_t, 3> WideningMasks(const TNkDIBRecord& record)
{
    const BITMAPINFOHEADER& header = record.Header();
    std::array<uint32_t, 3> masks{};
    if (header.biCompression == BI_BITFIELDS)
        std::memcpy(masks.data(), record.BitmapInfo.bmiColors, MaskBytes);
    else if (header.biBitCount == 16)
        masks = {0x7C00, 0x03E0, 0x001F};
    else
        masks = {0xFF0000, 0x00FF00, 0x0000FF};
    if (masks[0] == 0 || masks[1] == 0 || masks[2] == 0)
        throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid Masks");
    return masks;
}

size_t SourceRowBytes(const BITMAPINFOHEADER& header)
{
    const auto width = static_cast<size_t>(header.biWidth);
    return header.biBitCount == 16 ? (2 * width + 3) / 4 * 4 : 4 * width;
}

size_t SourcePixelBytes(const BITMAPINFOHEADER& header)
{
    return static_cast<size_t>(header.biWidth) * (header.biBitCount / 8);
}

// The source bytes a 16- or 32-bit picture needs; the last row's padding may be missing.
uint64_t WidenedSourceBytes(const BITMAPINFOHEADER& header)
{
    return RowsWithoutLastPadding(SourceRowBytes(header), SourcePixelBytes(header),
                                  std::abs(header.biHeight));
}

template <class TWord>
void WidenRow(const uint8_t* source, uint8_t* target, int32_t width, const TChannel& red,
              const TChannel& green, const TChannel& blue)
{
    for (int32_t x = 0; x < width; ++x, source += sizeof(TWord), target += 3) {
        TWord pixel;
        std::memcpy(&pixel, source, sizeof pixel);
        target[0] = blue.Value(pixel);
        target[1] = green.Value(pixel);
        target[2] = red.Value(pixel);
    }
}

// Widens 16- or 32-bit rows, which readRow delivers one after the other, into a 24-bit record.
// The colour entries that followed the masks move to the front of the colour area.
template <class TReadRow>
TNkDIBRecord WidenTo24Bits(TNkDIBRecord&& shape, bool useFMO, TReadRow readRow)
{
    TNkDIBRecord record = std::move(shape);
    BITMAPINFOHEADER& header = record.Header();
    const std::array<uint32_t, 3> masks = WideningMasks(record);
    const TChannel red(masks[0]), green(masks[1]), blue(masks[2]);
    const int32_t rows = std::abs(header.biHeight);
    const size_t targetStride = RowStride(header.biWidth, 24);
    std::vector<uint8_t> sourceRow(SourceRowBytes(header));
    AllocatePixels(record, PixelBufferSize(header.biWidth, rows, 24), useFMO);
    for (int32_t y = 0; y < rows; ++y) {
        readRow(sourceRow.data(), y + 1 < rows ? sourceRow.size() : SourcePixelBytes(header));
        uint8_t* target = BufferRow(record, targetStride, y);
        if (header.biBitCount == 16)
            WidenRow<uint16_t>(sourceRow.data(), target, header.biWidth, red, green, blue);
        else
            WidenRow<uint32_t>(sourceRow.data(), target, header.biWidth, red, green, blue);
    }
    if (header.biCompression == BI_BITFIELDS)
        std::memmove(record.BitmapInfo.bmiColors, record.BitmapInfo.bmiColors + 3,
                     ColorAreaBytes - MaskBytes);
    header.biCompression = BI_RGB;
    header.biBitCount = 24;
    header.biSizeImage = 0;
    return record;
}

// The buffer an uncompressed picture needs whole, which CheckUncompressedData let the data fill
// up to the last row's padding; compressed data keeps its own length.
size_t PixelBufferFor(const BITMAPINFOHEADER& header, uint64_t dataSize)
{
    if (header.biCompression != BI_RGB) return static_cast<size_t>(dataSize);
    const size_t rows = PixelBufferSize(header.biWidth, std::abs(header.biHeight), header.biBitCount);
    return std::max(rows, static_cast<size_t>(dataSize));
}

// One read of one BMP file into a new record.
class TDIBFileReader {
public:
    TDIBFileReader(TStream& stream, bool useFMO) : stream_(stream), useFMO_(useFMO) {}

    TNkDIBRecord Read()
    {
        ReadFileHeader();
        uint32_t headerSize = 0;
        stream_.ReadBuffer(&headerSize, sizeof headerSize);
        if (headerSize == InfoHeaderSize)
            ReadInfoHeader();
        else if (headerSize == CoreHeaderSize)
            ReadCoreHeader();
        else
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid Bitmap Header Size");
        CheckDimensions(record_.Header());
        return ReadPixels();
    }

private:
    void ReadFileHeader()
    {
        stream_.ReadBuffer(&fileHeader_, sizeof fileHeader_);
        if (fileHeader_.bfType != BitmapSignature)
            throw ENkDIBInvalidDIBFile("TNkInternalDIB.LoadFromFile: File type is invalid");
    }

    void ReadInfoHeader()
    {
        BITMAPINFOHEADER& header = record_.Header();
        header.biSize = InfoHeaderSize;
        stream_.ReadBuffer(reinterpret_cast<uint8_t*>(&header) + 4, InfoHeaderSize - 4);
        FillZeroResolutions(header);
        const uint32_t bits = header.biBitCount;
        if (!IsIndexedOrTrueColor(bits) && !IsWidened(bits))
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid BitCout");
        CheckCompression(header);
        if (header.biClrUsed == 0) header.biClrUsed = DefaultColorCount(bits);
        const bool masked = header.biCompression == BI_BITFIELDS;
        auto* area = reinterpret_cast<uint8_t*>(record_.BitmapInfo.bmiColors);
        if (masked) stream_.ReadBuffer(area, MaskBytes);
        const uint32_t kept = std::min(header.biClrUsed, MaxColorEntries);
        stream_.ReadBuffer(area + (masked ? MaskBytes : 0), 4 * int64_t{kept});
        Skip(4 * (uint64_t{header.biClrUsed} - kept));
        SetImageSize();
        SkipGap(uint64_t{FileHeaderSize} + InfoHeaderSize + 4 * uint64_t{header.biClrUsed}
                + (masked ? MaskBytes : 0));
        header.biClrUsed = kept;
    }

    void ReadCoreHeader()
    {
        BITMAPCOREHEADER core{};
        core.bcSize = CoreHeaderSize;
        stream_.ReadBuffer(reinterpret_cast<uint8_t*>(&core) + 4, CoreHeaderSize - 4);
        if (!IsIndexedOrTrueColor(core.bcBitCount))
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid BitCount");
        const uint32_t count = DefaultColorCount(core.bcBitCount);
        uint8_t triples[3 * MaxColorEntries];
        stream_.ReadBuffer(triples, 3 * int64_t{count});
        SetImageSize();
        SkipGap(uint64_t{FileHeaderSize} + CoreHeaderSize + 3 * uint64_t{count});
        record_.Header() = InfoFromCore(core, count);
        QuadsFromTriples(triples, count, record_.BitmapInfo.bmiColors);
    }

    void SetImageSize()
    {
        imageSize_ = int64_t{fileHeader_.bfSize} - int64_t{fileHeader_.bfOffBits};
    }

    // consumed: the bytes of headers and colours read so far, the least bfOffBits can be.
    void SkipGap(uint64_t consumed)
    {
        if (fileHeader_.bfOffBits < consumed)
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromFile: bfOffBits is too small");
        Skip(fileHeader_.bfOffBits - consumed);
    }

    void Skip(uint64_t count)
    {
        if (count != 0) stream_.Seek(static_cast<int64_t>(count), TSeekOrigin::soCurrent);
    }

    // The bytes still to come in the stream; sizes are compared with it before any memory is
    // requested for them.
    uint64_t Left() const
    {
        return static_cast<uint64_t>(std::max<int64_t>(0, stream_.Size() - stream_.Position()));
    }

    // Uncompressed pixels are what bfSize announces as far as the stream holds them, and must
    // cover every row: a file cut inside them fails as truncated. Compressed data the stream does
    // not hold fails as a short stream.
    TNkDIBRecord ReadPixels()
    {
        if (imageSize_ <= 0)
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid Image Size");
        const BITMAPINFOHEADER& header = record_.Header();
        if (IsWidened(header.biBitCount)) {
            if (WidenedSourceBytes(header) > Left()) throw ENkDIBInvalidDIB(Truncated);
            return WidenTo24Bits(std::move(record_), useFMO_, [this](uint8_t* row, size_t size) {
                stream_.ReadBuffer(row, static_cast<int64_t>(size));
            });
        }
        auto dataSize = static_cast<uint64_t>(imageSize_);
        if (header.biCompression == BI_RGB) {
            dataSize = std::min(dataSize, Left());
            CheckUncompressedData(header, dataSize);
        } else if (dataSize > Left()) {
            RaiseReadError();
        }
        if (dataSize > MaxImageSize) throw ENkDIBInvalidDIB(TooLarge);
        TNkDIBRecord record = std::move(record_);
        AllocatePixels(record, PixelBufferFor(header, dataSize), useFMO_);
        const uint64_t moved = ReadFileMapping(stream_, record.FileMapping, 0, dataSize);
        stream_.ReadBuffer(record.Bits + moved, static_cast<int64_t>(dataSize - moved));
        return record;
    }

    TStream& stream_;
    bool useFMO_;
    BITMAPFILEHEADER fileHeader_{};
    TNkDIBRecord record_;
    int64_t imageSize_ = 0;
};

// One read of one packed DIB block into a new record.
class TPackedDIBReader {
public:
    TPackedDIBReader(const std::vector<uint8_t>& block, bool useFMO) : block_(block), useFMO_(useFMO) {}

    TNkDIBRecord Read()
    {
        uint32_t headerSize = 0;
        if (block_.size() >= sizeof headerSize) std::memcpy(&headerSize, block_.data(), sizeof headerSize);
        if (headerSize == InfoHeaderSize)
            ReadInfoHeader();
        else if (headerSize == CoreHeaderSize)
            ReadCoreHeader();
        else
            throw ENkDIBInvalidDIB(InvalidClipboardData);
        CheckDimensions(record_.Header());
        return ReadPixels();
    }

private:
    void ReadInfoHeader()
    {
        if (block_.size() < InfoHeaderSize) throw ENkDIBInvalidDIB(InvalidClipboardData);
        BITMAPINFOHEADER& header = record_.Header();
        std::memcpy(&header, block_.data(), InfoHeaderSize);
        const uint64_t count = header.biClrUsed != 0 ? header.biClrUsed
                                                     : DefaultColorCount(header.biBitCount);
        SetHeaderBlock(InfoHeaderSize + 4 * count + (header.biCompression == BI_BITFIELDS ? MaskBytes : 0));
        std::memcpy(record_.BitmapInfo.bmiColors, block_.data() + InfoHeaderSize,
                    std::min<uint64_t>(headerBlock_ - InfoHeaderSize, ColorAreaBytes));
        FillZeroResolutions(header);
        header.biClrUsed = static_cast<uint32_t>(std::min<uint64_t>(count, MaxColorEntries));
    }

    void ReadCoreHeader()
    {
        if (block_.size() < CoreHeaderSize) throw ENkDIBInvalidDIB(InvalidClipboardData);
        BITMAPCOREHEADER core;
        std::memcpy(&core, block_.data(), CoreHeaderSize);
        const uint32_t count = DefaultColorCount(core.bcBitCount);
        SetHeaderBlock(CoreHeaderSize + 3 * uint64_t{count});
        record_.Header() = InfoFromCore(core, count);
        QuadsFromTriples(block_.data() + CoreHeaderSize, count, record_.BitmapInfo.bmiColors);
    }

    // The pixels follow the header block; a block without any is not a picture.
    void SetHeaderBlock(uint64_t length)
    {
        if (length >= block_.size()) throw ENkDIBInvalidDIB(InvalidClipboardData);
        headerBlock_ = length;
    }

    TNkDIBRecord ReadPixels()
    {
        const BITMAPINFOHEADER& header = record_.Header();
        const uint8_t* pixels = block_.data() + headerBlock_;
        const uint64_t dataSize = block_.size() - headerBlock_;
        if (IsWidened(header.biBitCount)) {
            CheckCompression(header);
            if (WidenedSourceBytes(header) > dataSize) throw ENkDIBInvalidDIB(Truncated);
            return WidenTo24Bits(std::move(record_), useFMO_, [&pixels](uint8_t* row, size_t size) {
                std::memcpy(row, pixels, size);
                pixels += size;
            });
        }
        if (!IsIndexedOrTrueColor(header.biBitCount))
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromClipboardFormat: Invalid biBitCount");
        CheckCompression(header);
        CheckUncompressedData(header, dataSize);
        if (dataSize > MaxImageSize) throw ENkDIBInvalidDIB(TooLarge);
        TNkDIBRecord record = std::move(record_);
        AllocatePixels(record, PixelBufferFor(header, dataSize), useFMO_);
        std::memcpy(record.Bits, pixels, static_cast<size_t>(dataSize));
        return record;
    }

    const std::vector<uint8_t>& block_;
    bool useFMO_;
    TNkDIBRecord record_;
    uint64_t headerBlock_ = 0;
};

size_t ColorTableBytes(const TNkDIBRecord& record)
{
    return 4 * size_t{std::min(record.Header().biClrUsed, MaxColorEntries)};
}

}  // namespace

void TNkInternalDIB::LoadFromStream(TStream& stream)
{
    InstallDIB(TDIBFileReader(stream, UseFMO).Read());
}

void TNkInternalDIB::SaveToStream(TStream& stream) const
{
    const size_t tableBytes = ColorTableBytes(DIB);
    const auto offBits = static_cast<uint32_t>(FileHeaderSize + InfoHeaderSize + tableBytes);
    const BITMAPFILEHEADER fileHeader{BitmapSignature,
                                      offBits + static_cast<uint32_t>(DIB.ImageSize), 0, 0,
                                      offBits};
    uint8_t headers[FileHeaderSize + InfoHeaderSize + 4 * MaxColorEntries];
    std::memcpy(headers, &fileHeader, FileHeaderSize);
    std::memcpy(headers + FileHeaderSize, &DIB.BitmapInfo, InfoHeaderSize + tableBytes);
    stream.WriteBuffer(headers, offBits);
    const auto size = static_cast<uint64_t>(DIB.ImageSize);
    const uint64_t moved = WriteFileMapping(stream, DIB.FileMapping, 0, size);
    stream.WriteBuffer(DIB.Bits + moved, static_cast<int64_t>(size - moved));
}

void TNkInternalDIB::LoadFromClipboardFormat(const std::vector<uint8_t>& block)
{
    InstallDIB(TPackedDIBReader(block, UseFMO).Read());
}

std::vector<uint8_t> TNkInternalDIB::SaveToClipboardFormat() const
{
    const size_t headerBytes = InfoHeaderSize + ColorTableBytes(DIB);
    std::vector<uint8_t> block;
    try {
        block.resize(headerBytes + static_cast<size_t>(DIB.ImageSize));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("TNkInternalDIB.SaveToClipboardFormat: Out Of Memory");
    }
    std::memcpy(block.data(), &DIB.BitmapInfo, headerBytes);
    std::memcpy(block.data() + headerBytes, DIB.Bits, static_cast<size_t>(DIB.ImageSize));
    return block;
}
