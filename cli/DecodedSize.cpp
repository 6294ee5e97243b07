#include "DecodedSize.h"

#include <sys/stat.h>

#include <array>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "PixelLimit.h"
#include "SafeSize.h"

namespace {

// Room per pixel of a picture held whole: the decoded picture at up to 32 bits; the writers take
// its rows as they are, save a JPEG encoder's 24-bit copy of a picture held at another depth.
constexpr uint64_t BytesPerPixel = 4;
constexpr uint64_t JpegCopyBytesPerPixel = 3;
// libjpeg's whole coefficient buffer: 16-bit coefficients, three components at full size for a
// source at worst, and for a target its own 2 x 2 subsampled chroma (1.5 coefficients a pixel).
constexpr uint64_t SourceCoefficientBytesPerPixel = 6;
constexpr uint64_t TargetCoefficientBytesPerPixel = 3;
// A conversion by rows holds a strip of 24-bit rows in the reader and one in the writer, never
// more than this many rows each (a PNG writer's deflate slice being the largest), and the
// reader's and writer's buffers of the files.
constexpr uint64_t StripRows = 256;
constexpr uint64_t StreamBufferBytes = uint64_t{1} << 20;
// A picture of unknown layout is assumed to hold this many times its file size once decoded.
constexpr uint64_t UnknownExpansion = 10;
// Header bytes that hold the size of PNG, BMP and WebP pictures and start GIF and TIFF files.
constexpr size_t HeadBytes = 32;
// A plug-in hands the host its own copy of the decoded picture, at up to 32 bits a pixel.
constexpr uint64_t PluginBlockBytesPerPixel = 4;
// The start of a HEIF, AVIF or JPEG XL container file read for the boxes that describe the
// picture (its metadata box, or the first codestream box), and the boxes looked at in one box.
constexpr size_t HeifDescriptionBytes = 256 * 1024;
constexpr size_t MaxBoxes = 4096;
// Segments of a JPEG file looked at before its frame header.
constexpr int MaxJpegSegments = 256;
// Blocks and sub-blocks of a GIF file looked at before its first image descriptor.
constexpr int MaxGifSteps = 65536;
// Entries of a TIFF directory looked at; the size tags come early, directories being sorted.
constexpr uint64_t MaxTiffEntries = 4096;
constexpr uint64_t TiffImageWidth = 256;
constexpr uint64_t TiffImageLength = 257;
constexpr uint64_t TiffShort = 3;
constexpr uint64_t TiffLong = 4;
constexpr uint64_t TiffLong8 = 16;

uint32_t BigEndian16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t LittleEndian16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t BigEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t LittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

std::vector<uint8_t> ReadHead(std::ifstream& file, size_t limit)
{
    std::vector<uint8_t> head(limit);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(limit));
    head.resize(file ? limit : static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return head;
}

std::optional<TPictureSize> PngSize(const std::vector<uint8_t>& head)
{
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head.size() < 24 || std::memcmp(head.data(), signature, 8) != 0 ||
        std::memcmp(head.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return TPictureSize{BigEndian32(&head[16]), BigEndian32(&head[20])};
}

bool IsJpegFrameMarker(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from the file itself: thumbnails and profiles may come before the frame.
std::optional<TPictureSize> JpegSize(std::ifstream& file)
{
    std::array<uint8_t, 9> segment{};
    file.clear();
    file.seekg(2);
    for (int segments = 0; segments < MaxJpegSegments; ++segments) {
        if (!file.read(reinterpret_cast<char*>(segment.data()), 4) || segment[0] != 0xFF)
            return std::nullopt;
        const uint8_t marker = segment[1];
        const uint32_t length = BigEndian16(&segment[2]);
        if (IsJpegFrameMarker(marker)) {
            if (length < 7 || !file.read(reinterpret_cast<char*>(&segment[4]), 5)) return std::nullopt;
            const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            return TPictureSize{BigEndian16(&segment[7]), BigEndian16(&segment[5]), false, progressive};
        }
        if (length < 2) return std::nullopt;
        file.seekg(length - 2, std::ios::cur);
    }
    return std::nullopt;
}

std::optional<TPictureSize> BmpSize(const std::vector<uint8_t>& head)
{
    if (head.size() < 26 || head[0] != 'B' || head[1] != 'M') return std::nullopt;
    if (LittleEndian32(&head[14]) == 12)
        return TPictureSize{LittleEndian16(&head[18]), LittleEndian16(&head[20])};
    const auto width = static_cast<int32_t>(LittleEndian32(&head[18]));
    const auto height = static_cast<int32_t>(LittleEndian32(&head[22]));
    if (width < 0 || height == INT32_MIN) return std::nullopt;
    return TPictureSize{static_cast<uint32_t>(width),
                        static_cast<uint32_t>(height < 0 ? -height : height)};
}

// count bytes at offset of the file, false when it ends first.
bool ReadAt(std::ifstream& file, uint64_t offset, uint8_t* buffer, size_t count)
{
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count)));
}

// Skips the sub-blocks of an extension that starts at position; the offset after them, or none.
std::optional<uint64_t> SkipGifSubBlocks(std::ifstream& file, uint64_t position, int& steps)
{
    for (uint8_t length = 1; length != 0; position += 1 + length) {
        if (++steps > MaxGifSteps || !ReadAt(file, position, &length, 1)) return std::nullopt;
    }
    return position;
}

// The plug-in decodes the first image at the size of its descriptor, which may differ from the
// logical screen; the screen stands in when the descriptor cannot be reached.
std::optional<TPictureSize> GifSize(std::ifstream& file, const std::vector<uint8_t>& head)
{
    if (head.size() < 13 || std::memcmp(head.data(), "GIF8", 4) != 0) return std::nullopt;
    const TPictureSize screen{LittleEndian16(&head[6]), LittleEndian16(&head[8]), true};
    const uint8_t globalTable = head[10];
    uint64_t position = 13 + ((globalTable & 0x80) != 0 ? 3u << ((globalTable & 7) + 1) : 0);
    for (int steps = 0; steps < MaxGifSteps; ++steps) {
        std::array<uint8_t, 9> block{};
        if (!ReadAt(file, position, block.data(), 2)) return screen;
        if (block[0] == 0x2C) {
            if (!ReadAt(file, position + 1, block.data(), block.size())) return screen;
            return TPictureSize{LittleEndian16(&block[4]), LittleEndian16(&block[6]), true};
        }
        if (block[0] != 0x21) return screen;
        const auto next = SkipGifSubBlocks(file, position + 2, steps);
        if (!next) return screen;
        position = *next;
    }
    return screen;
}

// Reads numbers of either byte order, as the TIFF header says.
struct TTiffNumbers {
    bool Little = true;
    uint64_t U16(const uint8_t* p) const { return Little ? LittleEndian16(p) : BigEndian16(p); }
    uint64_t U32(const uint8_t* p) const { return Little ? LittleEndian32(p) : BigEndian32(p); }
    uint64_t U64(const uint8_t* p) const
    {
        return Little ? U32(p) | U32(p + 4) << 32 : U32(p) << 32 | U32(p + 4);
    }
};

// The value of a SHORT, LONG or LONG8 entry, stored in the entry itself.
std::optional<uint64_t> TiffEntryValue(const TTiffNumbers& numbers, const uint8_t* entry, bool big)
{
    const uint8_t* value = entry + (big ? 12 : 8);
    switch (numbers.U16(entry + 2)) {
    case TiffShort: return numbers.U16(value);
    case TiffLong: return numbers.U32(value);
    case TiffLong8: return big ? std::optional(numbers.U64(value)) : std::nullopt;
    default: return std::nullopt;
    }
}

// ImageWidth and ImageLength of the first directory, classic or BigTIFF.
std::optional<TPictureSize> TiffSize(std::ifstream& file, const std::vector<uint8_t>& head)
{
    if (head.size() < 16 || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M'))
        return std::nullopt;
    const TTiffNumbers numbers{head[0] == 'I'};
    const uint64_t version = numbers.U16(&head[2]);
    const bool big = version == 43;
    if (!big && version != 42) return std::nullopt;
    if (big && numbers.U16(&head[4]) != 8) return std::nullopt;
    const uint64_t directory = big ? numbers.U64(&head[8]) : numbers.U32(&head[4]);
    std::array<uint8_t, 8> countBytes{};
    if (!ReadAt(file, directory, countBytes.data(), big ? 8 : 2)) return std::nullopt;
    const uint64_t count = std::min<uint64_t>(big ? numbers.U64(countBytes.data()) : numbers.U16(countBytes.data()),
                                              MaxTiffEntries);
    const size_t entrySize = big ? 20 : 12;
    std::vector<uint8_t> entries(static_cast<size_t>(count) * entrySize);
    if (!ReadAt(file, directory + (big ? 8 : 2), entries.data(), entries.size())) return std::nullopt;
    std::optional<uint64_t> width, height;
    for (size_t at = 0; at < entries.size(); at += entrySize) {
        const uint64_t tag = numbers.U16(&entries[at]);
        if (tag == TiffImageWidth) width = TiffEntryValue(numbers, &entries[at], big);
        if (tag == TiffImageLength) height = TiffEntryValue(numbers, &entries[at], big);
    }
    if (!width || !height || *width > UINT32_MAX || *height > UINT32_MAX) return std::nullopt;
    return TPictureSize{static_cast<uint32_t>(*width), static_cast<uint32_t>(*height), true};
}

uint32_t LittleEndian24(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
}

// The first chunk of a WebP file holds the size: a lossy key frame, a lossless header, or the
// canvas of the extended format.
std::optional<TPictureSize> WebpSize(const std::vector<uint8_t>& head)
{
    if (head.size() < 30 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(&head[8], "WEBP", 4) != 0)
        return std::nullopt;
    const uint8_t* chunk = &head[12];
    const uint8_t* data = &head[20];
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        static constexpr uint8_t startCode[3] = {0x9D, 0x01, 0x2A};
        if (std::memcmp(data + 3, startCode, 3) != 0) return std::nullopt;
        return TPictureSize{LittleEndian16(data + 6) & 0x3FFF, LittleEndian16(data + 8) & 0x3FFF, true};
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (data[0] != 0x2F) return std::nullopt;
        const uint32_t bits = LittleEndian32(data + 1);
        return TPictureSize{(bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1, true};
    }
    if (std::memcmp(chunk, "VP8X", 4) == 0)
        return TPictureSize{LittleEndian24(data + 4) + 1, LittleEndian24(data + 7) + 1, true};
    return std::nullopt;
}

// ISO base media boxes, as HEIF, AVIF and the JPEG XL container hold them.
struct TBox {
    uint64_t Start = 0;    // of its content
    uint64_t Length = 0;   // of its content
    std::array<char, 4> Type{};
};

// The box whose header starts at offset of data (size bytes); none when it does not fit.
std::optional<TBox> BoxAt(const uint8_t* data, uint64_t size, uint64_t offset)
{
    if (!RangeFits(offset, 8, size)) return std::nullopt;
    uint64_t length = BigEndian32(data + offset);
    uint64_t header = 8;
    if (length == 1) {
        if (!RangeFits(offset, 16, size)) return std::nullopt;
        length = uint64_t{BigEndian32(data + offset + 8)} << 32 | BigEndian32(data + offset + 12);
        header = 16;
    } else if (length == 0) {
        length = size - offset;
    }
    if (length < header || !RangeFits(offset, length, size)) return std::nullopt;
    TBox box{offset + header, length - header, {}};
    std::memcpy(box.Type.data(), data + offset + 4, 4);
    return box;
}

// The boxes inside data[start, start + length).
std::vector<TBox> ChildBoxes(const uint8_t* data, uint64_t start, uint64_t length)
{
    std::vector<TBox> boxes;
    for (uint64_t at = start; at < start + length && boxes.size() < MaxBoxes;) {
        const auto box = BoxAt(data, start + length, at);
        if (!box) break;
        boxes.push_back(*box);
        at = box->Start + box->Length;
    }
    return boxes;
}

bool IsBox(const TBox& box, const char* type)
{
    return std::memcmp(box.Type.data(), type, 4) == 0;
}

std::optional<TBox> FirstBox(const std::vector<TBox>& boxes, const char* type)
{
    for (const TBox& box : boxes)
        if (IsBox(box, type)) return box;
    return std::nullopt;
}

// The file's start, where HEIF and AVIF writers put the boxes that describe the picture.
std::vector<uint8_t> ReadStart(std::ifstream& file, size_t limit)
{
    file.clear();
    file.seekg(0);
    return ReadHead(file, limit);
}

// The property indices (from 1) that the item property association box gives the item.
std::vector<uint32_t> PropertiesOf(const uint8_t* data, const TBox& ipma, uint32_t item)
{
    std::vector<uint32_t> indices;
    if (ipma.Length < 8) return indices;
    const uint8_t* p = data + ipma.Start;
    const uint8_t* end = p + ipma.Length;
    const uint8_t version = p[0];
    const bool wideIndices = (p[3] & 1) != 0;
    const uint32_t entries = BigEndian32(p + 4);
    p += 8;
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t idBytes = version < 1 ? 2 : 4;
        if (end - p < static_cast<ptrdiff_t>(idBytes + 1)) break;
        const uint32_t id = version < 1 ? BigEndian16(p) : BigEndian32(p);
        const uint8_t count = p[idBytes];
        p += idBytes + 1;
        const size_t indexBytes = wideIndices ? 2 : 1;
        if (end - p < static_cast<ptrdiff_t>(count * indexBytes)) break;
        for (uint8_t k = 0; k < count; ++k, p += indexBytes)
            if (id == item) indices.push_back(wideIndices ? BigEndian16(p) & 0x7FFF : p[0] & 0x7Fu);
    }
    return indices;
}

// The primary item's image spatial extent, turned a quarter as its rotation says (the reader
// turns it so); a cropping is not taken off, so the size is at most the picture's.
std::optional<TPictureSize> HeifSize(std::ifstream& file, const std::vector<uint8_t>& head)
{
    if (head.size() < 12 || std::memcmp(&head[4], "ftyp", 4) != 0) return std::nullopt;
    const std::vector<uint8_t> start = ReadStart(file, HeifDescriptionBytes);
    const uint8_t* data = start.data();
    const auto meta = FirstBox(ChildBoxes(data, 0, start.size()), "meta");
    if (!meta || meta->Length < 4) return std::nullopt;
    const std::vector<TBox> metaBoxes = ChildBoxes(data, meta->Start + 4, meta->Length - 4);
    const auto pitm = FirstBox(metaBoxes, "pitm");
    const auto iprp = FirstBox(metaBoxes, "iprp");
    if (!pitm || pitm->Length < 6 || !iprp) return std::nullopt;
    const uint8_t* pitmData = data + pitm->Start;
    const uint32_t primary = pitmData[0] == 0 ? BigEndian16(pitmData + 4)
                             : pitm->Length >= 8 ? BigEndian32(pitmData + 4) : 0;
    const std::vector<TBox> iprpBoxes = ChildBoxes(data, iprp->Start, iprp->Length);
    const auto ipco = FirstBox(iprpBoxes, "ipco");
    const auto ipma = FirstBox(iprpBoxes, "ipma");
    if (!ipco || !ipma) return std::nullopt;
    const std::vector<TBox> properties = ChildBoxes(data, ipco->Start, ipco->Length);
    std::optional<TPictureSize> size;
    bool quarterTurn = false;
    for (const uint32_t index : PropertiesOf(data, *ipma, primary)) {
        if (index == 0 || index > properties.size()) continue;
        const TBox& property = properties[index - 1];
        if (IsBox(property, "ispe") && property.Length >= 12)
            size = TPictureSize{BigEndian32(data + property.Start + 4), BigEndian32(data + property.Start + 8), true};
        if (IsBox(property, "irot") && property.Length >= 1) quarterTurn = (data[property.Start] & 1) != 0;
    }
    if (size && quarterTurn) std::swap(size->Width, size->Height);
    return size;
}

// Bits of a JPEG XL header, least significant first.
class TJxlBits {
public:
    TJxlBits(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    std::optional<uint32_t> Read(int count)
    {
        uint32_t value = 0;
        for (int k = 0; k < count; ++k, ++position_) {
            if (position_ / 8 >= size_) return std::nullopt;
            value |= static_cast<uint32_t>(data_[position_ / 8] >> (position_ % 8) & 1) << k;
        }
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// A side of the size header: eighths of up to 256 pixels for small pictures, else one of four
// widths of field.
std::optional<uint64_t> JxlSide(TJxlBits& bits, bool small)
{
    if (small) {
        const auto eighths = bits.Read(5);
        return eighths ? std::optional<uint64_t>((uint64_t{*eighths} + 1) * 8) : std::nullopt;
    }
    static constexpr int widths[4] = {9, 13, 18, 30};
    const auto selector = bits.Read(2);
    if (!selector) return std::nullopt;
    const auto value = bits.Read(widths[*selector]);
    return value ? std::optional<uint64_t>(uint64_t{*value} + 1) : std::nullopt;
}

// The size header that follows a JPEG XL codestream's signature (0xFF 0x0A).
std::optional<TPictureSize> JxlCodestreamSize(const uint8_t* data, size_t size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0x0A) return std::nullopt;
    TJxlBits bits(data + 2, size - 2);
    const auto small = bits.Read(1);
    if (!small) return std::nullopt;
    const auto height = JxlSide(bits, *small != 0);
    const auto ratio = bits.Read(3);
    if (!height || !ratio) return std::nullopt;
    // Width over height for the ratios 1 to 7.
    static constexpr uint64_t numerators[8] = {0, 1, 12, 4, 3, 16, 5, 2};
    static constexpr uint64_t denominators[8] = {1, 1, 10, 3, 2, 9, 4, 1};
    const auto width = *ratio == 0 ? JxlSide(bits, *small != 0)
                                   : std::optional(*height * numerators[*ratio] / denominators[*ratio]);
    if (!width || *width > UINT32_MAX || *height > UINT32_MAX) return std::nullopt;
    return TPictureSize{static_cast<uint32_t>(*width), static_cast<uint32_t>(*height), true};
}

// A bare codestream, or the container's first codestream box (whole, or the first part).
std::optional<TPictureSize> JxlSize(std::ifstream& file, const std::vector<uint8_t>& head)
{
    if (const auto size = JxlCodestreamSize(head.data(), head.size())) return size;
    static constexpr uint8_t signature[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (head.size() < sizeof signature || std::memcmp(head.data(), signature, sizeof signature) != 0)
        return std::nullopt;
    const std::vector<uint8_t> start = ReadStart(file, HeifDescriptionBytes);
    for (const TBox& box : ChildBoxes(start.data(), 0, start.size())) {
        const uint64_t skipped = IsBox(box, "jxlp") ? 4 : IsBox(box, "jxlc") ? 0 : UINT64_MAX;
        if (skipped == UINT64_MAX) continue;
        if (box.Length < skipped) return std::nullopt;
        return JxlCodestreamSize(start.data() + box.Start + skipped, static_cast<size_t>(box.Length - skipped));
    }
    return std::nullopt;
}

uint64_t FileSize(const std::string& fileName)
{
    struct stat info;
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<uint64_t>(info.st_size);
}

}  // namespace

std::optional<TPictureSize> ReadDeclaredSize(const std::string& fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    const std::vector<uint8_t> head = ReadHead(file, HeadBytes);
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) return JpegSize(file);
    for (auto reader : {PngSize, BmpSize, WebpSize})
        if (const auto size = reader(head)) return size;
    if (const auto size = GifSize(file, head)) return size;
    if (const auto size = HeifSize(file, head)) return size;
    if (const auto size = JxlSize(file, head)) return size;
    return TiffSize(file, head);
}

namespace {

// libjpeg's coefficients and the target encoder's working memory, held whole however the picture
// itself is held.
uint64_t CodecBytesPerPixel(const TPictureSize& size, const TConversionHolding& holding)
{
    return (size.ProgressiveJpeg ? SourceCoefficientBytesPerPixel : 0) +
           (holding.ProgressiveTarget ? TargetCoefficientBytesPerPixel : 0) + holding.EncoderBytesPerPixel;
}

std::optional<uint64_t> HeldWhole(const TPictureSize& size, const TConversionHolding& holding,
                                  uint64_t fileBytes)
{
    const uint64_t perPixel = BytesPerPixel + (holding.JpegTarget ? JpegCopyBytesPerPixel : 0) +
                              (size.ThroughPlugin ? PluginBlockBytesPerPixel : 0) +
                              CodecBytesPerPixel(size, holding);
    const auto pictureBytes = CheckedMul(uint64_t{size.Width} * size.Height, perPixel);
    return pictureBytes ? CheckedAdd(*pictureBytes, fileBytes) : std::nullopt;
}

// The source file, the transform's output and the copy with the target's markers; the
// source's coefficients and the turned ones, each at worst without subsampling.
std::optional<uint64_t> HeldByTransform(const TPictureSize& size, uint64_t fileBytes)
{
    const auto coefficientBytes = CheckedMul(uint64_t{size.Width} * size.Height, 2 * SourceCoefficientBytesPerPixel);
    const auto fileCopies = CheckedMul(fileBytes, 3);
    return coefficientBytes && fileCopies ? CheckedAdd(*coefficientBytes, *fileCopies) : std::nullopt;
}

std::optional<uint64_t> HeldByRows(const TPictureSize& size, const TConversionHolding& holding)
{
    const uint64_t stripBytes = 2 * StripRows * 3 * uint64_t{size.Width};
    const uint64_t coefficientBytes =
        uint64_t{size.Width} * size.Height * CodecBytesPerPixel(size, holding);
    return CheckedAdd(stripBytes + StreamBufferBytes, coefficientBytes);
}

}  // namespace

namespace {

uint64_t EstimatedBytes(const TPictureSize& size, const TConversionHolding& holding, uint64_t fileBytes)
{
    const uint64_t pixels = uint64_t{size.Width} * size.Height;
    // A reader refuses a picture over the pixel limit from its header, holding little more than
    // the file.
    const uint64_t limit = MaxPicturePixels();
    if (limit != 0 && pixels > limit) return fileBytes;
    if (holding.LosslessTransform) return HeldByTransform(size, fileBytes).value_or(UINT64_MAX);
    const auto held = holding.ByRows ? HeldByRows(size, holding) : HeldWhole(size, holding, fileBytes);
    return held.value_or(UINT64_MAX);
}

}  // namespace

uint64_t EstimatedConversionBytes(const std::string& fileName, const TConversionHolding& holding)
{
    const uint64_t fileBytes = FileSize(fileName);
    const auto size = ReadDeclaredSize(fileName);
    if (!size) return CheckedMul(fileBytes, UnknownExpansion + 1).value_or(UINT64_MAX);
    return EstimatedBytes(*size, holding, fileBytes);
}

uint64_t EstimatedConversionBytes(const TPictureSize& size, const TConversionHolding& holding)
{
    // Streamed rows hold none of the file's bytes beyond its buffers, which HeldByRows counts.
    return EstimatedBytes(size, holding, 0);
}
