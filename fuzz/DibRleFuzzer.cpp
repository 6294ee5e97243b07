// Feeds arbitrary RLE8 and RLE4 streams to the decoders. The first five bytes choose the picture:
// width (16 bits), height (16 bits, negative for top-down) and the depth (odd: 4 bits). A stream
// that decodes must encode, when it shrinks at all, into one that decodes to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "NkDIB.h"

namespace {

constexpr int64_t MaxPixels = int64_t{1} << 20;

size_t Stride(const TNkDIBRecord& record)
{
    return (static_cast<size_t>(record.Header().biWidth) * record.Header().biBitCount + 31) / 32 * 4;
}

unsigned PixelAt(const TNkDIBRecord& record, int32_t x, int32_t bufferRow)
{
    const uint8_t* row = record.Bits + Stride(record) * static_cast<size_t>(bufferRow);
    if (record.Header().biBitCount == 8) return row[x];
    return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
}

// The picture's rows, whichever order each record stores them in.
void RequireSamePixels(const TNkDIBRecord& a, const TNkDIBRecord& b)
{
    const int32_t height = std::abs(a.Header().biHeight);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t rowA = a.Header().biHeight < 0 ? height - 1 - y : y;
        const int32_t rowB = b.Header().biHeight < 0 ? height - 1 - y : y;
        for (int32_t x = 0; x < a.Header().biWidth; ++x)
            if (PixelAt(a, x, rowA) != PixelAt(b, x, rowB)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5) return 0;
    uint16_t width;
    int16_t height;
    std::memcpy(&width, data, 2);
    std::memcpy(&height, data + 2, 2);
    const bool fourBits = data[4] & 1;
    if (width == 0 || height == 0 || int64_t{width} * std::abs(int64_t{height}) > MaxPixels) return 0;
    const std::vector<uint8_t> stream(data + 5, data + size);
    if (stream.empty()) return 0;

    TNkDIBRecord compressed;
    compressed.BitmapInfo.bmiHeader = BITMAPINFOHEADER{
        40, width, height, 1, static_cast<uint16_t>(fourBits ? 4 : 8), fourBits ? BI_RLE4 : BI_RLE8,
        0, 3780, 3780, fourBits ? 16u : 256u, 0};
    compressed.Allocate(stream.size(), false);
    std::memcpy(compressed.Bits, stream.data(), stream.size());

    TNkDIBRecord plain;
    try {
        plain = fourBits ? Convert4BitRLETo4BitRGB(compressed, false) : Convert8BitRLETo8BitRGB(compressed, false);
    } catch (const ENkDIBInvalidDIB&) {
        return 0;
    }
    TNkDIBRecord encoded;
    try {
        encoded = fourBits ? Convert4BitRGBTo4BitRLE(plain, false) : Convert8BitRGBTo8BitRLE(plain, false);
    } catch (const ENkDIBCompressionFailed&) {
        return 0;
    }
    const TNkDIBRecord decoded = fourBits ? Convert4BitRLETo4BitRGB(encoded, false)
                                          : Convert8BitRLETo8BitRGB(encoded, false);
    RequireSamePixels(plain, decoded);
    return 0;
}
