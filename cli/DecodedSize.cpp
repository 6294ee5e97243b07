#include "DecodedSize.h"

#include <sys/stat.h>

#include <array>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "SafeSize.h"

namespace {

// Room per pixel: a 32-bit decoded picture and a 32-bit copy for the writer.
constexpr uint64_t BytesPerPixel = 8;
// A picture of unknown layout is assumed to hold this many times its file size once decoded.
constexpr uint64_t UnknownExpansion = 10;
// Header bytes that hold the size of PNG, BMP and GIF pictures.
constexpr size_t HeadBytes = 32;
// Segments of a JPEG file looked at before its frame header.
constexpr int MaxJpegSegments = 256;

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
            return TPictureSize{BigEndian16(&segment[7]), BigEndian16(&segment[5])};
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

std::optional<TPictureSize> GifSize(const std::vector<uint8_t>& head)
{
    if (head.size() < 10 || std::memcmp(head.data(), "GIF8", 4) != 0) return std::nullopt;
    return TPictureSize{LittleEndian16(&head[6]), LittleEndian16(&head[8])};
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
    for (auto reader : {PngSize, BmpSize, GifSize})
        if (const auto size = reader(head)) return size;
    return std::nullopt;
}

uint64_t EstimatedConversionBytes(const std::string& fileName)
{
    const uint64_t fileBytes = FileSize(fileName);
    const auto size = ReadDeclaredSize(fileName);
    if (!size) return CheckedMul(fileBytes, UnknownExpansion + 1).value_or(UINT64_MAX);
    const uint64_t pixels = uint64_t{size->Width} * size->Height;
    const auto pictureBytes = CheckedMul(pixels, BytesPerPixel);
    if (!pictureBytes) return UINT64_MAX;
    return CheckedAdd(*pictureBytes, fileBytes).value_or(UINT64_MAX);
}
